// String lists. TStrings is the reflected base that the persistence engine recognises by class
// name: it declares the storage operations and builds everything else on them (names and values,
// line, comma and delimited text, files, searching, copying). TStringList stores the strings with
// an optional object attached to each, and adds sorting, the duplicate rule and object ownership.
//
// Index errors raise EListError "List index out of bounds (%d)"; no access is unchecked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/classes.h"

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
    K_CLASS(TStrings, TPersistent)
  public:
    TStrings() = default;

    // ---- storage, provided by descendants
    virtual int Count() const = 0;
    virtual const std::string& Get(int index) const = 0;
    virtual void Put(int index, const std::string& s) = 0;
    virtual TObject* GetObject(int index) const = 0;
    virtual void PutObject(int index, TObject* obj) = 0;
    // index may be Count() to append.
    virtual void InsertObject(int index, const std::string& s, TObject* obj) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // ---- adding and moving
    // Returns the index the string got (on a sorted list, see TStringList).
    virtual int AddObject(const std::string& s, TObject* obj);
    int Add(const std::string& s) { return AddObject(s, nullptr); }
    void Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }
    void AddStrings(const TStrings& other);
    void AddStrings(const std::vector<std::string>& strings);
    virtual void Exchange(int index1, int index2);
    virtual void Move(int curIndex, int newIndex);
    // Copies the strings, the objects and the text settings (separators, delimiter, quote, line
    // break) of another string list; anything else goes to TPersistent::Assign.
    void Assign(const TPersistent* source) override;
    // The same strings in the same order, letter case counting.
    bool Equals(const TStrings& other) const;

    // ---- access
    const std::string& operator[](int index) const { return Get(index); }
    const std::string& Strings(int index) const { return Get(index); }
    void SetString(int index, const std::string& s) { Put(index, s); }
    TObject* Objects(int index) const { return GetObject(index); }
    void SetObject(int index, TObject* obj) { PutObject(index, obj); }
    std::vector<std::string> ToVector() const;

    // ---- searching, under the case rule
    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(const TObject* obj) const;
    // <0, 0, >0; without regard to ASCII letter case unless CaseSensitive.
    virtual int CompareStrings(const std::string& a, const std::string& b) const;
    bool CaseSensitive() const { return FCaseSensitive; }
    virtual void SetCaseSensitive(bool v) { FCaseSensitive = v; }

    // ---- names and values: "name=value" strings
    // The part before the first separator; "" when there is none.
    std::string Names(int index) const;
    // The part after the first separator; "" when there is none.
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const std::string& value);
    // The value of the first string whose name is name; "" when there is none.
    std::string Values(const std::string& name) const;
    // Replaces the string of that name, or adds one; an empty value deletes it.
    void SetValue(const std::string& name, const std::string& value);
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char c) { FNameValueSeparator = c; }

    // ---- text forms
    // Every string followed by LineBreak (the last one too unless TrailingLineBreak is off).
    std::string Text() const;
    // Splits at LineBreak when it was changed from "\n", else at "\r\n", "\n" and "\r". A line
    // break at the very end does not add an empty string.
    void SetText(const std::string& text);
    const std::string& LineBreak() const { return FLineBreak; }
    void SetLineBreak(std::string lineBreak) { FLineBreak = std::move(lineBreak); }
    bool TrailingLineBreak() const { return FTrailingLineBreak; }
    void SetTrailingLineBreak(bool v) { FTrailingLineBreak = v; }

    // The strings joined by Delimiter. A string holding the delimiter, the quote character or NUL
    // (and, unless StrictDelimiter, a blank or control character) is enclosed in QuoteChar with
    // the quote characters inside doubled. A single empty string gives two quote characters.
    std::string DelimitedText() const;
    // Replaces the strings with those of text: quoted items lose their quotes (doubled quotes
    // become one); an unquoted item ends at the delimiter or, unless StrictDelimiter, at a blank
    // or control character, and blanks around items are skipped. A delimiter at the very end
    // adds an empty string.
    void SetDelimitedText(const std::string& text);
    // DelimitedText with "," and '"', not strict, whatever the list's settings.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char c) { FDelimiter = c; }
    char QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char c) { FQuoteChar = c; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }

    // ---- files (text files: UTF-8 written without a byte-order mark; EFileError on failure)
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

    // ---- update bracket: counted, kept for callers that bracket bulk changes
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0) --FUpdateCount;
    }
    int UpdateCount() const { return FUpdateCount; }

  protected:
    // Copies the text settings (not the case rule) from another list.
    void AssignSettings(const TStrings& other);

  private:
    std::string JoinDelimited(char delimiter, char quoteChar, bool strict) const;
    void SplitDelimited(const std::string& text, char delimiter, char quoteChar, bool strict);

    bool FCaseSensitive = false;
    char FNameValueSeparator = '=';
    char FDelimiter = ',';
    char FQuoteChar = '"';
    bool FStrictDelimiter = false;
    std::string FLineBreak = "\n";
    bool FTrailingLineBreak = true;
    int FUpdateCount = 0;
};

// A string with the object attached to it.
struct TStringItem {
    std::string FString;
    TObject* FObject = nullptr;
};

// The concrete string list.
//
// Sorted: the strings are kept in CompareStrings order; Add and AddObject insert at the sorted
// place, Find and IndexOf search by halves, and Insert, SetString, Exchange and Move raise
// EListError "Operation not allowed on sorted list". Duplicates rules Add on a sorted list: dupIgnore
// returns the index of the equal string without adding, dupError raises EListError "String list does
// not allow duplicates", dupAccept adds. An unsorted list accepts every string.
//
// Ownership: attached objects are references unless OwnsObjects is set. An owning list deletes an
// object when its string is deleted, when it is replaced by another object, on Clear and on
// destruction (an object attached to several strings is deleted once, with its last string).
// Setting OwnsObjects hands the objects already attached to the list. Assigning into an owning list
// copies the strings without the objects, as the source still owns or refers to them.
class TStringList : public TStrings {
    K_CLASS(TStringList, TStrings)
  public:
    TStringList() = default;
    explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
    TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive);
    ~TStringList() override;

    int Count() const override { return static_cast<int>(FList.size()); }
    const std::string& Get(int index) const override;
    void Put(int index, const std::string& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* obj) override;
    void InsertObject(int index, const std::string& s, TObject* obj) override;
    void Delete(int index) override;
    void Clear() override;
    int AddObject(const std::string& s, TObject* obj) override;
    void Exchange(int index1, int index2) override;
    void Move(int curIndex, int newIndex) override;
    void Assign(const TPersistent* source) override;

    int IndexOf(const std::string& s) const override;
    // Where s is or would go: true and the first equal string's index when found, else false and
    // the insertion index. Searches by halves on a sorted list, from the start otherwise.
    bool Find(const std::string& s, int& index) const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool v);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates d) { FDuplicates = d; }
    void SetCaseSensitive(bool v) override;
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool v) { FOwnsObjects = v; }

    // Sorts by CompareStrings (stable).
    void Sort();
    // Sorts an unsorted list by compare (<0, 0, >0), keeping equal items in order; does nothing on
    // a sorted list, whose order is fixed.
    void CustomSort(const std::function<int(const TStringItem&, const TStringItem&)>& compare);

  private:
    void CheckNotSorted() const;
    // Deletes obj when the list owns it and no other string still refers to it.
    void ReleaseObject(TObject* obj);

    std::vector<TStringItem> FList;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FOwnsObjects = false;
};
