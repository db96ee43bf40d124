// kjson on its own, without the trak logging client: its reports reach the sink a program installs,
// keep their values, objects and lists as given, and without a sink only errors reach standard
// error. This program links kjson alone.
#include "json/kj_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/string_list.h"
#include "kjson/json_serial.h"
#include "kjson/kj_globals.h"
#include "kjson/kj_ops.h"

// Installs plain functions as the report sink and the class switch, runs kjson operations on a
// small reflected object, and checks what arrived. RecordReport and RecordSwitch append to lists
// guarded by gSeenLock, and the tests read the reports through a copy taken by Seen. The fixture
// clears both lists before each test and removes both hooks after it, so reports don't cross from
// one test into the next.
class tReportedLeaf : public TPersistent {
    K_CLASS(tReportedLeaf, TPersistent)
  public:
    std::string Fname = "leaf";
    int32_t Fcount = 2;
};

K_REFLECT(tReportedLeaf) {
    published("name", &tReportedLeaf::Fname);
    published("count", &tReportedLeaf::Fcount);
}

namespace {

// A report as the sink saw it, with its value and list turned to text while they were valid.
struct TSeen {
    std::string className;
    TKjReportForm form;
    TLevel level;
    bool error;
    std::string label;
    std::string value;
    bool hasObject;
    int listCount;  // -1: no list
};

std::mutex gSeenLock;
std::vector<TSeen> gSeen;                             // guarded by gSeenLock
std::vector<std::pair<std::string, bool>> gSwitched;  // guarded by gSeenLock

// A report without a value gives empty text, and the null test must come before the pointer is
// used. Arrays get a fixed marker instead of a conversion to text.
std::string TextOf(const Variant* v) {
    if (!v) return "";
    if (v->IsArray()) return "(array)";
    return VarToStr(*v);
}

// The report's value, object and list are pointers that may end with the call. The value is
// therefore turned into text here, the list into its count, and the object into a mere yes or no.
void RecordReport(const TKjReport& r) {
    std::lock_guard<std::mutex> guard(gSeenLock);
    gSeen.push_back({r.className, r.form, r.level, r.error, r.label, TextOf(r.value), r.object != nullptr,
                     r.list ? r.list->Count() : -1});
}

void RecordSwitch(const std::string& className, bool on) {
    std::lock_guard<std::mutex> guard(gSeenLock);
    gSwitched.emplace_back(className, on);
}

class KjReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterClasses<tReportedLeaf>();
        std::lock_guard<std::mutex> guard(gSeenLock);
        gSeen.clear();
        gSwitched.clear();
    }
    void TearDown() override {
        // The hooks are global to the program, so one left in place would also receive the reports
        // of later tests, including those that expect none to be installed.
        SetKjReportSink(nullptr);
        SetKjClassSwitch(nullptr);
    }
    // Returns a copy made under the lock, so a test can go through it while new reports may still
    // be added.
    static std::vector<TSeen> Seen() {
        std::lock_guard<std::mutex> guard(gSeenLock);
        return gSeen;
    }
    static std::string MissingFile() {
        return (std::filesystem::temp_directory_path() / "kj_report_test_no_such_file.json").string();
    }
};

TEST_F(KjReportTest, NoSinkIsInstalledWithoutTrak) {
    // The setter returns the sink that was installed before, so passing null reads the current
    // state and leaves it empty.
    EXPECT_EQ(SetKjReportSink(nullptr), nullptr);
    EXPECT_EQ(SetKjClassSwitch(nullptr), nullptr);
}

TEST_F(KjReportTest, AFailedLoadReachesTheInstalledSink) {
    SetKjReportSink(&RecordReport);
    tReportedLeaf leaf;
    TJSerial serial;
    const std::string fn = MissingFile();
    // A failed load returns empty text and doesn't throw; the reason travels in the report alone.
    EXPECT_EQ(serial.Loadobject(&leaf, fn), "");

    const auto seen = Seen();
    // The size is asserted before the element is used, and it also shows that the failure is
    // reported once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].className, "TJSerial");
    EXPECT_EQ(seen[0].form, TKjReportForm::Labelled);
    EXPECT_EQ(seen[0].level, kError);
    EXPECT_TRUE(seen[0].error);
    EXPECT_EQ(seen[0].label, "Could not load");
    EXPECT_EQ(seen[0].value, fn);
}

TEST_F(KjReportTest, AnOperationReportsItsStepsWithTheEngineLogAsAList) {
    SetKjReportSink(&RecordReport);
    tReportedLeaf leaf;
    auto ops = TKjSON::GetOps();
    // The log setting is global, so it's saved here and put back before the checks begin.
    const bool savedLog = kJsonLog;
    kJsonLog = true;
    ops->json(&leaf, "");
    // Empty text makes this call fail. It runs last, so its error must be the last report, which
    // is what seen.back() relies on below.
    EXPECT_EQ(ops->LoadFromJson(&leaf, ""), "");
    kJsonLog = savedLog;

    const auto seen = Seen();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen.front().className, "tKJOps");
    EXPECT_EQ(seen.front().value, "START OPERATION json");
    EXPECT_EQ(seen.front().form, TKjReportForm::Value);
    bool sawList = false;  // the engine's log, handed over as the list it is
    for (const TSeen& s : seen)
        if (s.form == TKjReportForm::List && s.label == "KJWRITERlog") {
            sawList = true;
            // The recorder stores -1 when no list was handed over, so an empty list still passes.
            EXPECT_GE(s.listCount, 0);
        }
    EXPECT_TRUE(sawList);
    const TSeen& failed = seen.back();
    EXPECT_EQ(failed.form, TKjReportForm::Value);
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.level, kError);
    EXPECT_EQ(failed.value, " tKJOps.LoadObject - no json");
}

TEST_F(KjReportTest, ReportsKeepTheirFormTheirObjectAndTheirClass) {
    SetKjReportSink(&RecordReport);
    tReportedLeaf leaf;
    TStringList lines;
    lines.Add("a");
    lines.Add("b");
    TKjReporter(&leaf).Send(Variant("dump"), &leaf, kWarn);
    // The form follows from the call that was used and not from the pointer: with a null object
    // the report is still in Object form and just arrives without an object.
    TKjReporter(&leaf).error(Variant("dump"), nullptr, kError);
    // A reporter made without an object has no class to name, so its reports carry an empty class
    // name.
    TKjReporter().Send("lines", &lines);
    TKjReporter().Send("n", Variant(3), kinfo);

    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].className, "tReportedLeaf");
    EXPECT_EQ(seen[0].form, TKjReportForm::Object);
    EXPECT_TRUE(seen[0].hasObject);
    EXPECT_FALSE(seen[0].error);
    EXPECT_EQ(seen[0].level, kWarn);
    EXPECT_EQ(seen[1].form, TKjReportForm::Object);
    EXPECT_FALSE(seen[1].hasObject);
    EXPECT_TRUE(seen[1].error);
    EXPECT_EQ(seen[2].className, "");
    EXPECT_EQ(seen[2].form, TKjReportForm::List);
    EXPECT_EQ(seen[2].listCount, 2);
    EXPECT_EQ(seen[3].form, TKjReportForm::Labelled);
    EXPECT_EQ(seen[3].label, "n");
    EXPECT_EQ(seen[3].value, "3");
}

TEST_F(KjReportTest, WithoutASinkOnlyErrorsReachStandardError) {
    tReportedLeaf leaf;
    TJSerial serial;
    const std::string fn = MissingFile();

    testing::internal::CaptureStderr();
    serial.Loadobject(&leaf, fn);
    // With no sink installed, the line holds the class name in brackets, then the label and the
    // value joined by an equals sign.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kJson error (TJSerial): Could not load = " + fn + "\n");

    testing::internal::CaptureStderr();
    TKjReporter().error(Variant("plain"), kError);
    TKjReporter().Send(Variant("no error"), kNormal);
    // Calling error isn't enough to be printed: at level kWarn this report stays silent.
    TKjReporter().error("warned", Variant(1), kWarn);
    TStringList lines;
    TKjReporter().Send("lines", &lines);
    TKjReporter().Send("array", Variant::Array1D(varVariant, 0, 1), kNormal);
    TKjReporter().error("array", Variant::Array1D(varVariant, 0, 1), kError);
    auto ops = TKjSON::GetOps();
    ops->json(&leaf, "");  // reports its steps, none of them an error
    // Two of the reports above were made through error at level kError, and just these appear.
    // With no class there are no brackets, and the array shows as the same kind of marker that
    // TextOf uses.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kJson error: plain\nkJson error: array = (array)\n");
}

TEST_F(KjReportTest, TheLogSwitchGoesToTheInstalledClassSwitch) {
    const bool savedLog = kJsonLog;
    // Sets the value it already has, so the settings object exists and its first reports are over
    // before the hooks go in.
    kjGlobals->setlog(savedLog);  // made before the switch is watched
    SetKjReportSink(&RecordReport);
    SetKjClassSwitch(&RecordSwitch);
    kjGlobals->setlog(false);
    kjGlobals->setlog(savedLog);

    std::vector<std::pair<std::string, bool>> expected;
    // Each setlog call tells the switch about every logged class in turn. With two classes A and B
    // and a saved value of true, the result is A false, B false, A true, B true. If the saved
    // value is false, both rounds carry false, so the switch is told even when nothing changes.
    for (bool on : {false, savedLog})
        for (const char* name : tKJGlobalSettings::kLoggedClasses) expected.emplace_back(name, on);
    {
        // The lock is held just for this block, because Seen below takes the same mutex, and
        // locking it twice from one thread would hang.
        std::lock_guard<std::mutex> guard(gSeenLock);
        EXPECT_EQ(gSwitched, expected);
    }
    const auto seen = Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().className, "tKJGlobalSettings");
    EXPECT_EQ(seen.back().label, "GlobalSEttings.setlog");

    SetKjClassSwitch(nullptr);  // without a switch the setting alone changes
    kjGlobals->setlog(false);
    EXPECT_FALSE(kJsonLog);
    // Puts the global setting back for the tests that follow; with the switch removed, this call
    // isn't recorded.
    kjGlobals->setlog(savedLog);
}

}  // namespace
