// The full name and item name the JSON writer would hold while the object writer writes (see
// KJSONWriter::fFullName and fObjName), kept as pieces instead of text: an object opened under a
// member name adds a piece, its end takes it off again, and a list element is the list's item
// prefix and a number. Nothing is copied until the text is asked for (Text, ItemText), which the
// object writer does only when a selection decision is made afresh. The pieces follow the JSON
// writer's rules exactly: where a piece cannot be taken off as simply (a name holding a dot), the
// text is made and cut as the JSON writer cuts it.
//
//     KWriteNames names;
//     names.Start(writer.fFullName);
//     names.Open(&seg);  ... names.Close();
//     writer.fFullName = names.Text();
//
// The member names and item prefixes handed in must stay where they are while a piece refers to
// them (the writer's property names, a dictionary key while its entry is written, a list's prefix
// while its elements are).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class KWriteNames {
  public:
    // A member name under which an object is opened.
    struct TSegment {
        const char* Text = nullptr;
        uint32_t Size = 0;
        bool DotFree = true;
    };
    static TSegment SegmentOf(std::string_view name) {
        return {name.data(), static_cast<uint32_t>(name.size()), name.find('.') == std::string_view::npos};
    }

    // The full name as a whole: what the writer's own objects leave of it is told apart from
    // what they change by Same.
    struct TFullName {
        enum TKind : uint8_t { Text, Item, ListOf };
        // Text: FText (with FTextStays: a piece after it is taken off by cutting the last
        // component); Item: "root." + *Prefix + Index; ListOf: "root." + *Prefix without ".Item".
        TKind Kind = Text;
        bool TextStays = false;
        uint32_t Count = 0;
        const std::string* Prefix = nullptr;
        int64_t Index = 0;
        // Set anew, from a counter, whenever FText changes: equal versions hold equal text.
        uint64_t Version = 0;
        std::string FText;
        static constexpr uint32_t kPieces = 8;
        TSegment Pieces[kPieces];
    };

    // Starts from the full name text and no item name.
    void Start(const std::string& fullName);
    // An object opened under the member name `name` (nullptr: opened without one, named after the
    // item name, or "root" without one).
    void Open(const TSegment* name) {
        if (!name) {
            OpenUnnamed();
        } else {
            if (F.Count == TFullName::kPieces) Flatten();
            F.Pieces[F.Count++] = *name;
        }
    }
    // The object opened last ends.
    void Close() {
        if (F.Count > 0) {
            if (F.Pieces[F.Count - 1].DotFree && (F.Count > 1 || F.Kind != TFullName::Text || F.TextStays)) {
                --F.Count;
                return;
            }
        } else if (F.Kind == TFullName::Item) {
            F.Kind = TFullName::ListOf;
            return;
        }
        CloseByText();
    }
    // The elements of a list: prefix (listName + ".Item") and the element's number; nullptr for no
    // item name.
    void SetItem(const std::string* prefix, int64_t index) {
        FItemPrefix = prefix;
        FItemIndex = index;
    }
    bool HasItem() const { return FItemPrefix != nullptr; }

    const TFullName& FullName() const { return F; }
    void SetFullName(const TFullName& value) { F = value; }

    // Where the full name stands, to be told again after a value is written: pieces are only
    // added and taken off above those there were, or the whole name is put back as it was (the
    // lists and dictionaries after their elements, which are opened without a name) or made anew
    // as text (another version); so the same mark is the same text. A different mark may still
    // be the same text.
    struct TMark {
        TFullName::TKind Kind;
        uint32_t Count;
        const std::string* Prefix;
        int64_t Index;
        uint64_t Version;
        const char* Top;
        bool operator==(const TMark&) const = default;
    };
    TMark Mark() const {
        return {F.Kind,  F.Count,   F.Prefix,
                F.Index, F.Version, F.Count ? F.Pieces[F.Count - 1].Text : nullptr};
    }

    std::string Text() const;
    std::string ItemText() const;

  private:
    void OpenUnnamed();
    void CloseByText();
    // The text as the one piece.
    void Flatten();
    void SetText(std::string text);

    TFullName F;
    const std::string* FItemPrefix = nullptr;
    int64_t FItemIndex = 0;
    uint64_t FVersions = 0;
};
