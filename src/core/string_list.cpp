/*
 * Keeps lists of strings with an optional object on each, in two layers. The base layer builds
 * searching, name and value access, text conversion and copying on a few virtual storage calls, so
 * the same code serves a descendant with its own storage. The concrete layer holds the items in
 * one vector and overrides the operations that sorting or ownership affects. Bulk loading runs
 * through Clear and then Add, and Add ends in the virtual AddObject, where a sorted list picks the
 * position and applies its duplicate rule. Binary search relies on the vector staying in
 * CompareStrings order, so changes that could break that order are refused or followed by a new
 * sort.
 */
#include "core/string_list.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/text_file.h"

K_REFLECT(TStrings) {
    unit("System.Classes");
}
K_REFLECT(TStringList) {
    unit("System.Classes");
}

namespace {

// Covers NUL through space. The unsigned cast matters where char is signed: bytes of 0x80 and
// above, as in UTF-8 sequences, would be negative there and count as blanks.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Encloses s in quote and doubles each quote inside it, so a"b becomes "a""b". SplitDelimited
// reverses this.
std::string Quoted(const std::string& s, char quote) {
    std::string r(1, quote);
    for (char c : s) {
        r += c;
        if (c == quote) r += quote;
    }
    r += quote;
    return r;
}

}  // namespace

// ---- TStrings ------------------------------------------------------------------------------------

int TStrings::AddObject(const std::string& s, TObject* obj) {
    int index = Count();
    InsertObject(index, s, obj);
    return index;
}

void TStrings::AddStrings(const TStrings& other) {
    // Appending a list to itself directly would raise Count() while the loop runs towards it, so
    // the strings are copied out first.
    if (&other == this) {
        AddStrings(other.ToVector());
        return;
    }
    BeginUpdate();
    for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
    EndUpdate();
}

void TStrings::AddStrings(const std::vector<std::string>& strings) {
    BeginUpdate();
    for (const auto& s : strings) Add(s);
    EndUpdate();
}

void TStrings::Exchange(int index1, int index2) {
    // A copy, not a reference: the Put on index1 below overwrites that string before it is written
    // to index2.
    std::string s1 = Get(index1);
    TObject* o1 = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, o1);
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Checked before Delete, so a bad target index raises while the string is still in the list.
    // After the removal newIndex is at most the new Count(), which InsertObject accepts as an
    // append.
    CheckListIndex(newIndex, Count());
    std::string s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
}

void TStrings::AssignSettings(const TStrings& other) {
    FNameValueSeparator = other.FNameValueSeparator;
    FDelimiter = other.FDelimiter;
    FQuoteChar = other.FQuoteChar;
    FStrictDelimiter = other.FStrictDelimiter;
    FLineBreak = other.FLineBreak;
    FTrailingLineBreak = other.FTrailingLineBreak;
}

void TStrings::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TStrings*>(source);
    if (!other) return TPersistent::Assign(source);
    // Without this test Clear would empty the source before it is read.
    if (other == this) return;
    BeginUpdate();
    Clear();
    AssignSettings(*other);
    // Goes through AddObject, so a sorted target places the strings in its own order and applies
    // its own duplicate rule.
    AddStrings(*other);
    EndUpdate();
}

// Compares the strings byte by byte, whatever the case rule; attached objects and settings play no
// part.
bool TStrings::Equals(const TStrings& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

std::vector<std::string> TStrings::ToVector() const {
    std::vector<std::string> r;
    r.reserve(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i) r.push_back(Get(i));
    return r;
}

// Sorting, searching and name lookup all use this order. Without case, letters are folded to lower
// case and compared as unsigned bytes, so non-ASCII bytes come after ASCII. When one string is a
// prefix of the other, the shorter comes first: "Ab" against "abc" gives -1.
int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
    if (FCaseSensitive) return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = Get(i);
        std::size_t p = s.find(FNameValueSeparator);
        // A string without a separator is passed over, so looking up an empty name finds "=x" but
        // not a plain "x".
        if (p != std::string::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == obj) return i;
    return -1;
}

std::string TStrings::Names(int index) const {
    const std::string& s = Get(index);
    std::size_t p = s.find(FNameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const {
    const std::string& s = Get(index);
    std::size_t p = s.find(FNameValueSeparator);
    // Only the first separator splits, so "a=b=c" has the value "b=c".
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const std::string& value) {
    if (value.empty()) {
        Delete(index);
        return;
    }
    Put(index, Names(index) + FNameValueSeparator + value);
}

std::string TStrings::Values(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string line = name + FNameValueSeparator + value;
    if (i < 0)
        Add(line);
    else
        Put(i, line);
}

std::string TStrings::Text() const {
    std::string r;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) r += FLineBreak;
        r += Get(i);
    }
    if (FTrailingLineBreak && Count() > 0) r += FLineBreak;
    return r;
}

void TStrings::SetText(const std::string& text) {
    BeginUpdate();
    Clear();
    std::size_t pos = 0;
    // The default "\n" selects the tolerant branch below, which takes all three common line
    // endings. An empty break goes there too, since searching for an empty string would match at
    // once and never advance.
    if (FLineBreak != "\n" && !FLineBreak.empty()) {
        while (pos < text.size()) {
            std::size_t end = text.find(FLineBreak, pos);
            if (end == std::string::npos) end = text.size();
            Add(text.substr(pos, end - pos));
            pos = end == text.size() ? end : end + FLineBreak.size();
        }
    } else {
        while (pos < text.size()) {
            std::size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            Add(text.substr(pos, end - pos));
            pos = end;
            // "\r\n" is taken as one break, so "a\r\nb\rc" gives three strings. Two breaks in a
            // row leave an empty string between them.
            if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
        }
    }
    EndUpdate();
}

std::string TStrings::JoinDelimited(char delimiter, char quoteChar, bool strict) const {
    // Joined plainly, a single empty string would give "", the same as an empty list. The pair of
    // quotes lets SplitDelimited tell them apart.
    if (Count() == 1 && Get(0).empty()) return std::string(2, quoteChar);
    std::string r;
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = Get(i);
        // A string is quoted only if splitting could misread it: with the comma settings, a and b
        // c join as a,"b c".
        bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
            return c == delimiter || c == quoteChar || c == '\0' || (!strict && IsBlankOrControl(c));
        });
        if (i > 0) r += delimiter;
        r += quote ? Quoted(s, quoteChar) : s;
    }
    return r;
}

// Each round reads one item, then skips blanks and at most one delimiter. Not strict, a blank
// alone also separates items, so "a b,c" gives three strings; strict, it gives "a b" and "c".
void TStrings::SplitDelimited(const std::string& text, char delimiter, char quoteChar, bool strict) {
    BeginUpdate();
    Clear();
    const std::size_t n = text.size();
    std::size_t p = 0;
    auto skipBlanks = [&] {
        if (!strict)
            while (p < n && IsBlankOrControl(text[p])) ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        if (text[p] == quoteChar) {
            // Up to the closing quote; a doubled quote stands for one. Unterminated: to the end.
            ++p;
            while (p < n) {
                if (text[p] == quoteChar) {
                    if (p + 1 < n && text[p + 1] == quoteChar) {
                        item += quoteChar;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            std::size_t start = p;
            while (p < n && text[p] != delimiter && (strict || !IsBlankOrControl(text[p]))) ++p;
            item = text.substr(start, p - start);
        }
        Add(item);
        skipBlanks();
        if (p < n && text[p] == delimiter) {
            // The loop ends once the text is used up, so the empty item after a final delimiter is
            // added here: "a," gives "a" and "".
            if (p + 1 == n) Add("");
            ++p;
            skipBlanks();
        }
    }
    EndUpdate();
}

std::string TStrings::DelimitedText() const {
    return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(const std::string& text) {
    SplitDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStrings::CommaText() const {
    return JoinDelimited(',', '"', false);
}

void TStrings::SetCommaText(const std::string& text) {
    SplitDelimited(text, ',', '"', false);
}

void TStrings::LoadFromFile(const std::string& path) {
    // The file is read before SetText clears the list, so a failed read leaves the old strings in
    // place.
    SetText(ReadTextFile(path));
}

void TStrings::SaveToFile(const std::string& path) const {
    WriteTextFile(path, Text());
}

// ---- TStringList ---------------------------------------------------------------------------------

TStringList::TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive)
    : FSorted(sorted), FDuplicates(duplicates) {
    // The qualified call only sets the flag; the list is still empty, so there is nothing to sort
    // again.
    TStrings::SetCaseSensitive(caseSensitive);
}

TStringList::~TStringList() {
    if (!FOwnsObjects) return;
    std::unordered_set<TObject*> owned;
    // The set holds each object once, however many strings share it, so none is deleted twice. A
    // null entry is harmless, as unique_ptr does nothing for it.
    for (auto& item : FList) owned.insert(item.FObject);
    FList.clear();
    for (TObject* obj : owned) std::unique_ptr<TObject> doomed(obj);
}

// Called first by Put, InsertObject, Exchange and Move, so on a sorted list this error comes
// before any index error. Delete and PutObject do without it, because neither disturbs the order
// of the strings.
void TStringList::CheckNotSorted() const {
    if (FSorted) throw EListError("Operation not allowed on sorted list");
}

// Callers must detach obj from its item first; otherwise the scan below finds that item and the
// object is never deleted.
void TStringList::ReleaseObject(TObject* obj) {
    if (!FOwnsObjects || !obj) return;
    for (const auto& item : FList)
        if (item.FObject == obj) return;  // still attached to another string
    std::unique_ptr<TObject> doomed(obj);
}

// The reference points into the list's storage, so it must not be kept across an insertion,
// deletion or sort.
const std::string& TStringList::Get(int index) const {
    CheckListIndex(index, Count());
    return FList[static_cast<std::size_t>(index)].FString;
}

void TStringList::Put(int index, const std::string& s) {
    CheckNotSorted();
    CheckListIndex(index, Count());
    FList[static_cast<std::size_t>(index)].FString = s;
}

TObject* TStringList::GetObject(int index) const {
    CheckListIndex(index, Count());
    return FList[static_cast<std::size_t>(index)].FObject;
}

void TStringList::PutObject(int index, TObject* obj) {
    CheckListIndex(index, Count());
    TObject* old = FList[static_cast<std::size_t>(index)].FObject;
    FList[static_cast<std::size_t>(index)].FObject = obj;
    // Storing the same object again must not release it, since the slot still refers to it.
    if (old != obj) ReleaseObject(old);
}

void TStringList::InsertObject(int index, const std::string& s, TObject* obj) {
    CheckNotSorted();
    if (index != Count()) CheckListIndex(index, Count());
    FList.insert(FList.begin() + index, TStringItem{s, obj});
}

void TStringList::Delete(int index) {
    CheckListIndex(index, Count());
    TObject* obj = FList[static_cast<std::size_t>(index)].FObject;
    FList.erase(FList.begin() + index);
    ReleaseObject(obj);
}

void TStringList::Clear() {
    std::vector<TStringItem> old;
    // The items are moved out first, so the list is already empty while the objects are being
    // destroyed. Collecting them in a set also avoids the scan of the whole list that
    // ReleaseObject makes for each object.
    old.swap(FList);
    if (!FOwnsObjects) return;
    std::unordered_set<TObject*> owned;
    for (auto& item : old) owned.insert(item.FObject);
    for (TObject* obj : owned) std::unique_ptr<TObject> doomed(obj);
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
    int index = Count();
    // Find sets index even when it returns false, giving the insertion point: adding "b" to a
    // sorted "a", "c" yields 1. An unsorted list skips the call and appends at Count().
    if (FSorted && Find(s, index)) {
        // The existing item keeps its own object; obj is not attached.
        if (FDuplicates == dupIgnore) return index;
        if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
    }
    // With dupAccept, index is that of the first equal string, so the new one goes in front of its
    // equals.
    FList.insert(FList.begin() + index, TStringItem{s, obj});
    return index;
}

void TStringList::Exchange(int index1, int index2) {
    CheckNotSorted();
    CheckListIndex(index1, Count());
    CheckListIndex(index2, Count());
    std::swap(FList[static_cast<std::size_t>(index1)], FList[static_cast<std::size_t>(index2)]);
}

void TStringList::Move(int curIndex, int newIndex) {
    CheckNotSorted();
    CheckListIndex(curIndex, Count());
    CheckListIndex(newIndex, Count());
    if (curIndex == newIndex) return;
    // newIndex counts positions after the removal: moving 0 to 2 in a, b, c gives b, c, a. The
    // item is moved directly rather than through Delete, so an owned object is not released on the
    // way.
    TStringItem item = std::move(FList[static_cast<std::size_t>(curIndex)]);
    FList.erase(FList.begin() + curIndex);
    FList.insert(FList.begin() + newIndex, std::move(item));
}

void TStringList::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TStrings*>(source);
    if (!other || other == this || !FOwnsObjects) return TStrings::Assign(source);
    BeginUpdate();
    Clear();
    AssignSettings(*other);
    // Add attaches no object, so this list and the source never both delete the same one.
    for (int i = 0; i < other->Count(); ++i) Add(other->Get(i));
    EndUpdate();
}

bool TStringList::Find(const std::string& s, int& index) const {
    if (!FSorted) {
        // IndexOf calls back into Find only when the list is sorted, so the two cannot recurse
        // without end.
        index = IndexOf(s);
        if (index >= 0) return true;
        index = Count();
        return false;
    }
    auto it = std::lower_bound(FList.begin(), FList.end(), s,
                               [this](const TStringItem& item, const std::string& v) {
                                   return CompareStrings(item.FString, v) < 0;
                               });
    index = static_cast<int>(it - FList.begin());
    // lower_bound gives the first item not less than s, which may be a greater one, so equality
    // still has to be tested.
    return it != FList.end() && CompareStrings(it->FString, s) == 0;
}

int TStringList::IndexOf(const std::string& s) const {
    if (!FSorted) return TStrings::IndexOf(s);
    int index = -1;
    return Find(s, index) ? index : -1;
}

void TStringList::SetSorted(bool v) {
    // The strings are put in order before the flag is set, because Find trusts the order as soon
    // as FSorted is true.
    if (v && !FSorted) Sort();
    FSorted = v;
}

void TStringList::SetCaseSensitive(bool v) {
    if (v == CaseSensitive()) return;
    // The new rule must be in force before sorting, since CompareStrings reads it. A sorted "B",
    // "a" becomes "a", "B" once case is ignored.
    TStrings::SetCaseSensitive(v);
    if (FSorted) Sort();
}

void TStringList::Sort() {
    std::stable_sort(FList.begin(), FList.end(), [this](const TStringItem& a, const TStringItem& b) {
        return CompareStrings(a.FString, b.FString) < 0;
    });
}

// compare must order items consistently, as std::stable_sort requires: if a comes before b, b must
// not come before a.
void TStringList::CustomSort(const std::function<int(const TStringItem&, const TStringItem&)>& compare) {
    if (FSorted) return;
    std::stable_sort(FList.begin(), FList.end(),
                     [&](const TStringItem& a, const TStringItem& b) { return compare(a, b) < 0; });
}
