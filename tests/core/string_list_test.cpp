/*
 * Exercises TStringList through its public calls: editing, sorting, duplicate rules, delimited and
 * name=value text, attached objects, assignment and files. Lists are built afresh in each test,
 * but the steps inside a test build on one another, so the expected indexes hold only in the
 * written order. Contents are mostly compared whole through ToVector, which pins order and count
 * in one check. Objects that count their own destruction show who owns what, and the file test
 * checks the stored text through ReadTextFile before loading it back.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/text_file.h"

namespace {

using Strings = std::vector<std::string>;

TEST(StringListTest, IsAReflectedPersistent) {
    TStringList list;
    EXPECT_EQ(list.ClassName(), "TStringList");
    EXPECT_TRUE(list.InheritsFrom(TStrings::StaticClass()));
    EXPECT_TRUE(list.InheritsFrom(TPersistent::StaticClass()));
    EXPECT_FALSE(TStrings::StaticClass()->CanCreate());  // abstract
    auto made = TStringList::StaticClass()->Create();
    // Create hands back a base-class pointer, so the cast is what proves that the class object
    // built the right dynamic type.
    EXPECT_NE(KCast<TStringList>(made.get()), nullptr);
}

TEST(StringListTest, BasicEditingAndIndexChecks) {
    TStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("a"), 1);
    // From b, a this gives c, b, a. Insert also takes an index equal to the count, so position 3
    // appends.
    list.Insert(0, "c");
    list.Insert(3, "end");
    EXPECT_EQ(list.ToVector(), (Strings{"c", "b", "a", "end"}));
    list.SetString(1, "B");
    // Exchange turns c, B, a, end into a, B, c, end. Move then takes "a" out and puts it back so
    // that it ends at index 3: B, c, end, a.
    list.Exchange(0, 2);
    list.Move(0, 3);
    EXPECT_EQ(list.ToVector(), (Strings{"B", "c", "end", "a"}));
    list.Delete(1);
    EXPECT_EQ(list[1], "end");
    EXPECT_EQ(list.IndexOf("A"), 2);  // letter case ignored by default
    EXPECT_EQ(list.IndexOf("zz"), -1);

    // Three strings are left, so 3 is the first index past the end.
    for (int bad : {-1, 3, 100}) {
        EXPECT_THROW(list.Get(bad), EListError) << bad;
        EXPECT_THROW(list.Delete(bad), EListError) << bad;
        EXPECT_THROW(list.SetObject(bad, nullptr), EListError) << bad;
    }
    // Insert may name the position just after the last string, so 4 is the first one refused. Move
    // needs an existing target, so 3 already fails.
    EXPECT_THROW(list.Insert(4, "x"), EListError);
    EXPECT_THROW(list.Move(0, 3), EListError);
    try {
        list.Get(7);
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (7)");
    }
}

TEST(StringListTest, SortedListsKeepOrderAndRefusePositionalEdits) {
    TStringList list;
    list.AddStrings(Strings{"pear", "Apple", "fig"});
    // Turning sorting on reorders the strings already present, not just those added later.
    list.SetSorted(true);
    EXPECT_EQ(list.ToVector(), (Strings{"Apple", "fig", "pear"}));
    EXPECT_EQ(list.Add("banana"), 1);
    int index = -1;
    EXPECT_TRUE(list.Find("FIG", index));
    EXPECT_EQ(index, 2);
    // On a miss Find still sets the index, to the place where the string would go: "grape" falls
    // between "fig" at 2 and "pear" at 3.
    EXPECT_FALSE(list.Find("grape", index));
    EXPECT_EQ(index, 3);
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the braced list has no common element type.
    for (auto edit : {+[](TStringList& l) { l.Insert(0, "x"); }, +[](TStringList& l) { l.SetString(0, "x"); },
                      +[](TStringList& l) { l.Exchange(0, 1); }, +[](TStringList& l) { l.Move(0, 1); }}) {
        try {
            edit(list);
            ADD_FAILURE() << "positional edit allowed on a sorted list";
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
        }
    }
}

TEST(StringListTest, DuplicateRulesOnSortedLists) {
    struct Case {
        TDuplicates rule;
        Strings after;
        bool raises;
    };
    // "B" equals "b" here because case is ignored. Accepting it puts the newcomer in front of its
    // equal, which gives a, B, b.
    const Case cases[] = {
        {dupIgnore, {"a", "b"}, false}, {dupAccept, {"a", "B", "b"}, false}, {dupError, {"a", "b"}, true}};
    for (const auto& c : cases) {
        // The arguments are the duplicate rule, sorted, and case-sensitive.
        TStringList list(c.rule, true, false);
        list.Add("b");
        list.Add("a");
        if (c.raises) {
            try {
                list.Add("B");
                ADD_FAILURE() << "duplicate accepted";
            } catch (const EListError& e) {
                EXPECT_STREQ(e.what(), "String list does not allow duplicates");
            }
        } else {
            // The index is 1 under both rules, for different reasons: dupIgnore returns the place
            // of the "b" already there, dupAccept that of the new "B" inserted before it.
            int index = list.Add("B");
            EXPECT_EQ(index, 1) << c.rule;  // the equal string's place
        }
        // Runs after the raising case too, so a refused Add must leave the list unchanged.
        EXPECT_EQ(list.ToVector(), c.after) << c.rule;
    }
    TStringList unsorted;  // the rule applies to sorted lists only
    unsorted.Add("a");
    unsorted.Add("a");
    EXPECT_EQ(unsorted.Count(), 2);
}

TEST(StringListTest, CaseRule) {
    TStringList list(dupIgnore, true, false);
    // The first spelling wins: "a" is dropped against "A", and "B" against "b".
    list.AddStrings(Strings{"b", "A", "a", "B"});
    EXPECT_EQ(list.ToVector(), (Strings{"A", "b"}));
    list.SetDuplicates(dupAccept);
    // With case counted, capitals sort before small letters, so "a" and "B" become separate
    // entries and the order is A, B, a, b.
    list.SetCaseSensitive(true);  // re-sorts
    list.Add("a");
    list.Add("B");
    EXPECT_EQ(list.ToVector(), (Strings{"A", "B", "a", "b"}));
    EXPECT_EQ(list.IndexOf("b"), 3);
    EXPECT_EQ(list.IndexOf("x"), -1);
    list.Add("name=v");
    // Name lookup follows the same case rule as the strings, so "NAME" is found only once case is
    // ignored again.
    EXPECT_EQ(list.IndexOfName("NAME"), -1);
    list.SetCaseSensitive(false);
    EXPECT_EQ(list.IndexOfName("NAME"), 4);
}

struct DelimitedCase {
    Strings items;
    const char* text;
};

TEST(StringListTest, CommaTextQuotesWhatNeedsIt) {
    // An item is quoted when it holds a blank, a tab, a comma or a quote, and inner quotes are
    // doubled. A lone empty string is written as two quotes, because a blank result already stands
    // for a list with no items.
    const DelimitedCase cases[] = {
        {{"a", "b", "c"}, "a,b,c"},
        {{"a b", "c"}, "\"a b\",c"},
        {{"x,y"}, "\"x,y\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{""}, "\"\""},
        {{}, ""},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.AddStrings(c.items);
        EXPECT_EQ(list.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(back.ToVector(), c.items) << c.text;
    }
}

TEST(StringListTest, ReadingDelimitedText) {
    // Blanks around a delimiter belong to it and add no empty items. A closing quote ends its item
    // even with no delimiter after it, so the text that follows starts a new one.
    const DelimitedCase cases[] = {
        {{"a", "b"}, "a b"},  // blanks separate when not strict
        {{"a", "b"}, "  a ,  b  "},
        {{"a", ""}, "a,"},  // a delimiter at the end adds an empty item
        {{"", "a"}, ",a"},
        {{"x y", "z"}, "\"x y\",z"},
        {{"q\"q"}, "\"q\"\"q\""},
        {{"ab", "cd"}, "\"ab\"cd"},
        {{"open"}, "\"open"},  // unterminated quote: to the end
        {{}, "   "},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(list.ToVector(), c.items) << c.text;
    }
}

TEST(StringListTest, StrictDelimiterAndOwnDelimiter) {
    TStringList list;
    list.SetDelimiter('.');
    list.SetStrictDelimiter(true);
    list.SetDelimitedText("root.Orange simple.a b");
    EXPECT_EQ(list.ToVector(), (Strings{"root", "Orange simple", "a b"}));
    // In strict mode blanks do not separate, so items holding them need no quotes. An item holding
    // the delimiter itself still does, as "x.y" shows below.
    EXPECT_EQ(list.DelimitedText(), "root.Orange simple.a b");
    list.Add("x.y");
    EXPECT_EQ(list.DelimitedText(), "root.Orange simple.a b.\"x.y\"");
    EXPECT_EQ(list.CommaText(), "root,\"Orange simple\",\"a b\",x.y");  // comma rules whatever the settings
    EXPECT_EQ(list.Delimiter(), '.');
    list.SetStrictDelimiter(false);
    // Setting the text replaces the old items. With strict mode off, the blank separates as well
    // as the dot, giving three items.
    list.SetDelimitedText("a b.c");
    EXPECT_EQ(list.ToVector(), (Strings{"a", "b", "c"}));
}

TEST(StringListTest, NamesAndValues) {
    TStringList list;
    // A line splits at its first separator, so "k=a=b" has the value "a=b". A line without one has
    // neither name nor value.
    list.SetText("host=localhost\nport=7337\nplain\nempty=\nk=a=b");
    EXPECT_EQ(list.Names(0), "host");
    EXPECT_EQ(list.ValueFromIndex(1), "7337");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.ValueFromIndex(2), "");
    EXPECT_EQ(list.Values("PORT"), "7337");
    EXPECT_EQ(list.Values("k"), "a=b");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.IndexOfName("empty"), 3);
    // A known name is changed in its place and an unknown one is appended. An empty value removes
    // the line, so "empty=" can stand in the list only because SetText put it there.
    list.SetValue("port", "1");
    list.SetValue("new", "v");
    list.SetValue("host", "");  // deletes
    EXPECT_EQ(list.ToVector(), (Strings{"port=1", "plain", "empty=", "k=a=b", "new=v"}));
    list.SetValueFromIndex(0, "2");
    EXPECT_EQ(list[0], "port=2");
    list.SetNameValueSeparator(':');
    list.Add("a:b");
    EXPECT_EQ(list.Values("a"), "b");
}

TEST(StringListTest, TextSplitsEveryLineBreakKind) {
    TStringList list;
    // "\r\n" counts as one break, two breaks in a row enclose an empty string, and the final break
    // ends "e" without adding another string.
    list.SetText("a\r\nb\nc\rd\n\ne\n");
    EXPECT_EQ(list.ToVector(), (Strings{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(list.Text(), "a\nb\nc\nd\n\ne\n");
    list.SetTrailingLineBreak(false);
    EXPECT_EQ(list.Text(), "a\nb\nc\nd\n\ne");
    list.SetText("");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
    list.SetText("\n");
    EXPECT_EQ(list.ToVector(), Strings{""});
    // A custom line break is then the only one recognised, so "\n" stays inside the second string.
    list.SetLineBreak("|");
    list.SetText("x|y\nz|");
    EXPECT_EQ(list.ToVector(), (Strings{"x", "y\nz"}));
}

// Counts its own destructions, to check ownership.
class Tracked : public TObject {
  public:
    // Keeps a reference to the counter, which must therefore outlive the object.
    explicit Tracked(int& deaths) : deaths_(deaths) {}
    ~Tracked() override { ++deaths_; }

  private:
    int& deaths_;
};

TEST(StringListTest, AttachedObjectsAreReferencesByDefault) {
    int deaths = 0;
    Tracked a(deaths), b(deaths);
    {
        TStringList list;
        list.AddObject("a", &a);
        list.AddObject("b", &b);
        EXPECT_EQ(list.Objects(1), &b);
        EXPECT_EQ(list.IndexOfObject(&b), 1);
        list.Exchange(0, 1);
        EXPECT_EQ(list.Objects(0), &b);
        list.Delete(0);
        list.Clear();
    }
    // Both objects are on the stack. Delete, Clear and the list's own destructor have all run by
    // now, and none may have destroyed them.
    EXPECT_EQ(deaths, 0);
}

TEST(StringListTest, OwningListDeletesItsObjects) {
    int deaths = 0;
    {
        TStringList list(true);
        list.AddObject("a", new Tracked(deaths));
        auto* shared = new Tracked(deaths);
        list.AddObject("b", shared);
        list.AddObject("b again", shared);  // one object, two strings: deleted once
        list.AddObject("c", new Tracked(deaths));
        list.AddObject("d", new Tracked(deaths));
        list.Delete(0);
        EXPECT_EQ(deaths, 1);
        list.Delete(0);
        EXPECT_EQ(deaths, 1);  // still attached to "b again"
        list.SetObject(0, new Tracked(deaths));
        EXPECT_EQ(deaths, 2);  // replaced
        list.Move(0, 1);       // moving keeps the object
        EXPECT_EQ(deaths, 2);

        TStringList copy(true);
        // If the pointers were copied as well, both owning lists would delete the same objects.
        copy.Assign(&list);  // an owning target takes the strings only
        EXPECT_EQ(copy.ToVector(), (Strings{"c", "b again", "d"}));
        EXPECT_EQ(copy.Objects(0), nullptr);
        // Three objects are attached at this point, the replacement and those of "c" and "d", so
        // the count goes from 2 to 5. The destructor accounts for the sixth.
        list.Clear();
        EXPECT_EQ(deaths, 5);
        list.AddObject("e", new Tracked(deaths));
    }
    EXPECT_EQ(deaths, 6);
}

TEST(StringListTest, AssignCopiesStringsObjectsAndSettings) {
    int deaths = 0;
    Tracked obj(deaths);
    TStringList source;
    source.SetDelimiter(';');
    source.SetNameValueSeparator(':');
    source.AddObject("one", &obj);
    source.Add("two");
    TStringList target(dupIgnore, true, false);
    target.Add("old");
    // Replaces "old" and takes over the separators, but the target stays sorted and keeps ignoring
    // duplicates. The last check relies on that: otherwise adding the list to itself would give
    // four strings.
    target.Assign(&source);
    EXPECT_TRUE(target.Equals(source));
    EXPECT_EQ(target.Objects(0), &obj);
    EXPECT_EQ(target.Delimiter(), ';');
    EXPECT_EQ(target.NameValueSeparator(), ':');
    source.Add("three");
    EXPECT_FALSE(target.Equals(source));
    target.Assign(&target);  // self: unchanged
    EXPECT_EQ(target.Count(), 2);
    TPersistent other;
    EXPECT_THROW(target.Assign(&other), EConvertError);
    target.AddStrings(target);     // from itself
    EXPECT_EQ(target.Count(), 2);  // sorted, duplicates ignored
}

TEST(StringListTest, CustomSortOnUnsortedListsOnly) {
    TStringList list;
    list.AddStrings(Strings{"ccc", "a", "bb"});
    // The sizes are made signed before subtracting: 1 - 3 must be -2, while unsigned arithmetic
    // would wrap to a huge value.
    auto byLength = [](const TStringItem& x, const TStringItem& y) {
        return static_cast<int>(x.FString.size()) - static_cast<int>(y.FString.size());
    };
    list.CustomSort(byLength);
    EXPECT_EQ(list.ToVector(), (Strings{"a", "bb", "ccc"}));
    list.SetSorted(true);
    list.Add("d");
    // On a sorted list the call must do nothing, since an order made by another comparer would
    // break the list's own.
    list.CustomSort([](const TStringItem&, const TStringItem&) { return -1; });
    EXPECT_EQ(list.ToVector(), (Strings{"a", "bb", "ccc", "d"}));
}

TEST(StringListTest, FilesRoundTrip) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kcore_sl_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "list.txt").string();
    TStringList list;
    list.AddStrings(Strings{"first", "sécond", ""});
    list.SaveToFile(path);
    // The last string is empty and still gets its own line break. That second "\n" is what lets
    // loading restore three strings instead of two.
    EXPECT_EQ(ReadTextFile(path), "first\nsécond\n\n");
    TStringList back;
    back.LoadFromFile(path);
    EXPECT_TRUE(back.Equals(list));
    EXPECT_THROW(back.LoadFromFile((dir / "missing").string()), EFileError);
    fs::remove_all(dir);
}

}  // namespace
