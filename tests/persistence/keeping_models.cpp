/*
 * Gives the model classes of the persistence tests their published properties and registers the
 * classes. Each K_REFLECT block ties property names to member pointers, and RegisterKeepingModels
 * then registers every class reflected here. A new model needs both steps.
 */
#include "keeping_models.h"

K_REFLECT(tStringNote) {
    published("text", &tStringNote::Ftext);
}
K_REFLECT(tIntegerRange) {
    published("high", &tIntegerRange::Fhigh);
    published("low", &tIntegerRange::Flow);
}
K_REFLECT(tDoubleRoom) {
    published("price", &tDoubleRoom::Fprice);
}
K_REFLECT(tSubstring) {
    published("text", &tSubstring::Ftext);
}
K_REFLECT(tWordyLists) {
    published("byname", &tWordyLists::Fbyname);
    published("notes", &tWordyLists::Fnotes);
    published("parts", &tWordyLists::Fparts);
    published("ranges", &tWordyLists::Franges);
    published("rooms", &tWordyLists::Frooms);
}
K_REFLECT(tLeaf) {
    published("name", &tLeaf::Fname);
    published("num", &tLeaf::Fnum);
    published("ratio", &tLeaf::Fratio);
}
// Every name pairs with the field of the same name behind an F, as "i64s" does with Fi64s. When a
// line is copied, both halves must change, or two properties would read and write one field.
K_REFLECT(tEveryKind) {
    published("i8", &tEveryKind::Fi8);
    published("u8", &tEveryKind::Fu8);
    published("i16", &tEveryKind::Fi16);
    published("u16", &tEveryKind::Fu16);
    published("i32", &tEveryKind::Fi32);
    published("u32", &tEveryKind::Fu32);
    published("i64", &tEveryKind::Fi64);
    published("u64", &tEveryKind::Fu64);
    published("ch", &tEveryKind::Fch);
    published("wch", &tEveryKind::Fwch);
    published("flag", &tEveryKind::Fflag);
    published("shade", &tEveryKind::Fshade);
    published("shades", &tEveryKind::Fshades);
    published("color", &tEveryKind::Fcolor);
    published("single", &tEveryKind::Fsingle);
    published("double", &tEveryKind::Fdouble);
    published("when", &tEveryKind::Fwhen);
    published("text", &tEveryKind::Ftext);
    published("leaf", &tEveryKind::Fleaf);
    published("leaves", &tEveryKind::Fleaves);
    published("byname", &tEveryKind::Fbyname);
    published("strings", &tEveryKind::Fstrings);
    published("ints", &tEveryKind::Fints);
    published("doubles", &tEveryKind::Fdoubles);
    published("i64s", &tEveryKind::Fi64s);
    published("u64s", &tEveryKind::Fu64s);
    published("singles", &tEveryKind::Fsingles);
    published("bytes", &tEveryKind::Fbytes);
    published("wchars", &tEveryKind::Fwchars);
    published("shadelist", &tEveryKind::Fshadelist);
    published("dates", &tEveryKind::Fdates);
    published("colors", &tEveryKind::Fcolors);
}
K_REFLECT(tBook) {
    published("note", &tBook::Fnote);
    published("title", &tBook::Ftitle);
}
// Lists genre alone; properties published by another class are not repeated in this block.
K_REFLECT(tNovel) {
    published("genre", &tNovel::Fgenre);
}
K_REFLECT(tCatalogue) {
    published("books", &tCatalogue::Fbooks);
    published("title", &tCatalogue::Ftitle);
}

// Call this instead of RegisterPersistenceModels, which it runs first, so that the shared models
// and the ten classes of this list are both registered. The list is kept by hand: a K_REFLECT
// block does not add its class to it.
void RegisterKeepingModels() {
    RegisterPersistenceModels();
    RegisterClasses<tStringNote, tIntegerRange, tDoubleRoom, tSubstring, tWordyLists, tLeaf, tEveryKind,
                    tBook, tNovel, tCatalogue>();
}
