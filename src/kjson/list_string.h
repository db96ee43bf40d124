// TKListString: a list of strings with its own comparison rule, used by the options-aware JSON
// serializer when it fills string lists from JSON arrays.
#pragma once

#include <memory>
#include <string>

#include "core/string_list.h"

class TKListString : public TPersistent {
    K_CLASS(TKListString, TPersistent)
  public:
    TKListString();
    TKListString(bool sorted, bool casesensitive, TDuplicates duplicates);

    // The comparison form of s: lower-cased when fcasesensitive is true, else s itself. A true
    // fcasesensitive therefore makes Indexof and Add ignore letter case, and false makes them exact.
    std::string cs(const std::string& s) const;
    // The first item whose cs form equals that of s, scanning from the start; -1 when none.
    int Indexof(const std::string& s) const;
    // Unless fduplicates is dupAccept, an item equal by cs is not added again (-1). Otherwise appends
    // Value, sorts when fsorted, and returns Indexof(Value) after the sort.
    int Add(const std::string& Value);

    int Count() const { return fList->Count(); }
    const std::string& Strings(int index) const { return fList->Strings(index); }
    const std::string& operator[](int index) const { return fList->Strings(index); }
    void Delete(int index) { fList->Delete(index); }
    void Clear() { fList->Clear(); }
    // The backing string list.
    const TStringList& Items() const { return *fList; }

    bool fsorted = false;
    bool fcasesensitive = false;
    char fdelimNameValue = '=';
    TDuplicates fduplicates = dupAccept;
    char fdelimiter = ',';

  private:
    std::unique_ptr<TStringList> fList;
};
