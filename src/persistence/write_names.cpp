/*
 * Handles the full-name changes that Open and Close cannot make by adding or dropping a piece, and
 * builds the text on request. A name is a base (stored text, a list element or a list) followed by
 * dotted pieces. SetText turns the whole name into a text base under a new version, while Text()
 * reads any form without changing it.
 */
#include "persistence/write_names.h"

#include "json/json_text.h"
#include "json/json_writer.h"

namespace {

constexpr std::string_view kItem = ".Item";

// Whether a piece after text is taken off by cutting the last component: text is "root" or holds
// a dot (see KJSONWriter::ChopFullName).
bool Stays(const std::string& text) {
    return text == "root" || text.find('.') != std::string::npos;
}

void AppendNumber(std::string& out, int64_t n) {
    // The longest int64_t, -9223372036854775808, takes 20 characters.
    char digits[24];
    out.append(digits, static_cast<std::size_t>(kjson_text::AppendInt64(n, digits) - digits));
}

}  // namespace

void KWriteNames::Start(const std::string& fullName) {
    SetText(fullName);
    FItemPrefix = nullptr;
    FItemIndex = 0;
}

void KWriteNames::OpenUnnamed() {
    if (FItemPrefix) {
        F.Kind = TFullName::Item;
        F.Prefix = FItemPrefix;
        F.Index = FItemIndex;
        F.Count = 0;
    } else {
        SetText("root");
    }
}

void KWriteNames::CloseByText() {
    std::string text = Text();
    KJSONWriter::ChopFullName(text);
    SetText(std::move(text));
}

void KWriteNames::Flatten() {
    SetText(Text());
}

void KWriteNames::SetText(std::string text) {
    F.Kind = TFullName::Text;
    // Worked out before the move below takes the text away.
    F.TextStays = Stays(text);
    F.FText = std::move(text);
    F.Count = 0;
    F.Prefix = nullptr;
    F.Index = 0;
    // The counter lives outside F, so putting back an older F through SetFullName cannot make a
    // version repeat.
    F.Version = ++FVersions;
}

std::string KWriteNames::Text() const {
    std::string out;
    switch (F.Kind) {
        case TFullName::Text:
            out = F.FText;
            break;
        case TFullName::Item:
            out.assign("root.").append(*F.Prefix);
            AppendNumber(out, F.Index);
            break;
        case TFullName::ListOf:
            // The prefix must end in ".Item": "List.Item" has 9 characters, less 5 leaves
            // "root.List".
            out.assign("root.").append(*F.Prefix, 0, F.Prefix->size() - kItem.size());
            break;
    }
    for (uint32_t i = 0; i < F.Count; ++i) out.append(1, '.').append(F.Pieces[i].Text, F.Pieces[i].Size);
    return out;
}

std::string KWriteNames::ItemText() const {
    std::string out;
    if (FItemPrefix) {
        out.assign(*FItemPrefix);
        AppendNumber(out, FItemIndex);
    }
    return out;
}
