/*
 * Feeds short JSON documents to KReader and checks the objects that come out together with the log
 * lines that ReadJson returns. A member whose value does not fit is logged and left out, and the
 * read goes on with the next one, whereas broken syntax or a missing root class name throws. Most
 * tests read into a fresh tKinds and place a good member after the bad one, to show that the
 * reader found its place again. The models are registered before each test because objects are
 * made from the class name in the document. Some tests also change static settings of
 * KPersistence, which outlive the reader they were meant for.
 */
#include "persistence/object_reader.h"

#include <gtest/gtest.h>

#include "persistence_test_util.h"

namespace {

class ObjectReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterPersistenceModels(); }
    // Reads a tKinds document given by its members (without "$type").
    std::vector<std::string> ReadKinds(const std::string& members, tKinds& k) {
        // The comma is added only when there are members: "int":5 gives
        // {"$type":"tKinds","int":5}, and an empty string gives {"$type":"tKinds"}, which is still
        // valid JSON.
        return ReadJson(R"({"$type":"tKinds")" + (members.empty() ? "" : "," + members) + "}", &k);
    }
    // Calling rfind with position 0 matches only at the start of a line, so a case can give the
    // stable beginning of a message and leave its tail open.
    static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    TClassWideGuard guard;
};

// Writes a bowl, reads it into a second one and writes that again. Equal texts cover every written
// member at once, and the checks that follow look at the fields themselves, so a fault shared by
// both writes would still show.
TEST_F(ObjectReaderTest, FruitBowlComesBackWholeWithItsListInOrder) {
    tFruitBowl bowl;
    bowl.FApple->Fname = "a1";
    bowl.FApple->Fcolor = 0x336699;
    // Names run l0, l1, l2, so finding l2 at index 2 shows that the order was kept.
    for (int i = 0; i < 3; ++i) bowl.FappleList->Add(std::make_unique<tApple>("l" + std::to_string(i), i));
    bowl.FOrange->Fsimples->FaString = "deep";
    const std::string text = WriteJson(&bowl);
    tFruitBowl copy;
    EXPECT_TRUE(ReadJson(text, &copy).empty());
    EXPECT_EQ(WriteJson(&copy), text);
    ASSERT_EQ(copy.FappleList->Count(), 3);
    EXPECT_EQ((*copy.FappleList)[2]->Fname, "l2");
    EXPECT_EQ(copy.FOrange->Fsimples->FaString, "deep");
}

// The three documents have no class name, have it in second place, and have it in the wrong case.
// The last one fails although member names are matched without regard to case ("INT" sets Fint in
// the next test).
TEST_F(ObjectReaderTest, ClassNameMemberMustComeFirst) {
    for (const char* text : {R"({})", R"({"int":1,"$type":"tKinds"})", R"({"$TYPE":"tKinds"})"}) {
        tKinds k;
        try {
            ReadJson(text, &k);
            // Reached only if ReadJson did not throw. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << text;
        } catch (const EKReaderException& e) {
            EXPECT_STREQ(e.what(), "\"$type\" property not found in Object descriptor.") << text;
        }
    }
    // Without the key, a "$type" member is an unknown member.
    KPersistence::ClassTypeVariable = "";
    tKinds k;
    ReadJson(R"({"$type":"x","int":4})", &k);
    EXPECT_EQ(k.Fint, 4);
}

// Each row is read into its own object. Rows with a trailing "int" or "text" prove that the member
// after a refused or unknown one is still applied, and a refused value leaves the field as it was.
TEST_F(ObjectReaderTest, ScalarMembersAreReadAndCheckedOneByOne) {
    struct Case {
        const char* members;
        std::function<bool(const tKinds&)> check;
        const char* logPrefix;  // a line that must be logged, or "" for none at all
    };
    // Colour text is red, green, blue, while TColor keeps red in the low byte, so "#FF8000"
    // becomes 0x0080FF. The value for "big" is -(2^53 + 1), which a double cannot hold, so it
    // would come back changed if it passed through floating point. The rows for byte 256 and shade
    // 3 each lie one past the last valid value.
    const Case cases[] = {
        {R"("INT":5)", [](const tKinds& k) { return k.Fint == 5; }, ""},
        {R"("int":"12")", [](const tKinds& k) { return k.Fint == 12; }, ""},
        {R"("int":2.5,"text":"next")", [](const tKinds& k) { return k.Fint == 0 && k.Ftext == "next"; },
         "FAIL int ("},
        {R"("int":"abc","text":"next")", [](const tKinds& k) { return k.Fint == 0 && k.Ftext == "next"; },
         "FAIL int ("},
        {R"("unknown":{"a":[1,2]},"int":3)", [](const tKinds& k) { return k.Fint == 3; }, ""},
        {R"("readOnly":1,"int":3)", [](const tKinds& k) { return k.FreadOnly == 9 && k.Fint == 3; }, ""},
        {R"("writeOnly":null)", [](const tKinds& k) { return k.FwriteOnly == 7; }, ""},
        // A property without a getter takes only the null it is written as.
        {R"("writeOnly":5,"int":3)", [](const tKinds& k) { return k.FwriteOnly == 7 && k.Fint == 3; },
         "FAIL writeOnly"},
        {R"("color":"gcNull")", [](const tKinds& k) { return k.Fcolor == -1; }, ""},
        {R"("color":"#FF8000")", [](const tKinds& k) { return k.Fcolor == 0x0080FF; }, ""},
        {R"("color":"#ff8000")", [](const tKinds& k) { return k.Fcolor == 0x0080FF; }, ""},
        {R"("color":"red","int":1)", [](const tKinds& k) { return k.Fcolor == 5 && k.Fint == 1; },
         "SET FAIL color (Invalid colour text \"red\")  kreader.readpropinfovalue"},
        {R"("color":"FF8000")", [](const tKinds& k) { return k.Fcolor == 5; }, "SET FAIL color"},
        {R"("color":123,"int":1)", [](const tKinds& k) { return k.Fcolor == 5 && k.Fint == 1; },
         "FAIL color"},
        {R"("shade":2)", [](const tKinds& k) { return k.Fshade == shDark; }, ""},
        {R"("shade":3,"int":1)", [](const tKinds& k) { return k.Fshade == shLight && k.Fint == 1; },
         "SET FAIL shade"},
        {R"("byte":255)", [](const tKinds& k) { return k.Fbyte == 255; }, ""},
        {R"("byte":256)", [](const tKinds& k) { return k.Fbyte == 0; }, "SET FAIL byte"},
        {R"("shades":5)",
         [](const tKinds& k) {
             // A set is read as a bit mask over the enum's ordinals: 5 is 1 + 4, bits 0 and 2,
             // hence shLight and shDark. The next row's 8 is bit 3, which has no enumerator.
             return k.Fshades == TShades{shLight, shDark};
         },
         ""},
        {R"("shades":8)", [](const tKinds& k) { return k.Fshades.Empty(); }, "SET FAIL shades"},
        {R"("flag":true)", [](const tKinds& k) { return k.Fflag; }, ""},
        {R"("letter":"z")", [](const tKinds& k) { return k.Fletter == 'z'; }, ""},
        {R"("big":-9007199254740993)", [](const tKinds& k) { return k.Fbig == -9007199254740993; }, ""},
        {R"("when":36526.5)", [](const tKinds& k) { return k.Fwhen == 36526.5; }, ""},
        {R"("text":"bad\x","int":7)", [](const tKinds& k) { return k.Ftext.empty() && k.Fint == 7; },
         "FAIL text"},
        {R"("text":null)", [](const tKinds& k) { return k.Ftext == "keep"; }, ""},
        {R"("var":null,"int":2)", [](const tKinds& k) { return k.Fint == 2; }, ""},
    };
    for (const Case& c : cases) {
        tKinds k;
        // Starting from 5 rather than the default 0 lets a refused colour be told apart from one
        // that was reset.
        k.Fcolor = 5;
        // Just the null row needs text beforehand, to show that null leaves it alone. The row with
        // the bad escape expects Ftext to be empty.
        if (std::string(c.members).find("\"text\":null") != std::string::npos) k.Ftext = "keep";
        const auto lines = ReadKinds(c.members, k);
        EXPECT_TRUE(c.check(k)) << c.members;
        // An empty prefix demands a log without any line, so an unexpected message fails the row
        // even when the value is right. The streamed text is evaluated only on failure, which is
        // why lines[0] can be used in the second branch, while the first must allow for an empty
        // log.
        if (*c.logPrefix)
            EXPECT_TRUE(Has(lines, c.logPrefix)) << c.members << " -> " << (lines.empty() ? "" : lines[0]);
        else
            EXPECT_TRUE(lines.empty()) << c.members << " -> " << lines[0];
    }
}

TEST_F(ObjectReaderTest, TypeMismatchNamesTheExpectedState) {
    tKinds k;
    const auto lines = ReadKinds(R"("int":2.5)", k);
    // ASSERT rather than EXPECT, since the lines below read lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("11"), std::string::npos) << lines[0];
    // The expected ending is 23 characters long, counting both spaces, so that number has to
    // change along with the text.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 23), ")  kreader.readproperty");
}

// When a nested value fails, the reader must skip to the end of exactly that value. Stopping too
// early would apply inner members to the owner, and going too far would swallow the owner's
// "int":7. The decoy "int":3 and "int":4 inside the nested objects would overwrite Fint in the
// first case.
TEST_F(ObjectReaderTest, AFailedNestedValueIsLeftAtItsOwnDepth) {
    struct Case {
        const char* members;
        int ownerInt;
        int childInt;
    };
    const Case cases[] = {
        // a nested object without its class name
        {R"("child":{"aInt":5,"int":3},"int":7)", 7, 0},
        // a bad member deep inside the nested object is the nested object's own failure
        {R"("child":{"$type":"tSimples","aInt":[1,{"x":2}],"AOG":"ok"},"int":7)", 7, 0},
        // an object list whose second element has no class name
        {R"("parts":[{"$type":"tSimples","aInt":1},{"aInt":2,"int":4}],"int":7)", 7, 0},
        // a dictionary with a key twice
        {R"("dict":[{"a":{"$type":"tSimples"}},{"a":{"$type":"tSimples"}}],"int":7)", 7, 0},
        // an array where an object belongs
        {R"("child":[{"int":1}],"int":7)", 7, 0},
    };
    for (const Case& c : cases) {
        tKinds k;
        const auto lines = ReadKinds(c.members, k);
        EXPECT_EQ(k.Fint, c.ownerInt) << c.members;
        // The child stays at 0 in each row: its value is refused, has no class name, or belongs to
        // another member.
        EXPECT_EQ(k.Fchild->FaInt, c.childInt) << c.members;
        EXPECT_TRUE(Has(lines, "FAIL ")) << c.members;
    }
    // A bad member inside a child costs just that member: "aInt":[1] is refused, but "AOG" after
    // it is still read.
    tKinds k;
    ReadKinds(R"("child":{"$type":"tSimples","aInt":[1],"AOG":"ok"},"int":7)", k);
    EXPECT_EQ(k.Fchild->FAOG, "ok");
}

// Unlike a value of the wrong type, a document that ends early, closes with the wrong bracket or
// holds a malformed number gives the reader no place to resume, so the whole read throws. The type
// of the exception is left open.
TEST_F(ObjectReaderTest, SyntaxErrorsFailTheLoad) {
    for (const char* text :
         {R"({"$type":"tKinds","int":1,)", R"({"$type":"tKinds","child":{"$type":"tSimples",]})",
          R"({"$type":"tKinds","int":01x})"}) {
        tKinds k;
        EXPECT_ANY_THROW(ReadJson(text, &k)) << text;
    }
}

// Reading a container replaces its content. Without the clearing, "old" and the blank part would
// stay in front and the counts below would be one too high.
TEST_F(ObjectReaderTest, ContainersAreClearedAndRefilled) {
    tKinds k;
    k.Fnames->Add("old");
    k.Fparts->Add(std::make_unique<tSimples>());
    // A dictionary is written as an array of objects with one key each, and a collection as a
    // plain array of items.
    ReadKinds(R"("names":["a",null,"b"],"numbers":[1,2],"ratios":[0.25],"lines":["x"],)"
              R"("parts":[null,{"$type":"tSimples","aInt":1},{"$type":"tSimples","aInt":2}],)"
              R"("dict":[{"k\"1":{"$type":"tSimples","aInt":3}}],)"
              R"("items":[{"$type":"tItem","caption":"c","weight":4}],)"
              R"("refs":[{"$type":"tSimples","aInt":5}],"weak":[{"$type":"tSimples","aInt":6}])",
              k);
    // The null between "a" and "b" leaves no empty entry behind.
    EXPECT_EQ(k.Fnames->Items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(k.Fnumbers->Items(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(k.Fratios->Items(), (std::vector<double>{0.25}));
    EXPECT_EQ(k.Flines->ToVector(), (std::vector<std::string>{"x"}));
    ASSERT_EQ(k.Fparts->Count(), 2);
    // The leading null takes no slot either, so the element with aInt 2 sits at index 1.
    EXPECT_EQ((*k.Fparts)[1]->FaInt, 2);
    ASSERT_NE((*k.Fdict)["k\"1"], nullptr);  // the key is unescaped
    EXPECT_EQ((*k.Fdict)["k\"1"]->FaInt, 3);
    ASSERT_EQ(k.Fitems->Count(), 1);
    EXPECT_EQ(static_cast<tItem*>(k.Fitems->Items(0))->Fweight, 4);
    ASSERT_EQ(k.Frefs->Count(), 1);  // adopted: freed with the list
    EXPECT_EQ(static_cast<tSimples*>(k.Frefs->Items(0))->FaInt, 5);
    ASSERT_EQ(k.Fweak->Count(), 1);
    EXPECT_EQ((*k.Fweak)[0]->FaInt, 6);
}

// tApple is registered but is not a tSimples, and tNoSuchClass is not registered at all. Both are
// passed over without leaving a gap, and the third element becomes index 0.
TEST_F(ObjectReaderTest, ElementsThatCannotBeMadeAreLeftOut) {
    tKinds k;
    ReadKinds(
        R"("parts":[{"$type":"tApple","name":"x"},{"$type":"tNoSuchClass"},{"$type":"tSimples","aInt":1}],)"
        R"("int":3)",
        k);
    ASSERT_EQ(k.Fparts->Count(), 1);
    EXPECT_EQ((*k.Fparts)[0]->FaInt, 1);
    EXPECT_EQ(k.Fint, 3);
}

// The resolver is passed as a plain TObject, which need not implement IKPersistenceIO. In that
// case elements are made by class name as usual.
TEST_F(ObjectReaderTest, AResolverThatImplementsNothingIsIgnored) {
    TObject nothing;
    tKinds k;
    ReadJson(R"({"$type":"tKinds","parts":[{"$type":"tSimples","aInt":1}]})", &k,
             [&](KReader& r) { r.SetIOReference(&nothing); });
    EXPECT_EQ(k.Fparts->Count(), 1);
}

// Reading references takes two steps: Read stores the id it met, and SolveReferences later asks
// the resolver for the object and sets the pointer.
TEST_F(ObjectReaderTest, ReferencesAreRecordedAndSolvedOnRequest) {
    struct tRefs : TObject, IKPersistenceIO {
        tSimples target;
        std::vector<TObject*> seen;
        // Makes a tSimples whatever name it is given, which is how the element with the
        // unregistered class name "x" can still be read.
        std::unique_ptr<TObject> CreateNamedObject(const std::string&, TClass*) override {
            return std::make_unique<tSimples>();
        }
        // Fnothing is declared as a tSimples pointer, so its string value "t" is taken as an id.
        // The element in "parts" is a full object and is read as one.
        bool IsReferenceClass(TClass* cls) override { return cls == tSimples::StaticClass(); }
        std::string GetReferenceId(TObject*) override { return ""; }
        // Knows a single id and returns a pointer to its own member, so refs must outlive any use
        // of k.Fnothing.
        TObject* FindReferencedObject(const std::string& id) override {
            return id == "t" ? &target : nullptr;
        }
        void ObjectRead(TObject* obj, TObject*) override { seen.push_back(obj); }
    } refs;
    tKinds k;
    KReader r(std::string(R"({"$type":"tKinds","parts":[{"$type":"x","aInt":1}],"nothing":"t"})"));
    r.SetIOReference(&refs);
    r.Read(&k);
    EXPECT_EQ(refs.seen.size(), 1u);  // told of each element read into a list
    ASSERT_EQ(k.Fparts->Count(), 1);  // made by the resolver
    ASSERT_EQ(r.References().size(), 1u);
    EXPECT_EQ(r.References()[0]->Id, "t");
    EXPECT_EQ(k.Fnothing, nullptr);  // recorded, not yet solved
    r.SolveReferences();
    EXPECT_EQ(k.Fnothing, &refs.target);
}

// With components excluded, a component property holds a name, which is looked up under the root
// object.
TEST_F(ObjectReaderTest, ComponentsAreFoundByNameUnderTheRootObject) {
    tForm form;
    auto* button = TComponent::Make<TComponent>(&form);
    button->SetName("Button1");
    ReadJson(R"({"$type":"tForm","button":"Button1"})", &form, [&](KReader& r) {
        r.SetExcludedComponents(true);
        r.SetRootObject(&form);
    });
    EXPECT_EQ(form.Fbutton, button);
    // The same form is read again while Fbutton still points at the button, so the null below
    // shows that an unknown name clears the property.
    ReadJson(R"({"$type":"tForm","button":"Nope"})", &form, [&](KReader& r) {
        r.SetExcludedComponents(true);
        r.SetRootObject(&form);
    });
    EXPECT_EQ(form.Fbutton, nullptr);
}

// The name "Ping" is resolved through the methods that tForm publishes in its K_REFLECT block.
TEST_F(ObjectReaderTest, HandlersAreFoundAmongTheRootObjectsMethods) {
    tForm form;
    ReadJson(R"({"$type":"tForm","onClick":"Ping"})", &form, [&](KReader& r) { r.SetRootObject(&form); });
    form.FonClick(&form);
    EXPECT_EQ(form.Pings, 1);
    // The handler is still set from the first read, and a name without a matching method must
    // empty it.
    ReadJson(R"({"$type":"tForm","onClick":"NoSuchMethod"})", &form,
             [&](KReader& r) { r.SetRootObject(&form); });
    EXPECT_FALSE(form.FonClick);
}

// 96 turns into 72, three quarters of it, the ratio between 96 and 72 units per inch. IsFMX comes
// after Size in the document, so the size is not final until the flag has been read.
TEST_F(ObjectReaderTest, FontSizeInOtherUnitsIsConverted) {
    TFont font;
    ReadJson(R"({"$type":"TFont","Size":96,"IsFMX":true,"Name":"Mono"})", &font);
    EXPECT_EQ(font.Size(), 72);
    EXPECT_EQ(font.Name(), "Mono");
    ReadJson(R"({"$type":"TFont","Size":10,"IsFMX":false})", &font);
    EXPECT_EQ(font.Size(), 10);
}

// Each nested object extends the dotted name the reader keeps for its log. If a dictionary,
// collection or list left its part behind, "text" would be logged under a longer name than
// root.text.
TEST_F(ObjectReaderTest, FullNamesAfterContainersAreTheOwnersAgain) {
    tKinds k;
    const auto lines = ReadJson(
        R"({"$type":"tKinds","dict":[{"a":{"$type":"tSimples"}}],"items":[{"$type":"tItem"}],"refs":[{"$type":"tSimples"}],"text":"x"})",
        &k, [](KReader& r) { r.setmode(3); });
    EXPECT_TRUE(Has(lines, "PROPP: root.text")) << ::testing::PrintToString(lines);
}

// Names in IncProps are full paths, and "root.child.aint" matches aInt in spite of its case.
// Listing root.child does not bring in its other members, so AOG stays empty, as does "int", which
// is not listed.
TEST_F(ObjectReaderTest, ModeTwoAppliesOnlyIncludedMembers) {
    tKinds k;
    ReadJson(R"({"$type":"tKinds","int":1,"text":"t","child":{"$type":"tSimples","aInt":2,"AOG":"g"}})", &k,
             [](KReader& r) {
                 r.setmode(2);
                 r.IncProps = {"root.text", "root.child", "root.child.aint"};
             });
    EXPECT_EQ(k.Fint, 0);
    EXPECT_EQ(k.Ftext, "t");
    EXPECT_EQ(k.Fchild->FaInt, 2);
    EXPECT_EQ(k.Fchild->FAOG, "");
}

// The caller asks for a TPersistent, and the class name in the document decides that a tApple is
// made.
TEST_F(ObjectReaderTest, ReadMakesTheRootObjectAndReadArrayItsElements) {
    KReader r(std::string(R"({"$type":"tApple","name":"n"})"));
    auto obj = r.Read(TPersistent::StaticClass());
    // Must hold before the static_cast below may be used.
    ASSERT_NE(dynamic_cast<tApple*>(obj.get()), nullptr);
    EXPECT_EQ(static_cast<tApple*>(obj.get())->Fname, "n");

    std::string text;
    tApple a("a", 0);
    tMango m;
    {
        KWriter w(text);
        // Takes plain pointers to objects on the stack, so the writer must not own them. The inner
        // scope ends the writer before its text is read.
        w.WriteArray("fruits", {&a, &m});
    }
    KReader r2(text);
    const KObjectArray objs = r2.ReadArray("fruits");
    ASSERT_EQ(objs.size(), 2u);
    // Elements of one array may differ in class, since each carries its own "$type".
    EXPECT_EQ(objs[1]->ClassName(), "tMango");
}

}  // namespace
