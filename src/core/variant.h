// A value that carries its own 16-bit type code: the low 12 bits give the base type (the OLE
// Automation codes, plus 0x100 for 8-bit and 0x102 for Unicode text, both held as UTF-8 here), flag
// 0x2000 marks an array of that base type and flag 0x4000 a value held by reference. Variants have
// value semantics: copying one copies its array elements too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/date_time.h"

enum : uint16_t {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varDispatch = 9,
    varError = 10,
    varBoolean = 11,
    varVariant = 12,
    varUnknown = 13,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varUInt64 = 21,
    varString = 0x100,
    varUString = 0x102,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000
};

struct VarArrayData;

class Variant {
  public:
    Variant();  // empty
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    Variant(bool v);         // varBoolean
    Variant(int32_t v);      // varInteger
    Variant(int64_t v);      // varInt64
    Variant(uint32_t v);     // varLongWord
    Variant(uint64_t v);     // varUInt64
    Variant(double v);       // varDouble
    Variant(const char* v);  // varUString
    Variant(std::string v);  // varUString
    Variant(TDateTime v);    // varDate
    // Any other pointer would silently become a boolean.
    Variant(const void*) = delete;

    static Variant Null();
    static Variant ShortInt(int8_t v);
    static Variant Byte(uint8_t v);
    static Variant Smallint(int16_t v);
    static Variant Word(uint16_t v);
    static Variant Integer(int32_t v);
    static Variant LongWord(uint32_t v);
    static Variant Int64(int64_t v);
    static Variant UInt64(uint64_t v);
    static Variant Single(float v);
    static Variant Double(double v);
    // Currency keeps four decimals: the value is rounded to 1/10000. EConvertError when out of range.
    static Variant Currency(double v);
    static Variant CurrencyScaled(int64_t tenThousandths);
    static Variant Date(TDateTime v);
    static Variant Boolean(bool v);
    static Variant Error(int32_t code);
    static Variant OleStr(std::string v);
    static Variant String(std::string v);  // varString, the 8-bit text type
    static Variant UString(std::string v);
    // A by-reference value: it holds its own copy of v and reports v's type with varByRef set.
    static Variant ByRef(Variant v);
    // v converted to the base type varType (varEmpty .. varUInt64 without varDispatch, varVariant and
    // varUnknown, or one of the text types); EConvertError when the conversion is impossible.
    static Variant OfType(uint16_t varType, const Variant& v);

    // Arrays of elemType (a base type; varVariant for mixed elements) with inclusive bounds; a
    // dimension may be empty (high = low - 1). Elements start empty. EListError for bad bounds.
    static Variant Array1D(uint16_t elemType, int low, int high);
    static Variant Array2D(uint16_t elemType, int low1, int high1, int low2, int high2);
    static Variant ArrayND(uint16_t elemType, const std::vector<std::pair<int, int>>& bounds);

    uint16_t VarType() const;
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsNull() const { return type_ == varNull; }
    // True for arrays, also when held by reference.
    bool IsArray() const { return (VarType() & varArray) != 0; }
    bool IsByRef() const { return type_ == varByRef; }
    // The referenced value of a by-reference variant, else the variant itself.
    const Variant& Deref() const;
    Variant& Deref();

    // Array shape; dim is 1-based. DimCount is 0 for a non-array; the bounds raise EListError for
    // a non-array or a dimension out of range.
    int DimCount() const;
    int LowBound(int dim) const;
    int HighBound(int dim) const;
    // One index per dimension; EListError when the count or an index is out of bounds.
    const Variant& At(std::initializer_list<int> idx) const;
    Variant& At(std::initializer_list<int> idx);

    // Conversions. Empty converts to 0, false and ""; null to "" but raises for the other targets.
    // Floats round half to even into integers; text converts with the process-wide settings; an
    // error code converts to its number. EConvertError when impossible (arrays, bad text, range).
    bool AsBool() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    uint64_t AsUInt64() const;
    double AsDouble() const;
    std::string AsString() const;
    TDateTime AsDateTime() const;
    // The stored value of a currency, in ten-thousandths.
    int64_t CurrencyScaled() const;

    // Same type code and equal contents (array elements compared one by one).
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

  private:
    struct TypeTag {};
    Variant(TypeTag, uint16_t type);
    const VarArrayData& ArrayData() const;
    std::size_t Offset(std::initializer_list<int> idx) const;

    uint16_t type_ = varEmpty;  // varByRef alone for a by-reference value; the referent has the rest
    union Number {
        int64_t i;   // signed integers, boolean (0/1), error code, currency (scaled by 10000)
        uint64_t u;  // unsigned integers
        double d;    // single, double, date
    };
    Number n_{};
    std::string s_;                        // text types
    std::unique_ptr<VarArrayData> array_;  // arrays
    std::unique_ptr<Variant> ref_;         // by-reference values
};

// The variant-to-text conversion: empty and null "", integers decimal, floats in the general float
// form (singles with the digits a single holds), currency with up to four decimals, booleans
// "True"/"False", dates with DateTimeToStr, error codes decimal, texts as they are; by-reference
// values as their referent. EConvertError for arrays.
std::string VarToStr(const Variant& v);
