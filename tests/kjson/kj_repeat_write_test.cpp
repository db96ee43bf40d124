// Repeated writes through one record: the item's text and lists follow the object and the record's
// settings, whatever the record kept from the previous write; the item index holds many objects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "kj_test_models.h"
#include "kjson/kj_item_index.h"
#include "kjson/kj_ops.h"

// A getter that writes another object while its owner is being written.
class tKjNesting : public TPersistent {
    K_CLASS(tKjNesting, TPersistent)
  public:
    std::unique_ptr<tKjLeaf> Finner = std::make_unique<tKjLeaf>();
    std::string InnerJson() const { return kj(Finner.get(), true); }
};

K_REFLECT(tKjNesting) {
    // There is no setter, so the property can only be written out. Its value comes from the
    // getter, which starts a second write while the first is still under way.
    published("inner", &tKjNesting::InnerJson, nullptr);
}

namespace {

class KjRepeatWriteTest : public ::testing::Test {
  protected:
    void SetUp() override { tree = MakeOakTree(); }
    // What a record that never wrote before makes of the tree with these settings.
    static tKJItem* FreshWrite(tKJOps& ops, TObject* obj, tKJMode mode, const std::string& path) {
        ops.Setmode(mode);
        // An empty path leaves the list alone, so a step can repeat a write with the paths
        // gathered so far.
        if (!path.empty()) ops.ap(path);
        return ops.json(obj, "tree");
    }
    std::unique_ptr<tKjTree> tree;
};

TEST_F(KjRepeatWriteTest, EachWriteLeavesWhatAFreshRecordWouldLeave) {
    struct Step {
        tKJMode mode;
        std::string path;  // added to the record's paths before the write
        std::string title;
    };
    // Paths pile up in the one record. The fourth step includes only the title, the fifth writes a
    // new title under the same list, and the sixth turns back to exclusion with both title and
    // leaf on the list, so both are left out.
    const Step steps[] = {
        {kjEx, "", "oak"}, {kjEx, "", "oak"},  // nothing changed: the lists are kept as they are
        {kjEx, "", "elm"}, {kjInc, "title", "elm"}, {kjInc, "", "ash"}, {kjEx, "leaf", "ash"}};
    tKJOps* ops = kJson->GetOps(tree.get());
    for (const Step& step : steps) {
        tree->Ftitle = step.title;
        tKJItem* item = FreshWrite(*ops, tree.get(), step.mode, step.path);
        auto fresh = TKjSON::GetOps();
        // The new record gets the same paths, so the two differ only in what the old one kept from
        // earlier writes. That is why the write below passes no path.
        fresh->slp()->Assign(ops->slp());
        tKJItem* expected = FreshWrite(*fresh, tree.get(), step.mode, "");
        SCOPED_TRACE(step.title + " " + step.path);
        EXPECT_EQ(item->Fjson, expected->Fjson);
        EXPECT_EQ(ops->LastJson(), expected->Fjson);
        EXPECT_EQ(item->Fproplist->ToVector(), expected->Fproplist->ToVector());
        EXPECT_EQ(ops->PropList()->ToVector(), fresh->PropList()->ToVector());
        EXPECT_EQ(item->FParseLog->ToVector(), expected->FParseLog->ToVector());
        EXPECT_EQ(ops->slpFinal()->ToVector(), fresh->slpFinal()->ToVector());
        // Six writes of one object still leave one item, which is updated and not added again.
        EXPECT_EQ(ops->Items()->Count(), 1);
    }
}

TEST_F(KjRepeatWriteTest, ItemListsChangedBetweenWritesAreSetAgain) {
    tKJOps* ops = kJson->GetOps(tree.get());
    tKJItem* item = ops->json(tree.get(), "");
    const std::vector<std::string> names = item->Fproplist->ToVector();
    ASSERT_FALSE(names.empty());

    // One list is made longer and the other shorter. The object has not changed, so a write that
    // skipped the lists for that reason alone would leave both wrong.
    item->Fproplist->Add("stray");  // an extra line: the next write drops it
    ops->PropList()->Delete(0);
    ops->json(tree.get(), "");
    EXPECT_EQ(item->Fproplist->ToVector(), names);
    EXPECT_EQ(ops->PropList()->ToVector(), names);

    item->Fproplist->SetSorted(true);  // a list made unlike a new one is replaced by a new one
    item->FParseLog->SetOwnsObjects(true);
    ops->json(tree.get(), "");
    EXPECT_FALSE(item->Fproplist->Sorted());
    EXPECT_FALSE(item->FParseLog->OwnsObjects());
    // The list is reached through the item again after the write, since the write may have put a
    // new list there; a pointer to the list taken earlier could not be relied on.
    EXPECT_EQ(item->Fproplist->ToVector(), names);
}

TEST_F(KjRepeatWriteTest, TheFinalPathListTakesThePathDelimiterOnAWrite) {
    auto before = TKjSON::GetOps();  // asked for before any write
    EXPECT_EQ(before->slpFinal()->Delimiter(), ',');
    before->json(tree.get(), "");
    // The write sets the delimiter even though there are no paths to put in the list, which stays
    // empty.
    EXPECT_EQ(before->slpFinal()->Delimiter(), '.');
    EXPECT_EQ(before->slpFinal()->Count(), 0);

    // The list must come out the same whether it was first asked for before the write or after it.
    auto after = TKjSON::GetOps();  // first asked for after a write without paths
    after->json(tree.get(), "");
    EXPECT_EQ(after->slpFinal()->Delimiter(), '.');
    EXPECT_EQ(after->slpFinal()->Count(), 0);
    EXPECT_TRUE(after->props().empty());
}

TEST_F(KjRepeatWriteTest, AShortTextAfterALongOneIsWholeAndAlone) {
    const std::string small = kj(tree->Fleaf.get(), true);
    auto big = KNew<tKjLeaf>();
    // 200 * 1024 makes 204800 characters between two writes of the small leaf. Anything the long
    // text left in a reused buffer would show up in the second small text.
    big->Fname.assign(200 * 1024, 'x');
    const std::string bigText = kj(big.get(), true);
    EXPECT_NE(bigText.find(big->Fname), std::string::npos);
    EXPECT_EQ(kj(tree->Fleaf.get(), true), small);
}

TEST_F(KjRepeatWriteTest, AWriteInsideAWriteKeepsBothTexts) {
    tKjNesting outer;
    // The quotes in the name are escaped once in the inner text and again when that text becomes a
    // string value of the outer one. Parsing the outer text takes off one level, so the value must
    // equal the inner text exactly.
    outer.Finner->Fname = "inside \"quoted\"";
    const std::string inner = kj(outer.Finner.get(), true);
    const std::string text = kj(&outer, true);
    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc.at("inner").get<std::string>(), inner);
    // Each record keeps its own last text: the write that ran in the middle must not replace the
    // outer one, nor the other way round.
    EXPECT_EQ(kJson->GetOps(&outer)->LastJson(), text);
    EXPECT_EQ(kJson->GetOps(outer.Finner.get())->LastJson(), inner);
}

TEST_F(KjRepeatWriteTest, ARecordWithManyObjectsFindsAndForgetsEach) {
    tKJOps* ops = kJson->GetOps(tKjLeaf::StaticClass());
    // The record of a class is shared by the whole program, so items left by earlier tests are
    // dropped before counting.
    ops->clear();
    std::vector<std::unique_ptr<tKjLeaf>> leaves;
    // Three times kFew takes the record well past the index's short list, so the lookups and
    // removals below run on the larger side.
    for (int i = 0; i < 3 * static_cast<int>(tKJItemIndex::kFew); ++i) {
        leaves.push_back(KNew<tKjLeaf>());
        leaves.back()->Fname = "leaf " + std::to_string(i);
        ops->json(leaves.back().get(), "");
    }
    const int count = ops->Items()->Count();
    ASSERT_EQ(count, static_cast<int>(leaves.size()));
    for (size_t i = 0; i < leaves.size(); ++i) {
        tKJItem* item = ops->GetItem(leaves[i].get());
        EXPECT_EQ(item->FaObject, leaves[i].get());
        // Each item was named by its position when it was first written, so the right number shows
        // that GetItem found the old item. A new one would also raise the count checked below.
        EXPECT_EQ(item->Fname, std::to_string(i));  // found again, not made again
    }
    EXPECT_EQ(ops->Items()->Count(), count);
    // Every second leaf is destroyed, starting with the first. Of five, for instance, 0, 2 and 4
    // would go and two stay, which is 5 / 2 in whole numbers.
    for (size_t i = 0; i < leaves.size(); i += 2) leaves[i].reset();
    EXPECT_EQ(ops->Items()->Count(), count / 2);
    for (int i = 0; i < ops->Items()->Count(); ++i) EXPECT_NE((*ops->Items())[i]->FaObject, nullptr);
    ops->clear();
    EXPECT_EQ(ops->Items()->Count(), 0);
}

TEST(KjItemIndexTest, FindsAddsAndRemovesOnBothSidesOfTheShortList) {
    // The sizes are a single entry, a short list that is just full, the first size beyond it, and
    // one far beyond.
    for (const size_t count :
         {size_t{1}, tKJItemIndex::kFew, tKJItemIndex::kFew + 1, 4 * tKJItemIndex::kFew}) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<TObject>> objects;
        // The index is given plain pointers; these two vectors own the objects and the items and
        // outlive it.
        std::vector<std::unique_ptr<tKJItem>> items;
        tKJItemIndex index;
        for (size_t i = 0; i < count; ++i) {
            objects.push_back(std::make_unique<TObject>());
            items.push_back(std::make_unique<tKJItem>());
            EXPECT_TRUE(index.Add(objects[i].get(), items[i].get()));
        }
        tKJItem other;
        EXPECT_FALSE(index.Add(objects[0].get(), &other));  // the first item stays
        EXPECT_EQ(index.Find(objects[0].get()), items[0].get());
        EXPECT_EQ(index.Size(), count);
        for (size_t i = 0; i < count; i += 2) EXPECT_TRUE(index.Remove(objects[i].get()));
        // The object at 0 went in the loop above, so a second removal finds nothing and says so.
        EXPECT_FALSE(index.Remove(objects[0].get()));
        std::set<TObject*> left;
        index.ForEachObject([&left](TObject* obj) { left.insert(obj); });
        for (size_t i = 0; i < count; ++i) {
            // Odd positions were kept and even ones removed, so i % 2 is also the number of times
            // the object is expected in the set.
            EXPECT_EQ(index.Find(objects[i].get()), i % 2 ? items[i].get() : nullptr);
            EXPECT_EQ(left.count(objects[i].get()), i % 2);
        }
        EXPECT_EQ(index.Size(), count / 2);
        index.Clear();
        EXPECT_EQ(index.Size(), 0u);
        // For a count of 1 the position is 0, which stays within the vector. For larger counts it
        // is 1, an entry that was still present until Clear.
        EXPECT_EQ(index.Find(objects[1 % count].get()), nullptr);
    }
}

}  // namespace
