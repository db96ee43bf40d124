/*
 * Converts ordinals and floats to Variants and ordinals back, guided by the type record, so that
 * enumerations travel as names and sets as text. KTypedOps calls these after reducing its value to
 * int64_t or double.
 */
#include "core/value_ops.h"

#include "core/exception.h"
#include "core/format_settings.h"
#include "core/reflection.h"

Variant KOrdToVariant(const TTypeInfo* type, int64_t v) {
    // Boolean is an enumeration too, so it must be tested first or it would become the text
    // "True".
    if (type->IsBoolean()) return Variant(v != 0);
    if (type->Kind == tkEnumeration) return Variant(GetEnumName(type, v));
    if (type->Kind == tkSet) return Variant(SetToString(type, v, false));
    if (type->Kind == tkChar || type->Kind == tkWChar) return Variant(std::string(1, static_cast<char>(v)));
    return Variant(v);
}

int64_t KVariantToOrd(const TTypeInfo* type, const Variant& v) {
    const uint16_t vt = v.VarType() & varTypeMask;
    const bool text = vt == varString || vt == varUString || vt == varOleStr;
    if (type->Kind == tkEnumeration && text) {
        const std::string name = v.AsString();
        const int64_t ord = GetEnumValue(type, name);
        if (ord >= 0) return ord;
        int64_t n = 0;
        // Text that is no known name may still be a number: "2" gives 2, without a range check.
        if (TryStrToInt64(name, n)) return n;
        throw EConvertError("Invalid enumeration value \"" + name + "\" for " + type->Name);
    }
    if (type->Kind == tkSet && text) return StringToSet(type, v.AsString());
    if ((type->Kind == tkChar || type->Kind == tkWChar) && text) {
        const std::string s = v.AsString();
        // Only the first byte counts; empty text gives 0.
        return s.empty() ? 0 : static_cast<unsigned char>(s[0]);
    }
    if (vt == varBoolean) return v.AsBool() ? 1 : 0;
    return v.AsInt64();
}

Variant KFloatToVariant(const TTypeInfo* type, double v) {
    if (type->Name == "TDateTime" || type->Name == "TDate" || type->Name == "TTime")
        return Variant(TDateTime(v));
    return Variant(v);
}
