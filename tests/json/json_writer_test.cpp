/*
 * Runs short sequences of KJSONWriter operations and compares the exact text, error class, full
 * names and number forms they leave. Write() is the usual path: it passes a writer to a lambda,
 * catches an Exception the lambda throws, and returns the target string once the writer has been
 * destroyed, since text reaches the target at that point. The number fixture puts back the
 * process-wide decimal separator that its tests change. Escaping is checked against fixed tables
 * and against a separate model of the rules, floats against std::to_chars and a read back through
 * KJSONReader. Random inputs come from fixed seeds, so a failing value turns up again on the next
 * run.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/format_settings.h"
#include "json/json_number.h"
#include "json/json_reader.h"

namespace {

using Ops = std::function<void(KJSONWriter&)>;

// One row of the grammar table. A row that ends in an error still has a text, because what was
// accepted before the throw stays in the buffer: two names in a row give "{" and EMissingValue,
// without the first name, as a name is held back until its value arrives.
struct WriterCase {
    const char* what;
    Ops ops;
    const char* text;   // the text buffered when the operations end
    const char* error;  // the class name of the error they end with, or nullptr
};

// Returns what the writer delivered, including the part written before an error. With a null error
// pointer an Exception is swallowed and shows only as a shorter text; other exception types pass
// through to the test.
std::string Write(const Ops& ops, std::string* error = nullptr) {
    std::string out;
    {
        // The writer must be gone before out is returned, because its destructor is what fills
        // out. Returning from inside this block would yield a string taken too early.
        KJSONWriter w(out);
        // Catching inside the writer's scope means it is destroyed in the ordinary way after an
        // error, not during stack unwinding, and still hands over the text it holds.
        try {
            ops(w);
        } catch (const Exception& e) {
            if (error != nullptr) *error = e.ClassName();
        }
    }
    return out;
}

// Kept at namespace scope because the table row stores just the c_str() pointer, which stays valid
// as long as this string lives.
const std::string kNested255 = std::string(255, '[') + std::string(255, ']');

TEST(JsonWriterGrammar, WritesValidSequencesAndRejectsTheRest) {
    const WriterCase cases[] = {
        {"empty object", [](KJSONWriter& w) { w.WriteBeginObject().WriteEndObject(); }, "{}", nullptr},
        {"members of every kind",
         [](KJSONWriter& w) {
             w.WriteBeginObject().WriteName("a").WriteInteger(1).WriteName("b").WriteString("x");
             w.WriteName("c").WriteBoolean(true).WriteName("d").WriteNull().WriteName("e").WriteDouble(2.5);
             w.WriteName("f")
                 .WriteBeginArray()
                 .WriteEndArray()
                 .WriteName("g")
                 .WriteBeginObject()
                 .WriteEndObject();
             w.WriteEndObject();
         },
         R"({"a":1,"b":"x","c":true,"d":null,"e":2.5,"f":[],"g":{}})", nullptr},
        {"array of values",
         [](KJSONWriter& w) {
             w.WriteBeginArray().WriteInteger(-2).WriteString("s").WriteBoolean(false).WriteNull();
             w.WriteBeginArray().WriteBeginObject().WriteEndObject().WriteEndArray().WriteEndArray();
         },
         R"([-2,"s",false,null,[{}]])", nullptr},
        {"raw string",
         [](KJSONWriter& w) { w.WriteBeginArray().WriteRawString("a\"b\\\xC3\xA9").WriteEndArray(); },
         "[\"a\"b\\\xC3\xA9\"]", nullptr},
        {"string as the root", [](KJSONWriter& w) { w.WriteString("x"); }, "", "EObjectOrArrayExpected"},
        {"null as the root", [](KJSONWriter& w) { w.WriteNull(); }, "", "EObjectOrArrayExpected"},
        {"number as the root", [](KJSONWriter& w) { w.WriteInteger(1); }, "", "EObjectOrArrayExpected"},
        {"second root object",
         [](KJSONWriter& w) { w.WriteBeginObject().WriteEndObject().WriteBeginObject(); }, "{}",
         "EMultipleRootNotAllowed"},
        {"value after the root", [](KJSONWriter& w) { w.WriteBeginArray().WriteEndArray().WriteInteger(1); },
         "[]", "EMultipleRootNotAllowed"},
        {"two names", [](KJSONWriter& w) { w.WriteBeginObject().WriteName("a").WriteName("b"); }, "{",
         "EMissingValue"},
        {"empty name", [](KJSONWriter& w) { w.WriteBeginObject().WriteName(""); }, "{", "EEmptyName"},
        {"empty name while one is pending",
         [](KJSONWriter& w) { w.WriteBeginObject().WriteName("a").WriteName(""); }, "{", "EEmptyName"},
        {"name at document level is held", [](KJSONWriter& w) { w.WriteName("x"); }, "", nullptr},
        {"name at document level fails with its value",
         [](KJSONWriter& w) { w.WriteName("x").WriteBeginObject(); }, "", "ECannotWriteName"},
        {"name in an array", [](KJSONWriter& w) { w.WriteBeginArray().WriteName("x").WriteInteger(1); }, "[",
         "ECannotWriteName"},
        {"object closed as array", [](KJSONWriter& w) { w.WriteBeginObject().WriteEndArray(); }, "{",
         "EInvalidNesting"},
        {"array closed as object", [](KJSONWriter& w) { w.WriteBeginArray().WriteEndObject(); }, "[",
         "EInvalidNesting"},
        {"value without a name", [](KJSONWriter& w) { w.WriteBeginObject().WriteInteger(1); }, "{",
         "EInvalidNesting"},
        {"close with a dangling name",
         [](KJSONWriter& w) { w.WriteBeginObject().WriteName("a").WriteEndObject(); }, "{", "EMissingValue"},
        {"close at document level", [](KJSONWriter& w) { w.WriteEndObject(); }, "", "EInvalidNesting"},
        {"Close on a complete document", [](KJSONWriter& w) { w.WriteBeginArray().WriteEndArray().Close(); },
         "[]", nullptr},
        {"Close with an open array", [](KJSONWriter& w) { w.WriteBeginArray().Close(); }, "[",
         "EInvalidNesting"},
        {"Close on an empty document", [](KJSONWriter& w) { w.Close(); }, "", "EInvalidNesting"},
        {"255 levels",
         [](KJSONWriter& w) {
             // The 255 arrays are closed again, so the row also shows that the deepest accepted
             // nesting unwinds to a complete document.
             for (int i = 0; i < 255; ++i) w.WriteBeginArray();
             for (int i = 0; i < 255; ++i) w.WriteEndArray();
         },
         kNested255.c_str(), nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::string text = Write(c.ops, &error);
        EXPECT_EQ(text, c.text) << c.what;
        // A row without an error expects the string to stay empty, so a null pointer is compared
        // as "". This also catches a row that throws when it should not.
        EXPECT_EQ(error, c.error ? c.error : "") << c.what;
    }
}

// Counterpart of the 255-level row in the grammar table: one more level is refused, even though
// the call would be valid at a smaller depth.
TEST(JsonWriterGrammar, The256thLevelFails) {
    std::string out;
    KJSONWriter w(out);
    // A value placed directly in an object without a name is EInvalidNesting, so a name is
    // announced after each begin. The last name leaves the array below with depth as its sole
    // reason to fail.
    for (int i = 0; i < 255; ++i) w.WriteBeginObject().WriteName("a");
    EXPECT_THROW(w.WriteBeginArray(), KJSONWriter::ETooManyDepthLevels);
    EXPECT_EQ(w.StackSize(), 256);
}

// Closed() changes through Close(), not through the end of the root object. The root has to be
// complete first, as Close() on an open or empty document throws EInvalidNesting.
TEST(JsonWriterGrammar, CloseMarksTheWriterClosed) {
    std::string out;
    KJSONWriter w(out);
    EXPECT_FALSE(w.Closed());
    w.WriteBeginObject().WriteEndObject().Close();
    EXPECT_TRUE(w.Closed());
}

// ---- strings ------------------------------------------------------------------------------------------

TEST(JsonWriterStrings, EscapesIntoSevenBitAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text / ok", R"("plain text / ok")"},
        {"\"", R"("\u0022")"},
        {"\\", R"("\u005C")"},
        {"\b\f\n\r\t", R"("\u0008\u000C\u000A\u000D\u0009")"},
        {"\x01\x07\x0B\x0E\x1F", R"("\u0001\u0007\u000B\u000E\u001F")"},  // every control character
        {"\x7F ~", "\"\x7F ~\""},  // other characters below 128 pass unchanged
        {"\xC3\xA9", R"("\u00E9")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xED\xA0\x80", R"("\uD800")"},  // a lone surrogate keeps its code unit
        // Bytes that form no character: U+FFFD for each maximal ill-formed subpart.
        {"\xFF", R"("\uFFFD")"},                                // a byte that starts no character
        {"a\xC3", R"("a\uFFFD")"},                              // a sequence cut short
        {"\xC0\xAF", R"("\uFFFD\uFFFD")"},                      // an overlong form
        {"\xF4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},  // above U+10FFFF
        {"\xF0\x9F\x98", R"("\uFFFD")"},                        // a four-byte character cut short
        {"\xF0\x9F\x41", R"("\uFFFDA")"},                       // ... and broken off
        {"\x80\xBF", R"("\uFFFD\uFFFD")"},                      // continuation bytes alone
        {"\xE0\xA0\x80\xEF\xBF\xBF", R"("\u0800\uFFFF")"},      // the ends of the three-byte forms
        {"\xE0\x80\xAF", R"("\uFFFD\uFFFD\uFFFD")"},            // an overlong three-byte form
        {"\xE6\x97\xA5\xE6\x9C\xAC", R"("\u65E5\u672C")"},      // a run of three-byte characters
        {"\xE6\x97\xA5\xE6\x97", R"("\u65E5\uFFFD")"},          // the last one cut short
        {"\xE1\x41\x80", R"("\uFFFDA\uFFFD")"},                 // no continuation byte
        {"0123456789abcdef\"0123456789abcdef", R"("0123456789abcdef\u00220123456789abcdef")"},
        {"0123456789abcde\xC3\xA9xyz0123456789", R"("0123456789abcde\u00E9xyz0123456789")"},
        {std::string("nul\0in", 6), R"("nul\u0000in")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        const std::string& value = c.first;
        const std::string& json = c.second;
        const std::string out =
            Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteString(value).WriteEndArray(); });
        EXPECT_EQ(out, "[" + json + "]") << value;
        // Names must be escaped by the same rules as string values, so the same expected text is
        // reused in front of the colon.
        const std::string named = Write([&](KJSONWriter& w) {
            // WriteName rejects an empty name with EEmptyName, so the empty value has no member
            // form to check. The lambda then writes nothing and the comparison below is skipped.
            if (value.empty()) return;
            w.WriteBeginObject().WriteName(value).WriteInteger(1).WriteEndObject();
        });
        if (!value.empty()) {
            EXPECT_EQ(named, "{" + json + ":1}") << value;
        }
    }
}

// ---- numbers ------------------------------------------------------------------------------------------

class JsonWriterNumbers : public ::testing::Test {
  protected:
    // Runs after the test body even when an ASSERT has ended it early, so a comma set by one test
    // cannot leak into the floats of later ones.
    void TearDown() override { SetDecimalSeparator(saved_); }
    // Initialised when the fixture object is built, which is before the test body can change the
    // separator.
    char saved_ = DecimalSeparator();
};

TEST_F(JsonWriterNumbers, IntegersAndGeneralFloats) {
    const std::pair<int64_t, const char*> integers[] = {
        {0, "0"},
        {-5, "-5"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : integers)
        EXPECT_EQ(Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteInteger(c.first).WriteEndArray(); }),
                  std::string("[") + c.second + "]");
    // Every digit count, on both sides of each power of ten and of 2^32, and random values.
    std::vector<int64_t> more = {4294967295, 4294967296, -4294967296};
    int64_t p = 1;
    // For p = 1000 the inner loop adds 999, 1000, 1001, -1000 and -999. The step expression runs
    // after ++k, so p stays at 10^18 once k is 19; another multiplication would give 10^19, beyond
    // the int64_t maximum of about 9.22 * 10^18, and signed overflow is undefined.
    for (int k = 0; k <= 18; ++k, p = k <= 18 ? p * 10 : p)
        for (const int64_t v : {p - 1, p, p + 1, -p, 1 - p}) more.push_back(v);
    std::mt19937_64 rng(13);
    // A shift of 0 to 63 bits spreads the values over all magnitudes instead of leaving nearly all
    // of them at 18 or 19 digits. Just a shift of 0 can keep the top bit and so give a negative
    // value.
    for (int i = 0; i < 2000; ++i) more.push_back(static_cast<int64_t>(rng() >> (rng() % 64)));
    for (const int64_t v : more)
        ASSERT_EQ(Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteInteger(v).WriteEndArray(); }),
                  "[" + std::to_string(v) + "]");

    // Pins where the plain form gives way to the exponent form: 1e14 + 0.5 is still plain while
    // 1e15 is 1E15, and 1e-5 is 0.00001 while 1.5e-6 is 1.5E-6. The exponent has an upper-case E,
    // no plus sign and no padding. Zero keeps its sign, and NaN and the infinities become null
    // because JSON has no number for them.
    const std::pair<double, const char*> floats[] = {
        {2.5, "2.5"},
        {3, "3"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {-0.25, "-0.25"},
        {0, "0"},
        {-0.0, "-0"},
        {123456.789, "123456.789"},
        {1e15, "1E15"},
        {1e-5, "0.00001"},
        {1.5e-6, "1.5E-6"},
        // values that 15 digits would lose get the digits they need to read back exactly
        {1.0 / 3, "0.3333333333333333"},
        {-65.613616999999977, "-65.61361699999998"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {2.225073858507201e-308, "2.225073858507201E-308"},
        {2.2250738585072014e-308, "2.2250738585072014E-308"},
        {123456789012345.67, "123456789012345.67"},
        {1e14 + 0.5, "100000000000000.5"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : floats)
        EXPECT_EQ(Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteDouble(c.first).WriteEndArray(); }),
                  std::string("[") + c.second + "]");
}

// A writer without a separator of its own takes the process-wide one when it writes a float. Here
// 2.5 becomes 2,5, and the integer 3 after it follows the usual element comma, which gives
// [2,5,3].
TEST_F(JsonWriterNumbers, FloatsUseTheProcessWideDecimalSeparator) {
    SetDecimalSeparator(',');
    EXPECT_EQ(
        Write([](KJSONWriter& w) { w.WriteBeginArray().WriteDouble(2.5).WriteInteger(3).WriteEndArray(); }),
        "[2,5,3]");
}

// SetFixedDecimalSeparator acts on this one writer and wins over the process-wide comma. Two
// floats are written to show that the setting outlasts the first.
TEST_F(JsonWriterNumbers, AFixedSeparatorIsKeptWhateverTheProcessUses) {
    SetDecimalSeparator(',');
    EXPECT_EQ(Write([](KJSONWriter& w) {
                  w.SetFixedDecimalSeparator('.');
                  w.WriteBeginArray().WriteDouble(2.5).WriteDouble(1234.5).WriteEndArray();
              }),
              "[2.5,1234.5]");
}

// ---- layout -------------------------------------------------------------------------------------------

TEST(JsonWriterLayout, CompactByDefaultIndentedOnRequest) {
    // The same operations run under every indent below, so differences in the text come from
    // layout alone. The document has both filled and empty containers because they are laid out
    // differently.
    const auto doc = [](KJSONWriter& w) {
        w.WriteBeginObject().WriteName("a").WriteInteger(1).WriteName("b").WriteBeginArray();
        w.WriteInteger(1).WriteInteger(2).WriteEndArray().WriteName("c").WriteBeginObject().WriteEndObject();
        w.WriteName("d").WriteBeginArray().WriteEndArray().WriteEndObject();
    };
    EXPECT_EQ(Write(doc), R"({"a":1,"b":[1,2],"c":{},"d":[]})");

    // Indented text breaks lines with CR LF and puts a space after the colon; compact text does
    // neither. A line starts with depth times indent spaces, so an element of "b", at depth 2,
    // gets four spaces for indent 2 and two for indent 1. Empty containers stay {} and [] on one
    // line. Zero and negative lengths give the compact form.
    const std::pair<int, std::string> cases[] = {
        {2, "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"c\": {},\r\n  \"d\": []\r\n}"},
        {1, "{\r\n \"a\": 1,\r\n \"b\": [\r\n  1,\r\n  2\r\n ],\r\n \"c\": {},\r\n \"d\": []\r\n}"},
        {0, R"({"a":1,"b":[1,2],"c":{},"d":[]})"},
        {-3, R"({"a":1,"b":[1,2],"c":{},"d":[]})"},
    };
    for (const auto& c : cases) {
        const int indent = c.first;
        const std::string& text = c.second;
        const std::string out = Write([&](KJSONWriter& w) {
            // The first length must leave no trace: the second call replaces it, and with 0 or -3
            // it has to switch indentation off again.
            w.SetIndentLength(4);
            w.SetIndentLength(indent);
            EXPECT_EQ(w.IndentLength(), indent > 0 ? indent : 0);
            doc(w);
        });
        EXPECT_EQ(out, text) << indent;
    }
    // An empty root stays on one line too, with no line break between the braces.
    const std::string empty = Write([](KJSONWriter& w) {
        w.SetIndentLength(2);
        w.WriteBeginObject().WriteEndObject();
    });
    EXPECT_EQ(empty, "{}");
    const std::string array = Write([](KJSONWriter& w) {
        w.SetIndentLength(2);
        w.WriteBeginArray().WriteInteger(1).WriteEndArray();
    });
    EXPECT_EQ(array, "[\r\n  1\r\n]");
}

// ---- full names ---------------------------------------------------------------------------------------

TEST(JsonWriterFullNames, FollowMembersAndItemNames) {
    std::string out;
    KJSONWriter w(out);
    std::vector<std::string> names;
    // Records fFullName, the path of the object, as it stands after the call just made.
    // CurrentFullName() is recorded separately below, because it already includes an announced
    // name before that name's value begins.
    auto note = [&] { names.push_back(w.fFullName); };
    w.WriteBeginObject();
    note();
    w.WriteName("Bowl");
    names.push_back(w.CurrentFullName());
    w.WriteBeginObject();
    note();
    w.WriteName("Apple");
    names.push_back(w.CurrentFullName());
    w.WriteBeginObject();
    note();
    w.WriteEndObject();
    note();
    w.WriteName("Fruits").WriteBeginArray();
    // An object inside an array takes its name from fObjName, which stands in for the last segment
    // of the full name. With root.Bowl current, the item becomes root.Fruits.Item0, not
    // root.Bowl.Fruits.Item0.
    w.fObjName = "Fruits.Item0";
    w.WriteBeginObject();
    note();
    w.WriteName("x");
    names.push_back(w.CurrentFullName());
    w.WriteInteger(1).WriteEndObject();
    // Ending an object cuts one dotted segment and does not restore the name from before it began.
    // So root.Fruits.Item0 goes back to root.Fruits, not to root.Bowl.
    note();
    // With an empty fObjName the next item has no segment to add, so the name recorded after its
    // begin is plain root, down from root.Fruits. The ends that follow leave root as it is.
    w.fObjName.clear();
    w.WriteBeginObject();
    note();
    w.WriteEndObject().WriteEndArray();
    w.WriteEndObject();
    note();
    w.WriteEndObject();
    note();
    EXPECT_EQ(names, (std::vector<std::string>{
                         "root", "root.Bowl", "root.Bowl", "root.Bowl.Apple", "root.Bowl.Apple", "root.Bowl",
                         "root.Fruits.Item0", "root.Fruits.Item0.x", "root.Fruits", "root", "root", "root"}));
    EXPECT_EQ(out, "");  // nothing reaches the target before the writer is destroyed
}

// ---- the target ---------------------------------------------------------------------------------------

TEST(JsonStreamWriter, TextReachesTheTargetOnDestruction) {
    std::ostringstream stream;
    // Text already in the stream must survive. The writer appends to it, and a writer that was
    // given no operations adds nothing.
    stream << "xyz";
    { KJSONWriter untouched(stream); }
    EXPECT_EQ(stream.str(), "xyz");
    {
        KJSONWriter w(stream);
        w.WriteBeginArray().WriteInteger(1).WriteEndArray();
        // While the writer lives, the text can be read through Text() but has not yet reached the
        // stream.
        EXPECT_EQ(stream.str(), "xyz");
        EXPECT_EQ(w.Text(), "[1]");
    }
    EXPECT_EQ(stream.str(), "xyz[1]");

    // The temporary writer dies at the end of its full expression, so the string is complete by
    // the next statement. As with a stream, the text is appended to what was there.
    std::string text = "a";
    { KJSONWriter(text).WriteBeginObject().WriteEndObject(); }
    EXPECT_EQ(text, "a{}");

    // A document larger than the first buffer arrives whole.
    std::string big;
    {
        KJSONWriter w(big);
        w.WriteBeginArray();
        for (int i = 0; i < 5000; ++i) w.WriteString("0123456789");
        w.WriteEndArray();
    }
    // A string takes 10 characters, two quotes and a comma, 13 in all. The last has no comma and
    // the brackets add two: 2 + 65000 - 1 = 65001.
    EXPECT_EQ(big.size(), 2 + 5000 * 13 - 1);

    // Without a target the text stays in the writer, whole.
    {
        KJSONWriter w;
        EXPECT_EQ(w.Text(), "");
        w.WriteBeginArray();
        for (int i = 0; i < 5000; ++i) w.WriteString("0123456789");
        w.WriteEndArray().Close();
        // Close() does not empty the buffer, and the text equals the one delivered to a string
        // target above.
        EXPECT_EQ(w.Text(), big);
    }

    // A target that throws on the copy loses the text; the writer still goes away cleanly.
    std::ofstream closed;
    // Makes failures of this stream throw instead of merely setting a state bit. No file was
    // opened, so output to it fails.
    closed.exceptions(std::ios::badbit | std::ios::failbit);
    { KJSONWriter(closed).WriteBeginArray().WriteEndArray(); }
    // Reaching this line is the check that matters, as an exception leaving the writer's
    // destructor would end the program.
    EXPECT_FALSE(closed.is_open());
}

}  // namespace

namespace {

// "digits e exponent" of a general float text: the significant digits and the decimal exponent of
// the first one ("15e3" for 1500 and 1.5E3).
std::string DigitsAndExponent(const std::string& text, char sep) {
    // Without an E the position is npos, and the substr below then takes the whole text as the
    // mantissa.
    const std::size_t ePos = text.find('E');
    std::string mantissa = text.substr(0, ePos);
    // The sign is dropped, so the result describes the magnitude alone. ShortestForm does the same
    // with fabs, which keeps the two comparable.
    if (!mantissa.empty() && mantissa[0] == '-') mantissa.erase(0, 1);
    const std::size_t point = mantissa.find(sep);
    const std::string whole = mantissa.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
    std::string digits = whole + fraction;
    // The exponent starts from the place of the first written digit and is then lowered by the
    // number of leading zeros. For 0.00125 the whole part is "0", giving 0; the digits are 000125
    // with three leading zeros, giving 125e-3. The text 1.25E-3 starts at 0, adds -3 and gives the
    // same.
    int exponent = static_cast<int>(whole.size()) - 1;
    if (ePos != std::string::npos) exponent += std::stoi(text.substr(ePos + 1));
    const std::size_t first = digits.find_first_not_of('0');
    // A text of zeros has no significant digit. Returning here also keeps npos out of the
    // subtraction and the erase below.
    if (first == std::string::npos) return "0e0";
    exponent -= static_cast<int>(first);
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits + "e" + std::to_string(exponent);
}

// Gives the reference form. to_chars without a precision yields the shortest text that reads back
// exactly, with a lower-case e and a padded exponent such as 1e-05. The e is changed to the E that
// DigitsAndExponent looks for, and stoi copes with the padding.
std::string ShortestForm(double v) {
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
    return DigitsAndExponent(std::string(sci, res.ptr).replace(std::string(sci, res.ptr).find('e'), 1, "E"),
                             '.');
}

// Doubles written and read back give the same double, bit for bit (the sign of zero included),
// with the fewest digits that do; wherever FloatToStr's 15-digit text reads back exactly, the
// text is FloatToStr's. Checked on random bit patterns and on the magnitudes documents hold.
TEST(JsonWriterFloatForm, ShortestTextThatReadsBackExactly) {
    std::mt19937_64 rng(7);
    // Picked by hand around the switches between plain and exponent form, at the ends of the
    // normal and subnormal ranges, and at values needing 16 or 17 digits. Random values rarely hit
    // these.
    std::vector<double> values = {1e14 + 0.5,
                                  1e14 + 1.5,
                                  99999999999999.95,
                                  999999999999999.4,
                                  999999999999999.5,
                                  0.000099999999999995,
                                  1e-5,
                                  9.9999999999999995e-6,
                                  1e-8,
                                  1.2345678901234567e-9,
                                  5e-324,
                                  -0.0,
                                  0.0,
                                  2.2250738585072014e-308,
                                  2.225073858507201e-308,
                                  1.7976931348623157e308,
                                  0.1,
                                  0.1 + 0.2,
                                  0.7,
                                  123456.789};
    for (int i = 0; i < 100000; ++i) {
        // Raw random bits reach all exponents, which a uniform distribution over values would not.
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinity are left out because the writer turns them into null, which cannot come
        // back as the same bits.
        if (std::isfinite(v)) values.push_back(v);
        // Mostly the magnitudes documents hold.
        values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 110));
        values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 1e6 * 180);
    }
    // Read back through the parser: one array of every value.
    std::string json;
    {
        // The block destroys the writer before json is read. No separator is fixed here, so the
        // test relies on the process-wide one being a point; with a comma, 2.5 would read back as
        // two numbers.
        KJSONWriter w(json);
        w.WriteBeginArray();
        for (double v : values) w.WriteDouble(v);
        w.WriteEndArray();
    }
    KJSONReader r(json);
    r.ReadBeginArray();
    for (double v : values) {
        const double back = r.ReadDouble();
        // Compared as bytes because 0.0 == -0.0 is true and would hide a lost sign.
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << std::hexfloat << v << " read back as " << back;
    }
    r.ReadEndArray();

    for (const char sep : {'.', ','}) {
        for (double v : values) {
            char buf[32];
            // AppendGeneralFloat returns the end of what it wrote into buf, so the string is built
            // from that range and needs no terminating zero.
            const std::string mine(buf, kjson_number::AppendGeneralFloat(v, sep, buf));
            const std::string fifteen = FloatToStr(v, sep);
            double fifteenBack = 0;
            // The two texts have to agree just where FloatToStr loses nothing. For 0.1 + 0.2 its
            // 15 digits give 0.3, a different double, so the longer text 0.30000000000000004 is
            // right and the comparison is skipped. The last two conditions leave out zeros,
            // subnormal values and negative values.
            if (TryStrToFloat(fifteen, fifteenBack, sep) && fifteenBack == v &&
                std::fabs(v) >= std::numeric_limits<double>::min() && !std::signbit(v)) {
                ASSERT_EQ(mine, fifteen) << std::hexfloat << v;
            }
            // The digits and exponent of to_chars' shortest form, which picks the closest of the
            // shortest texts.
            ASSERT_EQ(DigitsAndExponent(mine, sep), ShortestForm(v)) << mine;
            // Fewest digits: one digit less, rounded, no longer reads back.
            std::string digits;
            // The text is cut at the E first, so that digits of the exponent are not counted as
            // digits of the value.
            for (char c : mine.substr(0, mine.find('E')))
                if (c >= '0' && c <= '9') digits += c;
            digits.erase(0, digits.find_first_not_of('0'));
            digits.erase(digits.find_last_not_of('0') + 1);  // zeros before the point count not
            // A single digit cannot be shortened, and zero has no significant digits left after
            // the trimming.
            if (digits.size() > 1 && v != 0) {
                char shorter[40];
                // In scientific form the precision counts the digits after the point, so n digits
                // need n - 1 and one digit fewer needs n - 2. For 123456.789 there are 9 digits,
                // the precision is 7, and 1.2345679e+05 must read back as another double.
                const int precision = static_cast<int>(digits.size()) - 2;
                const auto res = std::to_chars(shorter, shorter + sizeof shorter, v,
                                               std::chars_format::scientific, precision);
                ASSERT_NE(std::strtod(std::string(shorter, res.ptr).c_str(), nullptr), v)
                    << mine << " is not the shortest";
            }
        }
    }
    char buf[32];
    // These calls pass the comma directly, so they do not depend on the process-wide separator.
    // They cover the sign of zero, a 17-digit fraction and a negative exponent.
    EXPECT_EQ(std::string(buf, kjson_number::AppendGeneralFloat(-0.0, ',', buf)), "-0");
    EXPECT_EQ(std::string(buf, kjson_number::AppendGeneralFloat(0.1 + 0.2, ',', buf)), "0,30000000000000004");
    EXPECT_EQ(std::string(buf, kjson_number::AppendGeneralFloat(-1.5e-7, ',', buf)), "-1,5E-7");
}

}  // namespace

namespace {

// Every text length around the block sizes of the escaping, with one character that needs care at
// every position: the output must be the plain text around that character's escape.
TEST(JsonWriterStrings, EscapesAtEveryPositionAndLength) {
    const std::pair<std::string, std::string> specials[] = {
        {"\"", R"(\u0022)"},       {"\\", R"(\u005C)"},           {"\n", R"(\u000A)"},
        {"\x01", R"(\u0001)"},     {"\x1F", R"(\u001F)"},         {"\x7F", "\x7F"},
        {"\xC3\xA9", R"(\u00E9)"}, {"\xE2\x82\xAC", R"(\u20AC)"}, {"\xF0\x9F\x98\x80", R"(\uD83D\uDE00)"},
        {"\xFF", R"(\uFFFD)"},     {"\xE2\x82", R"(\uFFFD)"},
    };
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string plain;
        for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + i % 26);
        // The position runs up to and including length, so the special character is also tried as
        // the very last one, where a sequence may be cut short by the end of the text.
        for (std::size_t pos = 0; pos <= length; ++pos) {
            for (const auto& special : specials) {
                const std::string value = plain.substr(0, pos) + special.first + plain.substr(pos);
                const std::string expected =
                    "[\"" + plain.substr(0, pos) + special.second + plain.substr(pos) + "\"]";
                ASSERT_EQ(
                    Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteString(value).WriteEndArray(); }),
                    expected)
                    << "length " << length << " position " << pos;
            }
        }
        // The text without any special character must come through unchanged; at length 0 this is
        // the empty string.
        ASSERT_EQ(Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteString(plain).WriteEndArray(); }),
                  "[\"" + plain + "\"]");
    }
}

// A character-by-character model of the escaping rules, for texts of any make-up.
std::string ModelEscaped(const std::string& s) {
    std::string out = "\"";
    // Writes one UTF-16 code unit. Callers stay within 0xFFFF, so the text is six characters and
    // fits buf with its terminating zero.
    const auto unit = [&](unsigned u) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", u);
        out += buf;
    };
    // The bounds test comes first, so a sequence cut off by the end of the text counts as
    // incomplete and nothing past the end is examined.
    const auto cont = [&](std::size_t i) { return i < s.size() && (s[i] & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Takes the six payload bits of a continuation byte. It does no bounds check, so it is
        // called only after cont has confirmed that byte.
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3Fu; };
        if (b < 0x80) {
            if (b < 0x20 || b == '"' || b == '\\')
                unit(b);
            else
                out += static_cast<char>(b);
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            // C3 A9 gives 3 << 6 | 0x29 = 0xE9. Lead bytes C0 and C1 never get here, as they could
            // only start overlong forms.
            unit((b & 0x1Fu) << 6 | at(1));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2) &&
                   (b != 0xE0 || static_cast<unsigned char>(s[i + 1]) >= 0xA0)) {
            // Surrogates are let through on purpose: ED A0 80 gives 0xD << 12 | 0x20 << 6 = 0xD800
            // and is written as that unit. Overlong forms are kept out by the condition on E0.
            unit((b & 0x0Fu) << 12 | at(1) << 6 | at(2));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3) &&
                   (b != 0xF0 || static_cast<unsigned char>(s[i + 1]) >= 0x90) &&
                   (b != 0xF4 || static_cast<unsigned char>(s[i + 1]) <= 0x8F)) {
            // Subtracting 0x10000 leaves 20 bits, split into two surrogates of 10 bits each. F0 9F
            // 98 80 is 0x1F600, so cp is 0xF600: the upper bits 0x3D give D83D and the lower bits
            // 0x200 give DE00.
            const unsigned cp = ((b & 0x07u) << 18 | at(1) << 12 | at(2) << 6 | at(3)) - 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
            i += 4;
        } else {
            // The longest start of a well-formed sequence here (a lone surrogate counts as one)
            // is replaced as a whole, else the byte alone.
            static const unsigned char kRows[][4][2] = {
                {{0xC2, 0xDF}, {0x80, 0xBF}},
                {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
                {{0xE1, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
                {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
                {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
                {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
            };
            // Starts at 1 so that a byte matching no row is still consumed; otherwise the outer
            // loop would never advance.
            std::size_t longest = 1;
            for (const auto& row : kRows) {
                std::size_t k = 0;
                while (k < 4 && i + k < s.size() && row[k][1] != 0 &&
                       static_cast<unsigned char>(s[i + k]) >= row[k][0] &&
                       static_cast<unsigned char>(s[i + k]) <= row[k][1])
                    ++k;
                longest = std::max(longest, k);
            }
            unit(0xFFFD);
            i += longest;
        }
    }
    return out + "\"";
}

// Random texts mixing plain characters, escapes, control characters, UTF-8 characters of every
// length and broken sequences, at lengths around every block size, as strings and as names.
TEST(JsonWriterStrings, EscapingAgreesWithTheRulesOnRandomTexts) {
    // Neighbouring pieces can join into a character: E6 97 followed by 80 is the well-formed
    // U+65C0. The expected text therefore has to come from the model run over the whole value, not
    // from escaping the pieces separately.
    const char* const pieces[] = {"a",
                                  "Z",
                                  "0",
                                  " ",
                                  "\"",
                                  "\\",
                                  "\n",
                                  "\t",
                                  "\x01",
                                  "\x7F",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xE6\x97\xA5",
                                  "\xE0\xA0\x80",
                                  "\xED\xA0\x80",
                                  "\xF0\x9F\x98\x80",
                                  "\xE0\x80",
                                  "\xE6\x97",
                                  "\x80",
                                  "\xFF",
                                  "\xC0\xAF"};
    std::mt19937 rng(17);
    for (int i = 0; i < 20000; ++i) {
        std::string value;
        // A target, not an exact size: the loop below adds whole pieces, so a four-byte piece can
        // overshoot it by up to three bytes.
        const std::size_t length = rng() % 48;
        // In the loop below, 0, 2, 4 or 6 draws out of 8 are limited to the first three pieces,
        // which are plain characters. The rest pick from the whole list.
        const unsigned plainOdds = rng() % 4;  // mostly plain texts, some full of specials
        while (value.size() < length)
            value += rng() % 8 < plainOdds * 2 ? pieces[rng() % 3] : pieces[rng() % std::size(pieces)];
        const std::string expected = ModelEscaped(value);
        ASSERT_EQ(Write([&](KJSONWriter& w) { w.WriteBeginArray().WriteString(value).WriteEndArray(); }),
                  "[" + expected + "]");
        // An empty name would be refused with EEmptyName, so empty texts are checked as values
        // alone.
        if (!value.empty()) {
            ASSERT_EQ(Write([&](KJSONWriter& w) {
                          w.WriteBeginObject().WriteName(value).WriteNull().WriteEndObject();
                      }),
                      "{" + expected + ":null}");
        }
    }
}

// Separates two names: CurrentFullName() is a snapshot taken by WriteName, while fFullName is read
// again when an object begins. Changing fFullName between the two calls makes them differ.
TEST(JsonWriterFullNames, CurrentFullNameIsTakenWhenTheNameIsAnnounced) {
    std::string out;
    KJSONWriter w(out);
    EXPECT_EQ(w.CurrentFullName(), "");
    w.WriteBeginObject().WriteName("Bowl");
    EXPECT_EQ(w.DeferredName(), "Bowl");
    w.fFullName = "elsewhere";  // a later change of the object's name does not reach it
    EXPECT_EQ(w.CurrentFullName(), "root.Bowl");
    w.WriteBeginObject();
    // The begin joins the pending name to fFullName as it is now, which gives elsewhere.Bowl, and
    // uses that name up. CurrentFullName() keeps its older snapshot until the next WriteName.
    EXPECT_EQ(w.fFullName, "elsewhere.Bowl");
    EXPECT_EQ(w.DeferredName(), "");
    EXPECT_EQ(w.CurrentFullName(), "root.Bowl");
    w.WriteName("x");
    EXPECT_EQ(w.CurrentFullName(), "elsewhere.Bowl.x");
    w.SetCurrentFullName("set");
    EXPECT_EQ(w.CurrentFullName(), "set");
    // A name set by hand lasts until the next name is announced, which builds it afresh from
    // fFullName.
    w.WriteInteger(1).WriteName("y");
    EXPECT_EQ(w.CurrentFullName(), "elsewhere.Bowl.y");
}

// With the full names alone tracked they come out as with all names tracked; with none tracked
// fFullName is left as it is. The text is the same either way.
TEST(JsonWriterFullNames, TrackingLessChangesNoFullNameAndNoText) {
    using T = KJSONWriter::TNameTracking;
    const auto run = [](T tracking, int indent, std::vector<std::string>& names) {
        KJSONWriter w;
        w.SetIndentLength(indent);
        w.SetNameTracking(tracking);
        // A marker to tell the modes apart: it must still be there at every note when nothing is
        // tracked, and must give way to the real names otherwise.
        w.fFullName = "kept";
        const KJSONMemberName a("a"), b("b");
        auto note = [&] { names.push_back(w.fFullName); };
        w.WriteBeginObject();
        note();
        // The WriteMember calls take a prepared KJSONMemberName in place of a WriteName and a
        // value. Mixing both styles checks that they leave the same names and text.
        w.WriteMemberInteger(a, 1).WriteName("Bowl").WriteBeginObject();
        note();
        w.WriteMemberString(b, "x").WriteName("c").WriteBoolean(true);
        w.WriteName("Apple").WriteBeginObject();
        note();
        w.WriteEndObject();
        note();
        w.WriteName("Fruits").WriteBeginArray();
        for (int i = 0; i < 2; ++i) {
            w.fObjName = "Fruits.Item" + std::to_string(i);
            w.WriteBeginObject().WriteMemberInteger(a, i);
            note();
            w.WriteName("Stem").WriteBeginObject();
            note();
            w.WriteEndObject().WriteEndObject();
            note();
        }
        w.fObjName.clear();
        w.WriteEndArray().WriteMemberDouble(a, 0.5).WriteEndObject();
        note();
        w.WriteEndObject();
        note();
        // Copied into a string of its own, because the writer that holds the text is destroyed on
        // return.
        return std::string(w.Text());
    };
    // Both layouts are run, so that less tracking is shown to leave the compact and the indented
    // text alike.
    for (int indent : {0, 2}) {
        std::vector<std::string> all, full, none;
        const std::string text = run(T::All, indent, all);
        EXPECT_EQ(run(T::FullNames, indent, full), text);
        EXPECT_EQ(run(T::None, indent, none), text);
        EXPECT_EQ(full, all);
        // Guards against both lists being equal but wrong. Entry 5 is the note taken inside the
        // first item's Stem, after the entries for the root, Bowl, Apple, the end of Apple and
        // Item0.
        EXPECT_EQ(all[5], "root.Fruits.Item0.Stem");
        EXPECT_EQ(none, std::vector<std::string>(all.size(), "kept"));
    }
}

}  // namespace
