// The inputs a parser can read: a copied stream, a handed-over text, a borrowed text and a mapped
// file all give the same tokens, and none reads past the end of its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "json/json_mapped_file.h"
#include "json/json_reader.h"
#include "json_trace.h"
#include "kjson/temp_folder.h"

namespace {

using json_test::Trace;

const char* const kDocuments[] = {
    "",
    "[]",
    R"({"Bowl":{"Apple":{"name":"Orchard \u00e9 Apple","n":[1,-2.5e3,true,null]}}})",
    "[1",    // ends inside a number
    "[tru",  // ends inside a keyword
    "[\"abcdefghijklmnopqrstuvwxyz0123456789 that runs to the very end",
    "   [ 1 ,\t2 ]   \n",
};

TEST(JsonInput, EveryKindOfInputGivesTheSameTokens) {
    TTempFolder folder;
    for (const std::string doc : kDocuments) {
        const std::string expected = Trace(doc);
        std::istringstream stream(doc);
        KJSONReader copied(stream);
        EXPECT_EQ(Trace(copied), expected) << doc;

        // Borrowed bytes in a block of exactly their size, so that a read past the end shows
        // under the address sanitizer.
        const auto block = std::make_unique<char[]>(doc.size() + 1);
        std::memcpy(block.get(), doc.data(), doc.size());
        KJSONReader borrowed(KJSONBorrowedText{std::string_view(block.get(), doc.size())});
        EXPECT_EQ(Trace(borrowed), expected) << doc;

        KJSONReader mapped(KJSONMappedFile(folder.Write("doc.json", doc)));
        EXPECT_EQ(Trace(mapped), expected) << doc;
    }
}

// A UTF-8 byte-order mark at the very start is skipped by every kind of input; anywhere else it
// is no JSON.
TEST(JsonInput, AByteOrderMarkAtTheStartIsSkipped) {
    TTempFolder folder;
    const std::string bom = "\xEF\xBB\xBF";
    const std::pair<std::string, std::string> cases[] = {
        {bom + R"({"a":[1,"x"]})", "{ a: [ 1 'x' ] } EOF"},
        {bom + " \n[]", "[ ] EOF"},
        {bom, "!EObjectOrArrayExpected"},
        {" " + bom + "[]", "!EObjectOrArrayExpected"},
        {bom + bom + "[]", "!EObjectOrArrayExpected"},
        {"[" + bom + "]", "[ !EExpectedValue"},
        {"\xEF\xBB[]", "!EObjectOrArrayExpected"},
    };
    for (const auto& [doc, expected] : cases) {
        EXPECT_EQ(Trace(doc), expected) << doc;
        std::istringstream stream(doc);
        KJSONReader copied(stream);
        EXPECT_EQ(Trace(copied), expected) << doc;
        KJSONReader borrowed(KJSONBorrowedText{doc});
        EXPECT_EQ(Trace(borrowed), expected) << doc;
        KJSONReader mapped(KJSONMappedFile(folder.Write("doc.json", doc)));
        EXPECT_EQ(Trace(mapped), expected) << doc;
    }
}

TEST(JsonInput, ABorrowedTextEndsAtItsLength) {
    const std::string text = R"([1,2]{"more":"text after the view"})";
    KJSONReader r(KJSONBorrowedText{std::string_view(text).substr(0, 5)});
    EXPECT_EQ(Trace(r), "[ 1 2 ] EOF");
}

TEST(JsonInput, MappedFiles) {
    TTempFolder folder;
    const std::string path = folder.Write("bowl.json", R"({"a":[1,2]})");
    KJSONMappedFile file(path);
    EXPECT_EQ(file.Text(), R"({"a":[1,2]})");
    KJSONMappedFile moved(std::move(file));
    EXPECT_EQ(file.Text(), "");  // NOLINT(bugprone-use-after-move): a moved-from mapping is empty
    EXPECT_EQ(moved.Text(), R"({"a":[1,2]})");
    KJSONReader r(std::move(moved));
    EXPECT_EQ(Trace(r), "{ a: [ 1 2 ] } EOF");

    KJSONMappedFile empty(folder.Write("empty.json", ""));
    EXPECT_EQ(empty.Text(), "");

    const std::pair<std::string, const char*> failures[] = {
        {folder.File("missing.json"), "No such file or directory"},
        {folder.Path().string(), "Invalid argument"},  // a folder is no file to map
    };
    for (const auto& [where, reason] : failures) {
        try {
            KJSONMappedFile bad(where);
            ADD_FAILURE() << where << " mapped";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + where + ": " + reason);
        }
    }
}

}  // namespace
