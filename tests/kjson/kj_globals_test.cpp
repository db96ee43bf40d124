// The library's switches and the JSON minifier under its library name.
#include "kjson/kj_globals.h"

#include <gtest/gtest.h>

#include "kjson/kj_ops.h"
#include "log/log_config.h"
#include "log/logger.h"

namespace {

TEST(KjGlobals, SettersWriteTheSwitchesAndLogSwitchesTheLibrarysLoggers) {
    tKJGlobalSettings* g = kjGlobals.operator->();
    g->setlog(false);
    EXPECT_FALSE(kJsonLog);
    for (const char* name : tKJGlobalSettings::kLoggedClasses)
        EXPECT_FALSE(trakCFG(name)->getenabled()) << name;
    g->setlog(true);
    EXPECT_TRUE(kJsonLog);
    for (const char* name : tKJGlobalSettings::kLoggedClasses)
        EXPECT_TRUE(trakCFG(name)->getenabled()) << name;

    g->setExComps(false);
    EXPECT_FALSE(kJsonExComps);
    EXPECT_FALSE(g->ExComps());
    g->setExComps(true);
    g->setlogevents(true);
    EXPECT_TRUE(kJsonLogEvents);
    g->setlogevents(false);
    g->setlogonlyexcluded(true);
    EXPECT_TRUE(kJsonLogOnlyExcluded);
    g->setlogonlyexcluded(false);

    // A new settings object takes the switches as they stand.
    kJsonLogEvents = true;
    SetKjGlobals(std::make_unique<tKJGlobalSettings>());
    EXPECT_TRUE(kjGlobals->logEvents());
    EXPECT_TRUE(kjGlobals->log());
    kjGlobals->setlogevents(false);
}

TEST(KjGlobals, JsonMinifyDropsWhitespaceOutsideStrings) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"{\n  \"a b\": \"x\\t \\\" y\",\n\t\"n\" : [ 1 , 2 ]\n}", "{\"a b\":\"x\\t \\\" y\",\"n\":[1,2]}"},
        {"not json at all", "notjsonatall"},
        {"{\"open: a b", "{\"open:ab"},
        {"[ \"a\\\\\" , \"b \" ]", "[\"a\\\\\",\"b \"]"},  // an escaped reverse solidus ends no literal early
        {"[\v1,\f2\r]", "[1,2]"},                          // the vertical tab goes too
        {"{\"a\": \"x\\\" \" y} \"z", "{\"a\":\"x\\\" \"y}\"z"}};  // the last mark closes nothing
    for (const auto& c : cases) EXPECT_EQ(JsonMinify(c.in), c.out) << c.in;
}

}  // namespace
