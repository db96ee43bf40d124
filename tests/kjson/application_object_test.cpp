// Application objects: identity, the list ao, their own files; and the path helpers.
#include "kjson/application_object.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_file.h"
#include "kj_test_models.h"
#include "kjson/str_utils.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a temporary folder of its own, which SetUp makes the folder for all
// application objects. The member folder outlives TearDown, so the setting is cleared before the
// TTempFolder is destroyed.
class AppObjectTest : public ::testing::Test {
  protected:
    void SetUp() override { TAO::SetFolder(folder.Path().string()); }
    void TearDown() override {
        TAO::SetFolder("");
        // A global switch: resetting it here keeps a test that sets it, even one that fails
        // halfway, from affecting later tests.
        DisableList = false;
    }
    TTempFolder folder;
};

TEST_F(AppObjectTest, ObjectsTakeIdentitiesJoinAoInOrderAndLeaveIt) {
    TLogCapture capture({"tKjLeaf"});
    auto first = KNew<tKjLeaf>();
    auto second = KNew<tKjLeaf>();
    EXPECT_FALSE(first->AOG().empty());
    EXPECT_NE(first->AOG(), second->AOG());
    EXPECT_EQ(first->AOGS(), first->AOG());
    // stoul throws when the text does not begin with a number, so this checks that the identity is
    // numeric.
    EXPECT_NO_THROW((void)std::stoul(first->AOG()));
    // The list may already hold other objects, so positions are compared with each other and not
    // with 0 and 1.
    const int a = ao->IndexOf(first.get());
    ASSERT_GE(a, 0);
    EXPECT_EQ(ao->IndexOf(second.get()), a + 1);
    EXPECT_EQ(first->AfterCreates, 1);
    EXPECT_TRUE(capture.Has("AO after cons"));
    EXPECT_TRUE(capture.Has("AO after cons ends"));
    EXPECT_EQ(FindClass("tKjLeaf"), tKjLeaf::StaticClass());
    // reset() clears the smart pointer, so the address is kept to search with. The test must not
    // dereference it afterwards.
    tKjLeaf* gone = first.get();
    first.reset();
    EXPECT_EQ(ao->IndexOf(gone), -1);
    // Made through the class record, the same steps run.
    auto made = tKjLeaf::StaticClass()->Create();
    EXPECT_GE(ao->IndexOf(static_cast<TAO*>(made.get())), 0);
}

TEST_F(AppObjectTest, DisableListKeepsNewObjectsOutOfAo) {
    // Must be set before KNew, because joining the list is part of creation. The identity is still
    // given.
    DisableList = true;
    auto leaf = KNew<tKjLeaf>();
    EXPECT_EQ(ao->IndexOf(leaf.get()), -1);
    EXPECT_FALSE(leaf->AOG().empty());
}

TEST_F(AppObjectTest, NamesAndInfoHaveDefaults) {
    auto leaf = KNew<tKjLeaf>();
    EXPECT_EQ(leaf->AOName(), "(tKjLeaf)");
    EXPECT_EQ(leaf->info(), "()");
    leaf->SetAOName("mine");
    leaf->Setinfo("about");
    EXPECT_EQ(leaf->AOName(), "mine");
    EXPECT_EQ(leaf->info(), "about");
    // Without a file name of its own, the object uses folder, name and ".json". A name given to
    // Setfn is returned unchanged.
    EXPECT_EQ(leaf->getfn(), folder.File("mine.json"));
    leaf->Setfn("/x/y.json");
    EXPECT_EQ(leaf->getfn(), "/x/y.json");
}

TEST_F(AppObjectTest, SaveAndLoadGoThroughTheObjectsOwnFile) {
    auto tree = KNew<tKjTree>();
    tree->SetAOName("garden");
    tree->Ftitle = "yew";
    tree->Fleaf->Fcount = 8;
    ASSERT_TRUE(tree->Save());
    const std::string text = ReadTextFile(folder.File("garden.json"));
    EXPECT_EQ(text.find("$type"), std::string::npos) << text;

    auto copy = KNew<tKjTree>();
    // Sharing the name "garden" is what leads copy to the file that tree wrote.
    copy->SetAOName("garden");
    ASSERT_TRUE(copy->Load());
    EXPECT_EQ(copy->Ftitle, "yew");
    EXPECT_EQ(copy->Fleaf->Fcount, 8);
    EXPECT_NE(copy->AOG(), tree->AOG());  // read-only, not taken from the file

    auto other = KNew<tKjTree>();
    other->SetAOName("absent");
    EXPECT_FALSE(other->Load());
    WriteTextFile(folder.File("broken.json"), "{\"title\":");
    other->SetAOName("broken");
    EXPECT_FALSE(other->Load());
    // Save does not create missing folders: it returns false.
    other->Setfn(folder.File("no/such/folder/x.json"));
    EXPECT_FALSE(other->Save());
}

// An object's name becomes its file name in the folder: a name that would leave the folder is
// refused, reported, and nothing is written.
TEST_F(AppObjectTest, NamesThatLeaveTheFolderAreRefused) {
    TLogCapture capture({"tKjLeaf"});
    fs::create_directories(folder.File("cfg"));
    // One level down, so that "../x" would land at x.json inside the temporary folder, where the
    // check after the loop can see it. "sub/x" would stay below cfg and is refused too.
    TAO::SetFolder(folder.File("cfg"));
    auto leaf = KNew<tKjLeaf>();
    for (const char* name : {"../x", "..", "a/../../x", "sub/x"}) {
        leaf->SetAOName(name);
        // Without this, the message from the previous name would satisfy the check. getfn throws,
        // while Save and Load turn the refusal into false.
        capture.Clear();
        EXPECT_THROW((void)leaf->getfn(), Exception) << name;
        EXPECT_FALSE(leaf->Save()) << name;
        EXPECT_TRUE(capture.Has("Invalid application object name")) << name;
        EXPECT_FALSE(leaf->Load()) << name;
    }
    EXPECT_FALSE(fs::exists(folder.File("x.json")));
    EXPECT_TRUE(fs::is_empty(folder.File("cfg")));
}

TEST(StrUtils, ChopAndSpiderWorkOnDottedPaths) {
    // Index -1 drops the last piece and 0 drops the first.
    EXPECT_EQ(tkStr::chop("root.a.b", '.', -1), "root.a");
    EXPECT_EQ(tkStr::chop("root.a.b", '.', 0), "a.b");
    EXPECT_EQ(tkStr::sep("a.\"b c\".d", '.')->ToVector(), (std::vector<std::string>{"a", "b c", "d"}));
    TStringList paths;
    paths.SetDelimiter('.');
    paths.Add("root.a.b.c");
    paths.Add("alone");
    paths.Add("root.x");
    // Each path gives its ancestors, nearest first, without itself. "alone" has none, and "root"
    // appears twice because duplicates are kept.
    EXPECT_EQ(tkStr::Spider(paths)->ToVector(),
              (std::vector<std::string>{"root.a.b", "root.a", "root", "root"}));
}

}  // namespace
