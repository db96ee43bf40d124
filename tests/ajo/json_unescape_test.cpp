/*
 * Runs JSONUnescape over a table of texts, comparing either the resolved text or the message of
 * the exception. The rows rely on the line break passed as second argument, which replaces each \n
 * sequence, while \r sequences vanish. Exception types and the TAJInfo entry point are checked
 * after the table.
 */
#include "ajo/json_unescape.h"

#include <gtest/gtest.h>

#include <string>

#include "ajo/annotation_info.h"

namespace {

struct UnescapeCase {
    const char* source;
    const char* result;  // nullptr when an error is expected
    const char* error;
};

TEST(JsonUnescape, ResolvesSequencesAndRefusesBadOnes) {
    const UnescapeCase cases[] = {
        {R"(\u0041)", "A", nullptr},  // a \u sequence may end the text
        {R"(x\u0041y)", "xAy", nullptr},
        {R"("\u0041")", R"("A")", nullptr},  // the quotes stay
        {R"(a\rb)", "ab", nullptr},
        {R"(a\nb)", "a\r\nb", nullptr},
        {R"(a\tb)", "a\tb", nullptr},
        {R"(\"\/\\)", R"("/\)", nullptr},
        {R"(\u00e9\u20AC)", "\xC3\xA9\xE2\x82\xAC", nullptr},
        {R"(\uD83D\uDE00!)", "\xF0\x9F\x98\x80!", nullptr},  // one code point from a surrogate pair
        {R"(\uD83D)", "\xEF\xBF\xBD", nullptr},              // a lone surrogate
        {R"(\uDE00\uD83Dx)", "\xEF\xBF\xBD\xEF\xBF\xBDx", nullptr},
        {R"(\uD83D\u0041)",
         "\xEF\xBF\xBD"
         "A",
         nullptr},
        {R"(plain text)", "plain text", nullptr},
        {R"(")", R"(")", nullptr},
        {"", nullptr, "Empty text"},
        {R"(abc\)", nullptr, "Invalid escape at position 4"},
        {R"(a\bc)", nullptr, "Invalid escape at position 2"},
        {R"(a\x)", nullptr, "Invalid escape at position 2"},
        {R"("abc\")", nullptr, "Invalid escape at position 5"},  // runs into the closing quote
        {R"(\u004)", nullptr, "Invalid escape at position 1"},
        {R"("\u004")", nullptr, "Invalid escape at position 2"},
        {R"(ok\uD83D\uDE0)", nullptr, "Invalid escape at position 9"},
        {R"(\u00G1)", nullptr, "'00G1' is not a valid hexadecimal number"},
    };
    for (const auto& c : cases) {
        if (c.result) {
            EXPECT_EQ(JSONUnescape(c.source, "\r\n"), c.result) << c.source;
            continue;
        }
        // Caught by hand, through the common base, because the message has to be compared too.
        try {
            const std::string got = JSONUnescape(c.source, "\r\n");
            ADD_FAILURE() << c.source << ": no error, got " << got;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.source;
        }
    }
    // The table compares messages only; these two lines pin the types, a conversion error for bad
    // digits and the unescape error for an unknown sequence.
    EXPECT_THROW(JSONUnescape(R"(\u00G1)", "\n"), EConvertError);
    EXPECT_THROW(JSONUnescape(R"(\b)", "\n"), EJSONUnescapeError);
    EXPECT_EQ(TAJInfo::JSONUnescape(R"(a\nb)", "<br>"), "a<br>b");
}

}  // namespace
