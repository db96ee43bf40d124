/*
 * Helpers that turn single values into JSON-friendly text or numbers and back, plus the name and
 * type tests that decide how a member is treated. They share no state, so they may be called in
 * any order. Functions that read into a location report a JSON null by returning false and leave
 * the target alone, while text that cannot be converted to a character or an unsigned integer
 * raises EConvertError.
 */
#include "kjson/rtti_json_support.h"

#include <cctype>
#include <charconv>

#include "core/guid.h"
#include "core/text_file.h"

bool KStartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool KSameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts to unsigned char matter: std::tolower has undefined behaviour for a negative char,
    // which any byte of a UTF-8 sequence can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool KIsBookkeeping(const std::string& name, bool onGenericList) {
    if (onGenericList)
        return KSameText(name, "capacity") || KSameText(name, "count") || KSameText(name, "ownsobjects");
    return KSameText(name, "refcount");
}

const TRecordField* KArrayField(const TTypeInfo* t) {
    if (!t || t->Kind != tkRecord || !KStartsWith(t->Name, "TKArray")) return nullptr;
    for (const TRecordField& f : t->Fields)
        if (f.Name == "fArray" && f.Type->Kind == tkDynArray) return &f;
    return nullptr;
}

bool KIsGuidType(const TTypeInfo* t) {
    return t == TypeInfoOf<TGUID>();
}

std::string KGuidToText(const void* p) {
    return GUIDToString(*static_cast<const TGUID*>(p));
}

bool KGuidFromText(const TTypeInfo*, void* p, const std::string& text) {
    if (KSameText(text, "null")) return false;
    *static_cast<TGUID*>(p) = StringToGUID(text);
    return true;
}

std::string KCharText(TTypeKind kind, int64_t c) {
    std::string out;
    // The mask drops sign extension, so an 8-bit ordinal of -23 becomes 233. A lone surrogate has
    // no valid UTF-8 form and is replaced by U+FFFD.
    char32_t cp = static_cast<char32_t>(kind == tkChar ? (c & 0xFF) : (c & 0xFFFF));
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
    return out;
}

// Decodes the first UTF-8 sequence and ignores the rest; empty text gives 0. For bytes E2 82 AC
// the lead gives 2, then 2 * 64 + 2 = 130 and 130 * 64 + 44 = 8364, which fits a wide character
// but raises for tkChar.
int64_t KFirstChar(TTypeKind kind, const std::string& text) {
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    char32_t cp = b0;
    size_t extra = 0;
    if (b0 >= 0xF0)
        cp = b0 & 0x07, extra = 3;
    else if (b0 >= 0xE0)
        cp = b0 & 0x0F, extra = 2;
    else if (b0 >= 0xC0)
        cp = b0 & 0x1F, extra = 1;
    for (size_t i = 1; i <= extra && i < text.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    const char32_t limit = kind == tkChar ? 0xFF : 0xFFFF;
    if (cp > limit) throw EConvertError("'" + text + "' does not fit a character of this type");
    return static_cast<int64_t>(cp);
}

uint64_t KStrToUInt64(const std::string& text) {
    uint64_t v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // std::from_chars skips no blanks and takes no plus sign, and stops at the first foreign
    // character, so "12a" is caught by the ptr test.
    if (ec != std::errc() || ptr != end || text.empty())
        throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

double KShortestSingle(double v) {
    char buf[64];
    // std::to_chars on the float picks the fewest digits that identify the single; on the double
    // it would keep the widening digits.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    if (ec != std::errc()) return v;
    double out = v;
    std::from_chars(buf, end, out);
    return out;
}

bool KJsonToVariant(const KJsonValue& json, void* p, const KValueOps* ops) {
    switch (json.type()) {
        case KJsonValue::value_t::null:
            return false;
        case KJsonValue::value_t::string:
            ops->SetVariant(p, Variant(json.get<std::string>()));
            return true;
        case KJsonValue::value_t::boolean:
            ops->SetVariant(p, Variant(json.get<bool>()));
            return true;
        case KJsonValue::value_t::number_integer: {
            const int64_t v = json.get<int64_t>();
            // The narrowest fitting integer type is stored: 5 becomes 32-bit, 3000000000 becomes
            // 64-bit.
            if (v >= INT32_MIN && v <= INT32_MAX)
                ops->SetVariant(p, Variant(static_cast<int32_t>(v)));
            else
                ops->SetVariant(p, Variant(v));
            return true;
        }
        case KJsonValue::value_t::number_unsigned: {
            const uint64_t v = json.get<uint64_t>();
            if (v <= static_cast<uint64_t>(INT32_MAX))
                ops->SetVariant(p, Variant(static_cast<int32_t>(v)));
            else if (v <= static_cast<uint64_t>(INT64_MAX))
                ops->SetVariant(p, Variant(static_cast<int64_t>(v)));
            else
                ops->SetVariant(p, Variant(v));
            return true;
        }
        case KJsonValue::value_t::number_float:
            ops->SetVariant(p, Variant(json.get<double>()));
            return true;
        default:
            // Arrays and objects are kept as their JSON text.
            ops->SetVariant(p, Variant(json.dump()));
            return true;
    }
}
