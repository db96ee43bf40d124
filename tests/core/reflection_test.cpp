/*
 * Exercises the reflection layer through tThing, a sample class with properties of many value
 * families. The K_REFLECT blocks map names to members or accessor functions. The tests then look
 * properties up by name, read and write them through property objects or the free helper
 * functions, and compare the result with the C++ members. Instances are local to their test, but
 * class descriptions and the class registry are shared by the whole process. Further tests cover
 * generic containers, components and collections.
 */
#include "core/reflection.h"

#include <gtest/gtest.h>

#include "core/classes.h"
#include "core/generic_lists.h"

namespace {

// The values run from 0 to 2, and the tests rely on them both as ordinals and as bit positions in
// the set.
enum TFruitKind { fkApple, fkPear, fkPlum };
K_ENUM(TFruitKind, fkApple, fkPear, fkPlum)
using TFruitKinds = TSet<TFruitKind>;

class tPart : public TPersistent {
    K_CLASS(tPart, TPersistent)
  public:
    std::string Fname = "part";
};

// Has no properties and is unrelated to tPart, which makes it the wrong-class object in several
// tests.
class tOther : public TPersistent {
    K_CLASS(tOther, TPersistent)
};

class tThing : public TPersistent {
    K_CLASS(tThing, TPersistent)
  public:
    int32_t Fcount = 7;
    TColor Fcolor = 0x0000FF;
    bool Fripe = true;
    TFruitKind Fkind = fkPear;
    // Ordinals 0 and 2, so the set holds bits 0b101.
    TFruitKinds Fkinds{fkApple, fkPlum};
    std::string Fname = "apple";
    double Fweight = 2.5;
    TDateTime Fpicked = 45000.5;
    // 2 to the power 40 does not fit in 32 bits, so a getter that narrowed the value would show.
    int64_t Fbig = int64_t{1} << 40;
    Variant Fany = Variant(int32_t{3});
    // Refers to a part without owning it, while Fowned below frees its part. The reflection layer
    // derives OwnsValue from this difference in declaration.
    tPart* Fref = nullptr;
    std::unique_ptr<tPart> Fowned = std::make_unique<tPart>();
    TNotifyEvent FonPick;
    int32_t Fsecret = 11;
    int Picks = 0;

    // Computed from Fcount and without storage of its own, so the property has no field address.
    int32_t GetDouble() const { return Fcount * 2; }
    void SetSink(const std::string& s) { sink = s; }
    std::string sink;
    void Pick(TObject*) { ++Picks; }
};

class tThing2 : public tThing {
    K_CLASS(tThing2, tThing)
  public:
    std::string Fextra;
};

}  // namespace

// No unit is given, so generic names show this class as plain tPart, whereas tThing appears as
// uTests.tThing.
K_REFLECT(tPart) {
    published("name", &tPart::Fname);
}
K_REFLECT(tOther) {}
K_REFLECT(tThing) {
    unit("uTests");
    published("count", &tThing::Fcount).attr(TW{});
    published("color", &tThing::Fcolor);
    published("ripe", &tThing::Fripe);
    published("kind", &tThing::Fkind);
    published("kinds", &tThing::Fkinds);
    published("Name", &tThing::Fname);
    published("weight", &tThing::Fweight);
    published("picked", &tThing::Fpicked);
    published("big", &tThing::Fbig);
    published("any", &tThing::Fany);
    published("ref", &tThing::Fref);
    published("owned", &tThing::Fowned);
    published("onPick", &tThing::FonPick);
    // A null setter makes the property read-only. The same attribute is attached twice to show
    // that repeats are counted, not merged.
    published("double", &tThing::GetDouble, nullptr).attr(TW{}).attr(TW{});
    // A null getter makes the property write-only, so tests check the result in the sink member.
    published("sink", nullptr, &tThing::SetSink);
    // Registered as a field, not as a property, so it stays out of Properties(). Fcount below is
    // reachable both ways: as property count and as a protected field.
    field("Fsecret", &tThing::Fsecret, mvPrivate);
    field("Fcount", &tThing::Fcount, mvProtected);
    method("Pick", &tThing::Pick);
}
K_REFLECT(tThing2) {
    published("extra", &tThing2::Fextra);
    // A second name for the same member. Its leading digit puts it first in the sorted list.
    published("2nd", &tThing2::Fextra);
}

namespace {

// Clearing bit 5 maps 'a' (0x61) onto 'A' (0x41), which removes case. It also turns '1' (0x31)
// into 0x11 and '9' (0x39) into 0x19, so digits stay below letters.
TEST(PropNameOrder, ComparesBytesWithBit5Cleared) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},      // letters ignore case
        {"abc", "ABD", -1},     //
        {"Zebra", "apple", 1},  // Z after A whatever the case
        {"a1", "aB", -1},       // digits sort before letters
        {"9", "A", -1},         //
        {"ab", "abc", -1},      // a prefix sorts first
        {"abc", "ab", 1},       //
        {"", "a", -1},          //
    };
    for (const Case& c : cases) {
        const int r = ComparePropNames(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign matters.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ClassRecord, ListsPublishedPropertiesSortedWithInheritedOnes) {
    std::vector<std::string> names;
    for (const TPropInfo* p : tThing2::StaticClass()->Properties()) names.push_back(p->Name);
    // The 15 properties of tThing merged with the 2 of tThing2, in one order and without regard to
    // case: Name falls between kinds and onPick.
    const std::vector<std::string> expected = {"2nd",    "any",  "big",   "color", "count",  "double",
                                               "extra",  "kind", "kinds", "Name",  "onPick", "owned",
                                               "picked", "ref",  "ripe",  "sink",  "weight"};
    EXPECT_EQ(names, expected);
    // The list is computed once.
    EXPECT_EQ(&tThing2::StaticClass()->Properties(), &tThing2::StaticClass()->Properties());
}

TEST(ClassRecord, NamesParentAndUnit) {
    TClass* c = tThing2::StaticClass();
    EXPECT_EQ(c->ClassName(), "tThing2");
    EXPECT_EQ(c->ClassParent(), tThing::StaticClass());
    EXPECT_EQ(tThing::StaticClass()->QualifiedClassName(), "uTests.tThing");
    // Holds through two steps, tThing2 to tThing to TPersistent.
    EXPECT_TRUE(c->InheritsFrom(TPersistent::StaticClass()));
    EXPECT_FALSE(tPart::StaticClass()->InheritsFrom(tThing::StaticClass()));
    tThing2 t;
    EXPECT_EQ(t.ClassName(), "tThing2");
    EXPECT_TRUE(t.Is<TObject>());
    // The root of the hierarchy has no parent, so a walk up the parents ends at nullptr.
    EXPECT_EQ(TObject::StaticClass()->ClassParent(), nullptr);
}

// Kind and name are separate facts: count and color are both tkInteger, and weight and picked both
// tkFloat, but their type names differ. Boolean counts as an enumeration, and owned reports the
// class it points to, not the smart pointer.
TEST(Descriptors, KindsAndTypeNamesFollowFromDeclarations) {
    struct Case {
        const char* prop;
        TTypeKind kind;
        const char* typeName;
    } cases[] = {
        {"count", tkInteger, "Integer"},
        {"color", tkInteger, "TColor"},
        {"ripe", tkEnumeration, "Boolean"},
        {"kind", tkEnumeration, "TFruitKind"},
        {"kinds", tkSet, "set of TFruitKind"},
        {"Name", tkUString, "string"},
        {"weight", tkFloat, "Double"},
        {"picked", tkFloat, "TDateTime"},
        {"big", tkInt64, "Int64"},
        {"any", tkVariant, "Variant"},
        {"ref", tkClass, "tPart"},
        {"owned", tkClass, "tPart"},
        {"onPick", tkMethod, "TEvent"},
    };
    for (const Case& c : cases) {
        const TPropInfo& p = tThing::StaticClass()->Property(c.prop);
        EXPECT_EQ(p.Kind(), c.kind) << c.prop;
        EXPECT_EQ(p.TypeName(), c.typeName) << c.prop;
    }
    // Pins the numeric value, so a kind inserted before this one and shifting it would fail here.
    EXPECT_EQ(tkMRecord, 22);
    EXPECT_STREQ(TypeKindName(tkUString), "tkUString");
}

TEST(Descriptors, OrdinalDataSetElementAndDeclaredClass) {
    const TClass* c = tThing::StaticClass();
    const TTypeInfo* ripe = c->Property("ripe").PropType;
    EXPECT_TRUE(ripe->IsBoolean());
    EXPECT_EQ(ripe->MinValue, 0);
    EXPECT_EQ(ripe->MaxValue, 1);
    const TTypeInfo* kind = c->Property("kind").PropType;
    EXPECT_FALSE(kind->IsBoolean());
    // An enumeration that is no subrange is its own base type.
    EXPECT_EQ(kind->BaseType, kind);
    EXPECT_EQ(kind->MaxValue, 2);
    // The set points to the same descriptor that the kind property uses, not to a copy.
    EXPECT_EQ(c->Property("kinds").PropType->CompType, kind);
    EXPECT_EQ(c->Property("count").PropType->MinValue, INT32_MIN);
    EXPECT_EQ(c->Property("ref").PropType->ClassType(), tPart::StaticClass());
    EXPECT_EQ(GetEnumName(kind, 2), "fkPlum");
    // An ordinal past MaxValue gives an empty name and no error.
    EXPECT_EQ(GetEnumName(kind, 3), "");
    EXPECT_EQ(GetEnumName(ripe, 1), "True");
    // Enumeration names are matched without regard to case.
    EXPECT_EQ(GetEnumValue(kind, "FKPEAR"), 1);
}

TEST(Descriptors, GetterAndSetterPresence) {
    const TClass* c = tThing::StaticClass();
    EXPECT_TRUE(c->Property("count").HasGetter());
    EXPECT_TRUE(c->Property("count").HasSetter());
    EXPECT_TRUE(c->Property("double").HasGetter());
    EXPECT_FALSE(c->Property("double").HasSetter());
    EXPECT_FALSE(c->Property("sink").HasGetter());
    EXPECT_TRUE(c->Property("sink").HasSetter());
    // Follows from the unique_ptr member; ref is a plain pointer and so reports false.
    EXPECT_TRUE(c->Property("owned").OwnsValue());
    EXPECT_FALSE(c->Property("ref").OwnsValue());
}

TEST(ValueFamilies, GetAndSetEachFamily) {
    tThing t;
    SetOrdProp(&t, "count", 42);
    EXPECT_EQ(t.Fcount, 42);
    // Shows that the getter function ran on the value just written: 42 * 2 = 84.
    EXPECT_EQ(GetOrdProp(&t, "double"), 84);
    SetOrdProp(&t, "ripe", 0);
    EXPECT_FALSE(t.Fripe);
    SetOrdProp(&t, "kind", fkPlum);
    EXPECT_EQ(t.Fkind, fkPlum);
    // Bits 0 and 1 stand for fkApple and fkPear, replacing the initial apple and plum.
    SetOrdProp(&t, "kinds", 0b011);
    EXPECT_EQ(t.Fkinds, (TFruitKinds{fkApple, fkPear}));
    SetOrdProp(&t, "color", 0x336699);
    EXPECT_EQ(t.Fcolor, 0x336699);

    SetStrProp(&t, "name", "pear");  // names are found without regard to case
    EXPECT_EQ(GetStrProp(&t, "Name"), "pear");
    SetStrProp(&t, "sink", "x");
    EXPECT_EQ(t.sink, "x");

    SetFloatProp(&t, "weight", 1.25);
    EXPECT_DOUBLE_EQ(GetFloatProp(&t, "weight"), 1.25);
    SetFloatProp(&t, "picked", 2.0);
    EXPECT_DOUBLE_EQ(t.Fpicked, 2.0);

    SetInt64Prop(&t, "big", -5);
    EXPECT_EQ(GetInt64Prop(&t, "big"), -5);
    // Still the 42 written at the top of this test.
    EXPECT_EQ(GetInt64Prop(&t, "count"), 42);  // ordinals widen to 64 bits

    SetPropValue(&t, "any", Variant(std::string("text")));
    EXPECT_EQ(GetPropValue(&t, "any").AsString(), "text");
    // Through a Variant an enumeration can be written by name, and it also reads back as its name,
    // not its ordinal.
    SetPropValue(&t, "kind", Variant(std::string("fkApple")));
    EXPECT_EQ(t.Fkind, fkApple);
    EXPECT_EQ(GetPropValue(&t, "kind").AsString(), "fkApple");
    EXPECT_TRUE(GetPropValue(&t, "ripe").AsBool() == false);
    // The date type survives the conversion, although the value is held as a floating-point
    // number.
    EXPECT_EQ(GetPropValue(&t, "picked").VarType(), varDate);
}

// Fields are reached in place, and their storage says how to read them there; properties behind
// functions have no address.
TEST(ValueFamilies, FieldsHaveAnAddressAndAStorage) {
    tThing t;
    const TClass* c = tThing::StaticClass();
    struct TCase {
        const char* name;
        const void* field;
        KStorage storage;
    };
    // The storage of kind is derived from the underlying type because the compiler chooses it for
    // a plain enum. Color and picked give Other, not Int32 or Double, so code that switches on
    // storage has to handle Other as well.
    const TCase cases[] = {
        {"count", &t.Fcount, KStorage::Int32},
        {"ripe", &t.Fripe, KStorage::Bool},
        {"kind", &t.Fkind, KStorageOf<std::underlying_type_t<TFruitKind>>()},
        {"Name", &t.Fname, KStorage::String},
        {"weight", &t.Fweight, KStorage::Double},
        {"big", &t.Fbig, KStorage::Int64},
        {"color", &t.Fcolor, KStorage::Other},
        {"picked", &t.Fpicked, KStorage::Other},
        {"kinds", &t.Fkinds, KStorage::Other},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.name);
        const TPropInfo* p = c->FindProperty(k.name);
        // Ends the test before a missing property could be dereferenced below.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->FieldAddress(&t), k.field);
        EXPECT_EQ(p->PropType->Ops->Storage(), k.storage);
    }
    EXPECT_EQ(c->FindProperty("double")->FieldAddress(&t), nullptr);
    EXPECT_EQ(c->FindProperty("sink")->FieldAddress(&t), nullptr);
    EXPECT_EQ(KStorageOf<uint16_t>(), KStorage::UInt16);
    EXPECT_EQ(KStorageOf<int8_t>(), KStorage::Int8);
    EXPECT_EQ(KStorageOf<uint64_t>(), KStorage::UInt64);
    EXPECT_EQ(KStorageOf<float>(), KStorage::Float);
}

TEST(ValueFamilies, ObjectsByReferenceAndByOwnership) {
    tThing t;
    tPart part;
    const TPropInfo& ref = t.ClassType()->Property("ref");
    // Only the pointer is stored, so part can live on the stack.
    ref.SetObj(&t, &part);
    EXPECT_EQ(t.Fref, &part);
    EXPECT_EQ(GetObjectProp(&t, "ref"), &part);

    const TPropInfo& owned = t.ClassType()->Property("owned");
    auto fresh = std::make_unique<tPart>();
    // Kept for the comparison, since fresh is empty after the move.
    tPart* raw = fresh.get();
    owned.SetObj(&t, std::move(fresh));
    EXPECT_EQ(t.Fowned.get(), raw);
    // A plain pointer is refused for an owning property: the unique_ptr would later delete part,
    // which lives on the stack.
    EXPECT_THROW(owned.SetObj(&t, &part), EPropertyError);  // would leave two owners

    tOther other;
    EXPECT_THROW(ref.SetObj(&t, &other), EPropertyError);  // not a tPart
}

TEST(ValueFamilies, CallbacksCarryPublishedMethods) {
    tThing t;
    // Found despite the lower-case p; the registered name is "Pick".
    const TMethodInfo* pick = tThing::StaticClass()->MethodAddress("pick");
    ASSERT_NE(pick, nullptr);
    // Code says which method to call and Data on which object, so firing the event below runs
    // t.Pick and raises Picks to 1.
    SetMethodProp(&t, "onPick", TMethod{pick, &t});
    t.FonPick(&t);
    EXPECT_EQ(t.Picks, 1);
    const TMethod m = GetMethodProp(&t, "onPick");
    EXPECT_EQ(m.Data, &t);
    EXPECT_EQ(t.ClassType()->MethodName(m.Code), "Pick");
    EXPECT_EQ(t.ClassType()->Property("onPick").GetText(&t), "Pick");
    // An address that is no method code gives an empty name and no error.
    EXPECT_EQ(t.ClassType()->MethodName(&t), "");

    // A plain lambda has no registered method behind it. Code must still be non-null so that
    // callers can tell an assigned event from an empty one, but it has no name.
    t.FonPick = [](TObject*) {};
    EXPECT_TRUE(GetMethodProp(&t, "onPick").Code != nullptr);  // assigned, though not a published method
    EXPECT_EQ(t.ClassType()->MethodName(GetMethodProp(&t, "onPick").Code), "");
    // An empty TMethod clears the event.
    SetMethodProp(&t, "onPick", TMethod{});
    EXPECT_FALSE(static_cast<bool>(t.FonPick));
}

// Error texts are matched by fragment, so the wording around it may change, but the property and
// class names have to stay. The cases cover a wrong value family, a missing getter or setter, an
// unknown name and a null object.
TEST(ValueFamilies, WrongFamilyOrMissingPropertyNamesPropertyAndClass) {
    tThing t;
    struct Case {
        std::function<void()> call;
        const char* fragment;
    } cases[] = {
        {[&] { GetStrProp(&t, "count"); }, "Property count of class tThing"},
        {[&] { SetFloatProp(&t, "Name", 1); }, "Property Name of class tThing"},
        {[&] { GetOrdProp(&t, "weight"); }, "has no ordinal value"},
        {[&] { SetOrdProp(&t, "double", 1); }, "cannot be written"},
        {[&] { GetStrProp(&t, "sink"); }, "cannot be read"},
        {[&] { GetOrdProp(&t, "nothing"); }, "Class tThing has no property nothing"},
        {[&] { GetOrdProp(nullptr, "count"); }, "nil object"},
        {[&] { GetObjectProp(&t, "count"); }, "has no object value"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only if the call did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no error for " << c.fragment;
        } catch (const EPropertyError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST(Members, FieldsWithVisibilityAndAttributes) {
    const TClass* c = tThing::StaticClass();
    std::vector<std::string> fields;
    for (const TPropInfo* f : c->Fields(mvProtected)) fields.push_back(f->Name);
    // The level is a lower bound: protected leaves out the private Fsecret, and private below
    // returns both fields.
    EXPECT_EQ(fields, std::vector<std::string>{"Fcount"});
    EXPECT_EQ(c->Fields(mvPrivate).size(), 2u);
    EXPECT_EQ(c->Members(mvPublished).size(), c->AllProperties(mvPublished).size());
    EXPECT_EQ(c->Property("count").AttributeCount<TW>(), 1);
    EXPECT_EQ(c->Property("double").AttributeCount<TW>(), 2);
    // Asking for an attribute that was not attached gives null, so callers must check before use.
    EXPECT_EQ(c->Property("Name").Attribute<TW>(), nullptr);
}

TEST(Members, ValueAsText) {
    tThing t;
    t.Fref = nullptr;
    const TClass* c = t.ClassType();
    struct Case {
        const char* prop;
        const char* text;
    } cases[] = {
        {"count", "7"},    {"ripe", "True"},  {"kind", "fkPear"},       {"kinds", "[fkApple,fkPlum]"},
        {"Name", "apple"}, {"weight", "2.5"}, {"big", "1099511627776"}, {"ref", "(empty)"}};
    for (const Case& k : cases) EXPECT_EQ(c->Property(k.prop).GetText(&t), k.text) << k.prop;
    const std::string owned = c->Property("owned").GetText(&t);
    // Searching from position 0 only makes this a prefix test; the address that follows differs
    // from run to run.
    EXPECT_EQ(owned.rfind("(tPart @ ", 0), 0u) << owned;
    // 10 fixed characters plus an address of 16, so 26 in all.
    EXPECT_EQ(owned.size(), std::string("(tPart @ )").size() + 16);
    // fkPear and fkPlum are bits 1 and 2, giving 0b110. The space after the comma is accepted,
    // though GetText writes none.
    EXPECT_EQ(StringToSet(c->Property("kinds").PropType, "[fkPear, fkPlum]"), 0b110);
    EXPECT_THROW(StringToSet(c->Property("kinds").PropType, "[fkFig]"), EConvertError);
}

TEST(Registry, FindsRegisteredClassesByNameOnly) {
    // Having a description is not enough to be found: a class must be registered explicitly. This
    // line fails if another test in the process leaves tOther registered.
    EXPECT_EQ(GetClass("tOther"), nullptr);  // not registered yet
    RegisterClass(tOther::StaticClass());
    RegisterClass(tOther::StaticClass());  // harmless
    EXPECT_EQ(GetClass("tOther"), tOther::StaticClass());
    EXPECT_EQ(FindClass("TOTHER"), tOther::StaticClass());
    EXPECT_EQ(GetClass("no such class"), nullptr);
    EXPECT_EQ(GetClass(""), nullptr);
    RegisterClasses<tThing, tPart>();
    // A class with a unit is found by its qualified name; tPart has no unit and is found by its
    // bare name below.
    EXPECT_EQ(GetClass("uTests.tThing"), tThing::StaticClass());
    std::unique_ptr<TObject> made = GetClass("tPart")->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), "tPart");
    // One call undoes both registrations above, so they are not counted. It also restores the
    // state that the first check needs if the tests are repeated in one process.
    UnRegisterClass(tOther::StaticClass());
    EXPECT_EQ(GetClass("tOther"), nullptr);
}

TEST(GenericContainers, ClassNamesInGenericForm) {
    // Class arguments appear with their unit, as in uTests.tThing. The list of tPart further down
    // shows no prefix, because that class has no unit.
    EXPECT_EQ(KObjectList<tThing>::StaticClass()->ClassName(), "TObjectList<uTests.tThing>");
    EXPECT_EQ(KStringList::StaticClass()->ClassName(), "TList<System.string>");
    EXPECT_EQ(KIntegerList::StaticClass()->ClassName(), "TList<System.Integer>");
    EXPECT_EQ(KDoubleList::StaticClass()->ClassName(), "TList<System.Double>");
    EXPECT_EQ(KObjectDictionary<tThing>::StaticClass()->ClassName(),
              "TObjectDictionary<System.string,uTests.tThing>");
    KObjectList<tPart> list;
    EXPECT_EQ(list.ClassName(), "TObjectList<tPart>");
    list.Add(std::make_unique<tPart>());
    EXPECT_EQ(list.Count(), 1);
    // AddObject takes any object and checks its class at run time, whereas a wrong type passed to
    // Add would not compile.
    EXPECT_THROW(list.AddObject(std::make_unique<tOther>()), EConvertError);
    // Index 0 is the only valid one, which also shows that the refused object was not added.
    EXPECT_THROW(list.ItemAt(1), EListError);
    std::unique_ptr<TObject> made = KIntegerList::StaticClass()->Create();
    // Through the common base, items go in and out as Variants, so a list created from its class
    // alone can be used without knowing its element type.
    auto* ints = dynamic_cast<KValueListBase*>(made.get());
    ASSERT_NE(ints, nullptr);
    ints->AddItem(Variant(int32_t{5}));
    EXPECT_EQ(ints->GetItem(0).AsInt64(), 5);
}

TEST(BaseClasses, ComponentsBelongToTheirOwner) {
    TComponent owner;
    // The owner holds the new component, and the caller gets only a plain pointer to it.
    auto* a = TComponent::Make<TComponent>(&owner);
    a->SetName("Alpha");
    auto* b = TComponent::Make<TComponent>(&owner);
    b->SetName("beta");
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.FindComponent("ALPHA"), a);
    EXPECT_EQ(owner.FindComponent("gamma"), nullptr);
    EXPECT_EQ(b->Owner(), &owner);
    EXPECT_EQ(GetStrProp(a, "Name"), "Alpha");
    // Hands ownership back to the caller. The pointer a stays valid below only because taken keeps
    // the component alive.
    std::unique_ptr<TComponent> taken = owner.RemoveComponent(a);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(a->Owner(), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
}

class tItem : public TCollectionItem {
    K_CLASS(tItem, TCollectionItem)
  public:
    int32_t Fv = 0;
};

TEST(BaseClasses, CollectionsCreateItemsOfTheirItemClass) {
    // The collection makes its own items from the class passed here, so Add() needs no argument
    // and still returns a tItem.
    TCollection items(tItem::StaticClass());
    TCollectionItem* first = items.Add();
    EXPECT_EQ(first->ClassName(), "tItem");
    EXPECT_EQ(first->Collection(), &items);
    items.Add();
    // The index follows the position in the collection, counted from 0.
    EXPECT_EQ(items.Items(1)->Index(), 1);
    items.Delete(0);
    EXPECT_EQ(items.Count(), 1);
    EXPECT_THROW(items.Items(5), EListError);
    // tPart does not derive from TCollectionItem, so the constructor refuses it at once and not at
    // the first Add().
    EXPECT_THROW(TCollection(tPart::StaticClass()), EConvertError);
}

}  // namespace

// May stand after the test that uses tItem, because the description is needed only when that test
// runs.
K_REFLECT(tItem) {
    published("v", &tItem::Fv);
}
