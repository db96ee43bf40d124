/*
 * Pins the text that float and integer conversions write and accept, and the process-wide
 * separators used by the overloads that take none. Cases that change those settings run in a
 * fixture that puts them back; the others pass '.' or convert integers. Expected float texts come
 * from hand-written tables and from a slower reference formatter, which is compared with
 * FloatToStr over many pseudo-random doubles.
 */
#include "core/format_settings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/exception.h"

namespace {

// Restores the process-wide settings after each test that changes them.
class FormatSettingsTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT leaves a test early, so a ',' separator cannot leak into later
    // tests.
    void TearDown() override { SetFormatSettings(saved_); }
    TFormatSettings saved_ = FormatSettings();
};

// Read in both directions: value to text when formatting, text to value when parsing.
struct FloatCase {
    double value;
    const char* text;
};

TEST(FloatToStrTest, GeneralFormShortestUpTo15Digits) {
    const FloatCase cases[] = {
        {2.5, "2.5"},
        {3, "3"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {-0.25, "-0.25"},
        {0, "0"},
        {-0.0, "0"},
        {0.3, "0.3"},                          // 0.29999999999999998 rounds back
        {1.0 / 3, "0.333333333333333"},        // 15 significant digits
        {2.0 / 3, "0.666666666666667"},        // rounded, not cut
        {123456789012345, "123456789012345"},  // 15 digits before the point: still fixed
        {1e15, "1E15"},                        // 16 digits: scientific
        {1234567890123456789.0, "1.23456789012346E18"},
        {0.00001, "0.00001"},  // smallest fixed magnitude
        {0.0000123, "0.0000123"},
        {0.000009, "9E-6"},
        {-1.5e-300, "-1.5E-300"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {100, "100"},
        {12345.678901234567, "12345.6789012346"},
        {999999999999999.9, "1E15"},  // rounding carries into a new digit
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, '.'), c.text) << c.value;
}

// The plain way to the general form: round the exact value to 15 digits, then lay the digits out.
std::string ReferenceFloatText(double v) {
    // Catches -0.0 as well, since it compares equal to 0, so its sign is dropped.
    if (v == 0) return "0";
    char sci[40];
    // Precision 14 counts the digits after the point, which makes 15 significant ones: 2.0 / 3
    // gives 6.66666666666667e-01.
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
    std::string s(sci, res.ptr);
    std::string sign = s[0] == '-' ? "-" : "";
    if (!sign.empty()) s.erase(0, 1);
    std::size_t e = s.find('e');
    int exp = std::stoi(s.substr(e + 1));
    // Leaves out the point at index 1. In "1.50000000000000e-07" the 'e' is at 16, so one digit
    // plus the 14 from index 2 make 15.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string r;
    // The exponent is taken after rounding, so 999999999999999.9 arrives here as digit 1 with
    // exponent 15 and goes to the E form.
    if (exp >= -5 && exp <= 14) {
        // 0.0000123 has exponent -5, so four zeros stand between the point and 123.
        if (exp < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        // Puts back stripped zeros that belong before the point: 100 comes in as "1" with exponent
        // 2 and grows to "100".
        digits.resize(std::max(digits.size(), static_cast<std::size_t>(exp + 1)), '0');
        r = digits.substr(0, static_cast<std::size_t>(exp + 1));
        if (digits.size() > static_cast<std::size_t>(exp + 1))
            r += "." + digits.substr(static_cast<std::size_t>(exp + 1));
        return sign + r;
    }
    r = digits.substr(0, 1);
    if (digits.size() > 1) r += "." + digits.substr(1);
    return sign + r + "E" + std::to_string(exp);
}

TEST(FloatToStrTest, AgreesWithRoundingTheExactValue) {
    std::vector<double> values = {
        1234567890123.125,  // exact 16-digit midpoints
        1234567890123.375,       0.1 + 0.2, 9.9999999999999995,      999999999999999.5,
        0.000099999999999999995, 5e-324,    2.2250738585072014e-308, 1e23};
    // The fixed seed repeats the same values on each run of a build, so a mismatch can be
    // reproduced.
    std::mt19937_64 rng(20261215);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Random bits can also form a NaN or an infinity, whose text has no exponent for the
        // reference to read.
        if (std::isfinite(d)) values.push_back(d);
        values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000000000000000)) / 1e6);
        // An integer below 2^53 scaled by 2^-60 to 2^19 is held exactly, so the rounding under
        // test is the one to decimal.
        values.push_back(
            std::ldexp(static_cast<double>(rng() % (1ull << 53)), static_cast<int>(rng() % 80) - 60));
    }
    // Counts each mismatch but prints the first nine, to keep a broken build's log short.
    int mismatches = 0;
    for (double v : values)
        if (FloatToStr(v, '.') != ReferenceFloatText(v) && ++mismatches < 10)
            ADD_FAILURE() << FloatToStr(v, '.') << " vs " << ReferenceFloatText(v);
    EXPECT_EQ(mismatches, 0);
}

TEST(FloatToStrTest, SpecialValues) {
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN(), '.'), "NAN");
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity(), '.'), "INF");
    EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity(), '.'), "-INF");
}

TEST(FloatToStrTest, BufferFormWritesNoMoreThanItReturns) {
    char buf[40];
    // The fill shows up a write past the returned end. No terminator is added either, so *end must
    // still be '#'.
    std::fill(std::begin(buf), std::end(buf), '#');
    char* end = FloatToStrBuf(-1.23456789012345e-300, '.', buf);
    EXPECT_EQ(std::string(buf, end), "-1.23456789012345E-300");
    EXPECT_LE(end - buf, 32);
    EXPECT_EQ(*end, '#');
}

TEST_F(FormatSettingsTest, ProcessDecimalSeparatorIsUsed) {
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
    EXPECT_EQ(StrToFloat("2,5"), 2.5);
    EXPECT_THROW(StrToFloat("2.5"), EConvertError);
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    SetDecimalSeparator('.');
    EXPECT_EQ(FloatToStr(2.5), "2.5");
}

// The settings can be changed as a whole or one separator at a time, and each way must be visible
// through the other.
TEST_F(FormatSettingsTest, SnapshotAndSetKeepAtomicsInStep) {
    TFormatSettings s = FormatSettings();
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(s.ListSeparator, ',');
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    SetFormatSettings(s);
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ThousandSeparator(), '.');
    SetThousandSeparator(' ');
    EXPECT_EQ(FormatSettings().ThousandSeparator, ' ');
}

TEST_F(FormatSettingsTest, ConcurrentReadersAndWritersStayConsistent) {
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i) SetDecimalSeparator(i % 2 ? ',' : '.');
    });
    for (int i = 0; i < 2000; ++i) {
        std::string t = FloatToStr(2.5);
        // Timing decides which separator the reader meets; both are right, and another text would
        // mean a torn read.
        ASSERT_TRUE(t == "2.5" || t == "2,5") << t;
    }
    // The writer must be finished before TearDown restores the settings, or it could overwrite
    // them afterwards.
    writer.join();
}

TEST(StrToFloatTest, AcceptedTexts) {
    // A number too small for a double, 1e-400, is read as 0, while one too large, 1e999, is
    // refused in the next test.
    const FloatCase cases[] = {
        {2.5, "2.5"}, {-0.25, "-0.25"}, {3, "+3"},     {1e20, "1E20"}, {1.5e-7, "1.5e-7"}, {0.5, ".5"},
        {5, "5."},    {42, "  42  "},   {1e5, "1e+5"}, {0, "1e-400"},  {12, "\t12\n"},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a call that returns true without storing a result is caught.
        double v = -1;
        EXPECT_TRUE(TryStrToFloat(c.text, v, '.')) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_TRUE(std::isinf(StrToFloat("INF", '.')));
    EXPECT_TRUE(std::isnan(StrToFloat("nan", '.')));
}

TEST(StrToFloatTest, RejectedTexts) {
    for (const char* text :
         {"", " ", "abc", "1,5", "1.2.3", "1e", "e5", "--1", "1 2", "1,000.5", "0x10", "1e999", "."}) {
        double v = 7;
        EXPECT_FALSE(TryStrToFloat(text, v, '.')) << text;
        EXPECT_EQ(v, 7) << "untouched on failure: " << text;
        EXPECT_THROW(StrToFloat(text, '.'), EConvertError) << text;
    }
}

// The double itself may change, its text may not: 1.0 / 3 is cut to 15 digits and reads back as a
// neighbouring value that prints the same.
TEST(FloatRoundTripTest, FifteenDigitTextReadsBackToTheSameText) {
    for (double v : {0.1, 1.0 / 3, 123.456, 6.02214076e23, 1e-10, -98765.4321, 4.9e-324}) {
        std::string t = FloatToStr(v, '.');
        EXPECT_EQ(FloatToStr(StrToFloat(t, '.'), '.'), t);
    }
}

TEST(IntegerTextTest, Conversions) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    // The lowest int64 has no positive counterpart, so code that negates before writing digits
    // would overflow here.
    EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // A sign goes before the $ or 0x prefix. Leading blanks pass but trailing ones do not, unlike
    // in the float parser.
    const Case cases[] = {
        {"42", true, 42},
        {" -17", true, -17},
        {"+5", true, 5},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"-$10", true, -16},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_THROW(StrToInt64("x"), EConvertError);
    // Above 2147483647, the top of a 32-bit int, so the narrower conversion has to raise an error
    // instead of cutting bits off.
    EXPECT_THROW(StrToInt("3000000000"), EConvertError);
    EXPECT_EQ(StrToInt("-7"), -7);
}

}  // namespace
