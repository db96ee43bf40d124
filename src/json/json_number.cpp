#include "json/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/format_settings.h"
#include "json/json_common.h"
#include "json/json_text.h"

namespace kjson_number {

namespace {

using u128 = unsigned __int128;

// m * 10^k exactly; m below 2^53 and k at most 22 keep it below 2^127.
u128 TimesPow10(uint64_t m, int k) {
    if (k <= 19) return static_cast<u128>(m) * kJsonPow10[k];
    return static_cast<u128>(m) * kJsonPow10[19] * kJsonPow10[k - 19];
}

enum class TRounding { Outside, Loses, Exact };

// Rounds |v| = m * 2^-s to n significant digits, half to even: digits (below 10^n) and the
// decimal exponent of the first digit. Exact when that text reads back to v, that is when it lies
// within half a unit of v's last binary place (on the border only when m is even, as reading
// rounds half to even). Outside when the value lies outside the range done here.
TRounding RoundToDigits(uint64_t m, int s, int guess, int n, uint64_t& digits, int& exponent) {
    for (int e = guess; e <= guess + 2; ++e) {
        const int k = n - 1 - e;
        if (k < 0 || k > 22) return TRounding::Outside;
        const u128 p = TimesPow10(m, k);  // v * 10^k * 2^s
        uint64_t q = static_cast<uint64_t>(p >> s);
        if (q >= kJsonPow10[n]) continue;  // the exponent is one more than guessed
        const u128 rest = p & ((static_cast<u128>(1) << s) - 1);
        const u128 half = static_cast<u128>(1) << (s - 1);
        const bool up = rest > half || (rest == half && (q & 1) != 0);
        // How far the rounded text lies from v, in units of 10^-k * 2^-s.
        const u128 distance = up ? (static_cast<u128>(1) << s) - rest : rest;
        if (up) ++q;
        if (q == kJsonPow10[n]) {  // 999... carried into a new leading digit
            q = kJsonPow10[n - 1];
            ++e;
        }
        digits = q;
        exponent = e;
        // v's binary unit is 10^k in the same units.
        const u128 twice = distance << 1, unit = TimesPow10(1, k);
        return twice < unit || (twice == unit && (m & 1) == 0) ? TRounding::Exact : TRounding::Loses;
    }
    return TRounding::Outside;
}

// Writes x (below 10^8) as eight digits, zeros in front; the four pairs do not wait on each other.
void WriteEightDigits(uint32_t x, char* out) {
    const uint32_t high = x / 10000, low = x % 10000;
    std::memcpy(out, kjson_text::kDigitPairs + 2 * (high / 100), 2);
    std::memcpy(out + 2, kjson_text::kDigitPairs + 2 * (high % 100), 2);
    std::memcpy(out + 4, kjson_text::kDigitPairs + 2 * (low / 100), 2);
    std::memcpy(out + 6, kjson_text::kDigitPairs + 2 * (low % 100), 2);
}

// The shortest digits of the finite, non-zero magnitude v, written into buf (24 characters), and
// the decimal exponent of the first. Returns where the digits start; count tells how many.
const char* ShortestDigits(double v, char* buf, int& count, int& e) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    const int binaryExponent = biased - 1075;  // v = m * 2^binaryExponent
    // The quick route: normal values of the magnitudes documents hold, whose binary unit is the
    // same on both sides (not a power of two). The first digit count that reads back is the
    // shortest: a shorter text that reads back would be the rounding to its length as well.
    if (biased != 0 && binaryExponent < 0 && binaryExponent >= -127 && m != (1ull << 52)) {
        const int guess = ((binaryExponent + 52) * 78913) >> 18;  // floor(log10 v), or one less
        for (int n = 15; n <= 17; ++n) {
            uint64_t q = 0;
            const TRounding r = RoundToDigits(m, -binaryExponent, guess, n, q, e);
            if (r == TRounding::Outside) break;
            if (r == TRounding::Loses) continue;
            // q has n digits (at most 17): three groups of eight, the last n of them are q's.
            WriteEightDigits(static_cast<uint32_t>(q / 10000000000000000ull), buf);
            WriteEightDigits(static_cast<uint32_t>(q / 100000000 % 100000000), buf + 8);
            WriteEightDigits(static_cast<uint32_t>(q % 100000000), buf + 16);
            const char* digits = buf + 24 - n;
            count = n;
            while (digits[count - 1] == '0') --count;
            return digits;
        }
    }
    // Everything else: the scientific text "d.ddde-xx" of to_chars, which picks the shortest
    // digits closest to the value.
    char sci[32];
    const char* const sciEnd = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    count = 0;
    const char* p = sci;
    buf[count++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) buf[count++] = *p;
    }
    ++p;  // the 'e'
    const bool negativeExponent = *p == '-';
    e = 0;
    for (++p; p != sciEnd; ++p) e = e * 10 + (*p - '0');
    if (negativeExponent) e = -e;
    return buf;
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Division by the powers of ten without a divide instruction: each divisor shifted until its top
// bit is set, with the reciprocal floor((2^128 - 1) / divisor) - 2^64 (Moller and Granlund,
// "Improved division by invariant integers").
struct TPow10Divisor {
    uint64_t divisor;  // 10^k << shift
    uint64_t inverse;
    int shift;
};
struct TPow10Divisors {
    TPow10Divisor at[20];
    constexpr TPow10Divisors() : at() {
        for (int k = 1; k < 20; ++k) {
            int shift = 0;
            while ((kJsonPow10[k] << shift) >> 63 == 0) ++shift;
            const uint64_t d = kJsonPow10[k] << shift;
            at[k] = {d, static_cast<uint64_t>(~static_cast<u128>(0) / d), shift};
        }
    }
};
constexpr TPow10Divisors kPow10Divisors;

// (high * 2^64 + low) / d for a divisor prepared above, and whether the division leaves a
// remainder; the quotient must fit 64 bits (high < d).
inline uint64_t DivideByPow10(uint64_t high, uint64_t low, const TPow10Divisor& d, bool& remainder) {
    if (d.shift != 0) {
        high = (high << d.shift) | (low >> (64 - d.shift));
        low <<= d.shift;
    }
    u128 q = static_cast<u128>(d.inverse) * high;
    q += (static_cast<u128>(high + 1) << 64) | low;
    uint64_t q1 = static_cast<uint64_t>(q >> 64);
    uint64_t r = low - q1 * d.divisor;
    if (r > static_cast<uint64_t>(q)) {
        --q1;
        r += d.divisor;
    }
    if (r >= d.divisor) {
        ++q1;
        r -= d.divisor;
    }
    remainder = r != 0;
    return q1;
}

int BitLength(uint64_t x) {
    return x == 0 ? 0 : 64 - __builtin_clzll(x);
}

// The double nearest to q * 2^shift for q with 63 or 64 bits, rounded to 53 bits, ties to even;
// sticky tells that nonzero bits lie below q's last bit. The value must be normal.
double RoundQuotient(uint64_t q, int shift, bool sticky) {
    const int drop = 11 - __builtin_clzll(q);  // 64 - 53 bits, one less when q has 63
    uint64_t m53 = q >> drop;
    const uint64_t rest = q & ((1ull << drop) - 1), half = 1ull << (drop - 1);
    if (rest > half || (rest == half && (sticky || (m53 & 1) != 0))) ++m53;
    shift += drop;
    if (m53 == (1ull << 53)) {
        m53 >>= 1;
        ++shift;
    }
    const uint64_t bitsOut = (static_cast<uint64_t>(1023 + 52 + shift) << 52) | (m53 & ((1ull << 52) - 1));
    double d;
    std::memcpy(&d, &bitsOut, sizeof d);
    return d;
}

// Powers of five as 128-bit binary floating values: 5^q = high:low * 2^Pow5BinaryExponent(q), the
// 128-bit significand cut off (rounded down) where 5^q has more bits, its top bit set.
struct TPow5 {
    uint64_t high, low;
};
constexpr int kMinPow5 = -342;  // below, every 19-digit significand gives less than the least double
constexpr int kMaxPow5 = 308;   // above, every significand overflows

// floor(q * log2(5)) - 127, checked against the exact powers when the table is built.
constexpr int Pow5BinaryExponent(int q) {
    return ((q * 1217359) >> 19) - 127;
}

// The table, computed exactly with big integers of 32-bit limbs: the positive powers by repeated
// multiplication, the negative ones as floor(2^1024 / 5^k) by repeated division (floor of a floor
// quotient is the floor of the whole quotient).
struct TPow5Table {
    static constexpr int kLimbs = 34;  // 1088 bits: 2^1024 and 5^308 fit
    TPow5 at[kMaxPow5 - kMinPow5 + 1];

    // The top 128 bits of x (shifted left when x is shorter) and the power of two they stand for.
    static constexpr TPow5 Top128(const uint32_t (&x)[kLimbs], int& scale) {
        int top = kLimbs - 1;
        while (x[top] == 0) --top;
        int bits = 32 * top + 32 - __builtin_clz(x[top]);
        scale = bits - 128;
        uint64_t words[2] = {0, 0};
        for (int i = 0; i < 128; ++i) {  // bit 127 - i of the result is bit (bits - 1 - i) of x
            const int b = bits - 1 - i;
            const uint64_t bit = b < 0 ? 0 : (x[b / 32] >> (b % 32)) & 1;
            words[i < 64 ? 0 : 1] |= bit << (63 - (i % 64));
        }
        return {words[0], words[1]};
    }

    constexpr TPow5Table() : at() {
        uint32_t x[kLimbs] = {};
        x[0] = 1;
        for (int q = 0; q <= kMaxPow5; ++q) {
            int scale = 0;
            at[q - kMinPow5] = Top128(x, scale);
            if (scale != Pow5BinaryExponent(q)) throw "the binary exponent formula is off";
            uint64_t carry = 0;
            for (uint32_t& limb : x) {
                const uint64_t v = static_cast<uint64_t>(limb) * 5 + carry;
                limb = static_cast<uint32_t>(v);
                carry = v >> 32;
            }
        }
        for (uint32_t& limb : x) limb = 0;
        x[32] = 1;  // 2^1024
        for (int k = 1; k <= -kMinPow5; ++k) {
            uint64_t rest = 0;
            for (int i = kLimbs - 1; i >= 0; --i) {
                const uint64_t v = (rest << 32) | x[i];
                x[i] = static_cast<uint32_t>(v / 5);
                rest = v % 5;
            }
            int scale = 0;
            at[-k - kMinPow5] = Top128(x, scale);
            if (scale - 1024 != Pow5BinaryExponent(-k)) throw "the binary exponent formula is off";
        }
    }
};
constexpr TPow5Table kPow5;

// The nearest double to w * 10^q (w > 0), ties to even, after Eisel and Lemire: w, shifted up to
// a full 64 bits, times the 128-bit power of five gives a 192-bit product P whose upper bits are
// the double's significand. The power was cut off, so the true product lies in [P, P + 2^64)
// (exactly at P when 5^q fits 128 bits); the rounding is decided unless a halfway point between
// two doubles lies in that reach. Returns false then, and for results outside the normal range
// (subnormal or infinite), leaving out alone.
bool ProductToDouble(uint64_t w, int q, double& out) {
    if (q < kMinPow5 || q > kMaxPow5) return false;
    const TPow5& t = kPow5.at[q - kMinPow5];
    const int lead = __builtin_clzll(w);
    w <<= lead;
    // The upper 128 bits of P from the high word of the power alone: short by less than 2^64.
    u128 top = static_cast<u128>(w) * t.high;
    uint64_t hi = static_cast<uint64_t>(top >> 64);
    int roundBit = 9 + static_cast<int>(hi >> 63);  // hi holds 63 or 64 significant bits
    uint64_t below = (1ull << roundBit) - 1;        // the bits under the round bit
    uint64_t lo = 0;
    if ((hi & below) == below || ((hi & below) == 0 && static_cast<uint64_t>(top) == 0)) {
        // Within 2^64 of a halfway point: the low word of the power decides.
        const u128 lower = static_cast<u128>(w) * t.low;
        top += lower >> 64;
        lo = static_cast<uint64_t>(lower);
        hi = static_cast<uint64_t>(top >> 64);
        roundBit = 9 + static_cast<int>(hi >> 63);
        below = (1ull << roundBit) - 1;
    }
    const bool exact = q >= 0 && q <= 55;  // 5^q fits 128 bits whole: P is the true product
    uint64_t m = hi >> (roundBit + 1);
    // The rounding is worked out without branches: which way it goes follows the digits, which
    // no branch predictor can guess.
    const uint64_t half = (hi >> roundBit) & 1;
    if (exact) {
        // Up above the halfway point, and on it when m is odd.
        const uint64_t above = ((hi & below) | static_cast<uint64_t>(top) | lo) != 0;
        m += half & (above | (m & 1));
    } else {
        // The true product lies above P, so above the halfway point when P is on or past it; below
        // it, the next halfway point may lie within reach.
        const bool undecided = ((hi & below) == below) & (static_cast<uint64_t>(top) == ~0ull) & (half == 0);
        if (__builtin_expect(undecided, 0)) return false;
        m += half;
    }
    // The value is m * 2^(exponent), the field of a normal double being exponent + 1075.
    int field = 128 + roundBit + 1 + Pow5BinaryExponent(q) + q - lead + 1075;
    if (field <= 0) return false;  // subnormal: fewer significant bits than taken here
    if (m == (1ull << 53)) {       // rounded up into the next binade
        m >>= 1;
        ++field;
    }
    if (field >= 2047) return false;
    const uint64_t bits = (static_cast<uint64_t>(field) << 52) | (m & ((1ull << 52) - 1));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

}  // namespace

bool DecimalToDouble(uint64_t m, int exponent, bool negative, double& out) {
    double value;
    if (m == 0) {
        value = 0;
    } else if (m <= (1ull << 53) && exponent >= -22 && exponent <= 22) {
        // Both operands are exact, so one rounding gives the nearest double.
        value = exponent < 0 ? static_cast<double>(m) / kExactPow10[-exponent]
                             : static_cast<double>(m) * kExactPow10[exponent];
    } else if (ProductToDouble(m, exponent, value)) {
        // decided by the product with the power of five, exact for exponents from 0 to 55
    } else if (exponent < 0 && exponent >= -19) {
        // Near halfway: m / 10^k: m shifted so that the quotient has 63 or 64 bits, the remainder as sticky
        // bit.
        const int k = -exponent;
        const int s = 63 + BitLength(kJsonPow10[k]) - BitLength(m);
        const u128 n = static_cast<u128>(m) << s;
        bool rest;
        const uint64_t q = DivideByPow10(static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n),
                                         kPow10Divisors.at[k], rest);
        value = RoundQuotient(q, -s, rest);
    } else {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

bool ParseDecimal(const char* p, const char* end, double& out) {
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    uint64_t m = 0;
    int significant = 0, exponent = 0;
    // Leading zeros carry no digit; past 19 digits the mantissa would not fit.
    const auto take = [&](unsigned d) {
        if (m == 0 && d == 0) return true;
        if (++significant > 19) return false;
        m = m * 10 + d;
        return true;
    };
    for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p)
        if (!take(static_cast<unsigned>(*p - '0'))) return false;
    if (p != end && *p == '.') {
        for (++p; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p) {
            if (!take(static_cast<unsigned>(*p - '0'))) return false;
            --exponent;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        int x = 0;
        for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p)
            if (x < 100000) x = x * 10 + (*p - '0');
        exponent += negativeExponent ? -x : x;
    }
    if (p != end) return false;
    return DecimalToDouble(m, exponent, negative, out);
}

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
    char buf[24];
    int count = 0, e = 0;
    const char* const digits = ShortestDigits(v, buf, count, e);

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
