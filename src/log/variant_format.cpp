/*
 * Turns a Variant into log text and a type code into a readable name. VariantToStr and
 * VarArrayToStr call each other: an array goes to VarArrayToStr, where JoinRow sends its elements
 * back through VariantToStr, so an array held inside an array comes out as nested brackets.
 * VarTypeToString gets its names by way of VarTypeToPsVarDataType, whose result is an index into
 * the name table.
 */
#include "log/variant_format.h"

#include <cstdio>

// The position is the type code itself, so the order must stay: base type 3 finds "Integer", 8
// finds "OleStr".
const std::array<const char*, kPsVarDataTypeCount> SPsVarDataTypes = {
    "Default",  "Null",     "Smallint", "Integer",  "Single",  "Double",     "Currency", "Date",
    "OleStr",   "Dispatch", "Error",    "Boolean",  "Variant", "Unknown",    "Decimal",  "Undefined",
    "Shortint", "Byte",     "Word",     "LongWord", "Int64",   "Unsupported"};

namespace {

std::string DateText(const Variant& v) {
    // The field order of the en-US patterns; separators and AM/PM texts come from the process.
    static const std::string pattern = std::string(kEnUsShortDateFormat) + " " + kEnUsLongTimeFormat + ".zzz";
    return FormatDateTime(pattern, v.AsDateTime());
}

std::string ErrorText(const Variant& v) {
    char buf[32];
    // Cut to 32 bits and made unsigned, a negative code prints as eight digits: -2147352572 gives
    // "Error($80020004)".
    std::snprintf(buf, sizeof buf, "Error($%X)", static_cast<uint32_t>(static_cast<int32_t>(v.AsInt64())));
    return buf;
}

// Appends the items of one row, each followed by delim, and drops the last delimiter.
template <class ItemAt>
std::string JoinRow(int low, int high, char delim, ItemAt itemAt) {
    std::string line;
    for (int i = low; i <= high; ++i) {
        line += VariantToStr(itemAt(i), false);
        line += delim;
    }
    // An item with empty text still leaves its delimiter, so "a" and "" become "a,," and then
    // "a,". The line is empty only when high is below low.
    if (!line.empty()) line.pop_back();
    return line;
}

}  // namespace

std::string VariantToStr(const Variant& v, bool includeType) {
    std::string text;
    if (v.IsArray()) {
        text = VarArrayToStr(v, 0, '\r');
    } else {
        switch (v.VarType()) {
            case varEmpty:
                text = "#EMPTY";
                break;
            case varNull:
                text = "#NULL";
                break;
            case varDate:
                text = DateText(v);
                break;
            case varError:
                text = ErrorText(v);
                break;
            default:
                text = VarToStr(v);
                break;
        }
    }
    if (includeType) text += "{" + VarTypeToString(v.VarType()) + "}";
    return text;
}

std::string VarArrayToStr(const Variant& value, char delim, char rowDelim) {
    if (!value.IsArray()) return VarToStr(value);
    const Variant& v = value.Deref();
    if (delim == 0) delim = kEnUsListSeparator;
    if (rowDelim == 0) rowDelim = kEnUsListSeparator;
    std::string body;
    const int dims = v.DimCount();
    if (dims == 1) {
        body =
            JoinRow(v.LowBound(1), v.HighBound(1), delim, [&](int i) -> const Variant& { return v.At({i}); });
    } else if (dims == 2) {
        const int low1 = v.LowBound(1), high1 = v.HighBound(1);
        const int low2 = v.LowBound(2), high2 = v.HighBound(2);
        // With no columns, the loop would still write an empty "[]" for each row; the test reduces
        // an array empty in either dimension to a plain "[]".
        if (high1 >= low1 && high2 >= low2) {
            for (int i = low1; i <= high1; ++i) {
                // The delimiter precedes every row, the first included: with ',' for both
                // delimiters, a 2x2 array reads "[,[1,2],[3,4]]".
                body += rowDelim;
                body += "[" +
                        JoinRow(low2, high2, delim,
                                [&](int j) -> const Variant& {
                                    return v.At({i, j});
                                }) +
                        "]";
            }
        }
    } else {
        body = "Array Dim=" + std::to_string(dims);
    }
    return "[" + body + "]";
}

std::string VarTypeToString(uint16_t varType) {
    // Compares the whole code, flags included. An array of 8-bit text fails this test and is named
    // through index 8, as "Array of OleStr".
    if (varType == varString) return "string";
    const int idx = VarTypeToPsVarDataType(varType);
    std::string name =
        idx == kPsVarDataTypeNone ? std::to_string(varType & varTypeMask) : std::string(SPsVarDataTypes[idx]);
    if (varType & varArray) name = "Array of " + name;
    if (varType & varByRef) name += " (Reference)";
    return name;
}

int VarTypeToPsVarDataType(uint16_t varType) {
    const int base = varType & varTypeMask;
    if (base <= 20) return base;
    if (base == varString) return varOleStr;
    return kPsVarDataTypeNone;
}
