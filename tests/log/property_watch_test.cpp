/*
 * Checks how TWatch turns marked properties of objects into name=value lines, and how loggers pass
 * those lines on. The direct tests add objects by pointer, call RunPass and compare the lines the
 * pass stored, so they read the value table and not the objects. The thread test instead enables a
 * watch, waits for its updates and stops it before reading again. Small classes at the top supply
 * the properties, with TW{} marking the ones to watch. The last logger tests share one
 * process-wide watch, so what they find depends on the tests that ran earlier in the process.
 */
#include "log/property_watch.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "core/format_settings.h"
#include "core/main_thread.h"
#include "core/message_bus.h"
#include "core/platform.h"
#include "log/logger.h"
#include "log/logger_module.h"
#include "transport/cloud_logger.h"

namespace {

// Watched classes: a named pump and an unnamed class with one marked property.
class tPump : public TObject {
    K_CLASS(tPump, TObject)
  public:
    std::string Fname;
    int32_t Fp = 0;
    int32_t Fhidden = 0;
};
class C : public TObject {
    K_CLASS(C, TObject)
  public:
    int32_t Fp = 0;
};
class tIPCHecker : public TObject {
    K_CLASS(tIPCHecker, TObject)
  public:
    int32_t Fp = 0;
};
class TIPCHECKER : public tIPCHecker {
    K_CLASS(TIPCHECKER, tIPCHecker)
};
// One property of each kind the watch turns into text.
class tGauge : public TObject {
    K_CLASS(tGauge, TObject)
  public:
    TDateTime Fwhen;
    double Fratio = 0;
    int64_t Fbig = 0;
    bool Fon = false;
    std::string Ftext;
    TStringList* Flines = nullptr;
    C* Fpart = nullptr;
    Variant Fany;
    // Left unset by the tests; a default date-time has no time part and shows as 12:00:00 AM.
    TDateTime Fzero;
};

}  // namespace

K_REFLECT(tPump) {
    published("name", &tPump::Fname);
    published("p", &tPump::Fp).attr(TW{});
    // Without a TW marker a property stays out of ClassProps and out of the lines, so tPump lists
    // p alone.
    published("hidden", &tPump::Fhidden);
}
K_REFLECT(C) {
    published("p", &C::Fp).attr(TW{});
}
K_REFLECT(tIPCHecker) {
    published("p", &tIPCHecker::Fp).attr(TW{});
}
K_REFLECT(TIPCHECKER) {}
K_REFLECT(tGauge) {
    published("when", &tGauge::Fwhen).attr(TW{});
    published("ratio", &tGauge::Fratio).attr(TW{});
    published("big", &tGauge::Fbig).attr(TW{});
    published("on", &tGauge::Fon).attr(TW{});
    published("text", &tGauge::Ftext).attr(TW{});
    published("lines", &tGauge::Flines).attr(TW{});
    published("part", &tGauge::Fpart).attr(TW{}).attr(TW{});
    published("any", &tGauge::Fany).attr(TW{});
    published("zero", &tGauge::Fzero).attr(TW{});
}

namespace {

class tBroken : public TObject {
    K_CLASS(tBroken, TObject)
  public:
    // Throws on every read, so a pass that reaches this object cannot finish reading it.
    int32_t GetBroken() const { throw std::runtime_error("sensor gone"); }
};

}  // namespace

K_REFLECT(tBroken) {
    published("broken", &tBroken::GetBroken, nullptr).attr(TW{});
}

namespace {

// Returns the text after "name=" of the first line that starts with it. The "=" is part of the
// match, so "C" does not match "C.p=1". A name that is absent yields a marker text, which makes
// the comparison fail with the name in its message.
std::string Value(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
        if (l.rfind(name + "=", 0) == 0) return l.substr(name.size() + 1);
    return "<missing " + name + ">";
}

std::vector<std::string> Names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    // Cuts at the first "=", so a value may contain more of them; a line without one is kept
    // whole, because substr takes npos as "to the end".
    for (const std::string& l : lines) names.push_back(l.substr(0, l.find('=')));
    return names;
}

// "h:mm:ss AM" or "h:mm:ss PM".
bool IsTimeOfDay(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char half[3] = {};
    int used = 0;
    // %n stores the characters consumed and is not counted in the result, so a full match returns
    // 4. %2s writes at most two letters and the terminator, which just fits half.
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d %2s%n", &h, &m, &s, half, &used) != 4) return false;
    // Comparing used with the size rejects trailing text. The colon test demands two-digit
    // minutes: in "2:05:09 PM" the first colon is at 1 and the character at 4 is a colon, while in
    // "2:5:09 PM" it is "0".
    return used == static_cast<int>(text.size()) && text[text.find(':') + 3] == ':' && h >= 1 && h <= 12 &&
           (std::string(half) == "AM" || std::string(half) == "PM");
}

TEST(MsgWatch, FourLinesAfterThreeCountedMessages) {
    TWatch watch;
    TMsgWatch mw;
    watch.Setmsgwatch(&mw);
    watch.AddObject(&mw);
    for (int i = 0; i < 3; ++i) mw.msg();
    watch.RunPass();
    const auto lines = watch.AllValueLines();
    // The expected order is alphabetical with letter case ignored; a plain byte order would put
    // FirstMsg and LastMsg ahead of the lower-case names.
    EXPECT_EQ(Names(lines), (std::vector<std::string>{"TMsgWatch.connected", "TMsgWatch.count",
                                                      "TMsgWatch.FirstMsg", "TMsgWatch.LastMsg"}));
    for (const char* n : {"TMsgWatch.connected", "TMsgWatch.FirstMsg", "TMsgWatch.LastMsg"})
        EXPECT_TRUE(IsTimeOfDay(Value(lines, n))) << n << "=" << Value(lines, n);
    EXPECT_EQ(Value(lines, "TMsgWatch.count"), "3");
    EXPECT_EQ(watch.ObjectValueLines(&mw).size(), 4u);
}

TEST(Watch, NamesObjectsByNameOrNumberedClass) {
    TWatch watch;
    tPump pump;
    pump.Fname = "pump";
    pump.Fp = 5;
    C first, second;
    first.Fp = 1;
    second.Fp = 2;
    watch.AddObject(&pump);
    watch.AddObject(&first);
    watch.AddObject(&second);
    watch.AddObject(&first);  // once only
    EXPECT_EQ(watch.Objects().size(), 3u);
    EXPECT_EQ(watch.ClassProps("tPump"), std::vector<std::string>{"p"});
    for (int pass = 0; pass < 2; ++pass) {  // the numbering starts again each pass
        watch.RunPass();
        // The pump goes by its published name. The two C objects have none, so the first takes the
        // class name and the second the class name with 1 added.
        EXPECT_EQ(watch.AllValueLines(), (std::vector<std::string>{"pump.p=5", "C.p=1", "C1.p=2"}));
    }
    // The value table keeps one line per name; a removed object keeps its last line.
    pump.Fp = 6;
    EXPECT_TRUE(watch.RemoveObject(&first));
    EXPECT_FALSE(watch.RemoveObject(&first));
    watch.RunPass();
    // With first gone, second is numbered as the first C and writes its 2 over "C.p=1". No object
    // is called C1 in this pass, so "C1.p=2" is left over from the pass before.
    EXPECT_EQ(watch.AllValueLines(), (std::vector<std::string>{"pump.p=6", "C.p=2", "C1.p=2"}));
    EXPECT_GT(double(watch.GetLastUpdate()), 0.0);
    EXPECT_FALSE(watch.Getworking());
    EXPECT_EQ(watch.GetObjName(nullptr), "");
}

TEST(Watch, ExcludedClassesInAnyLetterCase) {
    TWatch watch;
    tIPCHecker checker;
    TIPCHECKER shouting;
    watch.AddObject(&checker);
    watch.AddObject(&shouting);
    watch.AddObject(nullptr);  // reported, not added
    EXPECT_TRUE(watch.Objects().empty());
    // The entry must be in the list before AddObject, which is where the class is turned away. It
    // is lower case while the class is C, so the match ignores case here too.
    watch.Getex()->Add("c");
    C c;
    watch.AddObject(&c);
    EXPECT_FALSE(watch.IsWatched(&c));
}

TEST(Watch, ValuesOfEachKind) {
    TWatch watch;
    TStringList lines;
    lines.Add("a");
    lines.Add("b");
    C part;
    tGauge g;
    g.Fwhen = EncodeDateTime(2026, 12, 15, 14, 5, 9, 0);
    g.Fratio = 2.5;
    g.Fbig = (int64_t{1} << 32) + 7;  // shown as the 32-bit integer it converts to
    g.Fon = true;
    g.Flines = &lines;
    g.Fpart = &part;
    g.Fany = Variant(int32_t{12});
    watch.AddObject(&g);
    // Two markers on one property list it twice.
    EXPECT_EQ(watch.ClassProps("tGauge"),
              (std::vector<std::string>{"any", "big", "lines", "on", "part", "part", "ratio", "text", "when",
                                        "zero"}));
    watch.RunPass();
    auto values = watch.AllValueLines();
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"tGauge.when", "2:05:09 PM"},  // a date-time shows the time of day only
        {"tGauge.ratio", "2.5"},       {"tGauge.big", "7"},
        {"tGauge.on", "True"},         {"tGauge.text", "(blank)"},
        {"tGauge.lines", "a\nb\n"},    {"tGauge.part", "<C>"},
        {"tGauge.any", "12"},          {"tGauge.zero", "12:00:00 AM"},
    };
    const auto own = watch.ObjectValueLines(&g);
    for (const auto& c : cases) {
        EXPECT_EQ(Value(values, c.name), c.value) << c.name;
        // The object's own lines carry no object prefix; substr(7) drops the seven characters of
        // "tGauge." to get the bare property name.
        EXPECT_EQ(Value(own, std::string(c.name).substr(7)), c.value) << c.name;
    }
    g.Fpart = nullptr;
    g.Ftext = "ok";
    g.Fratio = 0.25;
    const char saved = DecimalSeparator();
    // The separator is process-wide, so it is changed for this one pass only. The lines are read
    // after it is restored and still show "0,25", which means the text is made during the pass and
    // not when it is fetched.
    SetDecimalSeparator(',');
    watch.RunPass();
    SetDecimalSeparator(saved);
    const auto after = watch.ObjectValueLines(&g);
    EXPECT_EQ(Value(after, "part"), "(blank)");
    EXPECT_EQ(Value(after, "text"), "ok");
    EXPECT_EQ(Value(after, "ratio"), "0,25");

    TWatchValue list;
    list.Kind = tkClass;
    list.Empty = false;
    list.Obj = &lines;
    EXPECT_EQ(TWatch::Valstr(list, ""), "a\nb\n");
    // A default value gives empty text when no type name is passed, but "(blank)" when the type
    // name is system.string.
    EXPECT_EQ(TWatch::Valstr(TWatchValue(), ""), "");
    EXPECT_EQ(TWatch::Valstr(TWatchValue(), "system.string"), "(blank)");
}

TEST(Watch, ObjectThatFailsToReadIsRemoved) {
    TWatch watch;
    tBroken broken;
    C c;
    watch.AddObject(&broken);
    watch.AddObject(&c);
    // The getter's exception must not leave RunPass. The broken object comes first in the list, so
    // the line for C also proves that the pass goes on after dropping it.
    watch.RunPass();
    EXPECT_EQ(watch.Objects(), std::vector<TObject*>{&c});
    EXPECT_EQ(watch.AllValueLines(), std::vector<std::string>{"C.p=0"});
}

TEST(Watch, SetValAndResetVal) {
    TWatch watch;
    tGauge g;
    g.Fratio = 3;
    g.Ftext = "x";
    EXPECT_TRUE(watch.SetVal(&g, "ratio", Variant(1.5)));
    EXPECT_EQ(g.Fratio, 1.5);
    EXPECT_FALSE(watch.SetVal(&g, "missing", Variant(1)));
    // Text that cannot be converted to the property's type makes SetVal return false instead of
    // throwing, the same answer as for an unknown name.
    EXPECT_FALSE(watch.SetVal(&g, "ratio", Variant("not a number")));
    EXPECT_TRUE(watch.ResetVal(&g, "ratio"));
    EXPECT_EQ(g.Fratio, 0.0);
    EXPECT_TRUE(watch.ResetVal(&g, "text"));
    EXPECT_EQ(g.Ftext, "");
    EXPECT_FALSE(watch.ResetVal(&g, "on"));  // a kind without a reset value
    EXPECT_FALSE(watch.ResetVal(&g, "missing"));
}

TEST(Watch, ClearForgetsObjectsAndValues) {
    TWatch watch;
    C c;
    watch.AddObject(&c);
    watch.RunPass();
    watch.clear(false);
    EXPECT_TRUE(watch.Objects().empty());
    EXPECT_TRUE(watch.AllValueLines().empty());
    EXPECT_FALSE(watch.GetEnabled());
}

// The thread runs passes while enabled; once disabled it is finished for good.
TEST(WatchThread, RunsUntilDisabledAndNeverRestarts) {
    // Has to come before the watch is enabled: the update handler checks that it runs on the
    // thread registered here.
    TMainThreadDispatcher::Instance().SetMainThread();
    TWatch watch;
    C c;
    c.Fp = 1;
    watch.AddObject(&c);
    watch.setinverval(5);
    std::atomic<int> updates{0};
    watch.SetonUpdate(TNotifyEvent([&](TObject* sender) {
        EXPECT_EQ(sender, &watch);
        EXPECT_TRUE(TMainThreadDispatcher::Instance().IsMainThread());
        ++updates;
    }));
    EXPECT_FALSE(watch.Started());
    watch.setenabled(true);
    EXPECT_TRUE(watch.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (updates < 3 && std::chrono::steady_clock::now() < deadline) {
        // The updates are delivered on this thread by ProcessPending, so a loop that merely waited
        // would see none. The deadline turns a stalled watch into a failure instead of a hang.
        TMainThreadDispatcher::Instance().ProcessPending();
        std::this_thread::yield();
    }
    ASSERT_GE(updates.load(), 3);
    EXPECT_EQ(watch.AllValueLines(), std::vector<std::string>{"C.p=1"});
    watch.setenabled(false);
    // The thread must be finished before the test reads the last update time and changes c.Fp;
    // otherwise a late pass could alter both results.
    ASSERT_TRUE(watch.WaitFor(10000));
    EXPECT_TRUE(watch.Finished());
    const double last = watch.GetLastUpdate();
    // Enabling again sets the flag, yet the thread stays finished. Since c.Fp is now changed to 2,
    // a table that still says 1 shows that no further pass ran.
    watch.setenabled(true);
    EXPECT_TRUE(watch.GetEnabled());
    EXPECT_TRUE(watch.Finished());
    c.Fp = 2;
    // Nothing runs any more: the value table keeps the last pass.
    for (int i = 0; i < 20; ++i) TMainThreadDispatcher::Instance().ProcessPending();
    EXPECT_EQ(watch.AllValueLines(), std::vector<std::string>{"C.p=1"});
    EXPECT_EQ(double(watch.GetLastUpdate()), last);
}

// ---- the logger's watch values and live watches -------------------------------------------------

TEST(LoggerWatches, WReplacesALineOfTheSameName) {
    tLogTest logger(true);
    logger.W("speed", "fast");
    logger.W("speed", 12);
    logger.W("on", true);
    logger.W("ratio", 0.5);
    // The second "speed" takes the place of the first, at the same position and with a number
    // instead of text.
    EXPECT_EQ(logger.WatchLines(), (std::vector<std::string>{"speed=12", "on=True", "ratio=0.5"}));
}

// Runs the process-wide watch thread until it made a pass, then stops it (it counts as started).
void RunWatchThreadOnce() {
    TMainThreadDispatcher::Instance().SetMainThread();
    wm->setinverval(5);
    wm->setenabled(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Four lines are what TMsgWatch alone contributes, so reaching that size means a pass has
    // stored its values.
    while (wm->AllValueLines().size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wm->setenabled(false);
    // A failed ASSERT returns from this helper only and the calling test carries on, which is why
    // the caller checks the number of lines again.
    ASSERT_TRUE(wm->WaitFor(10000));
}

TEST(LoggerWatches, EveryLoggerWithWatchesAddsTheWholeTable) {
    RunWatchThreadOnce();
    const std::size_t lines = wm->AllValueLines().size();
    ASSERT_GE(lines, 4u);
    tLogTest first(true), second(true), third(true);
    first.SetEnableWatches(true);
    first.SetEnableWatches(true);  // subscribed once
    second.SetEnableWatches(true);
    third.SetEnableWatches(true);
    third.SetEnableWatches(false);
    std::vector<std::string> handed;
    first.SetOnWatches(tWatchEvent([&](TStringList& list) { handed = list.ToVector(); }));
    first.W("mine", 1);
    TLiveWatchesMessage m;
    TMessageManager::DefaultManager().SendMessage(nullptr, m);
    const auto watches = m.GetWatches();
    // Two loggers remain subscribed: first counts once despite two calls, and third has withdrawn.
    // With a table of 4 lines the message holds 8, the second half repeating the first. The line
    // "mine=1" goes to the OnWatches handler and is not in this count.
    ASSERT_EQ(watches.size(), 2 * lines);
    for (std::size_t i = 0; i < lines; ++i) {
        EXPECT_EQ(watches[i], watches[i + lines]);
        EXPECT_EQ(watches[i].ValueAlign, TWatchAlign::Left);
    }
    EXPECT_EQ(watches[0].Name.rfind("TMsgWatch.", 0), 0u) << watches[0].Name;
    EXPECT_EQ(handed, std::vector<std::string>{"mine=1"});
    // A disabled logger adds nothing.
    second.setenabled(false);
    TLiveWatchesMessage m2;
    TMessageManager::DefaultManager().SendMessage(nullptr, m2);
    EXPECT_EQ(m2.Count(), lines);
}

TEST(LoggerWatches, NothingWhileTheWatchThreadNeverRan) {
    StartLoggingClient();
    // Once the thread has run, loggers do add lines and the zero below would not hold. The test
    // before this one starts it, so in a run of the whole suite in declared order this test is
    // skipped; it does its check when run by itself.
    if (wm->Started()) GTEST_SKIP() << "the process-wide watch thread already ran in this process";
    tLogTest logger(true);
    logger.SetEnableWatches(true);
    TLiveWatchesMessage m;
    TMessageManager::DefaultManager().SendMessage(nullptr, m);
    EXPECT_EQ(m.Count(), 0u);
}

}  // namespace
