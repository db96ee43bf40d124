/*
 * Splits delimited paths into string lists, removes one item or derives the ancestors of each
 * path, with the list itself carrying the delimiter between the steps.
 */
#include "kjson/str_utils.h"

K_REFLECT(tkStr) {}

std::unique_ptr<TStringList> tkStr::sep(const std::string& s, char delim) {
    auto list = std::make_unique<TStringList>();
    list->SetDelimiter(delim);
    list->SetDelimitedText(s);
    return list;
}

std::string tkStr::chop(TStringList& sl, int aIndex) {
    // Changes the caller's list; an empty list is left alone.
    if (sl.Count() > 0) sl.Delete(aIndex == -1 ? sl.Count() - 1 : aIndex);
    return sl.DelimitedText();
}

std::string tkStr::chop(const std::string& s, char delim, int aIndex) {
    auto list = sep(s, delim);
    return chop(*list, aIndex);
}

// Works on a copy of each item, cutting at the last delimiter until none is left. An item without
// a delimiter adds nothing.
std::unique_ptr<TStringList> tkStr::Spider(const TStringList& sl) {
    auto result = std::make_unique<TStringList>();
    const char delim = sl.Delimiter();
    for (int i = 0; i < sl.Count(); ++i) {
        std::string item = sl[i];
        for (auto cut = item.rfind(delim); cut != std::string::npos; cut = item.rfind(delim)) {
            item.erase(cut);
            result->Add(item);
        }
    }
    return result;
}
