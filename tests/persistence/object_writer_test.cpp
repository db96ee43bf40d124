/*
 * Writes model objects with KWriter and checks the JSON, either as exact text where order and
 * spacing matter or parsed by nlohmann where just the value counts. Settings of the writer, such
 * as the root object, the reference resolver and the custom hook, are applied through the function
 * handed to WriteJson before the object is written. The forms expected here are largely those the
 * reader tests take as input, so a change of format has to be made on both sides.
 */
#include "persistence/object_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "persistence_test_util.h"

namespace {

using nlohmann::ordered_json;

class ObjectWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterPersistenceModels(); }
    TClassWideGuard guard;
};

// Fills the caller's bowl and returns its address, so the call fits inside the WriteJson
// expression. The mango is left alone to show that default values are written too.
tFruitBowl* MakeBowl(tFruitBowl& bowl) {
    bowl.FApple->Fname = "a1";
    // Red, since TColor has red in its low byte, so it is written as "#FF0000".
    bowl.FApple->Fcolor = 0x0000FF;
    bowl.FappleList->Add(std::make_unique<tApple>("a2", 0x00FF00));
    bowl.FOrange->Fname = "o";
    bowl.FOrange->Fsimples->FaInt = 3;
    bowl.FOrange->Fsimples->FaString = "s";
    return &bowl;
}

// Members follow the alphabet without regard to case, as aInt, AOG, aString shows, and that is
// also the order in which the models publish them.
TEST_F(ObjectWriterTest, FruitBowlDocumentIsCompactWithTypeFirstAndMembersInNameOrder) {
    tFruitBowl bowl;
    EXPECT_EQ(WriteJson(MakeBowl(bowl)),
              R"({"$type":"tFruitBowl","Apple":{"$type":"tApple","AOG":"","color":"#FF0000","name":"a1"},)"
              R"("appleList":[{"$type":"tApple","AOG":"","color":"#00FF00","name":"a2"}],)"
              R"("Mango":{"$type":"tMango","color":"#000000","name":""},)"
              R"("Orange":{"$type":"tOrange","color":"#000000","name":"o",)"
              R"("simples":{"$type":"tSimples","aInt":3,"AOG":"","aString":"s"}}})");
}

// Sets one property per row on a fresh tKinds and compares just that member, so a row does not
// depend on the defaults of the others.
TEST_F(ObjectWriterTest, EveryKindHasItsJsonForm) {
    struct Case {
        const char* member;
        std::function<void(tKinds&)> set;
        const char* json;  // the member's value as nlohmann prints it
    };
    // The bytes of a colour are turned round: 0x336699 becomes "#996633", and -1 has the name
    // "gcNull". A variant is written as null even when it holds 3, and so is a property without a
    // getter, while a null object pointer and an empty picture become an empty string. Accented
    // text appears unescaped here because parsing and dump() undo the writer's escape.
    const Case cases[] = {
        {"int", [](tKinds& k) { k.Fint = -5; }, "-5"},
        {"byte", [](tKinds& k) { k.Fbyte = 200; }, "200"},
        {"color", [](tKinds& k) { k.Fcolor = 0x336699; }, R"("#996633")"},
        {"color", [](tKinds& k) { k.Fcolor = -1; }, R"("gcNull")"},
        {"text", [](tKinds& k) { k.Ftext = "h\xC3\xA9llo \"q\""; }, R"("héllo \"q\"")"},
        {"letter", [](tKinds& k) { k.Fletter = 'x'; }, R"("x")"},
        {"flag", [](tKinds& k) { k.Fflag = true; }, "true"},
        {"shade", [](tKinds& k) { k.Fshade = shMid; }, "1"},
        {"shades",
         [](tKinds& k) {
             // Ordinals 0 and 2 set bits 0 and 2, so the set is written as 1 + 4 = 5.
             k.Fshades = {shLight, shDark};
         },
         "5"},
        {"real", [](tKinds& k) { k.Freal = 2.5; }, "2.5"},
        {"when", [](tKinds& k) { k.Fwhen = 36526.5; }, "36526.5"},  // 2000-01-01 12:00
        {"big", [](tKinds& k) { k.Fbig = int64_t{1} << 40; }, "1099511627776"},
        {"var", [](tKinds& k) { k.Fvar = Variant(3); }, "null"},
        {"onPing", [](tKinds& k) { k.FonPing = [](TObject*) {}; }, "null"},  // no root object
        {"nothing", [](tKinds&) {}, R"("")"},
        {"writeOnly", [](tKinds&) {}, "null"},
        {"readOnly", [](tKinds&) {}, "9"},
        {"names", [](tKinds& k) { k.Fnames->Add("a"), k.Fnames->Add("b"); }, R"(["a","b"])"},
        {"numbers", [](tKinds& k) { k.Fnumbers->Add(1), k.Fnumbers->Add(-2); }, "[1,-2]"},
        {"ratios", [](tKinds& k) { k.Fratios->Add(0.5); }, "[0.5]"},
        {"parts", [](tKinds&) {}, "[]"},
        {"parts", [](tKinds& k) { k.Fparts->Add(std::make_unique<tSimples>())->FaInt = 4; },
         R"([{"$type":"tSimples","aInt":4,"AOG":"","aString":""}])"},
        {"dict", [](tKinds&) {}, "[]"},
        {"dict", [](tKinds& k) { k.Fdict->AddOrSet("k\"1", std::make_unique<tSimples>()); },
         R"([{"k\"1":{"$type":"tSimples","aInt":0,"AOG":"","aString":""}}])"},
        {"items",
         [](tKinds& k) {
             // Add returns the base item type. The cast holds because tItems hands tItem's class
             // to its collection.
             auto* it = static_cast<tItem*>(k.Fitems->Add());
             it->Fcaption = "c";
             it->Fweight = 1;
         },
         R"([{"$type":"tItem","caption":"c","weight":1}])"},
        {"lines", [](tKinds& k) { k.Flines->Add("x"), k.Flines->Add("y"); }, R"(["x","y"])"},
        {"picture", [](tKinds&) {}, R"("")"},
        {"child", [](tKinds& k) { k.Fchild->FAOG = "g"; },
         R"({"$type":"tSimples","aInt":0,"AOG":"g","aString":""})"},
    };
    for (const Case& c : cases) {
        tKinds k;
        c.set(k);
        const ordered_json doc = ordered_json::parse(WriteJson(&k));
        EXPECT_EQ(doc.at(c.member).dump(), c.json) << c.member;
        // Needs ordered_json: the plain json type sorts its keys, and "$" comes before the
        // letters, so this check would pass wherever the writer had put the member.
        EXPECT_EQ(doc.begin().key(), "$type");
    }
}

// The bytes C3 A9 are UTF-8 for U+00E9. The raw text is searched because a parser would turn the
// escape back into the character.
TEST_F(ObjectWriterTest, TextIsSevenBitAscii) {
    tKinds k;
    k.Ftext = "\xC3\xA9";
    EXPECT_NE(WriteJson(&k).find(R"("text":"\u00E9")"), std::string::npos);
}

// The flag tells the reader that the size needs no conversion; with true, it would read back
// smaller.
TEST_F(ObjectWriterTest, FontSizeIsFollowedByIsFmxFalse) {
    TFont font;
    font.SetSize(12);
    const std::string text = WriteJson(&font);
    EXPECT_NE(text.find(R"("Size":12,"IsFMX":false,"Style":0)"), std::string::npos) << text;
}

TEST_F(ObjectWriterTest, BitmapIsUpperCaseHexOfItsStream) {
    TBitmap bmp;
    bmp.SetSize(1, 1);
    bmp.SetPixel(0, 0, 0x0000FF);
    tKinds k;
    k.Fpicture->Assign(&bmp);
    const ordered_json doc = ordered_json::parse(WriteJson(&k));
    const std::string hex = doc["picture"];
    ASSERT_GE(hex.size(), 4u);
    // Each byte takes two digits, so four digits are the first two bytes of the stream.
    EXPECT_EQ(hex.substr(0, 4), "424D");  // "BM"
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(ObjectWriterTest, ObjectWithoutPropertiesHoldsOnlyItsType) {
    TPersistent p;
    EXPECT_EQ(WriteJson(&p), R"({"$type":"TPersistent"})");
    // With an empty key the class name is left out altogether, which leaves an empty object.
    KPersistence::ClassTypeVariable = "";
    EXPECT_EQ(WriteJson(&p), "{}");
}

// A document needs an object or array at its top, so a null root throws, whereas a null object
// property is written as an empty string.
TEST_F(ObjectWriterTest, NilRootIsRefused) {
    std::string out;
    KWriter w(out);
    EXPECT_THROW(w.Write(nullptr), KJSONWriter::EObjectOrArrayExpected);
}

// The same property has two forms: the bare name while components are excluded, and the whole
// object with its class name otherwise.
TEST_F(ObjectWriterTest, ComponentsAreWrittenByNameWhileExcluded) {
    tForm form;
    auto* button = TComponent::Make<TComponent>(&form);
    button->SetName("Button1");
    form.Fbutton = button;
    EXPECT_NE(
        WriteJson(&form, [](KWriter& w) { w.SetExcludedComponents(true); }).find(R"("button":"Button1")"),
        std::string::npos);
    EXPECT_NE(WriteJson(&form, [](KWriter& w) { w.SetExcludedComponents(false); })
                  .find(R"("button":{"$type":"TComponent","Name":"Button1","Tag":0})"),
              std::string::npos);
}

TEST_F(ObjectWriterTest, HandlersAreWrittenByTheRootObjectsMethodName) {
    tForm form;
    // Pairs the code address of the published method with the form. To write it, the address must
    // be turned back into a name, which takes the root object's class.
    form.FonClick.SetMethod(TMethod{tForm::StaticClass()->MethodAddress("Ping"), &form});
    const auto text = WriteJson(&form, [&](KWriter& w) {
        w.SetExcludeEvents(false);
        w.SetRootObject(&form);
    });
    EXPECT_NE(text.find(R"("onClick":"Ping")"), std::string::npos) << text;
    // The field is static, so it is cleared here to leave the next writer without a root object,
    // and the handler becomes null.
    KPersistence::FRootObject = nullptr;
    EXPECT_NE(WriteJson(&form).find(R"("onClick":null)"), std::string::npos);
}

// Clearing can stops the writer's own output for that property. AOG is dropped that way, while
// "name" is written by the hook first and would appear twice if can stayed true. The colour passes
// through untouched.
TEST_F(ObjectWriterTest, CustomWriteHookMayReplaceOrDropAProperty) {
    tApple apple("x", 0);
    const auto text = WriteJson(&apple, [](KWriter& w) {
        w.OnCustomWriteProperty = [](TObject*, const std::string& name, TTypeKind, KJSONWriter& jw,
                                     bool& can) {
            if (name == "AOG") can = false;
            if (name == "name") {
                jw.WriteName("name").WriteString("custom");
                can = false;
            }
        };
    });
    EXPECT_EQ(text, R"({"$type":"tApple","color":"#000000","name":"custom"})");
}

TEST_F(ObjectWriterTest, ReferenceResolverStandsInForObjectsOfItsClasses) {
    struct tRefs : TObject, IKPersistenceIO {
        std::unique_ptr<TObject> CreateNamedObject(const std::string&, TClass*) override { return nullptr; }
        // Compares for the exact class, so a descendant of tSimples would not count as a
        // reference.
        bool IsReferenceClass(TClass* cls) override { return cls == tSimples::StaticClass(); }
        std::string GetReferenceId(TObject*) override { return "ref-1"; }
        TObject* FindReferencedObject(const std::string&) override { return nullptr; }
        void ObjectRead(TObject*, TObject*) override {}
    } refs;
    tOrange orange;
    const auto text = WriteJson(&orange, [&](KWriter& w) { w.SetIOReference(&refs); });
    EXPECT_NE(text.find(R"("simples":"ref-1")"), std::string::npos) << text;
}

}  // namespace
