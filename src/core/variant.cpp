/*
 * Holds a dynamically typed value as a type code plus one matching payload: a 64-bit number, a
 * text, an array or a held referent. Constructors and factories set code and payload together, and
 * the conversions trust the code to tell which payload to read. Each conversion first goes through
 * Deref, so a by-reference value behaves as its referent, then branches on the kind of code.
 * OfType builds on these conversions and adds the range checks of the narrower types. A conversion
 * with no route ends in CannotConvert and raises EConvertError, while bad array shapes and indexes
 * raise EListError.
 */
#include "core/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/exception.h"

// Elements sit in one flat vector whose size is the product of the dimension extents; Offset turns
// an index list into a position in it.
struct VarArrayData {
    std::vector<std::pair<int, int>> bounds;  // inclusive, per dimension
    std::vector<Variant> items;               // last index varies fastest
};

namespace {

// Caps the element count, not the bytes; each element is a whole Variant, so the memory used is a
// multiple of this.
constexpr std::size_t MaxArrayElements = std::size_t{1} << 28;

// The mask drops the array and by-reference flags, so a flagged code yields the name of its base
// type. Codes without a case, varVariant among them, give "Unknown".
const char* TypeName(uint16_t t) {
    switch (t & varTypeMask) {
        case varEmpty:
            return "Empty";
        case varNull:
            return "Null";
        case varSmallint:
            return "Smallint";
        case varInteger:
            return "Integer";
        case varSingle:
            return "Single";
        case varDouble:
            return "Double";
        case varCurrency:
            return "Currency";
        case varDate:
            return "Date";
        case varOleStr:
            return "OleStr";
        case varError:
            return "Error";
        case varBoolean:
            return "Boolean";
        case varShortInt:
            return "ShortInt";
        case varByte:
            return "Byte";
        case varWord:
            return "Word";
        case varLongWord:
            return "LongWord";
        case varInt64:
            return "Int64";
        case varUInt64:
            return "UInt64";
        case varString:
            return "String";
        case varUString:
            return "UnicodeString";
        default:
            return "Unknown";
    }
}

// Never returns, which lets the conversions end in a call to it without a return value. The array
// flag is spelled out in the message: 0x2003 reads "Array of Integer".
[[noreturn]] void CannotConvert(uint16_t from, const char* to) {
    std::string src = (from & varArray) ? std::string("Array of ") + TypeName(from) : TypeName(from);
    throw EConvertError("Could not convert variant of type (" + src + ") into type (" + to + ")");
}

// These kinds keep their value in n_.i. The comparison is exact, so a code carrying the array flag
// matches none of the kind tests and array values drop through to the error path. Currency is left
// out because its n_.i is scaled by 10000 and needs its own handling.
bool IsSignedInt(uint16_t t) {
    return t == varSmallint || t == varInteger || t == varShortInt || t == varInt64 || t == varBoolean ||
           t == varError;
}
bool IsUnsignedInt(uint16_t t) {
    return t == varByte || t == varWord || t == varLongWord || t == varUInt64;
}
bool IsFloat(uint16_t t) {
    return t == varSingle || t == varDouble || t == varDate;
}
bool IsText(uint16_t t) {
    return t == varOleStr || t == varString || t == varUString;
}

// Base types an array can hold: the numeric, date, text and boolean kinds, error codes and
// varVariant for mixed elements; not interfaces nor the undefined codes 14 and 15.
bool IsValidElementType(uint16_t t) {
    if (IsText(t)) return true;
    return t <= varUInt64 && t != varDispatch && t != varUnknown && t != 14 && t != 15;
}

// Round half to even, as the platform rounds floats into integers; false when out of range.
bool RoundToInt64(double v, int64_t& out) {
    // NaN and infinities must go before the cast below, which is undefined for values an int64_t
    // cannot hold.
    if (!std::isfinite(v)) return false;
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(v);
    // The limits are -2^63 and 2^63, both exact as doubles. The upper one is excluded because the
    // largest int64_t is 2^63 - 1, which a double cannot represent.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    out = static_cast<int64_t>(r);
    return true;
}

// The shortest decimal form of a single, taken back as a double, so that 0.1f shows as 0.1.
double SingleAsDouble(double stored) {
    char buf[32];
    // Narrowing to float first matters: to_chars then emits just the digits that identify the
    // single, where the double would show the widened tail, 0.10000000149...
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(stored));
    double d = stored;
    std::from_chars(buf, res.ptr, d);
    return d;
}

// Works on integers throughout, so no binary fraction can disturb the digits. For -12500 the
// magnitude splits into 1 and 2500, the zeros are trimmed to 25, and the result is -1.25 with the
// current decimal separator.
std::string CurrencyToStr(int64_t scaled) {
    bool negative = scaled < 0;
    // Negating in unsigned arithmetic keeps the smallest int64_t valid; its magnitude 2^63 has no
    // signed counterpart.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string r = negative ? "-" : "";
    r += std::to_string(mag / 10000);
    unsigned frac = static_cast<unsigned>(mag % 10000);
    if (frac != 0) {
        char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                          char('0' + frac % 10), 0};
        // Four padded digits keep leading zeros, so 50 gives "0050" and then "005". The trimming
        // loop stops before the text is empty because frac is not zero here.
        std::string f(digits);
        while (f.back() == '0') f.pop_back();
        r += DecimalSeparator();
        r += f;
    }
    return r;
}

// Setting bit 0x20 maps an ASCII capital to its small letter, 'T' (0x54) to 't' (0x74). The final
// test requires both texts to end together, so a mere prefix does not match.
bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return i == a.size() && !b[i];
}

}  // namespace

// ---- construction --------------------------------------------------------------------------------

Variant::Variant() = default;
// Sets the code and leaves the payload zero or null; the caller must fill in the payload that the
// code promises.
Variant::Variant(TypeTag, uint16_t type) : type_(type) {}
// Defined here, where VarArrayData is complete, because unique_ptr needs the full type to delete
// it.
Variant::~Variant() = default;

// The unique_ptr members cannot be copied, so array and referent are cloned. Elements are Variants
// themselves, which makes the copy recurse into nested arrays.
Variant::Variant(const Variant& other) : type_(other.type_), n_(other.n_), s_(other.s_) {
    if (other.array_) array_ = std::make_unique<VarArrayData>(*other.array_);
    if (other.ref_) ref_ = std::make_unique<Variant>(*other.ref_);
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_),
      n_(other.n_),
      s_(std::move(other.s_)),
      array_(std::move(other.array_)),
      ref_(std::move(other.ref_)) {
    // Without this reset the source would keep, say, an array code with a null array_, breaking
    // the match between code and payload.
    other.type_ = varEmpty;
    other.n_.u = 0;
}

Variant& Variant::operator=(const Variant& other) {
    // The full copy is made before the target changes, so a failed allocation leaves the target as
    // it was, and the source may be an element of the target's own array.
    if (this != &other) *this = Variant(other);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    // A self-move would otherwise reach the reset below and empty the value.
    if (this != &other) {
        type_ = other.type_;
        n_ = other.n_;
        s_ = std::move(other.s_);
        array_ = std::move(other.array_);
        ref_ = std::move(other.ref_);
        other.type_ = varEmpty;
        other.n_.u = 0;
    }
    return *this;
}

Variant::Variant(bool v) : type_(varBoolean) {
    // Storing exactly 0 or 1 lets operator== compare booleans by their raw number.
    n_.i = v ? 1 : 0;
}
Variant::Variant(int32_t v) : type_(varInteger) {
    n_.i = v;
}
Variant::Variant(int64_t v) : type_(varInt64) {
    n_.i = v;
}
Variant::Variant(uint32_t v) : type_(varLongWord) {
    n_.u = v;
}
Variant::Variant(uint64_t v) : type_(varUInt64) {
    n_.u = v;
}
Variant::Variant(double v) : type_(varDouble) {
    n_.d = v;
}
// A null pointer becomes an empty text, still of type varUString rather than varEmpty.
Variant::Variant(const char* v) : type_(varUString), s_(v ? v : "") {}
Variant::Variant(std::string v) : type_(varUString), s_(std::move(v)) {}
Variant::Variant(TDateTime v) : type_(varDate) {
    n_.d = v.Value;
}

Variant Variant::Null() {
    Variant r(TypeTag{}, varNull);
    return r;
}

// Narrow values widen to the 64-bit field on assignment, so the conversions can read one field per
// kind whatever the declared width.
#define K_INT_FACTORY(Name, Type, Code, Field) \
    Variant Variant::Name(Type v) {            \
        Variant r(TypeTag{}, Code);            \
        r.Field = v;                           \
        return r;                              \
    }
// The field named last must agree with the kind tests: n_.i for IsSignedInt and currency, n_.u for
// IsUnsignedInt, n_.d for IsFloat.
K_INT_FACTORY(ShortInt, int8_t, varShortInt, n_.i)
K_INT_FACTORY(Byte, uint8_t, varByte, n_.u)
K_INT_FACTORY(Smallint, int16_t, varSmallint, n_.i)
K_INT_FACTORY(Word, uint16_t, varWord, n_.u)
K_INT_FACTORY(Integer, int32_t, varInteger, n_.i)
K_INT_FACTORY(LongWord, uint32_t, varLongWord, n_.u)
K_INT_FACTORY(Int64, int64_t, varInt64, n_.i)
K_INT_FACTORY(UInt64, uint64_t, varUInt64, n_.u)
K_INT_FACTORY(Single, float, varSingle, n_.d)
K_INT_FACTORY(Double, double, varDouble, n_.d)
K_INT_FACTORY(Date, TDateTime, varDate, n_.d)
K_INT_FACTORY(Boolean, bool, varBoolean, n_.i)
K_INT_FACTORY(Error, int32_t, varError, n_.i)
K_INT_FACTORY(CurrencyScaled, int64_t, varCurrency, n_.i)
#undef K_INT_FACTORY

Variant Variant::Currency(double v) {
    // Scaling precedes rounding: 1.23456 becomes 12345.6, then 12346, which stands for 1.2346.
    int64_t scaled = 0;
    if (!RoundToInt64(v * 10000.0, scaled))
        throw EConvertError("Currency value out of range: " + FloatToStr(v));
    return CurrencyScaled(scaled);
}

// The text types share s_ and differ in their code alone, so the string constructor does the work
// and its varUString is overwritten.
#define K_TEXT_FACTORY(Name, Code)         \
    Variant Variant::Name(std::string v) { \
        Variant r(std::move(v));           \
        r.type_ = Code;                    \
        return r;                          \
    }
K_TEXT_FACTORY(OleStr, varOleStr)
K_TEXT_FACTORY(String, varString)
K_TEXT_FACTORY(UString, varUString)
#undef K_TEXT_FACTORY

Variant Variant::ByRef(Variant v) {
    // Returning it unwrapped keeps references one level deep, which is what lets Deref follow a
    // single link.
    if (v.type_ == varByRef) return v;  // already a reference
    Variant r(TypeTag{}, varByRef);
    r.ref_ = std::make_unique<Variant>(std::move(v));
    return r;
}

// The As conversions resolve by-reference input, so the result is a plain value. For varEmpty and
// varNull the input is not looked at and cannot cause an error.
Variant Variant::OfType(uint16_t varType, const Variant& v) {
    switch (varType) {
        case varEmpty:
            return Variant();
        case varNull:
            return Null();
        case varShortInt:
        case varSmallint:
        case varInteger: {
            // Going through 64 bits allows the range check before the value is narrowed: 300 to
            // varShortInt exceeds 127 and raises instead of wrapping.
            int64_t x = v.AsInt64();
            int64_t lo = varType == varShortInt ? INT8_MIN : varType == varSmallint ? INT16_MIN : INT32_MIN;
            int64_t hi = varType == varShortInt ? INT8_MAX : varType == varSmallint ? INT16_MAX : INT32_MAX;
            if (x < lo || x > hi) CannotConvert(v.VarType(), TypeName(varType));
            Variant r(TypeTag{}, varType);
            r.n_.i = x;
            return r;
        }
        case varByte:
        case varWord:
        case varLongWord: {
            // The signed route suffices since the largest varLongWord fits in an int64_t; negative
            // input raises.
            int64_t x = v.AsInt64();
            int64_t hi = varType == varByte ? UINT8_MAX : varType == varWord ? UINT16_MAX : UINT32_MAX;
            if (x < 0 || x > hi) CannotConvert(v.VarType(), TypeName(varType));
            Variant r(TypeTag{}, varType);
            r.n_.u = static_cast<uint64_t>(x);
            return r;
        }
        case varInt64:
            return Int64(v.AsInt64());
        // Has its own conversion because values above the int64_t maximum would fail in AsInt64.
        case varUInt64:
            return UInt64(v.AsUInt64());
        case varSingle:
            return Single(static_cast<float>(v.AsDouble()));
        case varDouble:
            return Double(v.AsDouble());
        case varCurrency:
            return Currency(v.AsDouble());
        case varDate:
            return Date(v.AsDateTime());
        case varBoolean:
            return Boolean(v.AsBool());
        case varError:
            return Error(v.AsInteger());
        case varOleStr:
        case varString:
        case varUString: {
            Variant r(v.AsString());
            r.type_ = varType;
            return r;
        }
        // Also reached for target codes with the array or by-reference flag, as the switch tests
        // the whole code.
        default:
            CannotConvert(v.VarType(), TypeName(varType));
    }
}

// ---- arrays --------------------------------------------------------------------------------------

Variant Variant::ArrayND(uint16_t elemType, const std::vector<std::pair<int, int>>& bounds) {
    // Every dimension is checked before anything is allocated. Bounds 1..3 and 0..1 give 3 * 2 = 6
    // elements.
    if (!IsValidElementType(elemType))
        throw EListError("Invalid array element type " + std::to_string(elemType));
    if (bounds.empty()) throw EListError("An array needs at least one dimension");
    std::size_t count = 1;
    for (const auto& [low, high] : bounds) {
        // Widened first because high - low can overflow an int. An empty dimension, such as 0..-1,
        // gives n = 0 and passes.
        int64_t n = static_cast<int64_t>(high) - low + 1;
        if (n < 0)
            throw EListError("Invalid array bounds [" + std::to_string(low) + ".." + std::to_string(high) +
                             "]");
        // Dividing the limit instead of multiplying the count keeps the test itself from
        // overflowing. The n != 0 part avoids a division by zero.
        if (n != 0 && count > MaxArrayElements / static_cast<std::size_t>(n))
            throw EListError("Array too large");
        count *= static_cast<std::size_t>(n);
    }
    // The element type is recorded just in this code; At hands out plain Variants and does not
    // convert what is stored through it.
    Variant r(TypeTag{}, static_cast<uint16_t>(varArray | elemType));
    r.array_ = std::make_unique<VarArrayData>();
    r.array_->bounds = bounds;
    r.array_->items.resize(count);
    return r;
}

Variant Variant::Array1D(uint16_t elemType, int low, int high) {
    return ArrayND(elemType, {{low, high}});
}

Variant Variant::Array2D(uint16_t elemType, int low1, int high1, int low2, int high2) {
    return ArrayND(elemType, {{low1, high1}, {low2, high2}});
}

// Common gate for shape and element access: it follows a reference and raises for a non-array, so
// its callers can use the result without a null check.
const VarArrayData& Variant::ArrayData() const {
    const Variant& v = Deref();
    if (!v.array_) throw EListError("Variant is not an array");
    return *v.array_;
}

int Variant::DimCount() const {
    const Variant& v = Deref();
    return v.array_ ? static_cast<int>(v.array_->bounds.size()) : 0;
}

int Variant::LowBound(int dim) const {
    const auto& a = ArrayData();
    if (dim < 1 || dim > static_cast<int>(a.bounds.size()))
        throw EListError("Array dimension out of range (" + std::to_string(dim) + ")");
    return a.bounds[static_cast<std::size_t>(dim - 1)].first;
}

int Variant::HighBound(int dim) const {
    const auto& a = ArrayData();
    if (dim < 1 || dim > static_cast<int>(a.bounds.size()))
        throw EListError("Array dimension out of range (" + std::to_string(dim) + ")");
    return a.bounds[static_cast<std::size_t>(dim - 1)].second;
}

// Folds the indexes from left to right, multiplying by each extent. With bounds 1..3 and 0..1,
// index (2, 1) gives 0 * 3 + 1 = 1, then 1 * 2 + 1 = 3.
std::size_t Variant::Offset(std::initializer_list<int> idx) const {
    const auto& a = ArrayData();
    if (idx.size() != a.bounds.size())
        throw EListError("Array accessed with " + std::to_string(idx.size()) + " indexes, it has " +
                         std::to_string(a.bounds.size()) + " dimensions");
    std::size_t offset = 0;
    auto b = a.bounds.begin();
    for (int i : idx) {
        // In an empty dimension high is below low, so this rejects any index.
        if (i < b->first || i > b->second)
            throw EListError("Array index out of bounds (" + std::to_string(i) + ")");
        offset = offset * static_cast<std::size_t>(b->second - b->first + 1) +
                 static_cast<std::size_t>(i - b->first);
        ++b;
    }
    return offset;
}

const Variant& Variant::At(std::initializer_list<int> idx) const {
    return ArrayData().items[Offset(idx)];
}

Variant& Variant::At(std::initializer_list<int> idx) {
    // Must run before the access below: it raises for a non-array, which makes the unchecked use
    // of array_ valid.
    std::size_t offset = Offset(idx);
    return Deref().array_->items[offset];
}

// ---- inspection ----------------------------------------------------------------------------------

uint16_t Variant::VarType() const {
    // A reference stores varByRef alone, so the rest comes from the referent: a referenced Integer
    // reports 0x4003, a referenced Integer array 0x6003.
    return type_ == varByRef ? static_cast<uint16_t>(ref_->VarType() | varByRef) : type_;
}

const Variant& Variant::Deref() const {
    // One step is enough because ByRef does not wrap a reference in another.
    return type_ == varByRef ? *ref_ : *this;
}
Variant& Variant::Deref() {
    return type_ == varByRef ? *ref_ : *this;
}

int64_t Variant::CurrencyScaled() const {
    const Variant& v = Deref();
    // No conversion is attempted; a double or an integer raises here even when it would fit a
    // currency.
    if (v.type_ != varCurrency) CannotConvert(v.type_, "Currency");
    return v.n_.i;
}

bool Variant::operator==(const Variant& other) const {
    // Numbers of different types are unequal even with the same value: Integer 1 differs from
    // Int64 1, and a reference from a plain value. Equal codes also mean that both sides hold the
    // same kind of payload, which the lines below depend on.
    if (VarType() != other.VarType()) return false;
    const Variant& a = Deref();
    const Variant& b = other.Deref();
    if (a.array_) return a.array_->bounds == b.array_->bounds && a.array_->items == b.array_->items;
    if (IsText(a.type_)) return a.s_ == b.s_;
    // Compared as doubles rather than bits, so 0.0 equals -0.0 and NaN differs from itself.
    if (IsFloat(a.type_)) return a.n_.d == b.n_.d;
    // Covers the remaining kinds; empty and null hold zero, so two of them compare equal.
    return a.n_.u == b.n_.u;
}

// ---- conversions ---------------------------------------------------------------------------------

int64_t Variant::AsInt64() const {
    // A branch that cannot produce a value falls out of the chain to the error at the end, as do
    // null and arrays, which match no branch.
    const Variant& v = Deref();
    const uint16_t t = v.type_;
    int64_t r = 0;
    if (t == varEmpty) return 0;
    if (IsSignedInt(t) || t == varCurrency) {
        if (t != varCurrency) return v.n_.i;
        // The stored 25000 means 2.5 and yields 2.
        if (RoundToInt64(static_cast<double>(v.n_.i) / 10000.0, r)) return r;
    } else if (IsUnsignedInt(t)) {
        if (v.n_.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(v.n_.u);
    } else if (IsFloat(t)) {
        if (RoundToInt64(v.n_.d, r)) return r;
    } else if (IsText(t)) {
        double d = 0;
        // The integer parse comes first to keep large values exact, since a double holds whole
        // numbers exactly only up to 2^53. Text such as "2.5" then takes the float route and gives
        // 2.
        if (TryStrToInt64(v.s_, r)) return r;
        if (TryStrToFloat(v.s_, d) && RoundToInt64(d, r)) return r;
    }
    CannotConvert(VarType(), "Int64");
}

int32_t Variant::AsInteger() const {
    int64_t x = AsInt64();
    // Checked after any rounding, so a fraction just past the limit is accepted if it rounds back
    // into range.
    if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
        CannotConvert(VarType(), "Integer");
    return static_cast<int32_t>(x);
}

uint64_t Variant::AsUInt64() const {
    const Variant& v = Deref();
    if (IsUnsignedInt(v.type_)) return v.n_.u;
    if (IsText(v.type_)) {
        uint64_t r = 0;
        const char* end = v.s_.data() + v.s_.size();
        auto res = std::from_chars(v.s_.data(), end, r);
        // The whole text must be digits. This route is needed for values above the int64_t
        // maximum; a sign, a fraction or other text is left to AsInt64.
        if (res.ec == std::errc() && res.ptr == end) return r;
    }
    int64_t x = AsInt64();
    if (x < 0) CannotConvert(VarType(), "UInt64");
    return static_cast<uint64_t>(x);
}

double Variant::AsDouble() const {
    const Variant& v = Deref();
    const uint16_t t = v.type_;
    if (t == varEmpty) return 0;
    // Must precede the IsFloat test, which also accepts varSingle and would return the widened
    // digits.
    if (t == varSingle) return SingleAsDouble(v.n_.d);
    if (IsFloat(t)) return v.n_.d;
    if (t == varCurrency) return static_cast<double>(v.n_.i) / 10000.0;
    if (IsSignedInt(t)) return static_cast<double>(v.n_.i);
    if (IsUnsignedInt(t)) return static_cast<double>(v.n_.u);
    double d = 0;
    if (IsText(t) && TryStrToFloat(v.s_, d)) return d;
    CannotConvert(VarType(), "Double");
}

bool Variant::AsBool() const {
    const Variant& v = Deref();
    const uint16_t t = v.type_;
    if (t == varEmpty) return false;
    // Currency needs no unscaling here, as its raw value is zero exactly when the amount is;
    // 0.0001 is true.
    if (IsSignedInt(t) || t == varCurrency) return v.n_.i != 0;
    if (IsUnsignedInt(t)) return v.n_.u != 0;
    if (IsFloat(t)) return v.n_.d != 0;
    if (IsText(t)) {
        // The words are tried before the number, so "TRUE" and "2.5" are both true and "0" is
        // false; other text raises.
        if (EqualsNoCase(v.s_, "true")) return true;
        if (EqualsNoCase(v.s_, "false")) return false;
        double d = 0;
        if (TryStrToFloat(v.s_, d)) return d != 0;
    }
    CannotConvert(VarType(), "Boolean");
}

TDateTime Variant::AsDateTime() const {
    const Variant& v = Deref();
    if (v.type_ == varDate) return v.n_.d;
    // AsDouble would reject these too, but the error would name Double as the target.
    if (v.type_ == varNull || (v.type_ & varArray)) CannotConvert(VarType(), "Date");
    if (IsText(v.type_)) {
        TDateTime r;
        if (TryStrToDateTime(v.s_, r, FormatSettings())) return r;
        // Text that is no date raises here instead of falling through to be read as a number.
        CannotConvert(VarType(), "Date");
    }
    // Numbers are taken directly as the date value, and empty gives 0.
    return AsDouble();
}

std::string VarToStr(const Variant& v) {
    return v.AsString();
}

std::string Variant::AsString() const {
    const Variant& v = Deref();
    // Switches on the referent's full code, so an array matches no case and raises. Null gives an
    // empty text here although the numeric conversions reject it.
    switch (v.type_) {
        case varEmpty:
        case varNull:
            return "";
        case varBoolean:
            return v.AsBool() ? "True" : "False";
        case varSingle:
        case varDouble:
            // AsDouble supplies the shortened digits for a single, so 0.1f prints as 0.1.
            return FloatToStr(v.AsDouble());
        case varCurrency:
            return CurrencyToStr(v.CurrencyScaled());
        case varDate:
            return DateTimeToStr(v.AsDateTime());
        case varOleStr:
        case varString:
        case varUString:
            return v.s_;
        case varByte:
        case varWord:
        case varLongWord:
        case varUInt64:
            // Kept apart from the signed kinds so that a varUInt64 above the int64_t maximum
            // prints instead of raising.
            return std::to_string(v.AsUInt64());
        case varShortInt:
        case varSmallint:
        case varInteger:
        case varInt64:
        case varError:
            return IntToStr(v.AsInt64());
        default:
            CannotConvert(VarType(), "String");
    }
}
