// Who makes an object runs its after-construction step, and who holds an object frees it: lists
// free what they adopt and nothing else, a dictionary never frees an object behind the caller's back.
#include <gtest/gtest.h>

#include "core/classes.h"
#include "core/exception.h"
#include "core/generic_lists.h"
#include "core/reflection.h"

namespace {

// Counts live instances, and records the class its after-construction step saw.
class tTracked : public TComponent {
    K_CLASS(tTracked, TComponent)
  public:
    // Runs for derived objects too, so Live also counts every tTrackedChild.
    tTracked() { ++Live; }
    ~tTracked() override { --Live; }
    void AfterConstruction() override {
        ++Steps;
        // The step runs after all constructors have finished, so the name seen here can be that of
        // the derived class; inside the tTracked constructor a virtual call would still resolve to
        // tTracked.
        SeenClass = ClassName();
        if (FailStep) throw Exception("step failed");
    }
    static inline int Live = 0;
    // Static because the object is made inside the call under test, so no instance can be set up
    // beforehand.
    static inline bool FailStep = false;
    int Steps = 0;
    std::string SeenClass;
};
class tTrackedChild : public tTracked {
    K_CLASS(tTrackedChild, tTracked)
};

}  // namespace

K_REFLECT(tTracked) {}
K_REFLECT(tTrackedChild) {}

namespace {

class OwnershipTest : public ::testing::Test {
  protected:
    // Both statics outlive a test, so a FailStep left true would make constructions in the next
    // test throw.
    void SetUp() override {
        tTracked::Live = 0;
        tTracked::FailStep = false;
    }
    // Runs after the test body's locals are gone, so lists, owners and smart pointers have already
    // released what they held.
    void TearDown() override { EXPECT_EQ(tTracked::Live, 0) << "an object leaked or was freed twice"; }
};

TEST_F(OwnershipTest, EveryWayOfMakingAnObjectRunsItsStepOnceWithTheFinalClass) {
    auto made = KNew<tTrackedChild>();
    auto created = tTrackedChild::StaticClass()->Create();
    TComponent owner;
    auto* component = TComponent::Make<tTrackedChild>(&owner);
    for (const tTracked* t :
         {static_cast<const tTracked*>(made.get()), static_cast<const tTracked*>(created.get()),
          static_cast<const tTracked*>(component)}) {
        EXPECT_EQ(t->Steps, 1);
        EXPECT_EQ(t->SeenClass, "tTrackedChild");
    }
}

TEST_F(OwnershipTest, AFailingStepDestroysTheHalfMadeObjectAndPassesTheError) {
    tTracked::FailStep = true;
    EXPECT_THROW(KNew<tTracked>(), Exception);
    EXPECT_THROW(tTracked::StaticClass()->Create(), Exception);
    TComponent owner;
    EXPECT_THROW(TComponent::Make<tTracked>(&owner), Exception);
    // The owner must not keep an entry for a component whose step threw, or it would hold a
    // dangling pointer.
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(tTracked::Live, 0);
}

TEST_F(OwnershipTest, ADuplicateDictionaryKeyRaisesAndKeepsTheFirstObject) {
    KObjectDictionary<tTracked> dict;
    tTracked* first = dict.Add("k", std::make_unique<tTracked>());
    EXPECT_THROW(dict.Add("k", std::make_unique<tTracked>()), EListError);
    EXPECT_EQ(dict["k"], first);
    EXPECT_EQ(dict.Count(), 1);
    // One object, not two: the refused duplicate was destroyed along with the unique_ptr that
    // carried it.
    EXPECT_EQ(tTracked::Live, 1);
    dict.AddOrSet("k", std::make_unique<tTracked>());
    // The replacement is built while the first object still lives, so the two addresses cannot
    // coincide. The old pointer is only compared here, since its object is already freed.
    EXPECT_NE(dict["k"], first);
    EXPECT_EQ(tTracked::Live, 1);
}

TEST_F(OwnershipTest, AReferringObjectListFreesOnlyWhatItAdopted) {
    tTracked outside;
    {
        KObjectList<tTracked> list;
        // Must come before Add: the unique_ptr below wraps a stack object, which an owning list
        // would try to delete.
        list.OwnsObjects = false;
        list.Add(std::unique_ptr<tTracked>(&outside));  // referred to only
        list.Adopt(std::make_unique<tTracked>());
        list.Adopt(std::make_unique<tTracked>());
        EXPECT_FALSE(list.OwnsItem(0));
        EXPECT_TRUE(list.OwnsItem(1));
        // The stack object plus the two adopted ones.
        EXPECT_EQ(tTracked::Live, 3);
        list.Delete(1);
        EXPECT_EQ(tTracked::Live, 2);
    }
    // The remaining adopted object went with the list, and the stack object is still in scope.
    EXPECT_EQ(tTracked::Live, 1);
}

TEST_F(OwnershipTest, ATListFreesAnAdoptedObjectWhenItsLastEntryLeaves) {
    tTracked outside;
    TList list;
    list.Add(&outside);
    TObject* own = nullptr;
    list.Adopt(std::make_unique<tTracked>());
    own = list.Items(1);
    list.Add(own);  // a second entry for the same object
    EXPECT_TRUE(list.Owns(own));
    // Drops one of the two entries for the same object, which stays alive: outside and own make 2.
    // Only Remove below takes out the last entry and frees it.
    list.Delete(1);
    EXPECT_EQ(tTracked::Live, 2);
    list.Remove(own);
    EXPECT_EQ(tTracked::Live, 1);
    list.Adopt(std::make_unique<tTracked>());
    list.Clear();
    EXPECT_EQ(tTracked::Live, 1);
}

}  // namespace
