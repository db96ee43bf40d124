/*
 * Splits annotation keys into field and property, joins them again, and brings JSON scalars and
 * short texts into the forms that are compared or parsed. Both splitting functions test the key
 * first and cut at the first "-", so a property may contain further dashes but a field may not.
 * The functions share no state.
 */
#include "ajo/annotation_keys.h"

#include <charconv>

namespace aj_keys {

bool IsAnnotationKey(std::string_view key) {
    return !key.empty() && key.front() == '$' && key.find('-') != std::string_view::npos;
}

std::string Property(std::string_view key) {
    if (!IsAnnotationKey(key)) return {};
    return std::string(key.substr(key.find('-') + 1));
}

std::string Field(std::string_view key) {
    if (!IsAnnotationKey(key)) return {};
    // The "-" of "$orderNo-order" is at index 8, so 7 characters are taken from index 1. Index 0
    // holds the "$", so the "-" is at 1 or later and the length cannot wrap below zero; "$-hl"
    // gives an empty field.
    const std::string_view between = key.substr(1, key.find('-') - 1);
    std::string field;
    field.reserve(between.size());
    for (char c : between)
        if (c != '"') field += c;
    return field;
}

std::string Key(std::string_view field, std::string_view property) {
    std::string key;
    key.reserve(field.size() + property.size() + 2);
    key += '$';
    key += field;
    key += '-';
    key += property;
    return key;
}

bool IsScalar(const TJV& v) {
    return !v.is_structured() && !v.is_discarded() && !v.is_binary();
}

std::string ValueText(const TJV& v) {
    if (v.is_string()) return v.get_ref<const std::string&>();
    return v.dump();
}

std::optional<int32_t> ParseDecimal(std::string_view text) {
    std::size_t start = 0;
    if (!text.empty() && text.front() == '+') start = 1;  // from_chars takes "-" but not "+"
    if (start == text.size()) return std::nullopt;
    // Without this test "+-5" would give -5, because from_chars accepts the minus sign after the
    // skipped plus.
    if (start == 1 && text[1] == '-') return std::nullopt;
    int32_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // Both tests are needed: "12x" converts without an error but stops before the "x", while
    // "3000000000" is read to its end and fails as out of range.
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

std::string LowerWithoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

}  // namespace aj_keys
