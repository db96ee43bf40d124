/*
 * Wraps a TStringList with its own lookup: Add and Indexof compare strings through cs, while the
 * stored text keeps its original case.
 */
#include "kjson/list_string.h"

#include <cctype>

K_REFLECT(TKListString) {
    unit("LibX");
    property("Count", &TKListString::Count, nullptr);
}

TKListString::TKListString() : fList(std::make_unique<TStringList>()) {}

// Delegates to the default constructor so that fList exists before any use.
TKListString::TKListString(bool sorted, bool casesensitive, TDuplicates duplicates) : TKListString() {
    fsorted = sorted;
    fcasesensitive = casesensitive;
    fduplicates = duplicates;
}

std::string TKListString::cs(const std::string& s) const {
    if (!fcasesensitive) return s;
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

int TKListString::Indexof(const std::string& s) const {
    const std::string key = cs(s);
    for (int i = 0; i < fList->Count(); ++i)
        if (cs(fList->Strings(i)) == key) return i;
    return -1;
}

int TKListString::Add(const std::string& Value) {
    if (fduplicates != dupAccept && Indexof(Value) >= 0) return -1;
    fList->Add(Value);
    if (fsorted) fList->Sort();
    // Searched after the sort, which may move Value. With duplicates accepted this is the first
    // equal item: adding "a" to "a", "b" returns 0.
    return Indexof(Value);
}
