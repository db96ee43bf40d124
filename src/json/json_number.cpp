#include "json/json_number.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/format_settings.h"
#include "json/json_common.h"

namespace kjson_number {

namespace {

using u128 = unsigned __int128;

// m * 10^k exactly; m below 2^53 and k at most 22 keep it below 2^127.
u128 TimesPow10(uint64_t m, int k) {
    if (k <= 19) return static_cast<u128>(m) * kJsonPow10[k];
    return static_cast<u128>(m) * kJsonPow10[19] * kJsonPow10[k - 19];
}

// The 15 significant digits of |v| = m * 2^-s, rounded half to even, and the decimal exponent of
// the rounded value. False when the value lies outside the range done here.
bool RoundTo15Digits(uint64_t m, int s, int guess, uint64_t& digits, int& exponent) {
    for (int e = guess; e <= guess + 2; ++e) {
        const int k = 14 - e;
        if (k < 0 || k > 22) return false;
        const u128 p = TimesPow10(m, k);
        uint64_t q = static_cast<uint64_t>(p >> s);
        if (q >= kJsonPow10[15]) continue;  // the exponent is one more than guessed
        const u128 rest = p & ((static_cast<u128>(1) << s) - 1);
        const u128 half = static_cast<u128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
        if (q == kJsonPow10[15]) {
            q = kJsonPow10[14];
            ++e;
        }
        digits = q;
        exponent = e;
        return true;
    }
    return false;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* AppendGeneralFloat(double v, char decimalSeparator, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    // Zero, subnormal and non-finite values, and those whose exponent is out of the range below,
    // take the general route.
    if (biased == 0 || biased == 0x7FF) return FloatToStrBuf(v, decimalSeparator, out);
    const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    const int binaryExponent = biased - 1075;  // |v| = m * 2^binaryExponent
    if (binaryExponent >= 0 || binaryExponent < -127) return FloatToStrBuf(v, decimalSeparator, out);
    // floor(log10 |v|) is floor((binaryExponent + 52) * log10 2) or one more; the guess may fall
    // one short of that.
    const int guess = ((binaryExponent + 52) * 78913) >> 18;
    uint64_t q = 0;
    int e = 0;
    if (!RoundTo15Digits(m, -binaryExponent, guess, q, e)) return FloatToStrBuf(v, decimalSeparator, out);

    int count = 15;
    while (q % 10 == 0) {
        q /= 10;
        --count;
    }
    char digits[16];
    char* d = digits + count;
    while (q >= 100) {
        d -= 2;
        std::memcpy(d, kDigitPairs + 2 * (q % 100), 2);
        q /= 100;
    }
    if (q >= 10) {
        d -= 2;
        std::memcpy(d, kDigitPairs + 2 * q, 2);
    } else {
        *--d = static_cast<char>('0' + q);
    }

    if (bits >> 63) *out++ = '-';
    if (e >= -5 && e <= 14) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i) *out++ = i < count ? digits[i] : '0';
            if (count > e + 1) {
                *out++ = decimalSeparator;
                for (int i = e + 1; i < count; ++i) *out++ = digits[i];
            }
        } else {
            *out++ = '0';
            *out++ = decimalSeparator;
            for (int i = 0; i < -e - 1; ++i) *out++ = '0';
            for (int i = 0; i < count; ++i) *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = decimalSeparator;
        for (int i = 1; i < count; ++i) *out++ = digits[i];
    }
    *out++ = 'E';
    return std::to_chars(out, out + 8, e).ptr;
}

}  // namespace kjson_number
