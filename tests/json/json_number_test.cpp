// Decimal to double conversion: a significand times a power of ten, alone and through the reader,
// against std::from_chars and strtod, which round correctly.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/exception.h"
#include "json/json_number.h"
#include "json/json_reader.h"

namespace {

uint64_t Bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The nearest double to the text, or nothing when it is out of range.
bool Reference(const std::string& text, double& out) {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    EXPECT_EQ(res.ptr, text.data() + text.size()) << text;
    return res.ec == std::errc();
}

// Checks DecimalToDouble(m, q) against from_chars; a conversion it declines must be one the
// caller's other ways handle (so it is counted, not failed).
struct DecimalChecker {
    int declined = 0;
    void Check(uint64_t m, int q, bool negative) {
        const std::string text = (negative ? "-" : "") + std::to_string(m) + "e" + std::to_string(q);
        double got = 0;
        if (!kjson_number::DecimalToDouble(m, q, negative, got)) {
            ++declined;
            return;
        }
        double expected = 0;
        ASSERT_TRUE(Reference(text, expected)) << text << " converted to " << got;
        ASSERT_EQ(Bits(got), Bits(expected)) << text;
    }
};

// Every decimal exponent a significand of up to 19 digits can meet, with significands of every
// length; only results beyond the normal range may be declined.
TEST(JsonDecimalToDouble, RandomSignificandsAtEveryExponent) {
    std::mt19937_64 rng(42);
    DecimalChecker checker;
    int outsideNormalRange = 0;
    for (int q = -345; q <= 310; ++q) {
        for (int i = 0; i < 600; ++i) {
            uint64_t m = rng() >> (rng() % 64);
            if (i % 3 == 0) m = 1000000000000000000ull + rng() % 9000000000000000000ull;  // 19 digits
            if (m == 0) continue;
            const int before = checker.declined;
            checker.Check(m, q, i % 2 != 0);
            if (HasFatalFailure()) return;
            if (checker.declined != before) {
                const double magnitude = std::log10(static_cast<double>(m)) + q;
                if (magnitude > -307.5 && magnitude < 308) ++outsideNormalRange;
            }
        }
    }
    // A decline inside the normal range needs a halfway point within 2^-64 of the product: with
    // random digits practically never.
    EXPECT_LE(outsideNormalRange, 2);
}

// Texts within a hair of halfway between two neighbouring doubles: the midpoint (exact in the
// 64-bit significand of long double) printed to 17 to 19 significant digits, and exact halfway
// values w * 10^q whose nearest even neighbour decides.
TEST(JsonDecimalToDouble, HalfwayAndNearHalfwayCases) {
    static_assert(std::numeric_limits<long double>::digits >= 64, "midpoints need a 64-bit significand");
    std::mt19937_64 rng(7);
    DecimalChecker checker;
    for (int i = 0; i < 60000; ++i) {
        // A random normal double and the point halfway to its successor.
        const uint64_t bits = (rng() % 2045 + 1) << 52 | (rng() & ((1ull << 52) - 1));
        double d;
        std::memcpy(&d, &bits, sizeof d);
        const long double mid = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
        for (const int digits : {17, 18, 19}) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*Le", digits - 1, mid);
            // d.ddd...e±x as a significand and an exponent
            std::string s(text);
            const std::size_t e = s.find('e');
            std::string significand = s.substr(0, 1) + s.substr(2, e - 2);
            const int q = std::atoi(s.c_str() + e + 1) - (digits - 1);
            const uint64_t m = std::stoull(significand);
            checker.Check(m, q, false);
            checker.Check(m - 1, q, true);
            checker.Check(m + 1, q, false);
            if (HasFatalFailure()) return;
        }
    }
    // Exact halfway values: w * 5^q is an odd 54-bit number h, so w * 10^q = h * 2^(q + j) lies
    // halfway between two doubles; one step of w either way leaves the halfway point.
    for (int q = 0; q <= 23; ++q) {
        uint64_t five = 1;
        for (int k = 0; k < q; ++k) five *= 5;
        for (int i = 0; i < 2000; ++i) {
            uint64_t r = ((1ull << 53) + rng() % (1ull << 53)) / five;
            if (r % 2 == 0) ++r;
            if ((r * five) >> 53 != 1) continue;  // h must have exactly 54 bits
            const int j = static_cast<int>(rng() % 11);
            for (const uint64_t w : {r << j, (r << j) - 1, (r << j) + 1}) checker.Check(w, q, i % 2 != 0);
            if (HasFatalFailure()) return;
        }
    }
    // The same for negative exponents: w * 10^-k is halfway when w = h * 5^k * 2^j.
    for (int k = 1; k <= 4; ++k) {
        uint64_t five = 1;
        for (int n = 0; n < k; ++n) five *= 5;
        for (int i = 0; i < 2000; ++i) {
            const uint64_t h = (1ull << 53) | (rng() & ((1ull << 53) - 1)) | 1;
            const uint64_t w = h * five << (rng() % 2);
            for (const uint64_t v : {w, w - 1, w + 1}) checker.Check(v, -k, false);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_LE(checker.declined, 60000 * 9 / 100);  // near-halfway texts may go the other way
}

// Texts at the ends of the range, through the reader: subnormals, the smallest and largest
// doubles and their neighbours, 19-digit significands, exponents at the limits, against strtod;
// a text beyond the largest double is a conversion error.
TEST(JsonDecimalToDouble, ReaderAtTheEndsOfTheRange) {
    std::vector<std::string> texts = {
        "4.9406564584124654e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "1e-324",
        "2.2250738585072011e-308",
        "2.2250738585072012e-308",
        "2.2250738585072014e-308",
        "2.225073858507201e-308",
        "2.2250738585072013e-308",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "1e308",
        "9999999999999999999e288",
        "9999999999999999999e-343",
        "1000000000000000000e-342",
        "1e-342",
        "1e-400",
        "1e400",
        "0.1",
        "0.30000000000000004",
        "9007199254740993",
        "9223372036854775807e-19",
        "18446744073709551615e-20",
        "1234567890123456789e-5",
        "-1234567890123456789e22",
        "8.98846567431158e307",
        "4.4501477170144023e-308",
        "4.4501477170144022e-308",
        "123456789012345678901234567890e-10",
        "7.2057594037927933e16",
        "0.000000000000000000001",
    };
    std::mt19937_64 rng(9);
    for (int i = 0; i < 3000; ++i) {  // random subnormals and their neighbourhood
        const uint64_t bits = rng() & ((1ull << 53) - 1);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(rng() % 19), d);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        KJSONReader r("[" + text + "]");
        r.ReadBeginArray();
        double expected = 0;
        if (!Reference(text, expected) && std::abs(std::strtod(text.c_str(), nullptr)) > 1) {
            EXPECT_THROW(r.ReadDouble(), EConvertError) << text;
            continue;
        }
        expected = std::strtod(text.c_str(), nullptr);
        const double got = r.ReadDouble();
        EXPECT_EQ(Bits(got), Bits(expected)) << text;
    }
}

}  // namespace
