/*
 * Keeps one process-wide set of format settings and converts floats and integers to and from text.
 * The settings sit behind a mutex, while the two number separators are also mirrored in atomics,
 * which the conversions read when the caller passes no separator. Float output reduces the value
 * to at most 15 decimal digits and an exponent, then lays them out in fixed or scientific form.
 * Parsing is done by the Try functions, which return false on bad text; the StrTo functions wrap
 * them and raise EConvertError instead.
 */
#include "core/format_settings.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/exception.h"

namespace {

// The full settings live under a mutex; the two number separators are mirrored in atomics so that
// the hot paths read them without locking. Writers update both under the mutex.
struct SettingsStore {
    // Held for every access to settings, and by writers while they update the mirrors, so two
    // writers cannot leave a mirror and its field with different values.
    std::mutex lock;
    TFormatSettings settings;
    std::atomic<char> decimal{'.'};
    std::atomic<char> thousand{','};
};

// The store is built on the first call, and the language makes that initialization thread-safe, so
// code running during static initialization can use it too.
SettingsStore& Store() {
    static SettingsStore store;
    return store;
}

// Control characters such as tab and newline count as blank. The unsigned cast keeps bytes from
// 0x80 up, as in UTF-8 text, from comparing as negative and being trimmed.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Folds only ASCII letters, so the result does not depend on the C locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The result points into the caller's characters and is valid only as long as they are.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

TFormatSettings FormatSettings() {
    auto& st = Store();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.settings;
}

void SetFormatSettings(const TFormatSettings& s) {
    auto& st = Store();
    std::lock_guard<std::mutex> guard(st.lock);
    st.settings = s;
    // Relaxed order is enough because no other data is published through the separators. A
    // lock-free reader may briefly see the new decimal separator together with the old thousand
    // separator.
    st.decimal.store(s.DecimalSeparator, std::memory_order_relaxed);
    st.thousand.store(s.ThousandSeparator, std::memory_order_relaxed);
}

char DecimalSeparator() {
    return Store().decimal.load(std::memory_order_relaxed);
}

void SetDecimalSeparator(char c) {
    auto& st = Store();
    std::lock_guard<std::mutex> guard(st.lock);
    st.settings.DecimalSeparator = c;
    st.decimal.store(c, std::memory_order_relaxed);
}

char ThousandSeparator() {
    return Store().thousand.load(std::memory_order_relaxed);
}

void SetThousandSeparator(char c) {
    auto& st = Store();
    std::lock_guard<std::mutex> guard(st.lock);
    st.settings.ThousandSeparator = c;
    st.thousand.store(c, std::memory_order_relaxed);
}

// ---- float to text -------------------------------------------------------------------------------

char* FloatToStrBuf(double v, char decimalSeparator, char* buf) {
    char* out = buf;
    if (std::isnan(v)) {
        std::memcpy(out, "NAN", 3);
        return out + 3;
    }
    if (std::isinf(v)) {
        if (v < 0) *out++ = '-';
        std::memcpy(out, "INF", 3);
        return out + 3;
    }
    if (v == 0) {  // -0 included
        *out = '0';
        return out + 1;
    }
    if (v < 0) *out++ = '-';
    // Digits and decimal exponent of the magnitude from a scientific text "d.ddde-xxx".
    char sci[40], digits[20];
    int nd = 0, exp = 0;
    // Splits the scientific text into bare digits and an exponent: 1234.5 gives "1.2345e+03", so
    // digits 12345, nd 5 and exp 3. The plus sign is skipped because from_chars does not accept
    // one.
    auto scan = [&](std::to_chars_result res) {
        const char* p = sci;
        for (nd = 0; p < res.ptr && *p != 'e'; ++p)
            if (*p != '.') digits[nd++] = *p;
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp);
    };
    // The shortest digits that read back (Ryu, fast).
    scan(std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific));
    // For normal numbers half a binary unit is below half a unit in the 15th digit, so shortest
    // forms of up to 15 digits are the 15-digit rounding already. Longer ones are rounded here:
    // that equals rounding the exact value unless they sit exactly on a midpoint (16 digits
    // ending in 5), as no 16-digit midpoint can lie between the value and its shortest form (that
    // midpoint would be a shorter or closer form itself). Subnormals hold fewer bits and midpoints
    // take the exact path.
    const bool subnormal = std::fabs(v) < std::numeric_limits<double>::min();
    if (nd > 15 || subnormal) {
        if (subnormal || (nd == 16 && digits[15] == '5')) {
            // Precision 14 means 14 digits after the point, 15 in all, rounded from the exact
            // binary value. The smallest subnormal, whose shortest form is 5e-324, becomes
            // 4.94065645841247E-324.
            scan(std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 14));
        } else {
            // A 5 in the 16th place rounds up only when a 17th digit follows. 0.1 + 0.2 has the
            // digits 30000000000000004; the 16th is 0, so it is cut to 15 digits and, once
            // trailing zeros go, prints as 0.3.
            bool up = digits[15] > '5' || (digits[15] == '5' && nd > 16);
            nd = 15;
            // Carries leftwards through nines. 0.9999999999999999 turns all 15 digits to 0 with
            // the carry still set, so the step below makes it 1 with exp raised from -1 to 0.
            for (int i = 14; up && i >= 0; --i) {
                up = digits[i] == '9';
                digits[i] = up ? '0' : static_cast<char>(digits[i] + 1);
            }
            if (up) {  // 999... carried into a new leading digit
                digits[0] = '1';
                ++exp;
            }
        }
    }
    while (nd > 1 && digits[nd - 1] == '0') --nd;

    // Tested after rounding, since a carry can raise exp and move a value across a limit.
    if (exp >= -5 && exp <= 14) {
        if (exp >= 0) {
            // Pads with zeros when the digits end before the point: digits 12 with exp 3 give
            // 1200.
            for (int i = 0; i <= exp; ++i) *out++ = i < nd ? digits[i] : '0';
            if (nd > exp + 1) {
                *out++ = decimalSeparator;
                for (int i = exp + 1; i < nd; ++i) *out++ = digits[i];
            }
        } else {
            *out++ = '0';
            *out++ = decimalSeparator;
            // For 0.0015 exp is -3, so two zeros go between the separator and the digits 15.
            for (int i = 0; i < -exp - 1; ++i) *out++ = '0';
            for (int i = 0; i < nd; ++i) *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (nd > 1) {
        *out++ = decimalSeparator;
        for (int i = 1; i < nd; ++i) *out++ = digits[i];
    }
    *out++ = 'E';
    return std::to_chars(out, out + 8, exp).ptr;
}

std::string FloatToStr(double v, char decimalSeparator) {
    char buf[32];
    return std::string(buf, FloatToStrBuf(v, decimalSeparator, buf));
}

std::string FloatToStr(double v) {
    return FloatToStr(v, DecimalSeparator());
}

// ---- text to float -------------------------------------------------------------------------------

bool TryStrToFloat(const std::string& s, double& out, char decimalSeparator) {
    std::string_view t = Trim(s);
    bool negative = false;
    std::string_view body = t;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // Compared after the sign is removed, so "+INF" and "-INF" both match. For NAN the sign is
    // accepted and dropped.
    if (EqualsNoCase(body, "INF")) {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (EqualsNoCase(body, "NAN")) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Validate the shape and copy it with "." as the separator for from_chars.
    char small[64];
    std::string large;
    char* norm = small;
    // The copy adds at most a sign to the body, so two spare bytes suffice and usual lengths need
    // no heap allocation.
    if (body.size() + 2 > sizeof small) {
        large.resize(body.size() + 2);
        norm = large.data();
    }
    std::size_t n = 0;
    if (negative) norm[n++] = '-';
    std::size_t i = 0, mantissaDigits = 0;
    bool seenSep = false, negativeExponent = false;
    for (; i < body.size(); ++i) {
        char c = body[i];
        if (c >= '0' && c <= '9') {
            ++mantissaDigits;
            norm[n++] = c;
        } else if (c == decimalSeparator && !seenSep) {
            seenSep = true;
            norm[n++] = '.';
        } else {
            // A second separator also stops here, and the exponent check below then rejects it, as
            // in "1.2.3".
            break;
        }
    }
    // Digits on either side of the separator are enough: ".5" and "5." pass, a lone separator does
    // not.
    if (mantissaDigits == 0) return false;
    if (i < body.size()) {
        if (body[i] != 'e' && body[i] != 'E') return false;
        norm[n++] = 'e';
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            negativeExponent = body[i] == '-';
            norm[n++] = body[i++];
        }
        std::size_t expDigits = 0;
        for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i, ++expDigits) norm[n++] = body[i];
        if (expDigits == 0 || i != body.size()) return false;
    }
    double value = 0;
    auto res = std::from_chars(norm, norm + n, value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code and leaves value unchanged, so
    // the sign of the exponent decides: "1e400" fails, "1e-400" stores 0.
    if (res.ec == std::errc::result_out_of_range) {
        if (!negativeExponent) return false;  // overflow
        value = negative ? -0.0 : 0.0;        // underflow
    } else if (res.ec != std::errc() || res.ptr != norm + n) {
        return false;
    }
    // Reached only on success; a failed parse leaves out untouched.
    out = value;
    return true;
}

double StrToFloat(const std::string& s, char decimalSeparator) {
    double v = 0;
    if (!TryStrToFloat(s, v, decimalSeparator))
        throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

bool TryStrToFloat(const std::string& s, double& out) {
    return TryStrToFloat(s, out, DecimalSeparator());
}

double StrToFloat(const std::string& s) {
    return StrToFloat(s, DecimalSeparator());
}

// ---- integers ------------------------------------------------------------------------------------

std::string IntToStr(int64_t v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Only leading blanks are skipped. The number must run to the end of the text, so "12 " is
// rejected. The sign comes before the hexadecimal prefix: "-$10" is -16.
bool TryStrToInt64(const std::string& s, int64_t& out) {
    std::string_view t = s;
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (!t.empty() && t.front() == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return false;
    // Parsing the magnitude as unsigned leaves room for 2^63 and rejects a second minus sign.
    uint64_t magnitude = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
    if (base == 16 &&
        !negative) {  // hexadecimal covers the full 64-bit pattern, as in "$FFFFFFFFFFFFFFFF" = -1
        out = static_cast<int64_t>(magnitude);
        return true;
    }
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) return false;
        // The magnitude 2^63 does not fit in int64_t, so it cannot be cast and negated; the
        // minimum is returned directly.
        out = magnitude == limit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > limit) return false;
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

int64_t StrToInt64(const std::string& s) {
    int64_t v = 0;
    if (!TryStrToInt64(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

bool TryStrToInt(const std::string& s, int& out) {
    int64_t v = 0;
    // The range is checked on the 64-bit value, so "$FFFFFFFF" is 4294967295 and fails, while
    // "$FFFFFFFFFFFFFFFF" is -1 and passes.
    if (!TryStrToInt64(s, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

int StrToInt(const std::string& s) {
    int v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}
