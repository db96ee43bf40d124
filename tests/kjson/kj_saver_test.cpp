// Items and the file saver: file names, JSON and INI files with their meta, and the failures that
// must not pass for success.
#include "kjson/kj_saver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/ini_file.h"
#include "core/text_file.h"
#include "kj_test_models.h"
#include "kjson/kj_ops.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class KjSaverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saver.Setfolder(folder.Path().string());
        saver.Fitems = &items;
    }
    tKJItem* AddItem(const std::string& name, const std::string& json) {
        auto item = std::make_unique<tKJItem>();
        item->Fname = name;
        item->Fjson = json;
        item->Fclassname = "tKjLeaf";
        // The list owns the item; the pointer returned stays useful to the test for changing the
        // item later.
        return items.Add(std::move(item));
    }
    std::string In(const std::string& name) const { return folder.File(name); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        // The walk goes into subfolders and lists folders too, by their last name only. Its order
        // is unspecified, hence the sort.
        for (const auto& e : fs::recursive_directory_iterator(folder.Path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempFolder folder;
    // The saver holds a plain pointer to this list, so the list is declared first: members are
    // destroyed in reverse order, and the saver goes before it.
    tKJItemList items;
    tKJSaverVCL saver;
};

TEST_F(KjSaverTest, FileNamesGetTheirExtensionOnceAndLandInTheFolder) {
    struct Case {
        const char* name;
        const char* ext;
        const char* file;
    };
    // Only a real extension at the end counts, in either letter case. "FRUIT.JSON" stays as it is,
    // "a.json.bak" ends in .bak and gets .json, and "json" has no dot and so no extension.
    const Case cases[] = {{"fruit", ".json", "fruit.json"},
                          {"FRUIT.JSON", ".json", "FRUIT.JSON"},
                          {"a.json.bak", ".json", "a.json.bak.json"},  // the real extension counts
                          {"a.JSON", ".json", "a.JSON"},
                          {"json", ".json", "json.json"},
                          {"plain", "", "plain"}};
    for (const Case& c : cases) EXPECT_EQ(saver.GetFN(c.name, c.ext, ""), In(c.file)) << c.name;
    // A folder passed in the call takes the place of the saver's own.
    EXPECT_EQ(saver.GetFN("x", ".ini", "/elsewhere"), "/elsewhere/x.ini");
    EXPECT_EQ(saver.CheckPath("settings", ".ini"), In("settings.json"));
    EXPECT_EQ(saver.CheckPath("settings.txt", ""), In("settings.txt"));
    const std::string absolute = In("deep/er/file.json");
    EXPECT_EQ(saver.CheckPath(absolute, ""), absolute);
    // CheckPath also made the missing folders on the way, so a file can be written at the path it
    // returns.
    EXPECT_TRUE(fs::is_directory(In("deep/er")));
}

TEST_F(KjSaverTest, AJsonItemIsWrittenWholeAndReadBack) {
    tKJItem* item = AddItem("apple", R"({"name":"a"})");
    // With no file name the item's own name makes the file, apple.json. The last argument plays no
    // part in that.
    EXPECT_EQ(saver.SaveItemToFile(item, "", "ignored"), 0);
    EXPECT_EQ(ReadTextFile(In("apple.json")), R"({"name":"a"})");
    EXPECT_EQ(saver.LoadItemFromFile("apple", ""), R"({"name":"a"})");
    // A missing file gives an empty string and does not throw.
    EXPECT_EQ(saver.LoadItemFromFile("missing.json", ""), "");
    EXPECT_EQ(saver.SaveAllToFiles(), 0);
}

TEST_F(KjSaverTest, FailuresAreReportedAndNothingIsWritten) {
    TLogCapture capture({"tKJSaverVCL"});
    tKJItem* item = AddItem("apple", "{}");
    struct Case {
        std::string file;
        std::string error;
    };
    const Case cases[] = {{"notes.txt", "tKJSaverVCL.SaveItemToFile = Cannot save"}};
    for (const Case& c : cases) {
        capture.Clear();
        EXPECT_EQ(saver.SaveItemToFile(item, c.file, ""), -1) << c.file;
        EXPECT_TRUE(capture.Has(c.error)) << c.file;
    }
    // An item name becomes a file name, so it must be a single plain part: separators of either
    // kind, a step up and an empty name are refused.
    for (const char* name : {"../outside", "a/b", "..", "", "x\\y"}) {
        item->Fname = name;
        capture.Clear();
        EXPECT_EQ(saver.SaveItemToFile(item, "", ""), -1) << name;
        EXPECT_TRUE(capture.Has("tKJSaverVCL.SaveItemToFile = Invalid item name")) << name;
    }
    // The list is empty even of folders, so a refused name such as "a/b" did not leave an "a"
    // behind.
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "outside.json"));
}

// File names given by the caller stay in the folder, as item names do; an absolute path is the
// caller's own choice.
TEST_F(KjSaverTest, FileNamesThatLeaveTheFolderAreRefused) {
    TLogCapture capture({"tKJSaverVCL"});
    fs::create_directories(In("inner"));
    // The saver works one level below the test's folder. A file written by mistake through "../"
    // would land beside "inner", where Files() can see it.
    saver.Setfolder(In("inner"));
    tKJItem* item = AddItem("apple", "{}");
    // The path is judged by where it ends: "sub/../../x.json" goes down one level and up two, and
    // "../inner/../x" comes back into the folder only to leave it again.
    for (const char* name : {"../x", "../x.ini", "../x.json", "sub/../../x.json", "../inner/../x"}) {
        capture.Clear();
        EXPECT_EQ(saver.SaveItemToFile(item, name, ""), -1) << name;
        EXPECT_TRUE(capture.Has("tKJSaverVCL.SaveItemToFile = Invalid file name")) << name;
        EXPECT_EQ(saver.LoadItemFromFile(name, "apple"), "") << name;
        EXPECT_EQ(saver.LoadMeta(name), -1) << name;
    }
    capture.Clear();
    EXPECT_EQ(saver.SaveAllToSingleFile("../all.ini"), -1);
    EXPECT_TRUE(capture.Has("tKJSaverVCL.SaveAllToSingleFile = Invalid file name"));
    // One item may go to a single file in ways that several may not, so the refusal is checked
    // with one item and then with two.
    AddItem("pear", "{}");
    EXPECT_EQ(saver.SaveAllToSingleFile("../all.ini"), -1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"inner"}));  // nothing beside the folder

    // A name that goes down and up again stays inside.
    EXPECT_EQ(saver.SaveItemToFile(item, "sub/../x.json", ""), 0);
    EXPECT_TRUE(fs::exists(In("inner/x.json")));
    // An item named like a file of another kind gets its own extension.
    item->Fname = "rep.json.bak";
    EXPECT_EQ(saver.SaveItemToFile(item, "", ""), 0);
    EXPECT_TRUE(fs::exists(In("inner/rep.json.bak.json")));
}

// INI sections are found without regard to letter case: two items whose names differ only in it
// would share one section, the second overwriting the first.
TEST_F(KjSaverTest, ItemsSharingAnIniSectionAreRefused) {
    TLogCapture capture({"tKJSaverVCL"});
    AddItem("Apple", R"({"n":1})");
    AddItem("pear", R"({"n":2})");
    AddItem("apple", R"({"n":3})");
    // The two clashing items have another between them, so comparing each item with its neighbour
    // alone would miss them.
    EXPECT_EQ(saver.SaveAllToSingleFile("all.ini"), -1);
    EXPECT_TRUE(
        capture.Has("tKJSaverVCL.SaveAllToSingleFile = Cannot save the items \"Apple\" and "
                    "\"apple\" to one INI file: their names differ only in letter case"));
    // The clash is found before anything is written, so not even the first item leaves a file.
    EXPECT_TRUE(Files().empty());
    items[2]->Fname = "plum";
    EXPECT_EQ(saver.SaveAllToSingleFile("all.ini"), 0);
    // The renamed item clears the clash, and the sections follow the order of the list.
    EXPECT_EQ(TIniFile(In("all.ini")).ReadSections(), (std::vector<std::string>{"Apple", "pear", "plum"}));
}

TEST_F(KjSaverTest, SeveralItemsGoToOneIniFileOnlyWithTheirMeta) {
    AddItem("a", "{\r\n  \"name\": \"x y\"\r\n}");  // text read back from a file: line breaks go
    AddItem("b", R"({"name":"b"})");
    // Several items cannot share a JSON file, and the refusal leaves none behind.
    EXPECT_EQ(saver.SaveAllToSingleFile("all.json"), -1);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(saver.SaveAllToSingleFile("all.ini"), 0);
    TIniFile ini(In("all.ini"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a", "b"}));
    // An INI value has to fit on one line, so the text is stored without its line breaks and
    // indentation; the space inside "x y" belongs to a string and stays.
    EXPECT_EQ(ini.ReadString("a", "json"), R"({"name":"x y"})");
    EXPECT_NE(ini.ReadString("b", "meta").find(R"("name":"b")"), std::string::npos);
    EXPECT_EQ(saver.LoadItemFromFile("all.ini", "b"), R"({"name":"b"})");

    // A second saver with a list of its own makes sure that what is checked below came from the
    // file and not from the items saved above.
    tKJItemList loaded;
    tKJSaverVCL reader;
    reader.Setfolder(folder.Path().string());
    reader.Fitems = &loaded;
    EXPECT_EQ(reader.LoadMeta("all.ini"), 2);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded[0]->Fname, "a");
    EXPECT_EQ(loaded[1]->Fclassname, "tKjLeaf");
    // The meta restores the name and class of an item but not its text, which has to be loaded
    // separately.
    EXPECT_TRUE(loaded[1]->Fjson.empty());
    // A file that is missing gives -1, which keeps it apart from a number of items loaded.
    EXPECT_EQ(reader.LoadMeta("none.ini"), -1);
}

TEST_F(KjSaverTest, OneItemMayStillGoToOneJsonFile) {
    AddItem("only", R"({"n":1})");
    // The name has no extension, so it gets .json, which is allowed here because there is just one
    // item.
    EXPECT_EQ(saver.SaveAllToSingleFile("one"), 0);
    EXPECT_EQ(ReadTextFile(In("one.json")), R"({"n":1})");
}

TEST_F(KjSaverTest, IniEdgeCases) {
    TLogCapture capture({"tKJSaverVCL"});
    EXPECT_EQ(saver.LoadItemFromFile("all.ini", ""), "");
    EXPECT_TRUE(capture.Has("Cannot load from an INI file without specified name for object"));
    // The failed load must not log the line that reports a loaded item.
    EXPECT_FALSE(capture.Has("Loaded Item "));
    // A bad meta value costs its own section only.
    WriteTextFile(In("three.ini"),
                  "[a]\nmeta={\"$type\":\"tKJItem\",\"name\":\"a\"}\n[b]\nmeta={\"name\":\n"
                  "[c]\nmeta={\"$type\":\"tKJItem\",\"name\":\"c\"}\n");
    // The meta of section b breaks off after "name", so it is logged under its section and
    // skipped. Loading goes on, and c becomes the second item, at position 1.
    EXPECT_EQ(saver.LoadMeta("three.ini"), 2);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[1]->Fname, "c");
    EXPECT_TRUE(capture.Has("LoadItems b = "));
}

TEST_F(KjSaverTest, ItemsRenderNicelyAndRefuseWhatIsNotAnObject) {
    tKJItem* item = AddItem("x", R"({"a":[1,2],"b":{"c":true}})");
    EXPECT_EQ(item->niceJson(),
              "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": {\n        \"c\": true\n    }\n}");
    // An array is valid JSON but not an object, so it is refused just as the broken text below is.
    item->Fjson = "[1]";
    EXPECT_THROW(item->niceJson(), Exception);
    item->Fjson = "{";
    EXPECT_THROW(item->niceJson(), Exception);
}

TEST_F(KjSaverTest, ARecordSavesAndLoadsThroughItsSaver) {
    RegisterClasses<tKjLeaf, tKjTree>();
    auto tree = KNew<tKjTree>();
    tree->Ftitle = "birch";
    tKJOps* ops = kJson->GetOps(tree.get());
    ops->Saver()->Setfolder(folder.Path().string());
    // The saver is the same at each call; otherwise the folder set on the line above would be
    // lost.
    EXPECT_EQ(ops->Saver(), ops->Saver());
    // The null object stands for the record's own, the tree. With no file name given, the item
    // name "tree" makes the file tree.json.
    ops->SaveObject(nullptr, "", "tree");
    ASSERT_TRUE(fs::exists(In("tree.json")));
    auto copy = KNew<tKjTree>();
    // The copy is read through the tree's record and so gets an item there beside the tree's. That
    // is why the meta saved below holds two.
    EXPECT_FALSE(ops->LoadObject(copy.get(), "tree", "").empty());
    EXPECT_EQ(copy->Ftitle, "birch");
    EXPECT_EQ(ops->LoadObject(copy.get(), "nothing", ""), "");
    tree->Ftitle = "fir";
    EXPECT_EQ(ops->SaveAll("both.ini"), 0);
    EXPECT_EQ(ops->LoadMeta("both.ini"), 2);  // the tree, and the copy read through the record
}

}  // namespace
