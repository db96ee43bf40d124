/*
 * Turns the number or numeric text at the reader into a sign and a 64-bit magnitude, then checks
 * that against the type that is to hold it. Digits are worked on as text and in integers, never
 * through a double, so large values keep their last digit. Reading and checking are separate
 * steps: a magnitude beyond 64 bits is only marked as not fitting, and the range checks for
 * integers and sets then throw with the type's name. Results travel as int64_t, which for unsigned
 * 64-bit types and sets carries the bits, not the signed value. Character values have a masking
 * and a checking helper of their own.
 */
#include "persistence/scalar_values.h"

#include <limits>

#include "core/format_settings.h"

namespace {

using EInvalidState = KJSONReader::EInvalidStateException;

constexpr uint64_t kInt64MinMagnitude = uint64_t{1} << 63;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads decimal number text (JSON number syntax, sign "-" or "+") as an exact whole number. False
// when the text is no such number; `whole` false when it has a fraction other than zeros.
bool ParseDecimal(std::string_view s, KWholeNumber& n, bool& whole) {
    size_t i = 0;
    n.Negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) n.Negative = s[i++] == '-';
    // The significant digits, the position of the decimal point among them, and the exponent.
    const size_t intStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    const std::string_view intDigits = s.substr(intStart, i - intStart);
    if (intDigits.empty()) return false;
    std::string_view fracDigits;
    if (i < s.size() && s[i] == '.') {
        const size_t fracStart = ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        fracDigits = s.substr(fracStart, i - fracStart);
        if (fracDigits.empty()) return false;
    }
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) negExp = s[i++] == '-';
        const size_t expStart = i;
        while (i < s.size() && IsDigit(s[i])) {
            // Stops growing once it has reached 1,000,000,000, so a very long exponent cannot
            // overflow int64_t; the remaining digits are still consumed, as the text must be read
            // to its end.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (i == expStart) return false;
        if (negExp) exponent = -exponent;
    }
    if (i != s.size()) return false;

    // value = digits * 10^(exponent - fracDigits.size()), digits = intDigits fracDigits.
    std::string digits;
    digits.reserve(intDigits.size() + fracDigits.size());
    digits.append(intDigits).append(fracDigits);
    exponent -= static_cast<int64_t>(fracDigits.size());
    const size_t firstNonZero = digits.find_first_not_of('0');
    n.Magnitude = 0;
    n.Fits = true;
    whole = true;
    // Zero is settled before the exponent is looked at, so "0e999" is plain zero and not a number
    // too large.
    if (firstNonZero == std::string::npos) {
        n.Negative = false;  // -0 is zero
        return true;
    }
    digits.erase(0, firstNonZero);
    if (exponent < 0) {
        // The digits below the point must be zeros.
        const uint64_t below = static_cast<uint64_t>(-exponent);
        // The first digit is not zero here, so a point at or before it leaves a value between 0
        // and 1: "0.5" gives digits "5" with one below the point.
        if (below >= digits.size()) {
            whole = false;
            return true;
        }
        // "9007199254740993.0" has 17 digits with one below the point; the first 16 are kept and
        // the dropped one is a zero. "1.50" would drop "50" and is not whole.
        const size_t keep = digits.size() - static_cast<size_t>(below);
        if (digits.find_first_not_of('0', keep) != std::string::npos) {
            whole = false;
            return true;
        }
        digits.resize(keep);
        exponent = 0;
    }
    // At most 20 digits fit 64 bits.
    if (static_cast<int64_t>(digits.size()) + exponent > 20) {
        n.Fits = false;
        return true;
    }
    digits.append(static_cast<size_t>(exponent), '0');
    unsigned __int128 v = 0;
    for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > std::numeric_limits<uint64_t>::max()) {
        n.Fits = false;
        return true;
    }
    n.Magnitude = static_cast<uint64_t>(v);
    return true;
}

KWholeNumber FromInt64(int64_t v) {
    KWholeNumber n;
    n.Negative = v < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart: it yields 2^63
    // without signed overflow.
    n.Magnitude = n.Negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return n;
}

// The signed 64-bit value of n; false when it has none.
bool AsInt64(const KWholeNumber& n, int64_t& out) {
    if (!n.Fits) return false;
    if (n.Negative) {
        if (n.Magnitude > kInt64MinMagnitude) return false;
        out = static_cast<int64_t>(0 - n.Magnitude);
        return true;
    }
    if (n.Magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(n.Magnitude);
    return true;
}

std::string NumberText(const KWholeNumber& n) {
    if (!n.Text.empty()) return n.Text;
    return (n.Negative ? "-" : "") + std::to_string(n.Magnitude);
}

[[noreturn]] void OutOfRange(const KWholeNumber& n, const TTypeInfo* type, const std::string& range) {
    throw EConvertError("Value " + NumberText(n) + " is out of range for " + type->Name +
                        (range.empty() ? "" : " (" + range + ")"));
}

}  // namespace

KWholeNumber KReadWholeNumber(KJSONReader& reader) {
    switch (reader.PeekState()) {
        case jstInt64:
            return FromInt64(reader.ReadInt64());
        case jstNumber:
        case jstDoubleQuoted:
        case jstBuffered:
            break;
        default:
            throw EInvalidState(jstInt64);
    }
    // Taken before ReadString, which consumes the value and with it the state.
    const bool isNumber = reader.PeekState() == jstNumber;
    KWholeNumber n;
    n.Text = reader.ReadString();
    bool whole = true;
    // The text is passed as a view into n.Text, so ParseDecimal may fill in the other members of n
    // but must leave Text alone.
    if (ParseDecimal(n.Text, n, whole)) {
        if (!whole) throw EInvalidState(jstInt64);
        return n;
    }
    int64_t v = 0;
    if (!isNumber && TryStrToInt64(n.Text, v)) {
        KWholeNumber out = FromInt64(v);
        out.Text = std::move(n.Text);
        return out;
    }
    throw EConvertError("'" + n.Text + "' is not a valid integer value");
}

int64_t KWholeFor(const TTypeInfo* type, const KWholeNumber& n) {
    if (type->OrdType == otUQWord) {
        if (!n.Fits || (n.Negative && n.Magnitude != 0))
            OutOfRange(n, type, "0.." + std::to_string(std::numeric_limits<uint64_t>::max()));
        // The largest value, 18446744073709551615, is returned as -1, which has the same 64 bits.
        return static_cast<int64_t>(n.Magnitude);
    }
    int64_t lo = 0, hi = 0;
    const bool ranged = KSignedRangeOf(type, lo, hi);
    int64_t v = 0;
    if (AsInt64(n, v) && v >= lo && v <= hi) return v;
    // The range is put into words for the message only.
    OutOfRange(n, type, ranged ? std::to_string(lo) + ".." + std::to_string(hi) : std::string());
}

bool KSignedRangeOf(const TTypeInfo* type, int64_t& lo, int64_t& hi) {
    // Two zero limits count as no declared range; lo and hi are set either way, so callers may
    // compare without testing the result.
    const bool ranged = type->MinValue != 0 || type->MaxValue != 0;
    lo = ranged ? type->MinValue : std::numeric_limits<int64_t>::min();
    hi = ranged ? type->MaxValue : std::numeric_limits<int64_t>::max();
    return ranged;
}

int64_t KSetBitsFor(const TTypeInfo* setType, const KWholeNumber& n) {
    if (!n.Fits || (n.Negative && n.Magnitude != 0)) OutOfRange(n, setType, "");
    const uint64_t bits = n.Magnitude;
    if (const TTypeInfo* elem = setType->CompType) {
        // Bit i stands for the element with ordinal i. Limits are clipped to 0..63 to keep the
        // shift defined: elements 1..3 allow the mask 14, so 6 passes and 1 throws.
        const int64_t lo = std::max<int64_t>(elem->MinValue, 0);
        const int64_t hi = std::min<int64_t>(elem->MaxValue, 63);
        uint64_t allowed = 0;
        for (int64_t i = lo; i <= hi; ++i) allowed |= uint64_t{1} << i;
        if ((bits & ~allowed) != 0) OutOfRange(n, setType, "");
    }
    return static_cast<int64_t>(bits);
}

int64_t KCodeUnit(const TTypeInfo* charType, int64_t ord) {
    // Masking removes the sign extension of a signed character: an ordinal of -28 becomes 228 for
    // an 8-bit type.
    return charType->OrdType == otUByte ? (ord & 0xFF) : (ord & 0xFFFF);
}

void KCheckCodeUnit(const TTypeInfo* charType, int64_t codePoint) {
    // A code point above 65535, such as 128512, does not fit one 16-bit unit and is refused rather
    // than cut off.
    const int64_t hi = charType->OrdType == otUByte ? 0xFF : 0xFFFF;
    if (codePoint < 0 || codePoint > hi)
        throw EConvertError("Value " + std::to_string(codePoint) + " is out of range for " + charType->Name +
                            " (0.." + std::to_string(hi) + ")");
}
