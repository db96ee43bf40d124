// The one-call conversion and application objects keep what they hold: dictionaries come back
// without class names, and text that is malformed, has more after its root value, or names an
// unrelated class reads as false and changes nothing.
#include <gtest/gtest.h>

#include <sstream>

#include "core/generic_lists.h"
#include "kjson/application_object.h"
#include "kjson/kj_item.h"
#include "kjson/kj_ops.h"
#include "persistence/persistence.h"
#include "temp_folder.h"

// The models live outside the anonymous namespace: K_REFLECT specialises a template of the global one.
class tKeptBook : public TPersistent {
    K_CLASS(tKeptBook, TPersistent)
  public:
    std::string Ftitle;
    int32_t Fpages = 0;
};

class tKeptShelf : public TAO {
    K_CLASS(tKeptShelf, TAO)
  public:
    std::string Fname;
    // The dictionary is made with the shelf, so a new shelf has an empty one ready: SetUp adds to
    // it at once, and a copy has somewhere to read the books into.
    std::unique_ptr<KObjectDictionary<tKeptBook>> Fbooks = std::make_unique<KObjectDictionary<tKeptBook>>();
};

class tKeptOther : public TPersistent {
    K_CLASS(tKeptOther, TPersistent)
  public:
    std::string Fname;
};

K_REFLECT(tKeptBook) {
    published("pages", &tKeptBook::Fpages);
    published("title", &tKeptBook::Ftitle);
}
K_REFLECT(tKeptShelf) {
    published("books", &tKeptShelf::Fbooks);
    published("name", &tKeptShelf::Fname);
}
K_REFLECT(tKeptOther) {
    published("name", &tKeptOther::Fname);
}

namespace {

class KjKeepingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterClasses<tKeptBook, tKeptShelf, tKeptOther>();
        // The folder is set on the class TAO and not on the shelf, so it would outlast this
        // fixture. TearDown sets it again, so that a later test does not inherit the path of this
        // temporary folder.
        TAO::SetFolder(folder.Path().string());
        shelf = KNew<tKeptShelf>();
        shelf->Fname = "shelf";
        for (const char* title : {"one", "two", "three"}) {
            // The dictionary takes the book over and hands back a plain pointer to fill it in. The
            // key equals the title, so a book found under a key can be checked by its title.
            auto* book = shelf->Fbooks->Add(title, std::make_unique<tKeptBook>());
            book->Ftitle = title;
            book->Fpages = 100;
        }
    }
    void TearDown() override { TAO::SetFolder(""); }
    TTempFolder folder;
    std::unique_ptr<tKeptShelf> shelf;
};

TEST_F(KjKeepingTest, ADictionaryComesBackWithoutClassNames) {
    const std::string text = kj(shelf.get(), true);
    EXPECT_EQ(text.find("$type"), std::string::npos) << text;
    auto copy = KNew<tKeptShelf>();
    // The text names no class, so the books must be made from what the member's declaration says
    // they are.
    ASSERT_TRUE(kjtoObject(text, copy.get(), true));
    ASSERT_EQ(copy->Fbooks->Count(), 3);
    EXPECT_EQ((*copy->Fbooks)["three"]->Ftitle, "three");
    // Each application object has an identity of its own; the rest of the text is the same.
    const std::string copied = kj(copy.get(), true);
    // Both texts are compared from "books" on, which leaves out the identity written before it. If
    // the key were missing, substr would throw instead of letting two wrong texts compare equal.
    EXPECT_EQ(copied.substr(copied.find("\"books\"")), text.substr(text.find("\"books\"")));
}

TEST_F(KjKeepingTest, AnApplicationObjectLoadsItsDictionary) {
    shelf->SetAOName("shelf");
    ASSERT_TRUE(shelf->Save());
    auto copy = KNew<tKeptShelf>();
    // The copy shares nothing with the saved shelf but this name, which leads Load to the file.
    copy->SetAOName("shelf");
    ASSERT_TRUE(copy->Load());
    ASSERT_EQ(copy->Fbooks->Count(), 3);
    EXPECT_EQ((*copy->Fbooks)["one"]->Fpages, 100);
}

TEST_F(KjKeepingTest, ATruncatedFileLeavesTheObjectAsItWas) {
    shelf->SetAOName("cut");
    ASSERT_TRUE(shelf->Save());
    const std::string text = TTempFolder::Read(shelf->getfn());
    const std::string before = kj(shelf.get(), true);
    // The cuts drop the last character, everything from the key "two" on, and the second half.
    // Whole books may stand before a cut, so a reader that filled the object as it went would
    // leave some of them behind.
    for (const size_t cut : {text.size() - 1, text.find("\"two\""), text.size() / 2}) {
        folder.Write("cut.json", text.substr(0, cut));
        EXPECT_FALSE(shelf->Load()) << cut;
        EXPECT_EQ(kj(shelf.get(), true), before) << cut;
    }
}

TEST_F(KjKeepingTest, TextAfterTheRootOrAnUnrelatedClassReadsAsFalse) {
    const std::string text = kj(shelf.get());
    const std::string before = kj(shelf.get());
    // The root value is whole in each case, so the read must look past it before the shelf is
    // changed.
    for (const std::string tail : {" x", "}", R"(,{"name":"other"})"}) {
        EXPECT_FALSE(kjtoObject(text + tail, shelf.get())) << tail;
        EXPECT_EQ(kj(shelf.get()), before) << tail;
    }
    tKeptOther other;
    other.Fname = "mine";
    // The text was written with class names, so it says tKeptShelf. Both classes publish "name":
    // without the class check, "mine" would become "shelf".
    EXPECT_FALSE(kjtoObject(text, &other));
    EXPECT_EQ(other.Fname, "mine");
}

TEST_F(KjKeepingTest, AMetaValueWithTextAfterItIsRefused) {
    tKJItem item;
    std::stringstream written;
    KPersistence::SaveSettingsToStream(&item, written);
    const std::string meta = written.str();
    // White space after the value is allowed; the next line shows that any other character there
    // makes the call throw.
    EXPECT_NO_THROW(item.SetMetaJson(meta + " \n"));
    EXPECT_ANY_THROW(item.SetMetaJson(meta + " x"));
}

}  // namespace
