#include "json/json_well_formed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/json_reader.h"

namespace {

// What the pull parser says of the text: true when it reads one document and only white space
// after it.
bool ParserAccepts(const std::string& text) {
    try {
        KJSONReader r(KJSONBorrowedText{text});
        r.SkipValue();
        r.Eof();
        return r.Eof();
    } catch (const std::exception&) {
        return false;
    }
}

bool QuickAccepts(const std::string& text) {
    return kjson_text::IsWellFormedDocument(text.data(), text.data() + text.size());
}

// The quick check may leave text to the parser, but it never passes text the parser refuses, and it
// passes the plain documents the writers produce.
TEST(JsonWellFormed, PassesDocumentsAndNeverTextTheParserRefuses) {
    struct Case {
        const char* text;
        bool document;  // a plain document the quick check must pass
    };
    const Case cases[] = {
        {"{}", true},
        {"[]", true},
        {" \t\r\n{ } \n", true},
        {"[1,-2,0,-0,3.25,-0.5e-3,1E+9,2e7]", true},
        {R"({"a":"x","b":[true,false,null],"c":{"d":{}},"e\"f":"\\\"\u0041"})", true},
        {R"({ "a" : [ 1 , { "b" : null } ] , "c" : "" })", true},
        {"[\"\x01 raw control and \xC3\xA9\"]", true},
        {"", false},
        {"   ", false},
        {"1", false},
        {"\"text\"", false},
        {"true", false},
        {"{", false},
        {"[", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\"}", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[-]", false},
        {"[1e]", false},
        {"[1e+]", false},
        {"[tru]", false},
        {"[truex]", false},
        {"[nul]", false},
        {"[1 2]", false},
        {"[1]x", false},
        {"[1] [2]", false},
        {"[\"open]", false},
        {"[\"ends in escape\\\"]", false},
        {"{\"a\":1}}", false},
        {"[1}", false},
        {"{\"a\":1]", false},
        {"[TRUE]", false},  // the parser takes it; left to the parser
        {"[1/]", false},
        {"[1;2]", false},
        {"[\v1]", false},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        SCOPED_TRACE(text);
        EXPECT_TRUE(!c.document || QuickAccepts(text));
        EXPECT_TRUE(!QuickAccepts(text) || ParserAccepts(text));
    }
    // Nesting: well within the parser's limit passes; at and beyond it the parser decides.
    for (int depth : {1, 100, 200, 201, 255, 256, 300}) {
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        SCOPED_TRACE(depth);
        EXPECT_TRUE(depth > 200 || QuickAccepts(text));
        EXPECT_TRUE(!QuickAccepts(text) || ParserAccepts(text));
    }
}

// Documents damaged at random: whatever the quick check passes, the parser reads.
TEST(JsonWellFormed, DamagedDocumentsPassOnlyWhenTheParserReadsThem) {
    const std::string doc =
        R"({"$type":"tBowl","fruits":[{"$type":"tFruit","name":"apple \"1\"","price":1.25e2,)"
        R"("ripe":true,"stem":{"$type":"tStem","kind":"long","length":-7},"tags":[],"none":null},)"
        R"({"$type":"tFruit","name":"","price":-0.5,"ripe":false,"stem":{},"weight":0}]})";
    ASSERT_TRUE(QuickAccepts(doc));
    const std::string alphabet = "{}[]\":,\\ 0123456789-+.eEtruefalsn\tx\x01";
    std::mt19937 rng(24);
    int passed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = doc;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < edits; ++k) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0:
                    text[at] = alphabet[rng() % alphabet.size()];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
            }
        }
        if (!QuickAccepts(text)) continue;
        ++passed;
        ASSERT_TRUE(ParserAccepts(text)) << text;
    }
    EXPECT_GT(passed, 100);  // the damage often leaves a document
}

}  // namespace
