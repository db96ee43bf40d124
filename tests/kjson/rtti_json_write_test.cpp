// Writing objects with the options-aware serializer: values by kind, the options, the rule that
// writes each object once, attributes, records and arrays, errors, the text forms and the log.
#include <gtest/gtest.h>

#include "core/date_time.h"
#include "kjson/json_serializer.h"
#include "kjson_test_types.h"

namespace {

// Serializes test objects and checks the resulting JSON value, the exact text or the log. The two
// Write helpers parse the compact text back, so tests that use them compare values whatever the
// escaping. The form that takes a serializer lets a test set options beforehand and look at the
// log afterwards, while the form that takes a level uses a serializer that ends with the call.
// ObjectToJson forgets the objects written by earlier calls, which allows one serializer to serve
// several writes; ObjectToJsonString keeps them.
KJsonValue Write(const TObject* obj, TJsonSerializer& s) {
    return KJsonValue::parse(s.ObjectToJson(obj, false));
}

KJsonValue Write(const TObject* obj, TSerializeLevel level = slPublishedProperty) {
    TJsonSerializer s(level, true);
    return Write(obj, s);
}

// Returns the names in the order the parsed value iterates them; the tests on declared order
// depend on the parser keeping the order of the text.
std::vector<std::string> Keys(const KJsonValue& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

bool LogHas(const tSerializeroptions& o, const std::string& line) {
    // Index 0 is a hit too, so the test must be for zero or more.
    return o.Log()->IndexOf(line) >= 0;
}

TEST(SerializerWrite, EachValueKindAsTheTableGivesIt) {
    tAll a;
    a.Fint = -42;
    a.Fbig = int64_t{1} << 40;
    a.Fhuge = UINT64_MAX;
    a.Fbyte = 200;
    a.Fch = 'z';
    a.Fwch = u'\u00e9';
    a.Fflag = true;
    a.Fkind = fkPear;
    a.Fkinds = {fkApple, fkPlum};
    a.Freal = 2.5;
    // Widened to double, 0.1f is 0.10000000149011612. The expected 0.1 holds just because the
    // writer takes the digits from the float.
    a.Fsingle = 0.1f;
    a.Fwhen = EncodeDateTime(2026, 12, 15, 10, 24, 57, 0);
    a.Fday = TDate(EncodeDate(2026, 12, 15));
    a.Ftime = TTime(EncodeTime(10, 24, 57, 0));
    a.Ftext = "hi \"there\"";
    a.Fvar = Variant(int32_t{7});
    a.Fcolor = 0x0000FF;
    a.Fleaf = std::make_unique<tLeaf>("leaf", 3);
    a.Fnums = {1, 2, 3};
    a.Fwords = {"a", "b"};
    tLeaf person("p", 1);
    // The null entry checks that an empty reference vanishes from the array; a repeated object, by
    // contrast, leaves a null in its place.
    a.Fpeople = {&person, nullptr};
    a.Fpoint = {1, 2, "p"};
    a.Fid = StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    a.Fwrapped.fArray = {4, 5};
    a.Fmixed = {1, 2, "k"};
    a.Fleaves->Add(std::make_unique<tLeaf>("l1", 1));
    a.Fstrings->Add("s1");
    a.Fints->Add(9);
    a.Fnames->Add("n1");
    // The callback is set, so its absence below comes from its kind and not from an empty value.
    a.FonChange = [](TObject*) {};

    const KJsonValue j = Write(&a);
    const std::pair<const char*, KJsonValue> cases[] = {
        {"int", -42},
        {"big", int64_t{1} << 40},
        {"huge", UINT64_MAX},
        {"byte", 200},
        {"ch", "z"},
        {"wch", "\u00e9"},
        {"flag", true},
        {"kind", "fkPear"},
        {"kinds", "[fkApple,fkPlum]"},
        {"real", 2.5},
        {"single", 0.1},  // the single's own shortest digits
        {"when", "2026-12-15T10:24:57.000Z"},
        {"day", DateToStr(a.Fday)},
        {"time", TimeToStr(a.Ftime)},
        {"text", "hi \"there\""},
        {"var", 7},
        {"color", 255},
        {"leaf", {{"name", "leaf"}, {"size", 3}}},
        {"nums", {1, 2, 3}},
        {"words", {"a", "b"}},
        {"people", KJsonValue::array({{{"name", "p"}, {"size", 1}}})},  // the empty reference is left out
        {"point", {{"x", 1}, {"y", 2}, {"label", "p"}}},
        {"id", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
        {"wrapped", {4, 5}},
        {"mixed", {{"keep", "k"}}},  // "m" and "v" are default record-field exclusions
        {"leaves", KJsonValue::array({{{"name", "l1"}, {"size", 1}}})},
        {"strings", {"s1"}},
        {"ints", {9}},
        {"names", {"n1"}},
    };
    for (const auto& [name, expected] : cases) {
        // Presence is asserted before the indexing, so a property that was left out is reported by
        // its name.
        ASSERT_TRUE(j.contains(name)) << name;
        EXPECT_EQ(j[name], expected) << name;
    }
    EXPECT_FALSE(j.contains("onChange"));  // callbacks are refused
    EXPECT_FALSE(j.contains("hidden"));    // public only
    EXPECT_EQ(Keys(j).front(), "int");     // declared order, not sorted by name
}

TEST(SerializerWrite, VariantsByType) {
    // The type inside the variant decides the result. An unassigned variant gives an empty string
    // while Null gives null, and Boolean and Smallint variants also give null, although a Boolean
    // property is written as true or false.
    const std::pair<Variant, KJsonValue> cases[] = {
        {Variant(), ""},
        {Variant("text"), "text"},
        {Variant::String("ansi"), "ansi"},
        {Variant(int32_t{-5}), -5},
        {Variant(int64_t{1} << 40), int64_t{1} << 40},
        {Variant(2.25), 2.25},
        {Variant(true), nullptr},
        {Variant::Smallint(3), nullptr},
        {Variant::Null(), nullptr},
    };
    for (const auto& [v, expected] : cases) {
        tAll a;
        a.Fvar = v;
        EXPECT_EQ(Write(&a)["var"], expected) << VarToStr(v);
    }
}

TEST(SerializerWrite, EnumerationsAsOrdinalsWhenNamesAreOff) {
    tAll a;
    a.Fkind = fkPlum;
    TJsonSerializer s(slPublishedProperty, false);
    const KJsonValue j = Write(&a, s);
    // fkPlum has ordinal 2, which is written as a number when the second constructor argument is
    // false.
    EXPECT_EQ(j["kind"], 2);
    EXPECT_EQ(j["flag"], false);  // Boolean stays true/false
}

TEST(SerializerWrite, ZeroDateTimeAndDateAreNull) {
    tAll a;
    const KJsonValue j = Write(&a);
    EXPECT_TRUE(j["when"].is_null());
    EXPECT_TRUE(j["day"].is_null());
    // A zero time is midnight, a real time of day, so it's written as text where a zero date
    // becomes null.
    EXPECT_EQ(j["time"], TimeToStr(0.0));
}

TEST(SerializerWrite, LevelsChooseTheProperties) {
    tAll a;
    EXPECT_TRUE(Write(&a, slPublicProperty).contains("hidden"));
    EXPECT_FALSE(Write(&a, slPublishedProperty).contains("hidden"));
}

TEST(SerializerWrite, BaseClassPropertiesFirst) {
    tDerived d;
    // The inherited name and size come before extra, the property the derived class adds.
    EXPECT_EQ(Keys(Write(&d)), (std::vector<std::string>{"name", "size", "extra"}));
}

TEST(SerializerWrite, ChildHeldTwiceIsWrittenOnceUnderUnique) {
    tLeaf child("c", 1);
    tPair p;
    p.Fa = &child;
    p.Fb = &child;
    TJsonSerializer s(slPublishedProperty, true);
    // Set before the write, because the check below looks for an information line in the log.
    s.GetO()->fLogInfo = true;
    KJsonValue j = Write(&p, s);
    EXPECT_TRUE(j.contains("a"));
    // A property whose object was already written is dropped with its name; it doesn't become
    // null.
    EXPECT_FALSE(j.contains("b"));
    EXPECT_TRUE(LogHas(*s.GetO(), std::string(125, 'A')));

    // The next call starts afresh.
    EXPECT_TRUE(Write(&p, s).contains("a"));

    s.GetO()->fUnique = false;
    j = Write(&p, s);
    // With Unique off the same child is written in full under both names.
    EXPECT_EQ(j["a"], j["b"]);
}

TEST(SerializerWrite, DuplicateListElementBecomesNullUnderUnique) {
    tLeaf shared("s", 1);
    tAll a;
    a.Fpeople = {&shared, &shared};
    // In a list the repeated object leaves a null, so the elements after it would keep their
    // positions.
    EXPECT_EQ(Write(&a)["people"], KJsonValue::array({{{"name", "s"}, {"size", 1}}, nullptr}));
}

TEST(SerializerWrite, ExcludedClassesIgnoreLetterCase) {
    TCanvas canvas;
    tPair p;
    p.Fpaint = &canvas;
    EXPECT_FALSE(Write(&p).contains("paint"));  // "tcanvas" is a default exclusion

    TJsonSerializer s(slPublishedProperty, true);
    // Clearing removes all the default class exclusions, and the canvas is then written like
    // another object.
    s.GetO()->ExClasses()->Clear();
    EXPECT_EQ(Write(&p, s)["paint"], KJsonValue({{"PenWidth", 1}}));
}

TEST(SerializerWrite, ExcludedPropertiesAndRecordTypes) {
    tAll a;
    TJsonSerializer s(slPublishedProperty, true);
    // Property names and record type names are both matched without regard to case: "TEXT" removes
    // text, and "tkpoint" removes the record of type TKPoint.
    s.GetO()->ExProps()->Add("TEXT");
    s.GetO()->ExRecs()->Add("tkpoint");
    s.GetO()->fLogInfo = true;
    const KJsonValue j = Write(&a, s);
    EXPECT_FALSE(j.contains("text"));
    EXPECT_FALSE(j.contains("point"));
    // This record has another type, so it stays, while its field m is still removed by the default
    // field exclusions and logged below.
    EXPECT_TRUE(j.contains("mixed"));
    EXPECT_TRUE(LogHas(*s.GetO(), "ExcludedRecord:  TKPoint"));
    EXPECT_TRUE(LogHas(*s.GetO(), "ExcludedRecordField:  m"));
}

TEST(SerializerWrite, AttributesGiveCommentsAndNamesAndLeaveOut) {
    tAnnotated a;
    const KJsonValue j = Write(&a);
    // The comment member comes directly before the property it describes. It's built from the
    // declared name, "#Comment#->" plus "code", while the value itself stands under the attribute
    // name "Code_".
    EXPECT_EQ(Keys(j), (std::vector<std::string>{"#Comment#->code", "Code_", "count"}));
    EXPECT_EQ(j["#Comment#->code"], "the code");
    EXPECT_EQ(j["Code_"], "c1");
}

TEST(SerializerWrite, UnsupportedKindsRaiseAndFailedRecordFieldsAreReported) {
    tBroken b;
    // Each row excludes two of the three failing properties, so the error comes from the one that
    // remains. Leaving "fixed" gives the plain message; leaving "bad" gives the same message
    // wrapped with the index of the array element.
    struct Case {
        std::vector<std::string> exclude;
        std::string error;
    } cases[] = {
        {{"rec", "bad"}, "Not supported data type \"TFixed3\""},
        {{"rec", "fixed"}, "Serialize Error -> Array[0] (Not supported data type \"TFixed3\")"},
    };
    for (const Case& c : cases) {
        TJsonSerializer s(slPublishedProperty, true);
        for (const auto& p : c.exclude) s.GetO()->ExProps()->Add(p);
        try {
            s.ObjectToJson(&b, false);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const EJsonSerializeError& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }

    // A record field that fails is left out, or written as "Serial Error" with IncErrors.
    TJsonSerializer s(slPublishedProperty, true);
    // Just rec remains. Its own field is also called "bad" and is still attempted, which shows
    // that property exclusions don't reach into records.
    s.GetO()->ExProps()->AddStrings(std::vector<std::string>{"bad", "fixed"});
    s.GetO()->fLogErrors = true;
    EXPECT_EQ(Write(&b, s)["rec"], KJsonValue({{"ok", 1}}));
    // LogInfo is off, so the one failed field accounts for the single line in the log.
    ASSERT_EQ(s.GetO()->Log()->Count(), 1);
    EXPECT_EQ(s.GetO()->Log()->Strings(0).rfind("***ERROR*** ", 0), 0u);
    s.GetO()->fIncErrors = true;
    EXPECT_EQ(Write(&b, s)["rec"], KJsonValue({{"ok", 1}, {"bad", "Serial Error"}}));
}

TEST(SerializerWrite, PropertyWhoseGetterFailsIsLeftOut) {
    tFaulty f;
    TJsonSerializer s(slPublishedProperty, true);
    s.GetO()->fLogErrors = true;
    // The getter's failure doesn't leave ObjectToJson; the other property is still written and the
    // log records the loss.
    EXPECT_EQ(s.ObjectToJson(&f, false), "{\"fine\":1}");
    EXPECT_TRUE(LogHas(*s.GetO(), "***ERROR*** Writing boom boom"));
}

TEST(SerializerWrite, CompactTextEscapesAndLayoutIndents) {
    // The name mixes a letter outside ASCII with a control character, because the two text forms
    // treat them differently.
    tLeaf leaf("\u00e9t\u00e9\x01", 2);
    TJsonSerializer s(slPublishedProperty, true);
    const std::string ascii = s.ObjectToJson(&leaf, false);
    EXPECT_EQ(ascii, "{\"name\":\"\\u00e9t\\u00e9\\u0001\",\"size\":2}");
    // The options keep a copy of the text that was produced last.
    EXPECT_EQ(s.GetO()->fJS, ascii);
    EXPECT_EQ(s.ObjectToJson(&leaf, true),
              "{\r\n    \"name\": \"\\u00e9t\\u00e9\\u0001\",\r\n    \"size\": 2\r\n}");
    // ObjectToJsonString keeps the objects written so far: under Unique this one is done already.
    EXPECT_EQ(s.ObjectToJsonString(&leaf, false), "");
    TJsonSerializer fresh(slPublishedProperty, true);
    // This form leaves the accented letter as UTF-8, but the control character is still escaped,
    // as JSON doesn't allow it raw in a string. A fresh serializer is needed because s already
    // counts leaf as written.
    EXPECT_EQ(fresh.ObjectToJsonString(&leaf, false), "{\"name\":\"\u00e9t\u00e9\\u0001\",\"size\":2}");
}

TEST(SerializerWrite, LayoutRules) {
    // Each level indents by four spaces and lines end in CR LF. Empty objects and arrays still
    // break over two lines, and brackets, commas, colons and escaped quotes inside a string must
    // not start a new line.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "{\r\n}"},
        {"[1,[]]", "[\r\n    1,\r\n    [\r\n    ]\r\n]"},
        {"{\"a\":{\"b\":[1,2]}}",
         "{\r\n    \"a\": {\r\n        \"b\": [\r\n            1,\r\n            2\r\n        ]\r\n    "
         "}\r\n}"},
        {"{\"s\":\"x,y:{[\\\"\"}", "{\r\n    \"s\": \"x,y:{[\\\"\"\r\n}"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FormatJsonLayout(in), out) << in;
}

TEST(SerializerWrite, LogLinesFollowTheObjectPaths) {
    tLeaf a("a", 1), b("b", 2);
    tPair p;
    p.Fa = &a;
    p.Fb = &b;
    TJsonSerializer s(slPublishedProperty, true);
    Write(&p, s);
    EXPECT_EQ(s.GetO()->Log()->Count(), 0);  // LogInfo off

    s.GetO()->fLogInfo = true;
    Write(&p, s);
    // The path starts out empty, so a property of the outer object is logged as ".a", while inside
    // the child the path reads "a.name".
    for (const char* line : {"***** Object **** tPair", "**** Checking: a", "**** CurTail: .a", "Writing: a",
                             "***** Object **** tLeaf", "**** CurTail: a.name", "**** CurTail: b.name"})
        EXPECT_TRUE(LogHas(*s.GetO(), line)) << line;
    // The path must step back once a is done; otherwise the name under b would appear as
    // "a.b.name".
    EXPECT_FALSE(LogHas(*s.GetO(), "**** CurTail: a.b.name"));
}

TEST(SerializerWrite, EmptyObjectGivesEmptyText) {
    TJsonSerializer s(slPublishedProperty, true);
    // A null object gives empty text, not the JSON word null, so the result can't be passed on as
    // JSON without a check.
    EXPECT_EQ(s.ObjectToJson(nullptr, false), "");
}

}  // namespace
