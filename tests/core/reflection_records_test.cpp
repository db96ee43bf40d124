// Records, dynamic arrays and self-referring classes in the reflection layer.
#include <gtest/gtest.h>

#include "core/guid.h"
#include "core/reflection.h"

namespace {

struct TPoint {
    K_RECORD(TPoint)
    int32_t x = 0;
    int32_t y = 0;
    std::string label;
};

// A record whose only field is an array of another record, so its description nests three levels:
// record, array, record.
struct TKArrayPoints {
    K_RECORD(TKArrayPoints)
    std::vector<TPoint> fArray;
};

class tNode : public TObject {
    K_CLASS(tNode, TObject)
  public:
    tNode* Fnext = nullptr;  // a property of the class's own type
    TPoint Fat;
    std::vector<int32_t> Fvalues;
    // Elements own their nodes, unlike Fnext, which only refers to one.
    std::vector<std::unique_ptr<tNode>> Fchildren;
    TKArrayPoints Fpath;
    TGUID Fid;
};

}  // namespace

K_REFLECT_RECORD(TPoint) {
    // Fields keep the order of these calls, and the tests index them by it: 0 is x, 1 is y, 2 is
    // label.
    field("x", &TPoint::x);
    field("y", &TPoint::y);
    field("label", &TPoint::label);
}
K_REFLECT_RECORD(TKArrayPoints) {
    field("fArray", &TKArrayPoints::fArray);
}
K_REFLECT(tNode) {
    published("next", &tNode::Fnext);
    published("at", &tNode::Fat);
    published("values", &tNode::Fvalues);
    published("children", &tNode::Fchildren);
    published("path", &tNode::Fpath);
    published("id", &tNode::Fid);
}

namespace {

TEST(Records, FieldsInDeclaredOrderReadAndWrittenThroughTheirTypes) {
    const TTypeInfo* t = TypeInfoOf<TPoint>();
    EXPECT_EQ(t->Kind, tkRecord);
    EXPECT_EQ(t->Name, "TPoint");
    // Stops the test before the fixed indexes below could run past the end.
    ASSERT_EQ(t->Fields.size(), 3u);
    EXPECT_EQ(t->Fields[0].Name, "x");
    EXPECT_EQ(t->Fields[2].Type->Kind, tkUString);

    TPoint p{};
    // In() turns the record's address into the address of the field inside it, and the field
    // type's Ops work on that address. Here 9 lands in p.y.
    t->Fields[1].Type->Ops->SetOrd(t->Fields[1].In(&p), 9);
    t->Fields[2].Type->Ops->SetStr(t->Fields[2].In(&p), "corner");
    EXPECT_EQ(p.y, 9);
    EXPECT_EQ(p.label, "corner");
    // The same read through a const record.
    EXPECT_EQ(t->Fields[1].Type->Ops->GetOrd(t->Fields[1].In(static_cast<const void*>(&p))), 9);
}

TEST(Records, RecordPropertiesCopyInAndOut) {
    tNode n;
    const TPropInfo& at = tNode::StaticClass()->Property("at");
    EXPECT_EQ(at.Kind(), tkRecord);
    // New() makes a separate value of the record type, held without its static type. GetValue
    // copies the property into it, so the change to x touches only the copy until SetValue writes
    // the whole record back.
    std::shared_ptr<void> box = at.PropType->Ops->New();
    at.GetValue(&n, box.get());
    static_cast<TPoint*>(box.get())->x = 4;
    at.SetValue(&n, box.get());
    EXPECT_EQ(n.Fat.x, 4);
    // A record has no ordinal form, so the ordinal getter must raise instead of reading its bytes.
    EXPECT_THROW(at.GetOrd(&n), EPropertyError);
}

TEST(DynArrays, LengthAndElementsOfAnyElementType) {
    tNode n;
    const TPropInfo& values = tNode::StaticClass()->Property("values");
    EXPECT_EQ(values.Kind(), tkDynArray);
    EXPECT_EQ(values.TypeName(), "TArray<System.Integer>");
    const TTypeInfo* elem = values.PropType->ElementType;
    const KValueOps* ops = values.PropType->Ops;
    // Growing fills with zeros, so after element 2 is set to 7 the array reads 0, 0, 7.
    ops->SetLength(&n.Fvalues, 3);
    elem->Ops->SetOrd(ops->Element(&n.Fvalues, 2), 7);
    EXPECT_EQ(n.Fvalues, (std::vector<int32_t>{0, 0, 7}));
    // With length 3 the last valid index is 2.
    EXPECT_THROW(ops->Element(&n.Fvalues, 3), std::out_of_range);

    const TPropInfo& children = tNode::StaticClass()->Property("children");
    const TTypeInfo* childType = children.PropType->ElementType;
    EXPECT_EQ(childType->Kind, tkClass);
    EXPECT_EQ(childType->ClassType(), tNode::StaticClass());
    // Makes one empty slot, which the next call fills. The slot is a unique_ptr, so the new node
    // belongs to the array and is freed with n.
    children.PropType->Ops->SetLength(&n.Fchildren, 1);
    childType->Ops->SetOwnedObj(children.PropType->Ops->Element(&n.Fchildren, 0), std::make_unique<tNode>());
    ASSERT_NE(n.Fchildren[0], nullptr);
    EXPECT_TRUE(childType->Ops->OwnsValue());

    const TPropInfo& path = tNode::StaticClass()->Property("path");
    // Compared by address: the element type reached through the property is the very descriptor
    // that TypeInfoOf returns.
    EXPECT_EQ(path.PropType->Fields[0].Type->ElementType, TypeInfoOf<TPoint>());
}

TEST(SelfReference, AClassMayHoldItsOwnType) {
    const TPropInfo& next = tNode::StaticClass()->Property("next");
    EXPECT_EQ(next.PropType->ClassType(), tNode::StaticClass());
    tNode a, b;
    // Sets a plain pointer between two stack objects, so no ownership moves.
    next.SetObj(&a, &b);
    EXPECT_EQ(a.Fnext, &b);
}

TEST(Guids, TextFormBothWays) {
    const TGUID g = TGUID::NewGuid();
    const std::string text = GUIDToString(g);
    // 32 hex digits, 4 dashes and 2 braces make 38.
    EXPECT_EQ(text.size(), 38u);
    EXPECT_EQ(StringToGUID(text), g);
    EXPECT_EQ(GUIDToString(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
    // In turn: empty text, braces with nothing inside, a missing pair of braces, and a G that is
    // no hex digit.
    for (const char* bad :
         {"", "{}", "00000000-0000-0000-0000-000000000000", "{0000000G-0000-0000-0000-000000000000}"})
        EXPECT_THROW(StringToGUID(bad), EConvertError) << bad;
    EXPECT_EQ(TypeInfoOf<TGUID>()->Name, "TGUID");
    EXPECT_EQ(tNode::StaticClass()->Property("id").Kind(), tkRecord);
}

}  // namespace
