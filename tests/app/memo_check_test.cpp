// The memo check: the reader's message and the place where the text goes wrong, for texts a user
// may leave in the memo.
#include "app/memo_check.h"

#include <gtest/gtest.h>

#include "app/notion_memo.h"

namespace {

TEST(MemoCheck, PlacesCountLinesAndCharacters) {
    const std::string text = "ab\ncd\r\nef\rg\xC3\xA4h";
    const struct {
        std::size_t offset;
        TTextPlace place;
    } cases[] = {{0, {1, 1}},  {2, {1, 3}},  {3, {2, 1}},  {7, {3, 1}}, {10, {4, 1}},
                 {11, {4, 2}}, {13, {4, 3}}, {14, {4, 4}}, {99, {4, 4}}};
    for (const auto& c : cases) EXPECT_EQ(PlaceOf(text, c.offset), c.place) << c.offset;
}

TEST(MemoCheck, NamesTheReadersErrorAndWhereItIs) {
    const struct {
        const char* text;
        // The kind of root the caller demands. Well-formed JSON with the other kind still has to
        // give an error.
        TJsonTop top;
        const char* error;  // nullptr: the text passes
    } cases[] = {
        {"[]", TJsonTop::Array, nullptr},
        {"\xEF\xBB\xBF [1, {\"a\": [true, null, -2.5e3, \"\\u00e4\"]}]\n", TJsonTop::Array, nullptr},
        {"{\n  \"a\": 1\n}", TJsonTop::Object, nullptr},
        {"", TJsonTop::Array, "the memo is empty"},
        {" \n\t ", TJsonTop::Object, "the memo is empty"},
        {"[\n  {\"a\" 1}\n]", TJsonTop::Array, "memo, line 2, column 8: Colon expected"},
        {"{\"a\": 1 \"b\": 2}", TJsonTop::Object, "memo, line 1, column 9: Unterminated object"},
        {"[1 2]", TJsonTop::Array, "memo, line 1, column 4: Unterminated array"},
        {"{\"a\": 1, 2}", TJsonTop::Object, "memo, line 1, column 10: Name expected"},
        {"[1", TJsonTop::Array, "memo, line 1, column 2: End of JSON input reached"},
        {"[\n  {\"a\": 1},\n", TJsonTop::Array,
         "memo, line 3, column 1: Value expected but invalid character found"},
        {"[1, 2", TJsonTop::Array, "memo, line 1, column 5: End of JSON input reached"},
        {"{\"a\": tru}", TJsonTop::Object,
         "memo, line 1, column 7: Value expected but invalid character found"},
        {"{\"a\": 1} x", TJsonTop::Object, "memo, line 1, column 10: Multiple root values not allowed"},
        {"7", TJsonTop::Object, "memo, line 1, column 1: Object or array expected as top-level value"},
        // A bad escape is found where the string begins.
        {"{\"a\":\n  \"\\u12G4\"}", TJsonTop::Object, "memo, line 2, column 3: Invalid code at position 1"},
        // The other kind of document: the reader's message and what was expected.
        {"\n  {\"apple\": 1}", TJsonTop::Array,
         "memo, line 2, column 3: Invalid Json parser state. Expected state: 3 (an array expected, the memo "
         "holds an object)"},
        {"[1]", TJsonTop::Object,
         "memo, line 1, column 1: Invalid Json parser state. Expected state: 1 (an object expected, the memo "
         "holds an array)"},
    };
    for (const auto& c : cases) {
        const auto error = CheckMemoJson(c.text, c.top);
        // The fallback "passes" makes a missing error readable in the failure output; an empty
        // optional is not read.
        if (c.error)
            EXPECT_EQ(error.value_or("passes"), c.error) << c.text;
        else
            EXPECT_EQ(error, std::nullopt) << c.text;
    }
}

TEST(MemoCheck, TheInitialMemoIsAnArray) {
    // The scenario fixture starts from this same text, and its Button2Click expects an array.
    EXPECT_EQ(CheckMemoJson(InitialMemoText(), TJsonTop::Array), std::nullopt);
}

}  // namespace
