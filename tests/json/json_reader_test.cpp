/*
 * Runs JSON texts through KJSONReader and its character source KJSONStreamReader and compares
 * tokens, converted values, full names and errors with tables or with independent references. The
 * tests open the array or object first and then read names and values in document order, as the
 * reader demands. Two rules run through them: a typed read that doesn't fit leaves its value
 * pending for another read or SkipValue, while a syntax error is final for that reader. Number
 * scanning is checked against a plain character-by-character scanner, and number values against
 * strtod. The process-wide decimal separator is shared state, which a fixture saves and restores.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/format_settings.h"
#include "json/json_number.h"
#include "json_trace.h"

namespace {

using json_test::Trace;

// A text and the tokens it must yield, parted by blanks. A name is followed by a colon, a 64-bit
// integer stands bare, another number is an n plus its text as written, and an error is an
// exclamation mark plus its class name, which ends the trace.
struct TraceCase {
    const char* json;
    const char* trace;
};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ---- tokens and syntax errors ----------------------------------------------------------------------

TEST(JsonReaderTokens, ReadsDocumentsAndRejectsMalformedOnes) {
    // The tokens before an error are part of the expectation, so a row also fixes where the error
    // is raised. For {"a":1,} the member is delivered first and ENameExpected follows, because a
    // comma demands another name.
    const TraceCase cases[] = {
        // documents
        {"[]", "[ ] EOF"},
        {"[]\n", "[ ] EOF"},
        {" \t\r\n\f[ 1 ]\f ", "[ 1 ] EOF"},
        {"{}", "{ } EOF"},
        {R"({"a" : 1 , "b" :[ true , NULL ]})", "{ a: 1 b: [ true null ] } EOF"},
        {"[TrUe,fALSE,nULl]",
         "[ true false null ]"
         " EOF"},
        {R"([[],{},[[]]])", "[ [ ] { } [ [ ] ] ] EOF"},
        {R"({"a":{"b":{}}})", "{ a: { b: { } } } EOF"},
        {"[true/]", "[ true !EUnterminatedArray"},  // / ends the word, then no separator
        {"[1']", "[ 1 !EUnterminatedArray"},        // the apostrophe delimits too
        // the root
        {"", "!EObjectOrArrayExpected"},
        {"   ", "!EObjectOrArrayExpected"},
        {"1", "!EObjectOrArrayExpected"},
        {"true", "!EObjectOrArrayExpected"},
        {R"("a")", "!EObjectOrArrayExpected"},
        {"]", "!EExpectedValue"},
        {"[] []", "[ ] !EMultipleRootNotAllowed"},
        {"{} x", "{ } !EMultipleRootNotAllowed"},
        // objects
        {R"({"a":1,})", "{ a: 1 !ENameExpected"},
        {R"({,})", "{ !ENameExpected"},
        {R"({1:2})", "{ !ENameExpected"},
        {R"({"a" 1})", "{ a: !EColonExpected"},
        {R"({"a":1 "b":2})", "{ a: 1 !EUnterminatedObject"},
        {R"({"a":})", "{ a: !EExpectedValue"},
        {R"({"a":true)", "{ a: true !EUnterminatedObject"},
        {R"({"a":1)", "{ a: !EEndOfInputReached"},
        {R"x({"a":1))x", "{ a: !EExpectedValue"},  // ) is no delimiter, so it is part of the number
        {R"({"a")", "{ a: !EColonExpected"},
        // arrays
        {"[1,]", "[ 1 !EExpectedValue"},
        {"[1 2]", "[ 1 !EUnterminatedArray"},
        {"[1,,2]", "[ 1 !EExpectedValue"},
        {"[", "[ !EExpectedValue"},
        {"[1", "[ !EEndOfInputReached"},  // a number needs its terminator
        {"[1}", "[ 1 !EUnterminatedArray"},
        // keywords
        {"[tru", "[ !EEndOfInputReached"},
        {"[true", "[ true !EUnterminatedArray"},  // the data may end right after the word
        {"[truex]", "[ !EExpectedValue"},
        {"[nul]", "[ !EExpectedValue"},
        {"[trUE1]", "[ !EExpectedValue"},
        {"[yes]", "[ !EExpectedValue"},
        {"[true\v]", "[ !EExpectedValue"},  // vertical tab is neither whitespace nor a delimiter
        {"[\v1]", "[ !EExpectedValue"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trace(c.json), c.trace) << c.json;
}

TEST(JsonReaderTokens, ScansNumbers) {
    // Whole numbers within 64 bits come as integers, so -0 becomes 0 there, while -0.0 keeps its
    // text and sign. 9223372036854775807 is the last positive integer; one more is kept as text. A
    // text that stops inside a number is reported as the end of the input, not as a bad value, as
    // for [1e5.
    const TraceCase cases[] = {
        {"[0,-0,7,-12,1.5e3,1E5,1e-5,2.5E+2,-0.0,10.25]",
         "[ 0 0 7 -12 n1.5e3 n1E5 n1e-5 n2.5E+2 n-0.0 n10.25 ] EOF"},
        {"[9223372036854775807,-9223372036854775808,9223372036854775808,-9223372036854775809]",
         "[ 9223372036854775807 -9223372036854775808 n9223372036854775808 n-9223372036854775809 ] EOF"},
        {"[922337203685477580]", "[ 922337203685477580 ] EOF"},
        {"[99999999999999999999]", "[ n99999999999999999999 ] EOF"},
        {"[1 ,2\t,3\n]", "[ 1 2 3 ] EOF"},
        {"[01]", "[ !EExpectedValue"},
        {"[-01]", "[ !EExpectedValue"},
        {"[00]", "[ !EExpectedValue"},
        {"[-]", "[ !EExpectedValue"},
        {"[1.]", "[ !EExpectedValue"},
        {"[1e]", "[ !EExpectedValue"},
        {"[1e+]", "[ !EExpectedValue"},
        {"[.5]", "[ !EExpectedValue"},
        {"[+1]", "[ !EExpectedValue"},
        {"[1.5.2]", "[ !EExpectedValue"},
        {"[1e5e5]", "[ !EExpectedValue"},
        {"[1.e5]", "[ !EExpectedValue"},
        {"[--1]", "[ !EExpectedValue"},
        {"[1-1]", "[ !EExpectedValue"},
        {"[1x]", "[ !EExpectedValue"},
        {"[1\"]", "[ !EExpectedValue"},
        {"[1\v]", "[ !EExpectedValue"},
        {"[1e5", "[ !EEndOfInputReached"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trace(c.json), c.trace) << c.json;
}

// A number may have at most 254 characters. A longer one is scanned whole and stays pending: every
// typed read refuses it and consumes nothing, so SkipValue passes it and the document reads on.
TEST(JsonReaderTokens, NumberLengthLimitIs254Characters) {
    const std::string longest(254, '1');
    EXPECT_EQ(Trace("[" + longest + "]"), "[ n" + longest + " ] EOF");
    // The sign counts towards the limit: one minus and 253 digits make 254 characters, which still
    // pass.
    EXPECT_EQ(Trace("[-" + std::string(253, '2') + "]"), "[ n-" + std::string(253, '2') + " ] EOF");
    EXPECT_EQ(Trace("[" + std::string(255, '1') + "]"), "[ !ENumberTooLong");
    // The limit applies to the whole text and not to its digits, so there is one over-long number
    // each by plain digits, sign, fraction and exponent. The last one has 100005 characters.
    const std::string tooLong[] = {std::string(255, '1'), "-" + std::string(300, '2'),
                                   "1." + std::string(300, '0'), "1e" + std::string(400, '0'),
                                   "0." + std::string(100000, '5') + "E-3"};
    for (const std::string& number : tooLong) {
        KJSONReader r(R"({"big":)" + number + R"(,"next":1})");
        r.ReadBeginObject();
        EXPECT_EQ(r.ReadName(), "big");
        // The length is no obstacle to peeking: the token is known to be a number, and only the
        // typed reads refuse it.
        EXPECT_EQ(r.Peek(), jstoNumber);
        EXPECT_THROW(r.ReadInt64(), KJSONReader::ENumberTooLong);
        EXPECT_THROW(r.ReadInteger(), KJSONReader::ENumberTooLong);
        EXPECT_THROW(r.ReadDouble(), KJSONReader::ENumberTooLong);
        EXPECT_THROW(r.ReadString(), KJSONReader::ENumberTooLong);
        EXPECT_EQ(r.PeekState(), jstNumber);
        r.SkipValue();
        EXPECT_EQ(r.ReadName(), "next");
        EXPECT_EQ(r.ReadInteger(), 1);
        r.ReadEndObject();
        EXPECT_TRUE(r.Eof());
    }
    // Malformed or cut short, a long number still ends the document.
    EXPECT_EQ(Trace("[" + std::string(300, '1') + "x]"), "[ !EExpectedValue");
    EXPECT_EQ(Trace("[" + std::string(300, '1')), "[ !EEndOfInputReached");
}

TEST(JsonReaderTokens, AcceptsAtMost255OpenLevels) {
    EXPECT_EQ(Trace(Repeat("[", 255) + Repeat("]", 255)), Repeat("[ ", 255) + Repeat("] ", 255) + "EOF");
    // The trace shows 255 opened arrays before the error, so the limit strikes at the bracket that
    // would open level 256 and not earlier.
    EXPECT_EQ(Trace(Repeat("[", 256) + Repeat("]", 256)), Repeat("[ ", 255) + "!ETooManyDepthLevels");
    std::string objects = Repeat(R"({"a":)", 255) + "1" + Repeat("}", 255);
    KJSONReader r(objects);
    EXPECT_EQ(Trace(r).substr(0, 6), "{ a: {");
    // The trace has read the document to its end, so the levels of all 255 objects are gone and
    // one remains for the document itself.
    EXPECT_EQ(r.StackSize(), 1);
}

// ---- strings and names ------------------------------------------------------------------------------

struct StringCase {
    const char* json;     // the content of a string inside an array
    const char* value;    // ReadString's result, or
    const char* message;  // the message of the error it throws
};

TEST(JsonReaderStrings, UnescapesValues) {
    const StringCase cases[] = {
        {R"(\u0041\n)", "A\n", nullptr},
        {R"(\\ \/ \b \f \n \r \t \")", "\\ / \b \f \n \r \t \"", nullptr},
        {R"(say \"hi\")", "say \"hi\"", nullptr},  // an escaped quotation mark stays inside
        {R"(a\\)", "a\\", nullptr},                // an escaped reverse solidus does not escape the quote
        {"  lead", "  lead", nullptr},
        {R"(\u00e9\u00E9)", "\xC3\xA9\xC3\xA9", nullptr},
        {"\xC3\xA9", "\xC3\xA9", nullptr},  // bytes pass unchanged
        {R"(\u20AC)", "\xE2\x82\xAC", nullptr},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80", nullptr},  // a surrogate pair joined
        {R"(\uD800x)", "\xED\xA0\x80x", nullptr},          // a lone surrogate kept
        {R"(\uDE00\uD83D)", "\xED\xB8\x80\xED\xA0\xBD", nullptr},
        {R"(\u0000)", "", nullptr},  // compared below by size
        {R"(a\x)", nullptr, "Invalid code at position 2"},
        {R"(\u12)", nullptr, "Invalid code at position 1"},
        {R"(ab\u12G4)", nullptr, "Invalid code at position 3"},
        {R"(\uD83D\u12)", nullptr, "Invalid code at position 7"},
        {R"(\')", nullptr, "Invalid code at position 1"},
    };
    for (const auto& c : cases) {
        // The 1 behind the string shows where the reader stands afterwards: it can be read only if
        // exactly the string was passed, whether by ReadString or, after an error, by SkipValue.
        KJSONReader r(std::string("[\"") + c.json + "\",1]");
        r.ReadBeginArray();
        if (c.value != nullptr) {
            const std::string s = r.ReadString();
            // The table holds plain C strings, which end at their first zero byte, so the expected
            // single zero byte is built here with its length.
            if (std::string(c.json) == R"(\u0000)")
                EXPECT_EQ(s, std::string(1, '\0'));
            else
                EXPECT_EQ(s, c.value) << c.json;
        } else {
            try {
                r.ReadString();
                ADD_FAILURE() << c.json << " read without error";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.message) << c.json;
            }
            // A bad escape leaves the string pending; skipping it gets to the next token.
            EXPECT_EQ(r.PeekState(), jstDoubleQuoted) << c.json;
            r.SkipValue();
        }
        EXPECT_EQ(r.ReadInteger(), 1) << c.json;
    }
}

TEST(JsonReaderStrings, BackslashAtTheEnd) {
    // An escaped quotation mark does not close the string, so the text runs to the end of the data
    // and the array is left open.
    KJSONReader open(R"(["abc\"])");
    open.ReadBeginArray();
    EXPECT_EQ(open.ReadString(), "abc\"]");
    EXPECT_THROW(open.Peek(), KJSONReader::EUnterminatedArray);

    // Data that ends right after a reverse solidus leaves it lone.
    KJSONReader lone("[\"abc\\");
    lone.ReadBeginArray();
    try {
        lone.ReadString();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unexpected end of string");
        // Bad string content raises the base class Exception and none of the reader's own classes,
        // so a handler for those classes alone doesn't catch it.
        EXPECT_STREQ(e.ClassName(), "Exception");
    }
}

TEST(JsonReaderStrings, NamesAreRawAndPeekable) {
    KJSONReader r(R"({"\u0041":1, "say \"x\"":2, "IsFMX":false})");
    r.ReadBeginObject();
    // Names are handed out as they stand in the text: these are the six characters of the escape,
    // not the letter A. Code that looks for a member has to compare with the written form.
    EXPECT_EQ(r.PeekName(), R"(\u0041)");
    EXPECT_EQ(r.ReadName(), R"(\u0041)");
    EXPECT_EQ(r.fDeferredName, R"(\u0041)");
    EXPECT_EQ(r.PeekName(), "");  // a value comes next
    // The name has been read, so this skips the value 1. Called before the name was read, it would
    // have passed the name alone.
    r.SkipValue();
    EXPECT_EQ(r.PeekName(), R"(say \"x\")");
    EXPECT_EQ(r.ReadName(), R"(say \"x\")");
    EXPECT_EQ(r.ReadInteger(), 2);
    EXPECT_EQ(r.PeekName(), "IsFMX");
    EXPECT_EQ(r.PeekName(), "IsFMX");  // still not consumed
    EXPECT_EQ(r.ReadName(), "IsFMX");
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_EQ(r.PeekName(), "");
    r.ReadEndObject();
    // Leaving the object also empties the last name read, so it can't be mistaken for the name of
    // something that follows.
    EXPECT_EQ(r.fDeferredName, "");
}

// ---- typed reads ------------------------------------------------------------------------------------

enum class Op {
    // One entry for each typed read, so that tables can name the read to try. Failure messages
    // print the entry as a number, counted from Integer as 0.
    Integer,
    Int64,
    Double,
    String,
    Boolean,
    Null,
    Name,
    BeginObject,
    EndObject,
    BeginArray,
    EndArray
};

struct TypedCase {
    const char* value;  // placed as the only element of an array
    Op op;
    const char* result;  // the result rendered as text, or "!" + the error message
};

// Does one typed read and renders its result as text, so that all kinds fit one table. Exceptions
// pass through to the caller, which either turns them into text or just notes the failure. The
// return after the switch is reached only for a value outside the enumeration.
std::string RunTyped(KJSONReader& r, Op op) {
    switch (op) {
        case Op::Integer:
            return std::to_string(r.ReadInteger());
        case Op::Int64:
            return std::to_string(r.ReadInt64());
        case Op::Double: {
            std::ostringstream s;
            // 17 significant digits tell any two doubles apart, so the text shows exactly which
            // one was read: 0.1 prints as 0.10000000000000001.
            s.precision(17);
            s << r.ReadDouble();
            return s.str();
        }
        case Op::String:
            return r.ReadString();
        case Op::Boolean:
            return r.ReadBoolean() ? "true" : "false";
        case Op::Null:
            r.ReadNull();
            return "null";
        case Op::Name:
            return r.ReadName();
        case Op::BeginObject:
            r.ReadBeginObject();
            return "{";
        case Op::EndObject:
            r.ReadEndObject();
            return "}";
        case Op::BeginArray:
            r.ReadBeginArray();
            return "[";
        case Op::EndArray:
            r.ReadEndArray();
            return "]";
    }
    return "";
}

TEST(JsonReaderTyped, ConvertsOrRejectsEachValueKind) {
    // The table rows keep only pointers into these strings, so they must live as long as the
    // table. The blank at the end belongs to the message.
    const std::string s8 = "!Invalid Json parser state. Expected state: 8 ";
    const std::string s11 = "!Invalid Json parser state. Expected state: 11 ";
    const std::string s12 = "!Invalid Json parser state. Expected state: 12 ";
    // An integer read looks at the value and not at its spelling: 1.0, 1e3 and "1e3" are accepted.
    // A number that has a fraction or is out of range, such as 2.5 or 2147483648, gives the state
    // error, while text that is no number at all, such as "x", gives the conversion error.
    const TypedCase cases[] = {
        {"42", Op::Integer, "42"},
        {"-2147483648", Op::Integer, "-2147483648"},
        {"2147483648", Op::Integer, s11.c_str()},
        {"3000000000", Op::Integer, s11.c_str()},
        {"\"42\"", Op::Integer, "42"},
        {"\"3000000000\"", Op::Integer, s11.c_str()},
        {"2.5", Op::Integer, s11.c_str()},
        {"\"2.5\"", Op::Integer, s11.c_str()},
        {"1.0", Op::Integer, "1"},
        {"1e3", Op::Integer, "1000"},
        {"\"1e3\"", Op::Integer, "1000"},
        {"true", Op::Integer, s11.c_str()},
        {"{}", Op::Integer, s11.c_str()},
        {"3000000000", Op::Int64, "3000000000"},
        {"-9223372036854775808", Op::Int64, "-9223372036854775808"},
        {"\"9223372036854775807\"", Op::Int64, "9223372036854775807"},
        {"9223372036854775808", Op::Int64, s11.c_str()},
        {"-9223372036854775808.0", Op::Int64, "-9223372036854775808"},
        {"1e300", Op::Int64, s11.c_str()},
        {"null", Op::Int64, s11.c_str()},
        {"1.5e3", Op::Double, "1500"},
        {"7", Op::Double, "7"},
        {"-9223372036854775808", Op::Double, "-9.2233720368547758e+18"},
        {"0.1", Op::Double, "0.10000000000000001"},
        {"\"2.25\"", Op::Double, "2.25"},
        {"\" 2.25 \"", Op::Double, "2.25"},
        {"\"x\"", Op::Double, "!'x' is not a valid floating point value"},
        {"1e400", Op::Double, "!'1e400' is not a valid floating point value"},
        {"true", Op::Double, s12.c_str()},
        {"\"x\"", Op::Integer, "!'x' is not a valid floating point value"},
        {"42", Op::String, "42"},
        {"-0", Op::String, "0"},
        {"-0", Op::Double, "-0"},  // negative zero reads back as written
        {"0", Op::Double, "0"},
        {"-0", Op::Integer, "0"},
        {"1.50", Op::String, "1.50"},
        {"true", Op::String, s8.c_str()},
        {"null", Op::String, s8.c_str()},
        {"[]", Op::String, s8.c_str()},
        {"true", Op::Boolean, "true"},
        {"FALSE", Op::Boolean, "false"},
        {"null", Op::Boolean, "!Invalid Json parser state. Expected state: 5 "},
        {"null", Op::Null, "null"},
        {"false", Op::Null, "!Invalid Json parser state. Expected state: 7 "},
        {"\"a\"", Op::Name, "!Invalid Json parser state. Expected state: 10 "},
        {"[]", Op::BeginObject, "!Invalid Json parser state. Expected state: 1 "},
        {"1", Op::EndObject, "!Invalid Json parser state. Expected state: 2 "},
        {"{}", Op::BeginArray, "!Invalid Json parser state. Expected state: 3 "},
        {"1", Op::EndArray, "!Invalid Json parser state. Expected state: 4 "},
    };
    for (const auto& c : cases) {
        KJSONReader r(std::string("[") + c.value + "]");
        r.ReadBeginArray();
        std::string got;
        try {
            got = RunTyped(r, c.op);
        } catch (const Exception& e) {
            got = "!" + e.Message();
        }
        EXPECT_EQ(got, c.result) << c.value;
    }
}

TEST(JsonReaderTyped, AFailedReadLeavesTheValueToReadOrSkip) {
    KJSONReader r(R"(["abc", 2.5, 3000000000, {"x":[1]}, 7])");
    r.ReadBeginArray();
    EXPECT_THROW(r.ReadInteger(), EConvertError);
    // The failed integer read has changed the state from a quoted string to jstBuffered, but the
    // value is still there: Peek calls it text and ReadString returns it whole. Code that tests
    // the state must expect both for a string.
    EXPECT_EQ(r.PeekState(), jstBuffered);
    EXPECT_EQ(r.Peek(), jstoText);
    EXPECT_EQ(r.ReadString(), "abc");
    EXPECT_THROW(r.ReadInteger(), KJSONReader::EInvalidStateException);
    EXPECT_DOUBLE_EQ(r.ReadDouble(), 2.5);
    // 3000000000 is above the 32-bit limit of 2147483647, so the narrow read refuses it and the
    // 64-bit read then takes the same value.
    EXPECT_THROW(r.ReadInteger(), KJSONReader::EInvalidStateException);
    EXPECT_EQ(r.ReadInt64(), 3000000000);
    try {
        r.ReadString();
        ADD_FAILURE() << "no error";
    } catch (const KJSONReader::EInvalidStateException& e) {
        // The exception carries the state the read wanted, here a quoted string, and not the state
        // it found, which was the start of an object.
        EXPECT_EQ(e.ExpectedState(), jstDoubleQuoted);
    }
    // Passes the whole object with its nested array, since the refused ReadString has not entered
    // it.
    r.SkipValue();
    EXPECT_EQ(r.ReadInteger(), 7);
    r.ReadEndArray();
    EXPECT_TRUE(r.Eof());
}

// A typed read that fails on the value in hand consumes nothing of it: SkipValue skips exactly
// that value and the next member follows. Every read is tried on every kind of bad value in the
// middle of an object.
TEST(JsonReaderTyped, AFailedReadOnAValueLeavesItForSkipValue) {
    // All eleven operations are listed, those that open, close or name something included, since
    // these too must leave a value alone when it is of another kind.
    const Op reads[] = {Op::String, Op::Integer,     Op::Int64,     Op::Double,     Op::Boolean, Op::Null,
                        Op::Name,   Op::BeginObject, Op::EndObject, Op::BeginArray, Op::EndArray};
    struct BadValue {
        const char* json;
        std::vector<Op> fits;  // the reads that accept it; every other read must fail on it
    };
    // The nested values hold a closing brace inside a string and brackets within brackets, so a
    // skip that stopped at the first closing character would not find "b" next.
    const std::vector<BadValue> values = {
        {R"("bad\x")", {}},                  // a bad escape
        {R"("bad\u12")", {}},                // a short code unit
        {R"("\u00e9 fine")", {Op::String}},  // a string is no number
        {R"("12abc")", {Op::String}},        // bad number text in a string
        {R"("3000000000")", {Op::String, Op::Int64, Op::Double}},
        {"3000000000", {Op::String, Op::Int64, Op::Double}},  // out of the 32-bit range
        {"99999999999999999999", {Op::String, Op::Double}},   // out of the 64-bit range
        {"1e400", {Op::String}},                              // out of the double range
        {"2.5", {Op::String, Op::Double}},                    // no whole number
        {"-0.0", {Op::String, Op::Double, Op::Integer, Op::Int64}},
        {"true", {Op::Boolean}},
        {"null", {Op::Null}},
        {R"({"z":[1,{"y":"}"}]})", {Op::BeginObject}},
        {R"([1,{"y":2},[]])", {Op::BeginArray}},
        {"{}", {Op::BeginObject}},
        {"[]", {Op::BeginArray}},
    };
    for (const BadValue& v : values) {
        for (const Op op : reads) {
            const bool fits = std::find(v.fits.begin(), v.fits.end(), op) != v.fits.end();
            if (fits) continue;  // the reads that succeed are covered by the table above
            const std::string json = std::string(R"({"a":)") + v.json + R"(,"b":1,"c":"two"})";
            // A new reader for each pair of value and read, because a failed read may change the
            // reader's state and would blur the next result.
            KJSONReader r(json);
            r.ReadBeginObject();
            ASSERT_EQ(r.ReadName(), "a");
            bool failed = false;
            try {
                RunTyped(r, op);
            } catch (const Exception&) {
                failed = true;
            }
            // A read that goes through here contradicts the list of fitting reads. The test stops
            // at once, since the value would be consumed and the checks below would fail for
            // another reason.
            ASSERT_TRUE(failed) << json << " read " << static_cast<int>(op);
            r.SkipValue();
            EXPECT_EQ(r.ReadName(), "b") << json << " read " << static_cast<int>(op);
            EXPECT_EQ(r.ReadInteger(), 1) << json << " read " << static_cast<int>(op);
            EXPECT_EQ(r.ReadName(), "c") << json;
            EXPECT_EQ(r.ReadString(), "two") << json;
            r.ReadEndObject();
            // Neither the failed read nor the skip may leave a part behind in the full name; it
            // must be back at root once the object is closed.
            EXPECT_EQ(r.fFullName, "root") << json;
            EXPECT_TRUE(r.Eof()) << json;
        }
    }
}

TEST(JsonReaderTyped, TheFailedReadItselfMayBeRetriedAnotherWay) {
    KJSONReader r(R"({"a":"bad\x","b":"4\u0032","c":2})");
    r.ReadBeginObject();
    r.ReadName();
    EXPECT_THROW(r.ReadString(), Exception);
    EXPECT_THROW(r.ReadString(), Exception);  // the same value again
    // ReadString fails on the bad escape, but an integer read takes the string's raw text as a
    // number and therefore reports a conversion error for the same value.
    EXPECT_THROW(r.ReadInteger(), EConvertError);
    r.SkipValue();
    EXPECT_EQ(r.ReadName(), "b");
    EXPECT_THROW(r.ReadInteger(), EConvertError);  // numeric strings are not unescaped
    EXPECT_EQ(r.ReadString(), "42");
    EXPECT_EQ(r.ReadName(), "c");
    EXPECT_EQ(r.ReadInteger(), 2);
}

// A syntax error ends the document: every later read or skip fails with the same error, even
// where the text after it would read on (here a second comma, then a value).
TEST(JsonReaderTyped, ASyntaxErrorFailsEveryLaterRead) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a":,"b":1,"c":2})", "EExpectedValue"}, {R"({"a":[1,,2],"b":1})", "EExpectedValue"},
        {R"({"a":tru,"b":1})", "EExpectedValue"},    {R"({"a":01,"b":1})", "EExpectedValue"},
        {R"({"a" 1,"b":1})", "EColonExpected"},      {R"({"a":{"x":1 "y":2},"b":1})", "EUnterminatedObject"},
    };
    for (const auto& [json, error] : cases) {
        KJSONReader r(json);
        r.ReadBeginObject();
        // Outside the try block on purpose: the name is read without error in each case, even in
        // {"a" 1, because the missing colon is noticed only when the value is asked for.
        r.ReadName();
        std::string first;
        try {
            r.SkipValue();
        } catch (const Exception& e) {
            first = e.ClassName();
        }
        EXPECT_EQ(first, error) << json;
        // These run one after another on the same reader, so they also show that raising the error
        // again doesn't clear it. Peek and Eof are among them: even a mere look at the next token
        // fails.
        const std::function<void()> later[] = {
            [&] { r.SkipValue(); },     [&] { r.ReadName(); }, [&] { r.ReadInteger(); },
            [&] { r.ReadEndObject(); }, [&] { r.Peek(); },     [&] { r.Eof(); },
        };
        for (const auto& read : later) {
            try {
                read();
                ADD_FAILURE() << json << ": a read after the error went through";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.ClassName(), error) << json;
            }
        }
    }
    // Nesting too deep is no value to skip either.
    KJSONReader deep(R"({"a":)" + Repeat("[", 255) + Repeat("]", 255) + R"(,"b":1})");
    deep.ReadBeginObject();
    deep.ReadName();
    EXPECT_THROW(deep.SkipValue(), KJSONReader::ETooManyDepthLevels);
    EXPECT_THROW(deep.ReadName(), KJSONReader::ETooManyDepthLevels);
    EXPECT_THROW(deep.SkipValue(), KJSONReader::ETooManyDepthLevels);
}

// The decimal separator of the process-wide number format applies to number texts.
class JsonReaderSeparator : public ::testing::Test {
  protected:
    void TearDown() override { SetDecimalSeparator(saved_); }
    // Taken while the fixture is built, before the test body changes the setting. TearDown puts it
    // back even after a failed assertion, so later tests find the separator they expect.
    char saved_ = DecimalSeparator();
};

TEST_F(JsonReaderSeparator, FollowsTheProcessWideSetting) {
    SetDecimalSeparator(',');
    // The number with a comma has to be in quotes, since a bare comma would end the array element.
    // 2e1 has no separator and converts either way. The bare 1.5 is scanned as a number by the
    // JSON grammar, but its conversion now expects a comma and fails.
    KJSONReader r(R"(["1,5", 2e1, 1.5])");
    r.ReadBeginArray();
    EXPECT_DOUBLE_EQ(r.ReadDouble(), 1.5);
    EXPECT_DOUBLE_EQ(r.ReadDouble(), 20);
    EXPECT_THROW(r.ReadDouble(), EConvertError);
}

TEST_F(JsonReaderSeparator, AFixedSeparatorIsKeptWhateverTheProcessUses) {
    SetDecimalSeparator(',');
    // The same kinds of text with the point fixed for this reader: 2.25 converts from a string as
    // well, 3.0 is accepted as the whole number 3, and "1,5" is now the one refused, although the
    // process uses the comma.
    KJSONReader r(R"([1.5, "2.25", 3.0, "1,5"])");
    r.SetFixedDecimalSeparator('.');
    r.ReadBeginArray();
    EXPECT_DOUBLE_EQ(r.ReadDouble(), 1.5);
    EXPECT_DOUBLE_EQ(r.ReadDouble(), 2.25);
    EXPECT_EQ(r.ReadInt64(), 3);
    EXPECT_THROW(r.ReadDouble(), EConvertError);
}

// ---- structure: HasNext, SkipValue, end of document ------------------------------------------------

TEST(JsonReaderStructure, HasNextIsNullAndEof) {
    KJSONReader r("[1, null]");
    r.ReadBeginArray();
    EXPECT_TRUE(r.HasNext());
    // HasNext and IsNull only look: the 1 is still there for the read that follows.
    EXPECT_FALSE(r.IsNull());
    EXPECT_EQ(r.ReadInteger(), 1);
    EXPECT_TRUE(r.HasNext());
    EXPECT_TRUE(r.IsNull());
    r.ReadNull();
    // In front of the closing bracket there is no further element, but the document isn't at its
    // end either until ReadEndArray has consumed the bracket.
    EXPECT_FALSE(r.HasNext());
    EXPECT_FALSE(r.Eof());
    r.ReadEndArray();
    EXPECT_TRUE(r.HasNext());  // true at the end of the document as well
    EXPECT_TRUE(r.Eof());
    EXPECT_EQ(r.Peek(), jstoEOF);
}

TEST(JsonReaderStructure, TokenMapping) {
    // The texts stop after the token of interest, which is enough because nothing beyond it is
    // looked at. The numbers alone need a comma behind them: without a delimiter the scan would
    // end in EEndOfInputReached.
    const std::pair<const char*, KJSONToken> cases[] = {
        {"[{", jstoBeginObject}, {"[[", jstoBeginArray},  {"[]", jstoEndArray},
        {"[true", jstoBoolean},  {"[false", jstoBoolean}, {"[null", jstoNull},
        {"[\"a\"", jstoText},    {"[1,", jstoNumber},     {"[1.5,", jstoNumber},
    };
    for (const auto& [json, token] : cases) {
        KJSONReader r(json);
        r.ReadBeginArray();
        EXPECT_EQ(r.Peek(), token) << json;
    }
    KJSONReader obj(R"({"a":1})");
    obj.ReadBeginObject();
    EXPECT_EQ(obj.Peek(), jstoName);
    // The first skip passes the name and the second its value, so two calls are needed to get over
    // a member whose name has not been read.
    obj.SkipValue();
    obj.SkipValue();
    EXPECT_EQ(obj.Peek(), jstoEndObject);
}

TEST(JsonReaderStructure, SkipValueSkipsWholeValues) {
    KJSONReader r(R"({"a":{"x":[1,{"y":"}]"}],"z":null},"b":"s","c":[[],[[true]]],"d":3})");
    r.ReadBeginObject();
    EXPECT_EQ(r.ReadName(), "a");
    r.SkipValue();  // a nested object
    // The skipped object and the one nested in it must leave no trace in the full name, or later
    // members would be reported under the wrong parent.
    EXPECT_EQ(r.fFullName, "root");
    EXPECT_EQ(r.ReadName(), "b");
    r.SkipValue();  // a string
    r.SkipValue();  // a name alone
    r.SkipValue();  // an array
    EXPECT_EQ(r.ReadName(), "d");
    r.SkipValue();  // a number
    r.SkipValue();  // the end of the object: the closing brace
    EXPECT_EQ(r.StackSize(), 1);
    EXPECT_TRUE(r.Eof());
    r.SkipValue();  // at the end nothing happens
    EXPECT_TRUE(r.Eof());
}

// ---- full names ---------------------------------------------------------------------------------------

TEST(JsonReaderFullNames, FollowMemberNames) {
    // ReadBeginObject appends the last name read to the full name and ReadEndObject takes the last
    // part off again. So Apple gives root.Bowl.Apple, then root.Bowl, then root. At the outermost
    // level there is no name to add, and the name never gets shorter than root.
    KJSONReader r(R"({"Bowl":{"n":1,"Apple":{}},"x":2})");
    std::vector<std::string> names;
    r.ReadBeginObject();
    names.push_back(r.fFullName);
    r.ReadName();
    r.ReadBeginObject();
    names.push_back(r.fFullName);
    r.ReadName();
    r.ReadInteger();
    r.ReadName();
    r.ReadBeginObject();
    names.push_back(r.fFullName);
    r.ReadEndObject();
    names.push_back(r.fFullName);
    r.ReadEndObject();
    names.push_back(r.fFullName);
    r.ReadName();
    r.ReadInteger();
    r.ReadEndObject();
    names.push_back(r.fFullName);
    EXPECT_EQ(names, (std::vector<std::string>{"root", "root.Bowl", "root.Bowl.Apple", "root.Bowl", "root",
                                               "root"}));
}

TEST(JsonReaderFullNames, ArrayElementsAndItemNames) {
    // The first object element of a member array takes the member's name (it is still the last
    // name read); the later ones restart at root, or at root. + the item name when one is set.
    KJSONReader r(R"({"list":[{},{},{}]})");
    std::vector<std::string> names;
    r.ReadBeginObject();
    r.ReadName();
    r.ReadBeginArray();
    for (int i = 1; i <= 3; ++i) {
        // Must be set before ReadBeginObject, which makes the full name from it. The end of the
        // object removes only the part after the last dot, so root.list.Item3 leaves root.list,
        // whereas the first two items end at root.
        r.fObjName = i == 3 ? "list.Item3" : "";
        r.ReadBeginObject();
        names.push_back(r.fFullName);
        r.ReadEndObject();
        names.push_back(r.fFullName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"root.list", "root", "root", "root", "root.list.Item3",
                                               "root.list"}));
}

TEST(JsonReaderFullNames, LeftAsTheyAreWhileNotTracked) {
    KJSONReader r(R"({"Bowl":{"n":1,"Apple":{}},"x":2})");
    r.SetNameTracking(KJSONReader::TNameTracking::None);
    // Values the reader would not produce itself, so that a write to either field shows up at the
    // end.
    r.fFullName = "kept";
    r.fDeferredName = "name";
    r.ReadBeginObject();
    EXPECT_EQ(r.ReadName(), "Bowl");
    r.ReadBeginObject();
    // ReadName, ReadNameIf and ReadPlainNameIf are each used once here, since all three would
    // otherwise record the name.
    EXPECT_TRUE(r.ReadNameIf("n"));
    EXPECT_EQ(r.ReadInteger(), 1);
    EXPECT_TRUE(r.ReadPlainNameIf("Apple"));
    r.ReadBeginObject();
    r.ReadEndObject();
    r.ReadEndObject();
    EXPECT_EQ(r.fFullName, "kept");
    EXPECT_EQ(r.fDeferredName, "name");
    // Turned on again, they follow from there.
    r.SetNameTracking(KJSONReader::TNameTracking::All);
    EXPECT_EQ(r.ReadName(), "x");
    EXPECT_EQ(r.fDeferredName, "x");
}

// With the full names alone tracked they come out as with all names tracked; fDeferredName is
// left as it is.
TEST(JsonReaderFullNames, TheSameWhenTrackedAlone) {
    const char* const json = R"({"Bowl":{"n":1,"Apple":{"$type":"x"},"list":[{},{"k":{}},{}]},"x":{}})";
    // The first entry collects the names with full tracking, the second with full names alone,
    // over the same text and the same walk.
    std::vector<std::string> names[2];
    for (int alone = 0; alone < 2; ++alone) {
        KJSONReader r(json);
        if (alone) {
            r.SetNameTracking(KJSONReader::TNameTracking::FullNames);
            r.fDeferredName = "kept";
        }
        std::vector<std::string>& out = names[alone];
        int items = 0;
        // Walks every value, naming list elements as the object reader does for the second one.
        std::function<void()> walk = [&] {
            if (r.Peek() == jstoBeginObject) {
                r.ReadBeginObject();
                out.push_back(r.fFullName);
                while (r.HasNext()) {
                    // Mixes two ways of reading a name. A name other than n is refused without
                    // being consumed, so ReadNameView gets it next; both ways have to keep the
                    // full names going although fDeferredName isn't maintained in the second run.
                    if (!r.ReadPlainNameIf("n")) r.ReadNameView();
                    walk();
                }
                r.ReadEndObject();
                out.push_back(r.fFullName);
            } else if (r.Peek() == jstoBeginArray) {
                r.ReadBeginArray();
                while (r.HasNext()) {
                    // Set before each element, because the object that may start there takes it
                    // into its full name. It is cleared again after the array, or the object "x"
                    // would be named after a list item.
                    r.fObjName = ++items == 2 ? "list.Item2" : "";
                    walk();
                }
                r.ReadEndArray();
                r.fObjName.clear();
            } else {
                r.SkipValue();
            }
        };
        walk();
        if (alone) {
            EXPECT_EQ(r.fDeferredName, "kept");
        }
    }
    EXPECT_EQ(names[0], names[1]);
    // Eight objects, each recorded at its start and at its end: the root, Bowl, Apple, the three
    // list elements, k and x. Without the count, two walks that both stopped early would still
    // agree.
    EXPECT_EQ(names[0].size(), 16u);
}

// A name is read only when it is the one asked for, byte for byte as it stands in the text;
// otherwise nothing is consumed and the name can still be read. Both ways agree.
TEST(JsonReaderStrings, NamesAreReadOnlyWhenTheyAreTheOnesAskedFor) {
    // The match is whole and exact in case, and only the very next name is compared: for
    // {"a":1,"abc":1} asking for abc gives false, although it comes later. An empty name can be
    // asked for and matches only an empty one. An empty object gives false, not an error.
    const struct {
        const char* json;
        const char* name;
        bool read;
    } cases[] = {
        {R"({"abc":1})", "abc", true},
        {R"({"abc":1})", "ab", false},
        {R"({"abc":1})", "abcd", false},
        {R"({"abc":1})", "ABC", false},
        {R"({"":1})", "", true},
        {R"({"abc":1})", "", false},
        {R"({ "abc" :1})", "abc", true},
        {R"({"a\u0062c":1})", "abc", false},
        {R"({"ab\\":1})", R"(ab\)", false},
        {R"({"ab\\":1})", R"(ab\\)", true},
        {R"({})", "abc", false},
        {R"({"a":1,"abc":1})", "abc", false},
    };
    for (const auto& c : cases) {
        for (bool plain : {false, true}) {
            // Plain names hold no quotation mark or reverse solidus.
            if (plain && std::string_view(c.name).find_first_of("\"\\") != std::string_view::npos) continue;
            SCOPED_TRACE(std::string(c.json) + " " + c.name + (plain ? " plain" : ""));
            KJSONReader r(c.json);
            r.ReadBeginObject();
            EXPECT_EQ(plain ? r.ReadPlainNameIf(c.name) : r.ReadNameIf(c.name), c.read);
            if (c.read) {
                EXPECT_EQ(r.fDeferredName, c.name);
            } else if (r.HasNext()) {
                // Still there, as a reader that was not asked sees it.
                KJSONReader fresh(c.json);
                fresh.ReadBeginObject();
                EXPECT_EQ(r.ReadName(), fresh.ReadName());
            }
            // Except in the empty object, the name has been read by now, either by the match or by
            // the plain read after the refusal, so the value 1 is next.
            if (r.HasNext()) {
                EXPECT_EQ(r.ReadInteger(), 1);
            }
        }
    }
    // A name with escapes is taken by ReadNameIf as it stands, escapes and all.
    KJSONReader r(R"({"say \"x\"":2})");
    r.ReadBeginObject();
    EXPECT_FALSE(r.ReadNameIf("say"));
    EXPECT_TRUE(r.ReadNameIf(R"(say \"x\")"));
    EXPECT_EQ(r.ReadInteger(), 2);
    // A syntax error in front of the name is raised.
    KJSONReader bad(R"({"a":1 "b":2})");
    bad.ReadBeginObject();
    EXPECT_TRUE(bad.ReadNameIf("a"));
    bad.ReadInteger();
    // The missing comma is found before any name is compared, so the call throws instead of
    // answering false. False therefore means that the text is well formed up to this point.
    EXPECT_THROW(bad.ReadPlainNameIf("b"), KJSONReader::EUnterminatedObject);
}

TEST(JsonReaderFullNames, ChopName) {
    // The cut is at the last dot: a..b gives "a." and two dots give one. With no dot, or with the
    // only dot in front, nothing would remain, and the result is root instead.
    const std::pair<const char*, const char*> cases[] = {
        {"", "root"},           {"root", "root"}, {"root.a", "root"},
        {"root.a.b", "root.a"}, {".x", "root"},   {"a.b.c.d", "a.b.c"},
        {"a..b", "a."},         {"..", "."},      {"root.Bowl.Apple", "root.Bowl"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KJSONReader::ChopName(in), out) << in;
}

// ---- the input --------------------------------------------------------------------------------------

TEST(JsonStreamReader, CopiesTheSourceFromItsPosition) {
    std::istringstream in("xx[1]");
    in.seekg(2);
    KJSONStreamReader s(in);
    // Two of the five characters lie before the stream's position and are not taken, which leaves
    // three.
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(s.PeekChar(), '[');
    EXPECT_EQ(s.ReadChar(), '[');
    s.MoveNext(1);
    EXPECT_EQ(s.NextChar(), ']');
    EXPECT_TRUE(s.Eof());
    // ReadChar and PeekChar answer a zero character at the end, while NextChar throws there. Code
    // that can't go on without another character uses NextChar.
    EXPECT_EQ(s.ReadChar(), '\0');
    EXPECT_EQ(s.PeekChar(), '\0');
    EXPECT_THROW(s.NextChar(), KJSONStreamReader::EEndOfInputReached);
    // One step back is enough to see the bracket again, so the reads at the end have not moved the
    // position beyond it.
    s.Backup(']');
    EXPECT_EQ(s.ReadChar(), ']');
    // A step far beyond the data stops at the end.
    s.MoveNext(100);
    EXPECT_TRUE(s.Eof());

    std::istringstream doc(R"({"a":[1,2]})");
    KJSONReader r(doc);
    EXPECT_EQ(Trace(r), "{ a: [ 1 2 ] } EOF");
}

TEST(JsonExceptions, FixedMessages) {
    // The state error names the expected state by number, 13 for jstEOF, just as the table of
    // typed reads expects 8, 11 and 12. Renumbering the states changes these texts.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { throw KJSONReader::EUnterminatedArray(); }, "Unterminated array"},
        {[] { throw KJSONReader::EUnterminatedObject(); }, "Unterminated object"},
        {[] { throw KJSONReader::ENameExpected(); }, "Name expected"},
        {[] { throw KJSONReader::EColonExpected(); }, "Colon expected"},
        {[] { throw KJSONReader::EMultipleRootNotAllowed(); }, "Multiple root values not allowed"},
        {[] { throw KJSONReader::EExpectedValue(); }, "Value expected but invalid character found"},
        {[] { throw KJSONReader::EObjectOrArrayExpected(); }, "Object or array expected as top-level value"},
        {[] { throw KJSONReader::ETooManyDepthLevels(); }, "Maximum level of nested structured reached."},
        {[] { throw KJSONStreamReader::EEndOfInputReached(); }, "End of JSON input reached."},
        {[] { throw KJSONReader::ENumberTooLong(); }, "Number too long: more than 254 characters"},
        {[] { throw KJSONReader::EInvalidStateException(jstEOF); },
         "Invalid Json parser state. Expected state: 13 "},
    };
    for (const auto& [raise, message] : cases) {
        try {
            raise();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

}  // namespace

namespace {

// The number scanner, character by character as the grammar table states it; the parser scans in
// runs for speed and must agree with it on every text: result, value and error.
std::string ReferenceNumber(const std::string& data) {
    // Collected as a negative number, since the negative range reaches one further:
    // -9223372036854775808 has no positive counterpart in 64 bits.
    int64_t value = 0;
    bool negative = false, fits = true, leadingZero = false;
    KJSONNumberState last = jnstNone;
    std::size_t i = 0;
    for (;; ++i) {
        if (i == data.size()) return "!EEndOfInputReached";
        const char c = data[i];
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (last == jnstNone || last == jnstSign) {
                value = -digit;
                leadingZero = digit == 0;
                last = jnstDigit;
            } else if (last == jnstDigit) {
                // A digit after a leading zero is refused at once, which covers 01, 00 and -01.
                if (leadingZero) return "!EExpectedValue";
                // Unsigned arithmetic wraps without undefined behaviour, so the sum may run over
                // here; whether it did is decided below and remembered in fits.
                const auto next =
                    static_cast<int64_t>(static_cast<uint64_t>(value) * 10 - static_cast<uint64_t>(digit));
                const int64_t minIncomplete = std::numeric_limits<int64_t>::min() / 10;
                // The limit divided by ten is -922337203685477580. From there a digit 8 gives
                // exactly the smallest integer, which is below value and fits; a digit 9 wraps to
                // a large positive number, so next < value is false. Once lost, fits stays false
                // for all further digits.
                fits = fits && (value > minIncomplete || (value == minIncomplete && next < value));
                value = next;
            } else if (last == jnstDecimal) {
                last = jnstFraction;
            } else if (last == jnstExpE || last == jnstExpSign) {
                last = jnstExpDigit;
            }
        } else if (c == '-' && last == jnstNone) {
            negative = true;
            last = jnstSign;
        } else if ((c == '-' || c == '+') && last == jnstExpE) {
            last = jnstExpSign;
        } else if (c == '.' && last == jnstDigit) {
            last = jnstDecimal;
        } else if ((c == 'e' || c == 'E') && (last == jnstDigit || last == jnstFraction)) {
            last = jnstExpE;
        } else {
            // A number may end only at one of these characters. The quotation mark, letters and
            // the vertical tab are not among them, so they make the number invalid.
            if (std::string_view("/\\;#{}[]:,' \r\n\f\t").find(c) == std::string_view::npos)
                return "!EExpectedValue";
            break;
        }
    }
    // The smallest integer is valid only with a sign: 9223372036854775808 leaves the same value
    // here but has no positive 64-bit form, so it goes on as text.
    if (last == jnstDigit && fits && (value != std::numeric_limits<int64_t>::min() || negative))
        return "i" + std::to_string(negative ? value : -value);
    // The length matters only for numbers kept as text; an integer that fits has at most 19 digits
    // and a sign. It is tested after the scan has reached a delimiter, so a malformed long number
    // is reported as malformed.
    if ((last == jnstDigit || last == jnstFraction || last == jnstExpDigit) && i > 254)
        return "!ENumberTooLong";
    if (last == jnstDigit || last == jnstFraction || last == jnstExpDigit) return "n" + data.substr(0, i);
    return "!EExpectedValue";
}

// The number at the start of data, read after the opening bracket and pad blanks (numbers deep in
// a document take the scanner's block path).
std::string ScanNumber(const std::string& data, std::size_t pad = 0) {
    KJSONReader r("[" + std::string(pad, ' ') + data);
    r.ReadBeginArray();
    try {
        // PeekState does the scanning, so syntax errors are thrown here. A number that is too long
        // passes as jstNumber and is refused by ReadString, within the same try block. Another
        // state gives a question mark, which the reference never returns.
        switch (r.PeekState()) {
            case jstInt64:
                return "i" + std::to_string(r.ReadInt64());
            case jstNumber:
                return "n" + r.ReadString();
            default:
                return "?";
        }
    } catch (const Exception& e) {
        return std::string("!") + e.ClassName();
    }
}

TEST(JsonReaderNumbers, RunScannerAgreesWithTheCharacterTable) {
    std::mt19937 rng(11);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::string alphabet = "0123456789-+.eE";
    // Delimiters and others mixed: the empty ending runs into the end of the data, while x and the
    // quotation mark make the number invalid.
    const char* const ends[] = {"", ",", "]", " ", "x", "\"", "}", "'"};
    std::vector<std::string> texts = {
        "9223372036854775807,",
        "9223372036854775808,",
        "-9223372036854775808,",
        "-9223372036854775809,",
        "922337203685477580,",
        "-922337203685477580 ",
        "9223372036854775799]",
        "92233720368547758070,",
        "-0,",
        "00,",
        "0.0e-0,",
        "-",
        std::string(254, '7') + ",",
        std::string(255, '7') + ",",
        std::string(254, '7'),
        "1." + std::string(252, '0') + ",",
        "1." + std::string(253, '0') + ",",
        "1e" + std::string(252, '5'),
        "-" + std::string(300, '1'),
    };
    // A first character that can start a number, then up to 23 more. Two thirds of them are plain
    // digits, so that long runs around the 64-bit limit are common, while the rest break the
    // grammar at random places.
    for (int i = 0; i < 20000; ++i) {
        std::string t(1, "-0123456789"[pick(11)]);
        for (int n = pick(24); n > 0; --n)
            t += pick(3) == 0 ? alphabet[static_cast<std::size_t>(pick(15))]
                              : static_cast<char>('0' + pick(10));
        texts.push_back(t + ends[pick(8)]);
    }
    // Right at the start, deep in the text, and with room behind the number.
    const std::string tail(20, ' ');
    for (const std::string& t : texts) {
        ASSERT_EQ(ScanNumber(t), ReferenceNumber(t)) << t;
        ASSERT_EQ(ScanNumber(t, 17), ReferenceNumber(t)) << t;
        // The reference gets the blanks too, because they can change the result: a lone minus ends
        // with the input by itself, but followed by a blank it is an invalid value.
        ASSERT_EQ(ScanNumber(t + tail, 17), ReferenceNumber(t + tail)) << t;
    }
}

TEST(JsonReaderNumbers, DoublesAreTheNearestValue) {
    std::mt19937_64 rng(5);
    // Up to 20 significant digits around the decimal point, and the halfway texts between two
    // neighbouring doubles (where rounding to even decides), against strtod.
    std::vector<std::string> texts = {"9007199254740993",
                                      "9007199254740993.0",
                                      "0.30000000000000004",
                                      "4.9406564584124654e-324",
                                      "2.2250738585072011e-308",
                                      "1.7976931348623157e308",
                                      "18446744073709551615",
                                      "-0.0",
                                      "0e7",
                                      "123456789012345678.9e-1",
                                      "1152921504606846977e-19"};
    for (int i = 0; i < 100000; ++i) {
        // Two pieces of up to ten digits make at most 20, which goes beyond what 64 bits can hold.
        // The cut below leaves texts of any length from one digit up.
        std::string digits = std::to_string(rng() % 10000000000ull) + std::to_string(rng() % 10000000000ull);
        digits.resize(1 + rng() % digits.size());
        const std::size_t point = rng() % (digits.size() + 1);
        std::string t = (rng() % 2 ? "-" : "") + digits.substr(0, point);
        // With the point in front of all digits there is no integer part, which JSON requires, so
        // a zero is put there.
        if (t.empty() || t == "-") t += "0";
        if (point < digits.size()) t += "." + digits.substr(point);
        if (rng() % 2) t += "e" + std::to_string(static_cast<int>(rng() % 50) - 25);
        texts.push_back(t);
        // An odd 54-bit integer lies halfway between two doubles; scaled by 2^j it still does.
        const uint64_t odd = (1ull << 53) | (rng() & ((1ull << 53) - 1)) | 1;
        // From -3 to 9. Shifted by 9, the 54-bit number takes 63 bits and still fits.
        const int j = static_cast<int>(rng() % 13) - 3;
        if (j >= 0) {
            texts.push_back(std::to_string(odd << j));
        } else {
            // Dividing by two is multiplying by five and moving the decimal point: 7 / 2 = 35 / 10
            // = 3.5. With three steps the factor is 125, and the product stays within 61 bits.
            uint64_t scaled = odd;  // odd / 2^-j = odd * 5^-j / 10^-j
            for (int k = 0; k < -j; ++k) scaled *= 5;
            std::string text = std::to_string(scaled);
            text.insert(text.size() - static_cast<std::size_t>(-j), ".");
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts) {
        // The random digits may begin with a zero followed by more digits, which JSON refuses but
        // strtod accepts. Such texts are left out here, and the next line does the same behind a
        // sign.
        if (text.size() > 1 && text[0] == '0' && text[1] != '.' && text[1] != 'e') continue;
        if (text.size() > 2 && text[0] == '-' && text[1] == '0' && text[2] != '.' && text[2] != 'e') continue;
        const double expected = std::strtod(text.c_str(), nullptr);
        for (const std::string& pad : {std::string(), std::string(17, ' ')}) {
            KJSONReader r("[" + pad + text + pad + "]");
            r.ReadBeginArray();
            const double got = r.ReadDouble();
            // Compared by bytes, since -0.0 and 0.0 are equal as values but must not be confused
            // here.
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
        }
    }

    for (int i = 0; i < 20000; ++i) {
        // Without a shift the top bit may be set, and the cast then makes the number negative, so
        // both signs occur. Exponents run from -300 to 299, which with a 19-digit integer part
        // passes the largest double; there the reader must throw and not return infinity.
        const std::string text = std::to_string(static_cast<int64_t>(rng() >> (rng() % 64))) + "." +
                                 std::to_string(rng() % 1000000000) + "e" +
                                 std::to_string(static_cast<int>(rng() % 600) - 300);
        KJSONReader r("[" + text + "]");
        r.ReadBeginArray();
        const double expected = std::strtod(text.c_str(), nullptr);
        if (std::isinf(expected)) {
            EXPECT_THROW(r.ReadDouble(), EConvertError) << text;
        } else {
            EXPECT_EQ(r.ReadDouble(), expected) << text;
        }
    }
}

// Significands of up to 64 bits over every power of ten the quick conversion divides or multiplies
// by, the extremes included, against strtod.
TEST(JsonReaderNumbers, SignificandTimesPowerOfTenIsTheNearestDouble) {
    std::mt19937_64 rng(3);
    // The values around 2^53 are where doubles stop holding every integer: 2^53 + 1 has to be
    // rounded. The last three come near or reach the end of the 64-bit range.
    std::vector<uint64_t> significands = {1,
                                          9,
                                          10,
                                          (1ull << 53) - 1,
                                          1ull << 53,
                                          (1ull << 53) + 1,
                                          9999999999999999999ull,
                                          10000000000000000000ull,
                                          std::numeric_limits<uint64_t>::max()};
    for (int i = 0; i < 2000; ++i) {
        significands.push_back(rng() >> (rng() % 64));
        // The top bit is set, so the significand always has its full 64 bits and can rarely be
        // held exactly by a double.
        significands.push_back(rng() | (1ull << 63));
    }
    for (const uint64_t m : significands) {
        // 22 is the largest power of ten that a double holds exactly. Odd exponents are tried with
        // a minus sign; the test is for unequal to zero because the remainder of a negative odd
        // number is -1.
        for (int exponent = -22; exponent <= 22; ++exponent) {
            double got = 0;
            // False means that the function gave no result, so there is nothing to compare; what
            // it does return must be exact to the bit.
            if (!kjson_number::DecimalToDouble(m, exponent, exponent % 2 != 0, got)) continue;
            const std::string text =
                (exponent % 2 != 0 ? "-" : "") + std::to_string(m) + "e" + std::to_string(exponent);
            const double expected = std::strtod(text.c_str(), nullptr);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
        }
    }
}

}  // namespace
