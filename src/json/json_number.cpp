#include "json/json_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/format_settings.h"

namespace kjson_number {

char* AppendGeneralFloat(double v, char decimalSeparator, char* out) {
    if (!std::isfinite(v)) return FloatToStrBuf(v, decimalSeparator, out);
    if (std::signbit(v)) {
        *out++ = '-';
        v = -v;
    }
    if (v == 0) {
        *out++ = '0';
        return out;
    }
    // The shortest digits that read back, and their decimal exponent, from the scientific text
    // "d.ddde-xx" of to_chars (which picks, among the shortest, the one closest to the value).
    char sci[32];
    const char* const sciEnd = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    char digits[20];
    int count = 0;
    const char* p = sci;
    digits[count++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) digits[count++] = *p;
    }
    ++p;  // the 'e'
    const bool negativeExponent = *p == '-';
    int e = 0;
    for (++p; p != sciEnd; ++p) e = e * 10 + (*p - '0');
    if (negativeExponent) e = -e;

    if (e >= -5 && e <= 14) {
        if (e >= 0) {
            if (count <= e + 1) {
                std::memcpy(out, digits, static_cast<std::size_t>(count));
                out += count;
                for (int i = count; i <= e; ++i) *out++ = '0';
            } else {
                std::memcpy(out, digits, static_cast<std::size_t>(e + 1));
                out += e + 1;
                *out++ = decimalSeparator;
                std::memcpy(out, digits + e + 1, static_cast<std::size_t>(count - e - 1));
                out += count - e - 1;
            }
        } else {
            *out++ = '0';
            *out++ = decimalSeparator;
            for (int i = 0; i < -e - 1; ++i) *out++ = '0';
            std::memcpy(out, digits, static_cast<std::size_t>(count));
            out += count;
        }
        return out;
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = decimalSeparator;
        std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
        out += count - 1;
    }
    *out++ = 'E';
    return std::to_chars(out, out + 8, e).ptr;
}

}  // namespace kjson_number
