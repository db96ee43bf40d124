// TKListString: its comparison form, search and the addition rule.
#include "kjson/list_string.h"

#include <gtest/gtest.h>

namespace {

TEST(KListString, ComparisonFormFollowsTheFlag) {
    TKListString list;
    list.fcasesensitive = true;  // a true flag lower-cases, so comparisons ignore case
    EXPECT_EQ(list.cs("AbC"), "abc");
    list.fcasesensitive = false;
    EXPECT_EQ(list.cs("AbC"), "AbC");
}

// Each case builds its own list, adds the strings in turn and checks both what Add returned and
// what the list holds. A refused string gives -1 and leaves the items alone.
TEST(KListString, AddAndIndexof) {
    struct Case {
        const char* name;
        bool sorted;
        bool casesensitive;
        TDuplicates duplicates;
        std::vector<const char*> adds;
        // The result is not always the slot of the new string: in the first case the second "b" is
        // stored at index 2, yet Add returns 0, where the first "b" stands. In the sorted case "a"
        // goes before "c" and gives 0, then "b" lands between them and gives 1.
        std::vector<int> results;
        std::vector<std::string> items;
    } cases[] = {
        {"accept keeps duplicates in order",
         false,
         false,
         dupAccept,
         {"b", "a", "b"},
         {0, 1, 0},
         {"b", "a", "b"}},
        {"ignore refuses an exact duplicate",
         false,
         false,
         dupIgnore,
         {"b", "B", "b"},
         {0, 1, -1},
         {"b", "B"}},
        {"a true flag refuses another case", false, true, dupIgnore, {"b", "B"}, {0, -1}, {"b"}},
        {"error refuses like ignore", false, false, dupError, {"x", "x"}, {0, -1}, {"x"}},
        {"sorted gives the index after the sort",
         true,
         false,
         dupAccept,
         {"c", "a", "b"},
         {0, 0, 1},
         {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        TKListString list(c.sorted, c.casesensitive, c.duplicates);
        std::vector<int> results;
        for (const char* s : c.adds) results.push_back(list.Add(s));
        EXPECT_EQ(results, c.results) << c.name;
        EXPECT_EQ(list.Items().ToVector(), c.items) << c.name;
    }

    TKListString list(false, true, dupAccept);
    list.Add("One");
    list.Add("two");
    EXPECT_EQ(list.Indexof("ONE"), 0);
    EXPECT_EQ(list.Indexof("three"), -1);
    // The flag takes effect at the next search, so clearing it on a filled list makes "ONE" stop
    // matching "One".
    list.fcasesensitive = false;
    EXPECT_EQ(list.Indexof("ONE"), -1);
    EXPECT_EQ(list.ClassName(), "TKListString");
}

}  // namespace
