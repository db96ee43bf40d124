// Bad input in the options-aware serializer: a member that cannot be read is refused with an
// error line and the members after it are still read; NaN goes out as null and comes back as NaN;
// an ordinal outside its type's range is refused; a cycle written without Unique ends in null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kjson/json_serializer.h"
#include "kjson/rtti_json_parse.h"
#include "kjson_test_types.h"

namespace {

// A serializer that collects error lines, and what they say.
struct TLoggingSerializer {
    TJsonSerializer s{slPublishedProperty, true};
    // Error lines are collected only after this flag is set, so it is switched on before the
    // serializer reads or writes anything.
    TLoggingSerializer() { s.GetO()->fLogErrors = true; }
    std::vector<std::string> Lines() const { return s.GetO()->Log()->ToVector(); }
};

// Puts each line on its own row; used only to explain a failed expectation.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Writes the object with a fresh serializer and parses the text back into a document.
KJsonValue Written(const TObject* obj) {
    // A separate serializer without error logging does the writing, so taking a snapshot adds
    // nothing to the log under test.
    return KJsonValue::parse(TJsonSerializer(slPublishedProperty, true).ObjectToJson(obj, false));
}

// Gives each property named in the bad-member cases a value other than its initial one. A refused
// read that reset the property, say big from 11 to 0, would then show up as a change.
void FillNonDefault(tAll& a) {
    a.Fbig = 11;
    a.Fbyte = 12;
    a.Fch = 'q';
    a.Fflag = true;
    a.Fkind = fkPear;
    a.Fkinds = {fkPlum};
    a.Freal = 2.5;
    a.Ftext = "before";
    a.Fnums = {1, 2};
    a.Fid = StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    a.Fleaves->Add(std::make_unique<tLeaf>("kept", 1));
}

// Puts one bad member into an otherwise good object and checks three things: the property keeps
// its old value, the other members are read, and a single error line names the class and the
// property. A list is refused as a whole: for "nums":[1,"x",3] the earlier {1, 2} stays, without
// the 1 being taken over. The text "7" for kind is treated as an ordinal, so it fails on the range
// 0..2 and not as an unknown name.
TEST(SerializerBadInput, BadMemberIsRefusedAndTheOthersAreRead) {
    struct Case {
        const char* property;
        const char* member;  // the bad member as it stands in the JSON object
        const char* reason;  // part of the error line
    } cases[] = {
        {"big", R"("big":"x")", "Deserialize error type \"tAll.Int64\""},
        {"big", R"("big":1.5)", "Deserialize error type \"tAll.Int64\""},
        {"byte", R"("byte":256)", "'256' is out of the range of Byte (0..255)"},
        {"byte", R"("byte":-1)", "out of the range of Byte"},
        {"ch", R"("ch":"\u20ac")", "does not fit a character"},
        {"flag", R"("flag":"maybe")", "is not a valid boolean value"},
        {"kind", R"("kind":"fkBanana")", "'fkBanana' is not a value of TFruitKind"},
        {"kind", R"("kind":3)", "'3' is out of the range of TFruitKind (0..2)"},
        {"kind", R"("kind":-1)", "out of the range of TFruitKind"},
        {"kind", R"("kind":"7")", "out of the range of TFruitKind"},
        {"kinds", R"("kinds":"[fkKiwi]")", "Invalid set element"},
        {"real", R"("real":1e999)", "number overflow"},
        {"real", R"("real":"abc")", "Deserialize error type \"tAll.Double\""},
        {"text", R"("text":"bad\x")", "Invalid code at position"},
        {"text", R"("text":"bad\u12G4")", "Invalid code at position"},
        {"nums", R"("nums":[1,"x",3])", "Deserialize error type"},
        {"nums", R"("nums":{"a":1})", "Not valid value"},
        {"id", R"("id":"{zz}")", ""},
        {"leaves", R"("leaves":5)", "Not valid value for \"leaves\" List"},
        {"leaves", R"("leaves":[1,"bad\x"])", "Invalid code at position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        tAll a;
        FillNonDefault(a);
        // The state is kept as a JSON document, so one comparison serves properties of different
        // types, including the list of leaves.
        const KJsonValue before = Written(&a);
        TLoggingSerializer ls;
        // The bad member comes first; the good ones come after it in the text, and are declared
        // both before ("int") and after ("names") the bad property.
        ASSERT_NO_THROW(ls.s.JsonToObject(
            &a, std::string("{") + c.member + R"(,"int":7,"names":["n1","n2"],"when":null})"));
        EXPECT_EQ(a.Fint, 7);
        EXPECT_EQ(a.Fnames->Items().ToVector(), (std::vector<std::string>{"n1", "n2"}));
        EXPECT_EQ(Written(&a)[c.property], before[c.property]);  // the property is as it was

        const std::vector<std::string> lines = ls.Lines();
        // Exactly one line also shows that the null given for "when" is accepted without an error.
        ASSERT_EQ(lines.size(), 1u) << Joined(lines);
        const std::string head = std::string("***ERROR*** Reading tAll.") + c.property + " ";
        EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
}

TEST(SerializerBadInput, GoodValuesNextToTheBadOnesStillRead) {
    // 0 and 2 are the two ends of the range of TFruitKind, and "FKPEAR" shows that value names
    // match in any case.
    const std::pair<const char*, int> ordinals[] = {
        {R"({"kind":0})", fkApple}, {R"({"kind":2})", fkPlum}, {R"({"kind":"FKPEAR"})", fkPear}};
    for (const auto& [json, expected] : ordinals) {
        tAll a;
        a.Fkind = fkPear;
        TLoggingSerializer ls;
        ls.s.JsonToObject(&a, json);
        EXPECT_EQ(a.Fkind, expected) << json;
        EXPECT_TRUE(ls.Lines().empty()) << Joined(ls.Lines());
    }

    // Escapes that are sound, in values and in member names.
    tAll a;
    TLoggingSerializer ls;
    ls.s.JsonToObject(&a, R"({"t\u0065xt":"a\u00e9\"\\\/\n","byte":255})");
    EXPECT_EQ(a.Ftext, "a\u00e9\"\\/\n");
    EXPECT_EQ(a.Fbyte, 255);
    EXPECT_TRUE(ls.Lines().empty()) << Joined(ls.Lines());
}

TEST(SerializerBadInput, BadMemberStaysInsideItsObjectOrRecord) {
    tAll a;
    // The old values tell a kept field from a read one: x is refused and stays 10, while y goes
    // from 20 to 2 and the label from "old" to "L".
    a.Fpoint = {10, 20, "old"};
    TLoggingSerializer ls;
    ls.s.JsonToObject(&a, R"({"leaf":{"size":"x","name":"n"},)"
                          R"("point":{"x":"a","y":2,"label":"L"},)"
                          R"("people":[{"name":"p1","size":[]},{"name":"p2"}],"int":5})");
    // The leaf was null before the call, so the reader created it; its refused size keeps the
    // initial 0.
    ASSERT_TRUE(a.Fleaf);
    EXPECT_EQ(a.Fleaf->Fname, "n");
    EXPECT_EQ(a.Fleaf->Fsize, 0);
    EXPECT_EQ(a.Fpoint, (TKPoint{10, 2, "L"}));
    ASSERT_EQ(a.Fpeople.size(), 2u);
    EXPECT_EQ(a.Fpeople[0]->Fname, "p1");
    EXPECT_EQ(a.Fpeople[1]->Fname, "p2");
    EXPECT_EQ(a.Fint, 5);

    // The lines follow the order in which tAll publishes its properties, not the order of the
    // text. The point stands before people in the JSON, but people is published first, so the
    // first person's line precedes the one for TKPoint.x. The second person has no size at all,
    // which is not an error.
    const std::vector<std::string> lines = ls.Lines();
    ASSERT_EQ(lines.size(), 3u) << Joined(lines);
    EXPECT_EQ(lines[0].rfind("***ERROR*** Reading tLeaf.size Deserialize error type \"tLeaf.Integer\"", 0),
              0u);
    EXPECT_EQ(lines[1].rfind("***ERROR*** Reading tLeaf.size ", 0), 0u);  // the first person
    EXPECT_EQ(lines[2].rfind("***ERROR*** Reading TKPoint.x ", 0), 0u);
}

// An ordinal of 9 is out of range as in the cases above, but fLogErrors is not set here. The read
// still goes on to "int", and the log stays empty.
TEST(SerializerBadInput, ErrorLinesOnlyWhenAskedFor) {
    tAll a;
    TJsonSerializer s(slPublishedProperty, true);
    s.JsonToObject(&a, R"({"kind":9,"int":3})");
    EXPECT_EQ(a.Fint, 3);
    EXPECT_EQ(s.GetO()->Log()->Count(), 0);
}

TEST(SerializerBadInput, NaNAndInfinitiesGoOutAsNullAndComeBackAsNaN) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    // JSON has no notation for these values, so all three are written as null and the difference
    // between them is lost: minus infinity also comes back as NaN.
    for (const double v : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(v);
        tFloats f;
        f.Freal = v;
        f.Fsingle = static_cast<float>(v);
        f.Freals = {1.5, v};
        f.Fnote = "after";
        TLoggingSerializer ls;
        const std::string json = ls.s.ObjectToJson(&f, false);
        EXPECT_EQ(json, R"({"real":null,"single":null,"reals":[1.5,null],"note":"after"})");

        // The fields start at 0, so a NaN found afterwards must come from reading the null. It is
        // tested with isnan because NaN never compares equal, not even to itself.
        tFloats back;
        ls.s.JsonToObject(&back, json);
        EXPECT_TRUE(std::isnan(back.Freal));
        EXPECT_TRUE(std::isnan(back.Fsingle));
        ASSERT_EQ(back.Freals.size(), 2u);
        EXPECT_EQ(back.Freals[0], 1.5);
        EXPECT_TRUE(std::isnan(back.Freals[1]));
        EXPECT_EQ(back.Fnote, "after");
        EXPECT_TRUE(ls.Lines().empty()) << Joined(ls.Lines());
    }
}

// Unlike a bad member, broken structure rejects the whole text with one fixed message. The texts
// cover an unclosed object, a trailing comma, letters after a number, a second document after the
// first, a valid value that is not an object, and 300 arrays opened but never closed.
TEST(SerializerBadInput, SyntaxErrorsStillFailTheWholeText) {
    const std::string texts[] = {"{bad", R"({"a":1,})",        R"({"a":12abc,"b":1})", R"({"a":1}{"b":2})",
                                 "42",   std::string(300, '[')};
    for (const std::string& text : texts) {
        tAll a;
        try {
            TJsonSerializer(slPublishedProperty, true).JsonToObject(&a, text);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no error for " << text;
        } catch (const EJsonDeserializeError& e) {
            EXPECT_EQ(e.Message(), "Not a valid Json") << text;
        }
    }
}

// Looks at the parser alone: a value it cannot read stays in the document as a marked entry with a
// reason, and its neighbours are unaffected. 1e999 exceeds the range of a double and is marked,
// while the largest uint64_t next to it is kept exactly. NULL in capitals is accepted as null,
// which counts as read, so KRequireRead lets it pass.
TEST(SerializerBadInput, ParsedDocumentMarksUnreadValues) {
    const KJsonValue doc = KParseJson(R"({"a":"bad\x","b":[1e999,18446744073709551615,-3,0.5],"c":NULL})");
    EXPECT_TRUE(KIsUnread(doc["a"]));
    EXPECT_EQ(KUnreadReason(doc["a"]).rfind("Invalid code at position", 0), 0u) << KUnreadReason(doc["a"]);
    EXPECT_TRUE(KIsUnread(doc["b"][0]));
    EXPECT_EQ(doc["b"][1].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(doc["b"][2].get<int64_t>(), -3);
    EXPECT_EQ(doc["b"][3].get<double>(), 0.5);
    EXPECT_TRUE(doc["c"].is_null());
    EXPECT_FALSE(KIsUnread(doc["c"]));
    EXPECT_THROW(KRequireRead(doc["a"]), EJsonDeserializeError);
    EXPECT_NO_THROW(KRequireRead(doc["c"]));
}

// ---- cycles --------------------------------------------------------------------------------------

// A small graph of nodes; the case wires it.
struct TGraph {
    // The objects are held by value and linked by plain pointers, so the links stay valid only
    // while the graph lives and is not moved.
    tNode a, b, c;
    tEdge e;
    TGraph() {
        a.Fname = "A";
        b.Fname = "B";
        c.Fname = "C";
        e.Flabel = "e";
    }
};

// Only an object still being written higher up on the path counts as a cycle. In "two nodes" A is
// still open when B's next leads back to it, so next.next becomes null and one line is logged. In
// "shared, no cycle" C is finished before the edge reaches it, so it is written twice in full.
// Under Unique the repeated object is left out together with its member name, and no error is
// logged.
TEST(SerializerBadInput, CycleIsWrittenAsNullWithoutUnique) {
    struct Case {
        const char* name;
        void (*wire)(TGraph&);
        bool unique;
        const char* json;
        const char* error;  // "" for none
    } cases[] = {
        {"two nodes", [](TGraph& g) { g.a.Fnext = &g.b, g.b.Fnext = &g.a; }, false,
         R"({"next":{"next":null,"name":"B"},"name":"A"})",
         "***ERROR*** Writing next.next cycle: tNode already on the path, written as null"},
        {"itself", [](TGraph& g) { g.a.Fnext = &g.a; }, false, R"({"next":null,"name":"A"})",
         "***ERROR*** Writing next cycle: tNode already on the path, written as null"},
        {"through another class", [](TGraph& g) { g.a.Fedge = &g.e, g.e.Fto = &g.a; }, false,
         R"({"edge":{"to":null,"label":"e"},"name":"A"})",
         "***ERROR*** Writing edge.to cycle: tNode already on the path, written as null"},
        {"two nodes under Unique", [](TGraph& g) { g.a.Fnext = &g.b, g.b.Fnext = &g.a; }, true,
         R"({"next":{"name":"B"},"name":"A"})", ""},
        {"shared, no cycle", [](TGraph& g) { g.a.Fnext = &g.c, g.a.Fedge = &g.e, g.e.Fto = &g.c; }, false,
         R"({"next":{"name":"C"},"edge":{"to":{"name":"C"},"label":"e"},"name":"A"})", ""},
    };
    // Links that are simply null are not written, as the bare {"name":"C"} shows, so a null in
    // these texts marks the place where a cycle was cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGraph g;
        c.wire(g);
        TLoggingSerializer ls;
        ls.s.GetO()->fUnique = c.unique;
        EXPECT_EQ(ls.s.ObjectToJson(&g.a, false), c.json);
        const std::vector<std::string> expected =
            *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(ls.Lines(), expected);
        // The path is empty again after the call: the same object writes the same way.
        EXPECT_EQ(ls.s.ObjectToJson(&g.a, false), c.json);
    }
}

}  // namespace
