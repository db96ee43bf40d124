/*
 * Writes a small object graph under the selection modes and compares the JSON text and the log
 * lines with exact expectations, then drives the rules object alone through its name functions,
 * setters and CheckProp. Mode 1 drops the full names in ExProps, mode 2 keeps only those in
 * IncProps, and mode 0 can exclude simple names wherever they occur. The fixture's Write attaches
 * the log before it sets the mode, since setting the mode logs a line of its own. Its lines are
 * shared by the tests through the fixture and start empty on every call.
 */
#include "persistence/selection_rules.h"

#include <gtest/gtest.h>

#include "persistence_test_util.h"

namespace {

class SelectionRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterPersistenceModels();
        // One apple stands in a property of its own and two in the list. The tests count on this:
        // two skipped names, and the items Item0 and Item1.
        bowl.FApple->Fname = "a1";
        bowl.FappleList->Add(std::make_unique<tApple>("a2", 0));
        bowl.FappleList->Add(std::make_unique<tApple>("a3", 0));
    }
    // Writes the bowl under the given rules and keeps the log lines.
    std::string Write(int mode, KExcludePropertyListArray props, bool onlyExcluded = false) {
        // A test may write more than once, and the expected logs hold the lines of one write only.
        lines.clear();
        return WriteJson(&bowl, [&](KWriter& w) {
            w.Log = true;
            w.LogOnlyExcluded = onlyExcluded;
            w.onLog = [&](const std::string& s) { lines.push_back(s); };
            // Comes after onLog so that the mode line is caught. Every mode other than 1 puts the
            // names into IncProps, including mode 0 with its empty list.
            w.SetMode(mode);
            (mode == 1 ? w.ExProps : w.IncProps) = props;
        });
    }
    TClassWideGuard guard;
    tFruitBowl bowl;
    std::vector<std::string> lines;
};

TEST_F(SelectionRulesTest, ChopIndexRemovesTheFirstItemSegmentOnly) {
    // Both kinds of rules are tried on the same names because they differ in one case, a name with
    // an empty segment.
    KSelectionRules writer(KSelectionRules::sWriter), reader(KSelectionRules::sReader);
    struct Case {
        const char* in;
        const char* writer;
        const char* reader;
    };
    // Only a segment of Item plus digits counts: Items, a bare Item and Item12x stay, so in the
    // last row Item4 is the one removed. A second item segment stays as well. For
    // root..Item0.Color the writer keeps both points and the reader leaves one.
    const Case cases[] = {
        {"root.Fruits.Item3.Color", "root.Fruits.Color", "root.Fruits.Color"},
        {"root.Items.Item0.Color", "root.Items.Color", "root.Items.Color"},
        {"root.Fruits.Item3", "root.Fruits", "root.Fruits"},
        {"root.Items.Color", "root.Items.Color", "root.Items.Color"},
        {"root.Item", "root.Item", "root.Item"},
        {"root.A.Item1.B.Item2.C", "root.A.B.Item2.C", "root.A.B.Item2.C"},
        {"root..Item0.Color", "root..Color", "root.Color"},
        {"root.Item12x.Item4.y", "root.Item12x.y", "root.Item12x.y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writer.ChopIndex(c.in, ".Item"), c.writer) << c.in;
        EXPECT_EQ(reader.ChopIndex(c.in, ".Item"), c.reader) << c.in;
    }
}

TEST_F(SelectionRulesTest, NameListsIgnoreAsciiCaseForEveryName) {
    // A match needs the whole name: root.Tags does not cover root.Tag, and an empty list holds
    // nothing.
    EXPECT_TRUE(KSelectionRules::InList({"root.orange.simples.astring"}, "root.Orange.simples.aString"));
    EXPECT_TRUE(KSelectionRules::InList({"ROOT.CONFIG.SPRING"}, "root.Config.Spring"));
    EXPECT_FALSE(KSelectionRules::InList({"root.Tags"}, "root.Tag"));
    EXPECT_FALSE(KSelectionRules::InList({}, "root"));
}

TEST_F(SelectionRulesTest, ModeOneExcludesAFullNameAndLogsWhy) {
    // With only excluded properties logged, the log is short enough to be compared as a whole.
    const std::string text = Write(1, {"root.Orange"}, true);
    // The class name tOrange would match too, so this shows that the nested object is gone along
    // with its member name.
    EXPECT_EQ(text.find("Orange"), std::string::npos);
    EXPECT_NE(text.find("\"Mango\""), std::string::npos);
    // The mode line comes from setting the mode after the log was attached.
    const std::vector<std::string> expected = {"MODE 1 (QR Ex Mode)",
                                               "",
                                               "PFN TO CHECK: root.Orange",
                                               "Full Name: \"root.Orange\"",
                                               "   '{EXCLUDED}: ISin ExProps root.Orange',",
                                               "   Writer ffullname: root",
                                               "   pname: Orange",
                                               "   Skipped Orange"};
    EXPECT_EQ(lines, expected);
}

TEST_F(SelectionRulesTest, ListElementsAreCheckedWithoutTheirItemSegment) {
    Write(1, {"root.appleList.name"});
    // The listed name has no item number, yet it hits Item0 and Item1, hence two lines. The name
    // of the bowl's own apple lies under root.Apple and is not counted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Skipped name"), 2);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "   **CHOPPEDLSIT: root.appleList.color"), lines.end());
    // The log keeps the full name with its number; the shortened one serves the comparison.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Full Name: \"root.appleList.Item1.color\""),
              lines.end());
    // Properties after the list are judged under their owner's name again.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Full Name: \"root.Mango\""), lines.end());
    // The first block of the writer: the apple property of the bowl.
    ASSERT_GE(lines.size(), 7u);
    // The mode line and one block of six lines. The size check before it keeps begin() + 7 inside
    // the vector.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              (std::vector<std::string>{"MODE 1 (QR Ex Mode)", "", "PFN TO CHECK: root.Apple",
                                        "Full Name: \"root.Apple\"", "   Writer ffullname: root",
                                        "   pname: Apple", "   Writing Apple"}));
}

TEST_F(SelectionRulesTest, ModeTwoTakesListedNamesAndWildcardsOnly) {
    const std::string text = Write(2, {"ROOT.ORANGE", "root.Orange.simples*"});
    // The first entry admits root.Orange despite its case, the wildcard admits simples and the
    // three members under it. The type names are written although no entry lists them.
    EXPECT_EQ(text, R"({"$type":"tFruitBowl","Orange":{"$type":"tOrange",)"
                    R"("simples":{"$type":"tSimples","aInt":0,"AOG":"","aString":""}}})");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "   '{EXCLUDED}: NOTin IncProps root.Apple',"),
              lines.end());
}

TEST_F(SelectionRulesTest, ModeOneIgnoresWildcards) {
    // The text of mode 0 with no names given is the yardstick: in mode 1 the star is no wildcard,
    // so the entry excludes nothing.
    const std::string all = Write(0, {});
    EXPECT_EQ(Write(1, {"root.Orange*"}), all);
}

TEST_F(SelectionRulesTest, PropListHoldsAcceptedFullNamesInVisitingOrder) {
    std::vector<std::string> names;
    WriteJson(&bowl, [&](KWriter& w) {
        w.SetMode(2);
        w.IncProps = {"root.appleList*"};
        // The writer is gone once WriteJson returns, so the log callback copies PropList at every
        // line and the last copy remains.
        w.onLog = [&](const std::string&) { names = w.PropList.ToVector(); };
        w.Log = true;
    });
    // The wildcard covers root.appleList itself as well. Elements keep their item numbers here,
    // unlike in the comparison with the list.
    EXPECT_EQ(names, (std::vector<std::string>{"root.appleList", "root.appleList.Item0.AOG",
                                               "root.appleList.Item0.color", "root.appleList.Item0.name",
                                               "root.appleList.Item1.AOG", "root.appleList.Item1.color",
                                               "root.appleList.Item1.name"}));
}

TEST_F(SelectionRulesTest, ModeZeroExcludesSimpleNamesEverywhere) {
    // The entry is a bare name without a path, so it applies to the single apple and to those in
    // the list, again regardless of case.
    const std::string text = WriteJson(&bowl, [](KWriter& w) { w.SetExcludeProperties({"COLOR"}); });
    EXPECT_EQ(text.find("color"), std::string::npos);
    EXPECT_NE(text.find("\"name\""), std::string::npos);
}

TEST_F(SelectionRulesTest, EventsAreRefusedInModesOneAndTwoAndLoggedOnlyWithLogEvents) {
    tForm form;
    for (bool logEvents : {false, true}) {
        // A new log for each pass, or lines of one pass would count in the other.
        std::vector<std::string> log;
        const std::string text = WriteJson(&form, [&](KWriter& w) {
            w.Log = true;
            w.LogEvents = logEvents;
            w.onLog = [&](const std::string& s) { log.push_back(s); };
            w.SetMode(3);
        });
        EXPECT_EQ(text.find("onClick"), std::string::npos);
        const bool blockLogged =
            std::find(log.begin(), log.end(), "   '{EXCLUDED}: exEvents root.onClick',") != log.end();
        EXPECT_EQ(blockLogged, logEvents);
        // The whole line must be equal, with nothing after the blank. Lines of ordinary properties
        // go on with a full name, so they do not match.
        EXPECT_EQ(std::find(log.begin(), log.end(), "PFN TO CHECK: ") != log.end(), logEvents);
    }
    // Mode 3 takes everything else.
    EXPECT_NE(WriteJson(&form, [](KWriter& w) { w.SetMode(3); }).find("\"Name\""), std::string::npos);
}

TEST_F(SelectionRulesTest, SettersLogTheirValues) {
    std::vector<std::string> log;
    KSelectionRules r(KSelectionRules::sReader);
    r.Log = true;
    r.onLog = [&](const std::string& s) { log.push_back(s); };
    r.SetMode(0);
    r.SetMode(1);
    r.SetMode(2);
    // An unknown mode adds no line: four calls, three mode lines expected.
    r.SetMode(7);
    r.SetExcludeEvents(true);
    r.SetExcludedComponents(false);
    EXPECT_EQ(log,
              (std::vector<std::string>{"MODE 0 (default)", "MODE 1 (QR Ex Mode)", "MODE 2 (QR Inc Mode)",
                                        "Exclude Events TRUE", "Exclude Components FALSE"}));
    // The setter was called on one rules object, yet the free function reports the change: the
    // setting is class-wide, which is why the fixture holds a guard.
    EXPECT_FALSE(GetExcludeComponents());
    EXPECT_TRUE(GetExcludeEvents());
}

// The owners of list elements differ only in their item numbers; the decisions kept for one are
// found for the next by that. Whatever comes in a row, the kept decisions are those made afresh.
TEST_F(SelectionRulesTest, KeptDecisionsFollowOwnersThatDifferInTheirItemNumberOnly) {
    const TPropInfo* name = tApple::StaticClass()->FindProperty("name");
    const TPropInfo* color = tApple::StaticClass()->FindProperty("color");
    // The owner's full name and the list item it belongs to, as passed to CheckProp; an empty item
    // means the owner is judged without one.
    struct Owner {
        const char* full;
        const char* item;
    };
    // The order matters, as each owner follows one that resembles it: a longer number, a different
    // tail, another list, or the same full name without an item.
    const Owner owners[] = {
        {"root.L.Item1", "L.Item1"},
        {"root.L.Item22", "L.Item22"},
        {"root.L.Item3x", "L.Item3"},
        {"root.L.Item4.Sub", "L.Item4"},
        {"root.L.Item55.Sub", "L.Item55"},
        {"root.L.Item6.Subs", "L.Item6"},
        {"root.M.Item1", "M.Item1"},
        {"root.L.Item", "L.Item"},
        {"root.L.Item7.Item8", "L.Item7"},
        {"root.L.Item9.Item10", "L.Item9"},
        {"root.L.Item1", ""},
        {"root.L.Item2", ""},
        {"root.L.Item12.Sub", "L.Item12"},
        {"root.LL.Item1", "LL.Item1"},
        {"root.L.Item3.Sub.Item4", "L.Item3"},
        {"root.L.Item3.Sub.Item5", "L.Item3"},
    };
    // The entries give neighbouring owners different verdicts. In mode 1,
    // root.L.Item9.Item10.color without its first item segment is root.L.Item10.color, which is
    // listed; root.L.Item7.Item8.color becomes root.L.Item8.color, which is not.
    const std::pair<int, KExcludePropertyListArray> lists[] = {
        {2, {"root.L.name", "root.L.Item3x.name", "root.L.Sub.color", "root.L.Item8.name", "root.M*"}},
        {1,
         {"root.L.name", "root.L.Sub.color", "root.L.Item10.color", "root.L.Item2.name", "root.L.Subs.name"}},
    };
    for (const auto& [mode, list] : lists) {
        // Both objects get the same mode and list; the second differs only in that it logs.
        KSelectionRules kept(KSelectionRules::sWriter), afresh(KSelectionRules::sWriter);
        std::vector<std::string> sink;
        for (KSelectionRules* rules : {&kept, &afresh}) {
            rules->SetMode(mode);
            rules->DoPropList = false;
            (mode == 1 ? rules->ExProps : rules->IncProps) = list;
            // CheckProp is called directly here, without a writer, so the wildcards such as
            // root.M* are gathered by hand once the list is in place.
            rules->GetWildIncs();
        }
        // Switched on after SetMode, so the sink receives no mode line. Its contents are not
        // checked.
        afresh.Log = true;
        afresh.onLog = [&sink](const std::string& s) { sink.push_back(s); };
        tApple apple;
        // The second round puts the first owner right after the last and repeats every owner with
        // a full round behind it: 16 owners, 2 properties and 2 rounds make 64 comparisons per
        // list.
        for (int round = 0; round < 2; ++round)
            for (const Owner& o : owners)
                for (const TPropInfo* p : {name, color})
                    EXPECT_EQ(kept.CheckProp(&apple, p, o.full, o.item),
                              afresh.CheckProp(&apple, p, o.full, o.item))
                        << "mode " << mode << " " << o.full << " " << p->Name;
    }
}

}  // namespace
