// The operations registry: path lists, one-call conversion, operation logs, and records that
// forget destroyed objects.
#include "kjson/kj_ops.h"

#include <gtest/gtest.h>

#include "kj_test_models.h"
#include "kjson/kj_globals.h"
#include "log_capture.h"
#include "persistence/persistence.h"

namespace {

class KjOpsTest : public ::testing::Test {
  protected:
    void SetUp() override { tree = MakeOakTree(); }
    std::unique_ptr<tKjTree> tree;
};

TEST_F(KjOpsTest, PathListsNormaliseAndKeepOneEntryPerPath) {
    // Called without an object, GetOps makes a new record, so the paths added here reach no other
    // test.
    auto ops = TKjSON::GetOps();
    ops->ap("orange");
    ops->ap("root.orange");
    ops->ap("ROOT.orange");
    ops->apo("apple");
    // The three ap calls leave one entry: "orange" gets the prefix "root.", and "ROOT.orange"
    // differs from it only in letter case, so the first spelling stays. apo puts a star after its
    // path, and the list comes out sorted.
    EXPECT_EQ(ops->slp()->ToVector(), (std::vector<std::string>{"root.apple*", "root.orange"}));
    EXPECT_EQ(tKJOps::checkProp("Root.x"), "Root.x");
    // The dot is part of the prefix: "rooted" merely begins with the same letters and still gets
    // "root." in front, while "Root.x" above counts as prefixed and keeps its capital.
    EXPECT_EQ(tKJOps::checkProp("rooted"), "root.rooted");
}

TEST_F(KjOpsTest, TheFinalListAddsAncestorsOnlyInInclusionMode) {
    struct Case {
        tKJMode mode;
        std::vector<std::string> props;
    };
    // To include root.apple.name the writer must first get through root.apple, so the ancestor
    // joins the list. In the excluding modes the same addition would shut out the whole of apple
    // instead of its name alone.
    const Case cases[] = {{kjInc, {"root.apple", "root.apple.name"}},
                          {kjEx, {"root.apple.name"}},
                          {kjDef, {"root.apple.name"}}};
    for (const Case& c : cases) {
        auto ops = TKjSON::GetOps();
        ops->Setmode(c.mode);
        ops->ap("apple.name");
        ops->json(tree.get(), "");
        EXPECT_EQ(ops->props(), c.props) << c.mode;
    }
}

TEST_F(KjOpsTest, ApdAndApFromListEveryPropertyButCallbacks) {
    auto ops = TKjSON::GetOps();
    // apd lists the properties of the object set here; a record without one adds nothing and
    // returns 0, as the end of the test shows.
    ops->SetaObject(tree.get());
    const int32_t added = ops->apd();
    EXPECT_GE(added, 4);
    // The list was empty before, so the number returned by apd must equal its length.
    EXPECT_EQ(ops->slp()->Count(), added);
    EXPECT_GE(ops->slp()->IndexOf("root.title"), 0);
    EXPECT_GE(ops->slp()->IndexOf("root.leaf"), 0);
    // ApFrom answers in two ways: the returned list holds paths that start at the given name, as
    // "leaf.name", and the record's own list gets them under the root, as "root.leaf.name".
    auto names = ops->ApFrom("leaf", tree->Fleaf.get());
    EXPECT_GE(names->IndexOf("leaf.name"), 0);
    EXPECT_GE(ops->slp()->IndexOf("root.leaf.name"), 0);
    EXPECT_EQ(TKjSON::GetOps()->apd(), 0);
    // A null object gives an empty list and not a null pointer, so the result can be used without
    // a check.
    EXPECT_EQ(ops->ApFrom("x", nullptr)->Count(), 0);
}

TEST_F(KjOpsTest, RecordsAreFoundByObjectAndClassAndFreshOnesAreNew) {
    EXPECT_EQ(kJson->GetOps(tree.get()), kJson->GetOps(tree.get()));
    EXPECT_EQ(kJson->GetOps(tKjTree::StaticClass()), kJson->GetOps(tKjTree::StaticClass()));
    EXPECT_EQ(kJson->GetOps(tKjTree::StaticClass())->aClass(), tKjTree::StaticClass());
    EXPECT_NE(TKjSON::GetOps(), TKjSON::GetOps());
    // Null has a record too, the same one at each call. The cast picks the overload for objects
    // over the one for classes.
    EXPECT_EQ(kJson->GetOps(static_cast<TObject*>(nullptr)), kJson->GetOps(static_cast<TObject*>(nullptr)));
}

TEST_F(KjOpsTest, InclusionModeWritesOnlyTheListedPaths) {
    tKJOps* ops = kJson->GetOps(tree.get());
    ops->Setmode(kjInc);
    ops->ap("leaf.name");
    // With a null object the record writes the one it was asked for with. A record that has none
    // returns null, as checked further down.
    const tKJItem* item = ops->json(nullptr, "tree");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Fname, "tree");
    EXPECT_NE(item->Fjson.find(R"("name":"first")"), std::string::npos) << item->Fjson;
    // The tree's title is not listed, and neither is the count of the leaf, though the leaf itself
    // is entered to reach its name.
    EXPECT_EQ(item->Fjson.find("title"), std::string::npos) << item->Fjson;
    EXPECT_EQ(item->Fjson.find("count"), std::string::npos) << item->Fjson;
    EXPECT_EQ(item->Fclassname, "tKjTree");
    EXPECT_EQ(item->FKJO, ops);
    EXPECT_GT(ops->PropList()->Count(), 0);
    EXPECT_EQ(TKjSON::GetOps()->json(nullptr, ""), nullptr);
    ops->reset();
    ops->Setmode(kjEx);
}

TEST_F(KjOpsTest, KjWithoutClassNamesLeavesTheKeyForLaterWritesAndReads) {
    const std::string bare = kj(tree.get(), true);
    EXPECT_EQ(bare.find("$type"), std::string::npos) << bare;
    // The key is one static value shared by all writes and reads. If a write without class names
    // left it changed, the typed write below would lack its "$type" entry.
    EXPECT_EQ(KPersistence::ClassTypeVariable, "$type");
    const std::string typed = kj(tree.get(), false);
    EXPECT_NE(typed.find(R"("$type":"tKjTree")"), std::string::npos) << typed;
    EXPECT_EQ(kj(nullptr), "");
}

TEST_F(KjOpsTest, ASecondWriteKeepsTheItemAndItsName) {
    kj(tree.get());
    kj(tree.get());
    tKJOps* ops = kJson->GetOps(tree.get());
    ASSERT_EQ(ops->Items()->Count(), 1);
    // The first write gave no name, so the item took its position in the list, "0". The second
    // gave none either and kept it; only a name that is given, as below, replaces it.
    EXPECT_EQ((*ops->Items())[0]->Fname, "0");
    ops->json(tree.get(), "named");
    EXPECT_EQ((*ops->Items())[0]->Fname, "named");
}

TEST_F(KjOpsTest, KjtoObjectTellsWhetherTheTextWasRead) {
    const std::string text = kj(tree.get(), true);
    struct Case {
        std::string text;
        bool read;
    };
    // The answer is about the text as a whole: a count of the wrong kind still reads as true,
    // while text that is cut off, is not JSON or is empty reads as false.
    const Case cases[] = {{text, true},
                          {R"({"title":"elm","count":"not a number"})", true},  // a member may fail alone
                          {R"({"title":)", false},
                          {"not json", false},
                          {"", false}};
    for (const Case& c : cases) {
        auto other = KNew<tKjTree>();
        EXPECT_EQ(kjtoObject(c.text, other.get(), true), c.read) << c.text;
        // Checked after the failed reads too, since the key must come back on the way out of an
        // error as well.
        EXPECT_EQ(KPersistence::ClassTypeVariable, "$type") << c.text;
    }
    auto copy = KNew<tKjTree>();
    ASSERT_TRUE(kjtoObject(text, copy.get(), true));
    EXPECT_EQ(copy->Ftitle, "oak");
    EXPECT_EQ(copy->Fleaf->Fname, "first");
    EXPECT_EQ(copy->Fleaf->Fcount, 3);
}

TEST_F(KjOpsTest, WritesAndReadsAreLoggedThroughTheRecordsLogger) {
    // setlog switches the loggers themselves, so it comes before the capture. The test ends with
    // the switch on again, because it is shared with the tests that follow.
    kjGlobals->setlog(true);
    TLogCapture capture({"tKJOps", "kPersistence", "KWriter", "KReader"});
    auto ops = TKjSON::GetOps();
    ops->ap("title");
    ops->json(tree.get(), "");
    EXPECT_TRUE(capture.Has("START OPERATION json"));
    EXPECT_TRUE(capture.Has("mode = kjEx"));
    EXPECT_TRUE(capture.Has("Props = "));
    EXPECT_TRUE(capture.Has("KJWRITERlog ("));
    EXPECT_TRUE(capture.Has("END OPERATION json"));
    capture.Clear();
    ops->LoadFromJson(tree.get(), R"({"$type":"tKjTree","title":"ash"})");
    EXPECT_TRUE(capture.Has("START OPERATION LoadFromJson"));
    EXPECT_TRUE(capture.Has("kjREADERlog ("));
    // The record's paths filter reads as well as writes: "title" was added in the excluding mode,
    // so "ash" in the text does not reach the tree.
    EXPECT_EQ(tree->Ftitle, "oak");  // excluded
    capture.Clear();
    // Empty text and broken text both return an empty string; only the log line tells which of
    // them it was.
    EXPECT_EQ(ops->LoadFromJson(tree.get(), ""), "");
    EXPECT_TRUE(capture.Has(" tKJOps.LoadObject - no json"));
    EXPECT_EQ(ops->LoadFromJson(tree.get(), "{"), "");
    EXPECT_TRUE(capture.Has(" tKJOps.LoadObject = "));
    capture.Clear();
    kjGlobals->setlog(false);
    // Cleared again after the switch, so that the checks below see only lines from the write that
    // follows.
    capture.Clear();
    ops->json(tree.get(), "");
    EXPECT_FALSE(capture.Has("KJWRITERlog"));
    EXPECT_FALSE(capture.Has("START OPERATION"));
    kjGlobals->setlog(true);
}

TEST_F(KjOpsTest, ADestroyedObjectIsForgottenByEveryRecord) {
    auto leaf = KNew<tKjLeaf>();
    kj(leaf.get());
    tKJOps* treeOps = kJson->GetOps(tree.get());
    // The leaf is now held in three places: its own record, made by kj, an item in the tree's
    // record, and the root pointer set below. Its destructor has to reach them all, or a pointer
    // to freed memory would stay behind.
    treeOps->json(leaf.get(), "leaf");
    const int items = treeOps->Items()->Count();
    // The registry is shared by the whole program and may hold other records, so the test compares
    // the change in the count and not a fixed number.
    const std::size_t records = kJson->ObjectRecordCount();
    KPersistence::FRootObject = leaf.get();
    leaf.reset();
    EXPECT_EQ(kJson->ObjectRecordCount(), records - 1);
    EXPECT_EQ(treeOps->Items()->Count(), items - 1);
    EXPECT_EQ(KPersistence::FRootObject, nullptr);
    // The next object made may sit at the same address: it starts with a fresh record.
    auto next = KNew<tKjLeaf>();
    EXPECT_EQ(kJson->GetOps(next.get())->Items()->Count(), 0);
}

}  // namespace
