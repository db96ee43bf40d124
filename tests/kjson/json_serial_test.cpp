// The simple serializer: its text and file operations, the choice of level and options, and the
// two plain file routines.
#include "kjson/json_serial.h"

#include <gtest/gtest.h>

#include "kjson_test_types.h"
#include "log/logger.h"
#include "temp_folder.h"

namespace {

TEST(JSerialText, CleanRemovesDoubleQuotesOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\"b\"c\"", "abc"},
        {"no quotes: 'x' \\ {}", "no quotes: 'x' \\ {}"},
        {"\"\"\"", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TJSerial::Clean(in), out) << in;
}

TEST(JSerialText, GetJSLaidOutAndRaw) {
    tLeaf leaf("n", 1);
    TJSerial s;
    EXPECT_EQ(s.GetJSRaw(&leaf), "{\"name\":\"n\",\"size\":1}");
    // The laid out form uses CRLF line ends and four blanks of indent; the raw form has no white
    // space between tokens.
    EXPECT_EQ(s.GetJS(&leaf), "{\r\n    \"name\": \"n\",\r\n    \"size\": 1\r\n}");
    // Both calls catch the exception, so an empty string is the caller's sign of failure.
    tBroken broken;  // the serializer raises on it
    EXPECT_EQ(s.GetJS(&broken), "");
    EXPECT_EQ(s.GetJSRaw(&broken), "");
}

TEST(JSerialText, LevelAndOptionsFollowTheCall) {
    tAll a;
    TJSerial s;
    // Parsing the result looks for a real top-level member, so the same word inside a value cannot
    // match.
    auto has = [](const std::string& json, const char* member) {
        return KJsonValue::parse(json).contains(member);
    };
    EXPECT_FALSE(has(s.GetJSRaw(&a), "hidden"));

    auto pub = s.makeso(&a);
    EXPECT_EQ(pub->faObject, &a);
    pub->fLevelpublic = true;
    EXPECT_TRUE(has(s.GetJSRaw(&a, pub.get()), "hidden"));

    s.soLevel = slPublicProperty;  // used when no options are given
    EXPECT_TRUE(has(s.GetJSRaw(&a), "hidden"));
    // Options made after soLevel was raised still start at the published level: makeso does not
    // take it over.
    auto published = s.makeso(&a);  // options given: their LevelPublic (false) wins
    EXPECT_FALSE(has(s.GetJSRaw(&a, published.get()), "hidden"));

    tSerializeroptions fallback;  // `so` stands in when a call gives none
    // Names in ExProps are left out of the output.
    fallback.ExProps()->Add("int");
    // The serializer holds only a pointer, so fallback must live as long as calls use it.
    s.so = &fallback;
    EXPECT_FALSE(has(s.GetJSRaw(&a), "int"));
    // A call stores its text in the options' fJS. The previous call left the same text there, so
    // the order in which the two arguments are evaluated does not matter.
    EXPECT_EQ(fallback.fJS, s.GetJSRaw(&a));
}

TEST(JSerialFiles, LoadJSFileKeepsStringsByteForByte) {
    TTempFolder tmp;
    const std::string text =
        "{\n  \"a b\" : \"x \\\" y  z\",\r\n\t\"n\" :  [ 1 , 2 ] ,\n \"u\": \"\xc3\xa9 \\\\\" }\n";
    const std::string fn = tmp.Write("in.json", text);
    TJSerial s;
    EXPECT_EQ(s.LoadJSFile(fn), "{\"a b\":\"x \\\" y  z\",\"n\":[1,2],\"u\":\"\xc3\xa9 \\\\\"}");
    EXPECT_EQ(s.LoadJSFile(tmp.File("missing.json")), "");

    // A long string literal stays whole (no backtracking limit of the expression engine is hit).
    const std::string big(1 << 20, 'q');
    EXPECT_EQ(s.LoadJSFile(tmp.Write("big.json", "{ \"b\" : \"" + big + "\\\" \" }")),
              "{\"b\":\"" + big + "\\\" \"}");
}

TEST(JSerialFiles, SaveObjectCreatesTheFolder) {
    TTempFolder tmp;
    tLeaf leaf("saved", 4);
    TJSerial s;
    const std::string fn = tmp.File("new/deeper/leaf.json");
    ASSERT_TRUE(s.SaveObject(&leaf, fn));
    // SaveObject writes the raw form, while SaveObjectGetJS below writes the laid out form and
    // also hands it back in js.
    EXPECT_EQ(TTempFolder::Read(fn), "{\"name\":\"saved\",\"size\":4}");

    std::string js;
    ASSERT_TRUE(s.SaveObjectGetJS(&leaf, tmp.File("other/leaf.json"), js));
    EXPECT_EQ(js, s.GetJS(&leaf));
    EXPECT_EQ(TTempFolder::Read(tmp.File("other/leaf.json")), js);

    // A folder that cannot be made: a file stands in its way.
    tmp.Write("blocker", "x");
    EXPECT_FALSE(s.SaveObject(&leaf, tmp.File("blocker/leaf.json")));
}

TEST(JSerialFiles, LoadobjectFromFileAndText) {
    TTempFolder tmp;
    TJSerial s;
    tLogTest* logger = tACH::trak(&s);

    tLeaf leaf("before", 1);
    // The count is taken before the call, so only the messages of this load are measured.
    int64_t count = logger->Getmsgcount();
    EXPECT_EQ(s.Loadobject(&leaf, tmp.File("missing.json")), "");
    EXPECT_EQ(leaf.Fname, "before");
    if (logger->getenabled()) {
        EXPECT_EQ(logger->Getmsgcount() - count, 2);  // reported as an error
    }

    const std::string fn = tmp.Write("leaf.json", "{ \"name\" : \"from file\", \"size\" : 2 }");
    // The result is the loaded text with the white space between tokens removed, not the file's
    // exact content.
    EXPECT_EQ(s.Loadobject(&leaf, fn), "{\"name\":\"from file\",\"size\":2}");
    EXPECT_EQ(leaf.Fname, "from file");

    tmp.Write("empty.json", "");
    // An empty file gives an empty result without an exception, whereas the malformed text below
    // raises one.
    EXPECT_EQ(s.Loadobject(&leaf, tmp.File("empty.json")), "");

    tmp.Write("bad.json", "{ \"name\" : ");
    EXPECT_THROW(s.Loadobject(&leaf, tmp.File("bad.json")), EJsonDeserializeError);

    EXPECT_EQ(s.LoadobjectJS(&leaf, ""), "");
    EXPECT_EQ(s.LoadobjectJS(&leaf, "{ \"size\" :\n 9 }"), "{\"size\":9}");
    EXPECT_EQ(leaf.Fsize, 9);
}

TEST(JSerialFiles, StringRoutinesResultCodes) {
    TTempFolder tmp;
    // Starting with a known value shows that a missing file leaves the target string alone.
    std::string text = "untouched";
    EXPECT_EQ(StringFromFile(text, tmp.File("missing.txt")), -1);
    EXPECT_EQ(text, "untouched");

    // StringtoFile creates the folders a and b itself.
    EXPECT_EQ(StringtoFile("h\xc3\xa9llo", tmp.File("a/b/out.txt")), 0);
    EXPECT_EQ(TTempFolder::Read(tmp.File("a/b/out.txt")), "h\xc3\xa9llo");  // no byte-order mark
    EXPECT_EQ(StringFromFile(text, tmp.File("a/b/out.txt")), 0);
    EXPECT_EQ(text, "h\xc3\xa9llo");

    tmp.Write("bom.txt", "\xef\xbb\xbfwith mark");
    // The three bytes EF BB BF are the UTF-8 byte-order mark, which is removed on reading. The
    // earlier content of text is replaced, not extended.
    EXPECT_EQ(StringFromFile(text, tmp.File("bom.txt")), 0);
    EXPECT_EQ(text, "with mark");

    // Reading tells two failures apart: -1 for a missing file, 2 for a path that exists but cannot
    // be read.
    EXPECT_EQ(StringFromFile(text, tmp.Path().string()), 2);  // a folder cannot be read
    tmp.Write("blocker", "x");
    EXPECT_EQ(StringtoFile("x", tmp.File("blocker/out.txt")), -1);
}

TEST(JSerialFiles, GlobalSerializerIsOneObject) {
    // Equal addresses mean that callers share one object and its settings. A test that changes
    // soLevel or so on it must put them back, or the two checks below can fail.
    EXPECT_EQ(&GSZ(), &GSZ());
    EXPECT_EQ(GSZ().soLevel, slPublishedProperty);
    EXPECT_EQ(GSZ().so, nullptr);
}

}  // namespace
