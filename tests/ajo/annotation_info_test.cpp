/*
 * Checks how TAJInfo records annotations, writes them back into the document with prepare and
 * renders it with jvString. Infos built directly from Doc keep "$" members as plain data, while
 * those made through tAJO have had them stripped and recorded along with the object that carried
 * them. A tAJO owns the infos it returns, so it stays in scope as long as they are used.
 */
#include "ajo/annotation_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ajo/annotation_processor.h"
#include "ajo_test_support.h"

namespace {

using ajo_test::Doc;
using ajo_test::PropsLine;

TEST(AjoInfo, AnnotationsAreAddedReplacedAndReadBack) {
    TAJInfo info(Doc("{}"));
    info.dtype("price", "cents");
    info.Order("price", 3);
    info.hltop("name", 0);
    // hltop records two annotations, a highlight of 1 and an order of 0, so one call adds two
    // entries to the line below.
    info.hl2("price");
    info.hl3("price");  // replaces, keeping its place
    info.AddProp("", "note", "x");
    EXPECT_EQ(PropsLine(info),
              "$price-dtype=cents;$price-order=3;$name-hl=1;$name-order=0;$price-hl=3;$-note=x");
    EXPECT_EQ(info.Prop("price", "order"), "3");
    // A missing annotation reads as an empty text, the same as one recorded with an empty value.
    EXPECT_EQ(info.Prop("price", "missing"), "");
    EXPECT_FALSE(info.prepared());
    EXPECT_TRUE(info.StringOptions()->fRemoveEsc);
    EXPECT_EQ(info.StringOptions()->Findent, 2);
}

TEST(AjoInfo, HighlightLevels) {
    TAJInfo info;
    EXPECT_TRUE(info.jv()->is_null());
    // The level is -1 unless the whole text is an integer that fits: "2.5", " 2" and "99999999999"
    // all fall back. isHL only asks for a non-empty text, so "x" is highlighted with level -1, and
    // -1 alone does not mean that a field has no highlight.
    const struct {
        const char* value;  // nullptr: no "hl" annotation
        int32_t level;
        bool isHL;
    } cases[] = {
        {"2", 2, true},  {"-3", -3, true},     {"+1", 1, true},
        {"x", -1, true}, {"2.5", -1, true},    {" 2", -1, true},
        {"", -1, false}, {nullptr, -1, false}, {"99999999999", -1, true},
    };
    for (const auto& c : cases) {
        TAJInfo one;
        if (c.value) one.AddProp("f", "hl", c.value);
        EXPECT_EQ(one.getHL("f"), c.level) << (c.value ? c.value : "none");
        EXPECT_EQ(one.isHL("f"), c.isHL) << (c.value ? c.value : "none");
    }
    info.AddProp("", "hl", "1");
    EXPECT_EQ(info.getHL(""), -1);  // an empty field name has no level
}

// ---- write back ---------------------------------------------------------------------------------

TEST(AjoInfo, PrepareWritesAddedAnnotationsIntoTheRootObjectOrEachRootElement) {
    // This document was not processed, so "$b-hl":"old" is still a member. prepare removes it and
    // appends the new value at the end. "$x-order" goes to the root too, although only a nested
    // object has an "x".
    TAJInfo info(Doc(R"({"b":1,"$b-hl":"old","list":[{"x":1},2,[{"y":1}]],"o":{"z":1}})"));
    info.hl1("b");
    info.Order("x", 0);
    info.prepare();
    const char* expected = R"({"b":1,"list":[{"x":1},2,[{"y":1}]],"o":{"z":1},"$b-hl":"1","$x-order":"0"})";
    EXPECT_EQ(info.jv()->dump(), expected);
    EXPECT_TRUE(info.prepared());
    info.prepare();  // the same members again, in the same places
    EXPECT_EQ(info.jv()->dump(), expected);

    // Only objects directly in the root array receive the annotation; the one inside the nested
    // array stays as it was.
    TAJInfo rootArray(Doc(R"([{"a":1},3,"s",[{"a":2}]])"));
    rootArray.hl1("a");
    rootArray.prepare();
    EXPECT_EQ(rootArray.jv()->dump(), R"([{"a":1,"$a-hl":"1"},3,"s",[{"a":2}]])");

    // A scalar has no place for members, so it is unchanged but still counts as prepared.
    TAJInfo scalar(Doc("7"));
    scalar.hl1("a");
    scalar.prepare();
    EXPECT_EQ(scalar.jv()->dump(), "7");
    EXPECT_TRUE(scalar.prepared());
}

TEST(AjoInfo, PrepareWritesAnnotationsInTheOrderTheyWereRecorded) {
    TAJInfo info(Doc("{}"));
    std::vector<std::string> keys;
    for (int i = 29; i >= 0; --i) {
        // 7 and 30 share no factor, so the 30 names are distinct. They run f23, f16, f9, f2 and so
        // on, neither sorted nor counting up, so a container that sorts its keys would fail the
        // comparison.
        info.hl("f" + std::to_string(i * 7 % 30), i % 3 + 1);
        keys.push_back("$f" + std::to_string(i * 7 % 30) + "-hl");
    }
    info.prepare();
    std::vector<std::string> written;
    for (const auto& member : info.jv()->items()) written.push_back(member.key());
    EXPECT_EQ(written, keys);
}

TEST(AjoInfo, ParsedDocumentRoundTripsThroughPrepare) {
    tAJO ajo;
    TAJInfo* info = ajo.joInfo(R"({"a":1,"b":2,"$b-order":0,"$a-hl":1})");
    ASSERT_NE(info, nullptr);
    info->prepare();
    // Annotations are recorded as texts, so the numbers 0 and 1 come back as strings. In the
    // second parse "b" is moved to position 0, where it already stands.
    EXPECT_EQ(info->jv()->dump(), R"({"b":2,"a":1,"$b-order":"0","$a-hl":"1"})");
    // Parsing the prepared text again gives the same document and annotations.
    TAJInfo* again = ajo.joInfo(info->jv()->dump());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->jv()->dump(), R"({"b":2,"a":1})");
    EXPECT_EQ(PropsLine(*again), PropsLine(*info));
}

TEST(AjoInfo, PrepareWritesEachAnnotationBackIntoTheObjectThatCarriedIt) {
    const struct {
        const char* json;
        const char* prepared;
    } cases[] = {
        {R"([{"a":1,"$a-hl":1},{"a":2,"$a-hl":2,"b":[{"c":1}]}])",
         R"([{"a":1,"$a-hl":"1"},{"a":2,"b":[{"c":1}],"$a-hl":"2"}])"},
        {R"({"a":1,"$a-hl":3,"o":{"a":2,"$a-hl":4,"p":{"q":{}}},"l":[[{"x":1,"$x-order":0}],{}]})",
         R"({"a":1,"o":{"a":2,"p":{"q":{}},"$a-hl":"4"},"l":[[{"x":1,"$x-order":"0"}],{}],"$a-hl":"3"})"},
        {R"({"a/b":{"~":{"x":1,"$x-hl":1}}})", R"({"a/b":{"~":{"x":1,"$x-hl":"1"}}})"},
    };
    // Annotations are kept for each object by its path, so equal keys with different values return
    // to their own objects, behind the data members. The last case has field names with "/" and
    // "~", which a JSON Pointer must escape.
    for (const auto& c : cases) {
        tAJO ajo;
        TAJInfo* info = ajo.parse(Doc(c.json));
        info->prepare();
        EXPECT_EQ(info->jv()->dump(), c.prepared) << c.json;
    }
    // Added annotations go to the root; a changed one replaces the parsed one there only.
    tAJO ajo;
    TAJInfo* info = ajo.parse(Doc(R"({"a":1,"$a-hl":1,"o":{"a":2,"$a-hl":2}})"));
    EXPECT_EQ(info->getHL("a"), 1);  // the root is processed after the objects it holds
    info->hl3("a");
    info->AddProp("b", "note", "n");
    info->prepare();
    EXPECT_EQ(info->jv()->dump(), R"({"a":1,"o":{"a":2,"$a-hl":"2"},"$a-hl":"3","$b-note":"n"})");
    // The change at the root left the nested object's record alone. A path with no recorded object
    // gives null.
    ASSERT_NE(info->PropsOf("/o"), nullptr);
    EXPECT_EQ(info->PropsOf("/o")->Get("$a-hl"), "2");
    EXPECT_EQ(info->PropsOf("/x"), nullptr);
}

// ---- rendering ----------------------------------------------------------------------------------

TEST(AjoInfo, JvStringRendersIndentedTextWithEscapesResolved) {
    tAJO ajo;
    TAJInfo* info = ajo.joInfo(R"({"name":"Line1\nLine2 \u00e9 \"q\"","n":[1,{}],"$n-hl":2})");
    ASSERT_NE(info, nullptr);
    info->prepare();  // the object element of "n" is written back too
    // With escapes resolved the result is meant for reading: the inner quotes lose their
    // backslashes, so it no longer parses as JSON, and the line feed inside the string becomes CR
    // LF like the line ends of the layout.
    EXPECT_EQ(info->jvString(),
              "{\r\n"
              "  \"name\": \"Line1\r\nLine2 \xC3\xA9 \"q\"\",\r\n"
              "  \"n\": [\r\n"
              "    1,\r\n"
              "    {}\r\n"
              "  ],\r\n"
              "  \"$n-hl\": \"2\"\r\n"
              "}");
    // With fRemoveEsc off, line feeds, quotes and non-ASCII characters stay escaped; the line ends
    // of the layout are CR LF either way.
    info->StringOptions()->fRemoveEsc = false;
    info->StringOptions()->Findent = 1;
    EXPECT_EQ(info->jvString(),
              "{\r\n"
              " \"name\": \"Line1\\nLine2 \\u00e9 \\\"q\\\"\",\r\n"
              " \"n\": [\r\n"
              "  1,\r\n"
              "  {}\r\n"
              " ],\r\n"
              " \"$n-hl\": \"2\"\r\n"
              "}");
    // An indent of -1 puts the whole document on one line without spaces.
    info->StringOptions()->Findent = -1;
    EXPECT_EQ(info->jvString(), R"({"name":"Line1\nLine2 \u00e9 \"q\"","n":[1,{}],"$n-hl":"2"})");
}

TEST(AjoInfo, JvStringResolvesEveryEscapeThePrinterWrites) {
    const struct {
        const char* json;
        const char* rendered;  // with escapes resolved; indent -1
    } cases[] = {
        {R"({"a":"x\by"})", "{\"a\":\"x\by\"}"},
        {R"({"a":"x\fy"})", "{\"a\":\"x\fy\"}"},
        {R"({"x\b\f":1})", "{\"x\b\f\":1}"},
        {R"({"a":"x\ry"})", "{\"a\":\"x\ry\"}"},  // a carriage return of its own stays
        {R"({"a":"x\r\ny\nz"})", "{\"a\":\"x\r\ny\r\nz\"}"},
        {R"({"a":"\u0001\t\\"})", "{\"a\":\"\x01\t\\\"}"},
    };
    // The carriage return cases guard the line feed rule: "\n" alone becomes CR LF, but in
    // "x\r\ny\nz" the existing pair is not doubled.
    for (const auto& c : cases) {
        TAJInfo info(Doc(c.json));
        info.StringOptions()->Findent = -1;
        EXPECT_EQ(info.jvString(), c.rendered) << c.json;
    }
}

TEST(AjoInfo, JvStringFailuresGiveAnEmptyText) {
    TAJInfo notUtf8(std::make_unique<TJV>(std::string("\xFF")));  // the printer refuses it
    EXPECT_EQ(notUtf8.jvString(), "");
}

}  // namespace
