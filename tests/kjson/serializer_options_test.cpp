// The serializer options and the reflection accessor that lists property names for them.
#include <gtest/gtest.h>

#include "kjson/rtti_accessor.h"
#include "kjson/serializer_options.h"
#include "kjson_test_types.h"
#include "log/logger.h"

namespace {

// Checks the options that decide what a serializer leaves out, and the accessor functions that
// collect property names and values. The options keep separate exclusion lists for properties,
// classes, record types and record fields. For properties, isAlllowed consults the list, IncP
// takes a name off it, and ExAll and ExAllR add the names found on faObject, which must be set
// first. The nested walk writes names as dotted paths such as "edge.to".
TEST(SerializerOptions, DefaultsAndPublishedOrder) {
    tSerializeroptions o;
    EXPECT_EQ(o.ExProps()->ToVector(), (std::vector<std::string>{"beginscenescount", "canvas"}));
    EXPECT_EQ(o.ExClasses()->ToVector(),
              (std::vector<std::string>{"tapplication", "tcanvas", "tcanvasd2d", "tobservers"}));
    EXPECT_EQ(o.ExFields()->ToVector(), (std::vector<std::string>{"m", "v"}));
    EXPECT_EQ(o.ExRecs()->Count(), 0);
    EXPECT_EQ(o.Log()->Count(), 0);
    EXPECT_TRUE(o.fUnique);
    EXPECT_FALSE(o.fLogErrors || o.fLogInfo || o.fIncEx || o.fIncErrors || o.fLevelpublic);
    EXPECT_EQ(o.faObject, nullptr);

    std::vector<std::string> names;
    for (const auto& m : tSerializeroptions::StaticClass()->DeclaredMembers()) names.push_back(m->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"aObject", "JS", "Log", "ExClasses", "ExRecs", "ExProps",
                                               "ExFields", "Unique", "IncErrors", "IncEx", "LogErrors",
                                               "LogInfo", "LevelPublic"}));

    // The exclusion lists are sorted, ignore duplicates and letter case; Log keeps everything.
    o.ExProps()->Add("CANVAS");
    o.ExProps()->Add("alpha");
    // "CANVAS" is dropped as a duplicate of "canvas", and "alpha" moves to the front although it
    // was added last, so two additions bring the list from 2 names to 3.
    EXPECT_EQ(o.ExProps()->ToVector(), (std::vector<std::string>{"alpha", "beginscenescount", "canvas"}));
    o.d("x");
    o.d("x");
    EXPECT_EQ(o.Log()->ToVector(), (std::vector<std::string>{"x", "x"}));
}

TEST(SerializerOptions, IsAllowedAndIncP) {
    tSerializeroptions o;
    tLogTest* logger = tACH::trak(&o);
    struct Case {
        const char* name;
        bool allowed;
    } cases[] = {{"canvas", false}, {"Canvas", false}, {"BeginScenesCount", false}, {"Name", true}};
    for (const Case& c : cases) {
        // The counter belongs to a logger that may already hold messages, so the difference is
        // checked. It's 1 for "Name" while the logger is enabled and 0 for the excluded names.
        const int64_t before = logger->Getmsgcount();
        EXPECT_EQ(o.isAlllowed(c.name), c.allowed) << c.name;
        // " allowed" goes through the class logger only for an allowed name.
        EXPECT_EQ(logger->Getmsgcount() - before, c.allowed && logger->getenabled() ? 1 : 0) << c.name;
    }
    o.IncP("CANVAS");
    EXPECT_TRUE(o.isAlllowed("canvas"));
    // Taking off a name that isn't in the list is allowed and changes nothing.
    o.IncP("not there");
    EXPECT_EQ(o.ExProps()->ToVector(), std::vector<std::string>{"beginscenescount"});
}

TEST(SerializerOptions, ExAllAndExAllR) {
    tSerializeroptions o;
    o.ExAll();  // no object: nothing
    // The two default names are still the whole list.
    EXPECT_EQ(o.ExProps()->Count(), 2);

    tLeaf leaf;
    o.faObject = &leaf;
    o.ExAll();
    // Position in a sorted list depends on the other names, so the test asks just for presence.
    EXPECT_GE(o.ExProps()->IndexOf("name"), 0);
    EXPECT_GE(o.ExProps()->IndexOf("size"), 0);

    // A second options object keeps the names added by ExAll out of this check.
    tSerializeroptions r;
    tNode node;
    r.faObject = &node;
    r.ExAllR();
    EXPECT_GE(r.ExProps()->IndexOf("edge.to"), 0);
    EXPECT_GE(r.ExProps()->IndexOf("edge.label"), 0);
}

TEST(RttiAccessor, GetPropsListsPublicAndPublished) {
    tAll a;
    auto names = aRTTI().GetProps(&a);
    ASSERT_TRUE(names);
    // The flat listing includes the callback onChange, which the nested walk further down leaves
    // out.
    for (const char* n : {"int", "hidden", "onChange", "leaf"}) EXPECT_GE(names->IndexOf(n), 0) << n;
    EXPECT_EQ(aRTTI().GetProps(nullptr), nullptr);
    // The accessor refuses to list itself, with the same null result as for a missing object.
    EXPECT_EQ(aRTTI().GetProps(&aRTTI()), nullptr);
}

TEST(RttiAccessor, GetPropsRStopsAtTypesOnTheWalkPath) {
    tNode node;
    auto names = aRTTI().GetPropsR(&node);
    ASSERT_TRUE(names);
    // tNode holds itself directly (next) and through tEdge (edge.to); callbacks are left out.
    EXPECT_EQ(names->ToVector(), (std::vector<std::string>{"edge", "edge.to", "edge.label", "name", "next"}));
    // Unlike GetProps, the nested walk answers with an empty list here, so the result can be used
    // without a null test.
    EXPECT_EQ(aRTTI().GetPropsR(nullptr)->Count(), 0);
    EXPECT_EQ(aRTTI().GetPropsR(&aRTTI())->Count(), 0);
}

TEST(RttiAccessor, GetPropValAsText) {
    tAll a;
    a.Fint = 12;
    a.Fkind = fkPear;
    a.Ftext = "t";
    // Names match without regard to case. A missing property, a null object and the accessor
    // itself all give empty text, so an empty result doesn't tell these apart from an empty value.
    struct Case {
        const TObject* obj;
        const char* prop;
        const char* text;
    } cases[] = {
        {&a, "int", "12"},   {&a, "KIND", "fkPear"}, {&a, "text", "t"},      {&a, "hidden", "5"},
        {&a, "missing", ""}, {nullptr, "int", ""},   {&aRTTI(), "Name", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(aRTTI().GetPropVal(c.obj, c.prop), c.text) << c.prop;
}

}  // namespace
