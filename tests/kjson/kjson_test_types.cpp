/*
 * Ties the members of the test records and classes to the names they carry in JSON, and describes
 * one array type by hand. The serializer writes properties in the order declared here, so texts
 * compared in the tests depend on it: tFloats comes out as real, single, reals, note. Renaming or
 * moving an entry can therefore change test results even when the class itself is untouched.
 */
#include "kjson_test_types.h"

#include "kjson/json_attributes.h"

K_REFLECT_RECORD(TKPoint) {
    field("x", &TKPoint::x);
    field("y", &TKPoint::y);
    field("label", &TKPoint::label);
}
K_REFLECT_RECORD(TKArrayInts) {
    field("fArray", &TKArrayInts::fArray);
}
K_REFLECT_RECORD(TKMixed) {
    field("m", &TKMixed::m);
    field("v", &TKMixed::v);
    field("keep", &TKMixed::keep);
}
// Fills in the type info by hand with kind tkArray instead of using K_REFLECT_RECORD. The static
// is built on the first call and lives until the program ends, so callers may keep the pointer.
const TTypeInfo* TFixed3::KTypeInfo() {
    static const TTypeInfo info = [] {
        TTypeInfo t;
        t.Kind = tkArray;
        t.Name = "TFixed3";
        t.Ops = KOpsFor<TFixed3>();
        return t;
    }();
    return &info;
}
K_REFLECT_RECORD(TKBroken) {
    field("ok", &TKBroken::ok);
    field("bad", &TKBroken::bad);
}
K_REFLECT(tBroken) {
    published("rec", &tBroken::Frec);
    published("bad", &tBroken::Fbad);
    published("fixed", &tBroken::Ffixed);
}

K_REFLECT(tLeaf) {
    unit("uTests");
    published("name", &tLeaf::Fname);
    published("size", &tLeaf::Fsize);
}
K_REFLECT(TCanvas) {
    published("PenWidth", &TCanvas::FPenWidth);
}
K_REFLECT(tAll) {
    unit("uTests");
    published("int", &tAll::Fint);
    published("big", &tAll::Fbig);
    published("huge", &tAll::Fhuge);
    published("byte", &tAll::Fbyte);
    published("ch", &tAll::Fch);
    published("wch", &tAll::Fwch);
    published("flag", &tAll::Fflag);
    published("kind", &tAll::Fkind);
    published("kinds", &tAll::Fkinds);
    published("real", &tAll::Freal);
    published("single", &tAll::Fsingle);
    published("when", &tAll::Fwhen);
    published("day", &tAll::Fday);
    published("time", &tAll::Ftime);
    published("text", &tAll::Ftext);
    published("var", &tAll::Fvar);
    published("color", &tAll::Fcolor);
    published("leaf", &tAll::Fleaf);
    published("nums", &tAll::Fnums);
    published("words", &tAll::Fwords);
    published("people", &tAll::Fpeople);
    published("point", &tAll::Fpoint);
    published("id", &tAll::Fid);
    published("wrapped", &tAll::Fwrapped);
    published("mixed", &tAll::Fmixed);
    published("leaves", &tAll::Fleaves);
    published("strings", &tAll::Fstrings);
    published("ints", &tAll::Fints);
    published("names", &tAll::Fnames);
    published("onChange", &tAll::FonChange);
    // Declared with property where the other members use published, so it is reflected without
    // joining the published set.
    property("hidden", &tAll::Fhidden);
}
K_REFLECT(tFaulty) {
    // Has a getter and no setter, and the getter throws on every call. The entry after it shows
    // whether a writer carries on past the failure.
    published("boom", &tFaulty::GetBoom, nullptr);
    published("fine", &tFaulty::Ffine);
}
K_REFLECT(tPair) {
    published("a", &tPair::Fa);
    published("b", &tPair::Fb);
    published("paint", &tPair::Fpaint);
}
K_REFLECT(tAnnotated) {
    published("code", &tAnnotated::Fcode)
        .attr(TCommentProperty("the code"))
        .attr(TCustomNameProperty("Code_"));
    published("secret", &tAnnotated::Fsecret).attr(TNotSerializableProperty());
    published("count", &tAnnotated::Fcount);
}
K_REFLECT(tDerived) {
    published("extra", &tDerived::Fextra);
}
K_REFLECT(tEdge) {
    published("to", &tEdge::Fto);
    published("label", &tEdge::Flabel);
}
K_REFLECT(tNode) {
    published("next", &tNode::Fnext);
    published("edge", &tNode::Fedge);
    published("name", &tNode::Fname);
    published("onVisit", &tNode::FonVisit);
}
K_REFLECT(tFloats) {
    published("real", &tFloats::Freal);
    published("single", &tFloats::Fsingle);
    published("reals", &tFloats::Freals);
    published("note", &tFloats::Fnote);
}
