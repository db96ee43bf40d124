/*
 * Expands a format string in one pass from left to right: plain characters are copied, and a
 * specifier is read as index, "-", width, precision and type, then rendered to text, padded and
 * appended. One cursor, `next`, walks the arguments for "*" and for printed values alike. The
 * floating-point helpers get their text from std::to_chars, which ignores the locale, or from
 * FloatToStr with "." passed in, and reshape it. A malformed specifier or unsuitable argument
 * throws through Invalid, so the caller gets no partial output.
 */
#include "transport/us_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/exception.h"
#include "core/format_settings.h"

namespace {

// Being [[noreturn]], it can end a branch or a switch case without a return or break after it.
[[noreturn]] void Invalid(const std::string& format) {
    throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

// The mask drops flag bits outside the base type before comparing. Booleans count as integers.
bool IsIntegerType(uint16_t t) {
    switch (t & varTypeMask) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
        case varUInt64:
        case varBoolean:
            return true;
        default:
            return false;
    }
}

// Integers pass too, so "%f" accepts an integer argument and prints 5 as "5.00".
bool IsFloatType(uint16_t t) {
    switch (t & varTypeMask) {
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
            return true;
        default:
            return IsIntegerType(t);
    }
}

std::string Fixed(double v, int precision) {
    // The largest double has 309 digits before the point, so 400 bytes hold it with sign, point
    // and some 89 decimals. A longer result makes to_chars fail and gives an empty string.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Puts a comma after a digit when a multiple of three integer digits remains: in "-1234567.50" six
// remain after the 1 and three after the 4, giving "-1,234,567.50". The sign and the decimals are
// kept out of the count.
std::string Grouped(const std::string& fixed) {
    std::size_t start = fixed[0] == '-' ? 1 : 0;
    std::size_t dot = fixed.find('.');
    std::size_t end = dot == std::string::npos ? fixed.size() : dot;
    std::string out = fixed.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        out += fixed[i];
        std::size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out + fixed.substr(end);
}

// "1.5e+03" -> "1.5E+003"
std::string Scientific(double v, int precision) {
    char buf[64];
    // `precision` counts significant digits, while to_chars wants the decimals after the first
    // digit: 15 becomes 14.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                           precision > 0 ? precision - 1 : 0);
    std::string s(buf, r.ptr);
    std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e);
    char sign = s[e + 1];
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return mantissa + "E" + sign + digits;
}

std::string General(double v, int precision) {
    // No precision, or 15 and more, means the shortest form, left to FloatToStr. Below that
    // to_chars rounds to the given significant digits, with 0 treated as 1.
    if (precision < 0 || precision >= 15) return FloatToStr(v, '.');
    char buf[64];
    auto r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision == 0 ? 1 : precision);
    std::string s(buf, r.ptr);
    std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // Drops the plus sign and leading zeros of the exponent: 1234567 at precision 3 comes as
    // "1.23e+06" and leaves as "1.23E6".
    std::string exponent = s.substr(e + 1);
    char sign = exponent[0];
    exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return s.substr(0, e) + "E" + (sign == '-' ? "-" : "") + exponent;
}

std::string Hex(uint64_t v, int minDigits) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // The body runs once even for 0, which gives "0". A `minDigits` of -1 (no precision given)
    // pads nothing.
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(s.size()) < minDigits) s.insert(s.begin(), '0');
    return s;
}

}  // namespace

std::string FormatUS(const std::string& format, const std::vector<Variant>& args) {
    std::string out;
    std::size_t next = 0;  // next argument
    auto take = [&](std::size_t index) -> const Variant& {
        if (index >= args.size()) Invalid(format);
        return args[index];
    };
    auto number = [&](std::size_t& i) -> int {  // digits or "*"; -1 when none
        if (i < format.size() && format[i] == '*') {
            ++i;
            const Variant& v = take(next++);
            if (!IsIntegerType(v.VarType())) Invalid(format);
            return static_cast<int>(v.AsInt64());
        }
        int n = -1;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            // -1 marks "no digits yet", so the first digit starts from 0. Checking the limit after
            // each digit keeps `n` from overflowing on a long run of digits.
            n = (n < 0 ? 0 : n * 10) + (format[i] - '0');
            if (n > 1000) Invalid(format);
            ++i;
        }
        return n;
    };

    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= format.size()) Invalid(format);
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // optional "index:"
        std::size_t save = i;
        int index = number(i);
        if (i < format.size() && format[i] == ':' && index >= 0) {
            // Moves the cursor itself, so later specifiers go on from here: "%1:s %s" prints
            // arguments 1 and 2.
            next = static_cast<std::size_t>(index);
            ++i;
        } else {
            // Digits with no ":" behind them were the width: for "%5d" the position goes back and
            // 5 is read again below.
            i = save;
        }
        bool left = false;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = number(i);
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = number(i);
            // A "." with no digits means precision 0, unlike no "." at all, which leaves -1 and so
            // the type's default.
            if (precision < 0) precision = 0;
        }
        if (i >= format.size()) Invalid(format);
        // Setting this bit lowers an ASCII letter, so "%D" works as "%d".
        char type = static_cast<char>(format[i] | 0x20);
        const Variant& arg = take(next++);
        uint16_t vt = arg.VarType();
        std::string text;
        switch (type) {
            case 'd':
            case 'u': {
                if (!IsIntegerType(vt)) Invalid(format);
                int64_t v = arg.AsInt64();
                bool negative = type == 'd' && v < 0;
                // Negating as unsigned keeps the lowest int64_t defined: its magnitude,
                // 9223372036854775808, does not fit in int64_t.
                uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                if (type == 'u' && v < 0) magnitude = static_cast<uint32_t>(v);
                text = std::to_string(magnitude);
                while (precision > static_cast<int>(text.size())) text.insert(text.begin(), '0');
                // The sign goes on after the zeros, so precision counts digits only: -42 with
                // "%.5d" gives "-00042".
                if (negative) text.insert(text.begin(), '-');
                break;
            }
            case 'x':
                if (!IsIntegerType(vt)) Invalid(format);
                text = Hex(static_cast<uint64_t>(arg.AsInt64()), precision);
                break;
            case 'p':
                if (!IsIntegerType(vt)) Invalid(format);
                text = Hex(static_cast<uint64_t>(arg.AsInt64()), 16);
                break;
            case 'f':
            case 'n':
            case 'm':
            case 'e':
            case 'g': {
                if (!IsFloatType(vt)) Invalid(format);
                double v = arg.AsDouble();
                // Infinities and NaN have no digits to group or exponent to rewrite, so they skip
                // the helpers; width still applies to them.
                if (!std::isfinite(v)) {
                    text = std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
                } else if (type == 'f') {
                    text = Fixed(v, precision < 0 ? 2 : precision);
                } else if (type == 'n') {
                    text = Grouped(Fixed(v, precision < 0 ? 2 : precision));
                } else if (type == 'm') {
                    // Formats the absolute value so that the minus can stand before the "$":
                    // -1234.5 gives "-$1,234.50".
                    std::string g = Grouped(Fixed(std::fabs(v), precision < 0 ? 2 : precision));
                    text = (v < 0 ? "-$" : "$") + g;
                } else if (type == 'e') {
                    text = Scientific(v, precision < 0 ? 15 : precision);
                } else {
                    text = General(v, precision);
                }
                break;
            }
            case 's':
                text = VarToStr(arg);
                // For text, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
                if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(precision);
                break;
            default:
                Invalid(format);
        }
        // The cast keeps the comparison signed: a missing width is -1, which as unsigned would
        // exceed every length. Width only pads; longer text stays whole.
        if (width > static_cast<int>(text.size())) {
            std::string pad(width - text.size(), ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}
