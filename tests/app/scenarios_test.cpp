// The five scenarios without a window, their fixtures and the Notion records.
#include "app/scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/notion_memo.h"
#include "kjson/kj_ops.h"
#include "kjson/log_capture.h"
#include "log/log_info.h"
#include "log/logger_module.h"

namespace {

// Runs the scenarios against a memo held in memory and judges them by two things: the text left in
// the memo and the lines caught from the log.
class ScenariosTest : public ::testing::Test {
  protected:
    ScenariosTest() : memo(InitialMemoText()), scenarios(memo, trakCFG("TForm5")) {}
    void SetUp() override {
        RegisterNotionClasses();  // a start-up step of the program
        scenarios.Prepare();
        // Drops what the preparation logged, so that the first call of Lines() returns only what
        // the test itself caused.
        capture.Clear();
    }
    // The texts logged since the last call.
    std::vector<std::string> Lines() {
        auto lines = capture.Texts();
        // Emptying the capture is half of the job: some tests call Lines() and ignore the result
        // just to discard earlier output.
        capture.Clear();
        return lines;
    }
    // Returns the lines from the first match of "from", that line included, to the end. Without a
    // match the result is empty, so callers assert that it is not before they rely on it.
    static std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& from) {
        auto it = std::find(lines.begin(), lines.end(), from);
        return it == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(it, lines.end());
    }

    // Members are built in this order: the capture is in place before the scenarios exist, and the
    // memo is ready when it is handed to them. The name matches the one given to trakCFG, which
    // ties the capture to their log.
    TLogCapture capture{{"TForm5"}};
    TStringMemo memo;
    TScenarios scenarios;
};

TEST_F(ScenariosTest, Button2ReadsTheThirteenPropertiesAndTheirOptions) {
    scenarios.Button2Click();
    const auto lines = Between(Lines(), "NotionDB");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "NotionDB COunt = 13"), lines.end());
    // The options logged after each property, in property order.
    std::vector<int> options;
    // Rebuilds the option counts from the flat log: "Prop" opens a new counter and each option
    // line raises the latest one. The check for an empty list keeps an option line before the
    // first property from touching a counter that does not exist.
    for (const std::string& line : lines) {
        if (line == "Prop") options.push_back(0);
        if (line == "    Option" && !options.empty()) ++options.back();
    }
    // Must stop the test on failure, because the fixed indexes below reach up to 10.
    ASSERT_EQ(options.size(), 13u);
    EXPECT_EQ(options[1], 5);
    EXPECT_EQ(options[4], 7);
    EXPECT_EQ(options[10], 2);
    EXPECT_EQ(options[5], 0);
    const tkNotionDB* db = scenarios.db();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ((*db->Fproperties)[5]->Fname, "Text");
    // An id written with an escaped backslash survives minifying and reading.
    const auto& tags = *(*db->Fproperties)[1]->Fmulti_select->Foptions;
    bool found = false;
    // The literal is four characters long and ends in one backslash; the position of the option in
    // the list does not matter.
    for (int i = 0; i < tags.Count(); ++i) found = found || tags[i]->Fid == "dtZ\\";
    EXPECT_TRUE(found);
    // Both spellings must yield the same object, so the lookup by property name ignores case.
    EXPECT_EQ(db->GetProp("TAGS"), db->GetProp("Tags"));
}

TEST_F(ScenariosTest, FruitThenFruitReadRestoresAllButTheOrange) {
    scenarios.Button3Click();
    // The memo must hold the bowl's values without any "$type" entry, so the read that follows has
    // to manage without type names in the text.
    EXPECT_EQ(memo.Text().find("$type"), std::string::npos);
    EXPECT_NE(memo.Text().find("Orchard Apple"), std::string::npos);
    // Discards the log of the writing step; the counts below then belong to the reading step
    // alone.
    Lines();
    scenarios.Button4Click();
    const auto lines = Lines();
    for (const char* expected : {"listcount = 10", "alist.count = 10"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // Twenty fits the two counts above, ten and ten.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Apple"), 20);
    // Comparing the whole list means exactly one entry is accepted: a second path beside
    // root.orange would fail as well.
    EXPECT_EQ(kJson->GetOps(scenarios.fruitBowl())->slp()->ToVector(),
              std::vector<std::string>{"root.orange"});
}

TEST_F(ScenariosTest, TheFruitBowlGoesToJsonAndBack) {
    tFruitBowl bowl, copy;
    // A new bowl already carries the sample values, so parts of the copy are blanked first. The
    // name, the integer and the ten list entries can then come back only through the JSON.
    copy.FApple->Fname.clear();
    copy.fOrange->Fsimples->FaInt = 0;
    copy.FappleList->Clear();
    ASSERT_TRUE(kjtoObject(kj(&bowl, true), &copy, true));
    EXPECT_EQ(copy.FApple->Fname, "Orchard Apple");
    EXPECT_EQ(copy.FApple->Fcolor, 255);
    EXPECT_EQ(copy.fOrange->Fcolor, 16711680);
    EXPECT_EQ(copy.fOrange->Fsimples->FaString, "String value");
    EXPECT_EQ(copy.fOrange->Fsimples->FaInt, 10);
    EXPECT_EQ(copy.FMango->Fcolor, 65535);
    // Asserted rather than expected, since the loop indexes ten entries.
    ASSERT_EQ(copy.FappleList->Count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ((*copy.FappleList)[i]->Fname, "apple" + std::to_string(i + 1));
        EXPECT_EQ((*copy.FappleList)[i]->Fcolor, 32768);
    }
}

TEST_F(ScenariosTest, Button1AndButton5RunAndLogWhatTheyRead) {
    EXPECT_NO_THROW(scenarios.Button1Click());
    scenarios.Button5Click();
    const auto lines = Lines();
    // The number of cards depends on the machine, so no fixed value is possible. Instead three
    // sources must agree: the "acard" lines, the logged total and the list in logInfo.
    const auto count =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l == "acard"; });
    EXPECT_NE(std::find(lines.begin(), lines.end(), "netcards = " + std::to_string(count)), lines.end());
    EXPECT_EQ(count, logInfo->GetNetCards()->Count());
}

// What each button reports for the window's status line: a result is the text of a line the log
// got; an error names the place in the memo, or the button to press first. The log is the same as
// without the reports: the reads run on a bad memo all the same.
TEST_F(ScenariosTest, EachScenarioReportsItsResultOrWhatWentWrong) {
    using S = TScenarios;
    const std::string noColon = "[\n    {\"name\" \"Size\"}\n]";
    const std::string fruitFirst =
        "press \"Fruit\" first: \"Fruit Read\" reads back the bowl that \"Fruit\" writes into the memo";
    const struct {
        const char* memo;  // nullptr: the memo as the steps before left it
        // Run in order on one TScenarios object, so a later step sees the memo and the bowl the
        // earlier ones left. The report is checked after the last step only.
        std::vector<void (S::*)()> steps;
        TScenarioReport report;
        std::vector<std::string> logged;  // lines the log got for the last step
    } cases[] = {
        {nullptr, {&S::Button1Click}, {true, "two database properties built by hand: hello1, hello2"}, {}},
        {nullptr, {&S::Button2Click}, {true, "NotionDB COunt = 13"}, {"NotionDB COunt = 13"}},
        {nullptr,
         {&S::Button3Click},
         {true, "the fruit bowl's JSON is in the memo, for \"Fruit Read\" to read back"},
         {}},
        {nullptr,
         {&S::Button3Click, &S::Button4Click},
         {true, "listcount = 10, alist.count = 10"},
         {"listcount = 10", "alist.count = 10"}},
        {"", {&S::Button2Click}, {false, "the memo is empty"}, {"Json before min = ", "NotionDB COunt = 0"}},
        {noColon.c_str(),
         {&S::Button2Click},
         {false, "memo, line 2, column 13: Colon expected"},
         {"NotionDB COunt = 0"}},
        {nullptr,
         {&S::Button3Click, &S::Button2Click},
         {false,
          "memo, line 1, column 1: Invalid Json parser state. Expected state: 3 (an array expected, the memo "
          "holds an object)"},
         {"NotionDB COunt = 0"}},
        // "Fruit Read" needs the bowl of "Fruit"; the memo still holds the Notion array.
        {nullptr,
         {&S::Button4Click},
         {false, fruitFirst +
                     "; memo, line 1, column 1: Invalid Json parser state. Expected state: 1 (an object "
                     "expected, the memo holds an array)"},
         {"listcount = 0", "alist.count = 0"}},
        {"{}", {&S::Button4Click}, {false, fruitFirst}, {"listcount = 0"}},
        {nullptr,
         {&S::Button3Click, &S::Button1Click, &S::Button4Click},
         {true, "listcount = 10, alist.count = 10"},
         {}},
    };
    for (const auto& c : cases) {
        TStringMemo memo(c.memo ? c.memo : InitialMemoText());
        // These locals hide the fixture's memo and scenarios, giving each row a fresh start. They
        // need their own Prepare(), as SetUp() prepared only the fixture's object. The fixture's
        // capture still sees their log because the name is the same.
        TScenarios scenarios(memo, trakCFG("TForm5"));
        scenarios.Prepare();
        for (auto step : c.steps) {
            // Clearing before each step leaves just the last step's lines for the check below.
            Lines();
            (scenarios.*step)();
        }
        EXPECT_EQ(scenarios.Report().Ok, c.report.Ok) << c.report.Text;
        EXPECT_EQ(scenarios.Report().Text, c.report.Text);
        const auto lines = Lines();
        // The listed lines only have to be present, in any order and among others; an empty list
        // asks for nothing.
        for (const std::string& line : c.logged)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

TEST(NotionRecords, LookupsFollowTheirCaseRules) {
    auto db = KNew<tkNotionDB>();
    db->AddProperty()->Fname = "Tags";
    // Differs from the later search for "ABC" only in case, and "ABC2" merely begins with it. The
    // null result thus shows that page ids are matched exactly and in full, unlike property names.
    db->AddPage()->Fid = "abc";
    tkNotionPage* page = db->AddPage();
    page->Fid = "ABC2";
    tkNotionPageProperty* p = page->AddProperty();
    p->Fname = "Status";
    p->Fvalue = Variant("done");
    // AddTag and AddFile must feed separate lists, Fmulti_select and Ffiles; the counts of one
    // each at the end would reveal a mix-up.
    p->AddTag()->Fname = "t";
    p->AddFile()->Fname = "f";
    EXPECT_NE(db->GetProp("TAGS"), nullptr);
    EXPECT_EQ(db->FindPage("ABC"), nullptr);
    EXPECT_EQ(db->FindPage("ABC2"), page);
    EXPECT_EQ(page->GetPropVal("status").AsString(), "done");
    // An unknown property gives an empty Variant instead of an error.
    EXPECT_TRUE(page->GetPropVal("missing").IsEmpty());
    EXPECT_EQ(p->Fmulti_select->Count(), 1);
    EXPECT_EQ(p->Ffiles->Count(), 1);
}

}  // namespace
