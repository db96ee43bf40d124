/*
 * Publishes the fields of the test models under the names they have in JSON and registers the
 * classes, so that the reader can make them from "$type". Each K_REFLECT block ties a name to a
 * member pointer or to a getter and setter. The writer tests compare whole documents, so renaming,
 * adding or moving an entry changes the expected text.
 */
#include "persistence_models.h"

K_REFLECT(tSimples) {
    published("aInt", &tSimples::FaInt);
    published("AOG", &tSimples::FAOG);
    published("aString", &tSimples::FaString);
}

K_REFLECT(tApple) {
    published("AOG", &tApple::FAOG);
    published("color", &tApple::Fcolor);
    published("name", &tApple::Fname);
}

K_REFLECT(tMango) {
    published("color", &tMango::Fcolor);
    published("name", &tMango::Fname);
}

K_REFLECT(tOrange) {
    published("color", &tOrange::Fcolor);
    published("name", &tOrange::Fname);
    published("simples", &tOrange::Fsimples);
}

K_REFLECT(tFruitBowl) {
    published("Apple", &tFruitBowl::FApple);
    published("appleList", &tFruitBowl::FappleList);
    published("Mango", &tFruitBowl::FMango);
    published("Orange", &tFruitBowl::FOrange);
}

K_REFLECT(tItem) {
    published("caption", &tItem::Fcaption);
    published("weight", &tItem::Fweight);
}

// Copies both fields from another tItem. A null source or one of another class fails the cast and
// is left to the base class.
void tItem::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const tItem*>(source);
    if (!other) return TCollectionItem::Assign(source);
    Fcaption = other->Fcaption;
    Fweight = other->Fweight;
}

// Has no properties of its own; its items are written as the elements of an array.
K_REFLECT(tItems) {}

K_REFLECT(tKinds) {
    published("big", &tKinds::Fbig);
    published("byte", &tKinds::Fbyte);
    published("child", &tKinds::Fchild);
    published("color", &tKinds::Fcolor);
    published("dict", &tKinds::Fdict);
    published("flag", &tKinds::Fflag);
    published("font", &tKinds::Ffont);
    published("int", &tKinds::Fint);
    published("items", &tKinds::Fitems);
    published("letter", &tKinds::Fletter);
    published("lines", &tKinds::Flines);
    published("names", &tKinds::Fnames);
    published("nothing", &tKinds::Fnothing);
    published("numbers", &tKinds::Fnumbers);
    published("onPing", &tKinds::FonPing);
    published("parts", &tKinds::Fparts);
    published("picture", &tKinds::Fpicture);
    published("ratios", &tKinds::Fratios);
    // No setter: the value is written, but a value in the document is passed over without a log
    // line.
    published("readOnly", &tKinds::GetReadOnly, nullptr);
    published("real", &tKinds::Freal);
    published("refs", &tKinds::Frefs);
    published("shade", &tKinds::Fshade);
    published("shades", &tKinds::Fshades);
    published("text", &tKinds::Ftext);
    published("var", &tKinds::Fvar);
    published("weak", &tKinds::Fweak);
    published("when", &tKinds::Fwhen);
    // No getter: it is written as null, and reading accepts just that null.
    published("writeOnly", nullptr, &tKinds::SetWriteOnly);
}

K_REFLECT(tForm) {
    published("button", &tForm::Fbutton);
    published("onClick", &tForm::FonClick);
    // Publishing the method by name is what lets "onClick":"Ping" be resolved, and MethodAddress
    // find it.
    method("Ping", &tForm::Ping);
}

// Runs before each test of both fixtures, so it must stand being repeated within one process.
void RegisterPersistenceModels() {
    RegisterClasses<tSimples, tApple, tMango, tOrange, tFruitBowl, tItem, tItems, tKinds, tForm,
                    TComponent>();
}
