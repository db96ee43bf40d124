// tkStr: splitting and shortening dotted property paths.
//
//     tkStr::chop("root.a.b", '.', -1)   // "root.a"
//     tkStr::Spider(list)                // for "root.a.b": "root.a", "root"
#pragma once

#include <memory>
#include <string>

#include "core/string_list.h"

class tkStr : public TObject {
    K_CLASS(tkStr, TObject)
  public:
    // s split at every delim (items may be quoted; blanks outside quotes also separate items), in a
    // new list whose delimiter is delim.
    static std::unique_ptr<TStringList> sep(const std::string& s, char delim);
    // Deletes item aIndex of sl (-1: the last) and joins the rest with the list's delimiter.
    static std::string chop(TStringList& sl, int aIndex);
    static std::string chop(const std::string& s, char delim, int aIndex);
    // For each item in order, its ancestors from the longest to the shortest (cut at the list's
    // delimiter); may hold duplicates.
    static std::unique_ptr<TStringList> Spider(const TStringList& sl);
};
