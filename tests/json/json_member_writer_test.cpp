// The JSON writer's whole-member writers against the two steps they stand for, and the text's way
// to a string target.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "json/json_writer.h"

namespace {

// One member in two forms that must give the same text. whole writes name and value in a single
// call, while value writes the value alone, after the test has called WriteName with name. Both
// lambdas of an entry have to carry the same constant, or the comparison says nothing about the
// writer.
struct TMember {
    const char* name;
    std::function<void(KJSONWriter&, const KJSONMemberName&)> whole;
    std::function<void(KJSONWriter&)> value;
};

// Built on the first call and handed out by reference after that. The order counts: the tests
// expect "i", "min" and "u" at the start of the text, "i" as the first full name and "quoted" as
// the last, so a new entry belongs between "u" and "quoted".
const std::vector<TMember>& Members() {
    static const std::vector<TMember> members = {
        {"i", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberInteger(n, -42); },
         [](KJSONWriter& w) { w.WriteInteger(-42); }},
        {"min", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberInteger(n, INT64_MIN); },
         [](KJSONWriter& w) { w.WriteInteger(INT64_MIN); }},
        {"u", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberUInt64(n, UINT64_MAX); },
         [](KJSONWriter& w) { w.WriteUInt64(UINT64_MAX); }},
        {"yes", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberBoolean(n, true); },
         [](KJSONWriter& w) { w.WriteBoolean(true); }},
        {"no", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberBoolean(n, false); },
         [](KJSONWriter& w) { w.WriteBoolean(false); }},
        {"d", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberDouble(n, 0.1); },
         [](KJSONWriter& w) { w.WriteDouble(0.1); }},
        {"nan",
         [](KJSONWriter& w, const KJSONMemberName& n) {
             // The text written for NaN is not stated anywhere in these tests; they require only
             // that both ways write the same one.
             w.WriteMemberDouble(n, std::numeric_limits<double>::quiet_NaN());
         },
         [](KJSONWriter& w) { w.WriteDouble(std::numeric_limits<double>::quiet_NaN()); }},
        {"big",
         [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberDouble(n, -1.7976931348623157e308); },
         [](KJSONWriter& w) { w.WriteDouble(-1.7976931348623157e308); }},
        {"s", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberString(n, "plain"); },
         [](KJSONWriter& w) { w.WriteString("plain"); }},
        {"esc\"aped\x01 n\xC3\xA9me",
         [](KJSONWriter& w, const KJSONMemberName& n) {
             w.WriteMemberString(n, "q\"\\\n\xF0\x9F\x98\x80 long enough to pass sixteen");
         },
         [](KJSONWriter& w) { w.WriteString("q\"\\\n\xF0\x9F\x98\x80 long enough to pass sixteen"); }},
        {"e", [](KJSONWriter& w, const KJSONMemberName& n) { w.WriteMemberString(n, ""); },
         [](KJSONWriter& w) { w.WriteString(""); }},
        {"quoted",
         [](KJSONWriter& w, const KJSONMemberName& n) {
             w.WriteMemberQuoted(n, KJSONQuotedText("made \"once\"\x01 \xC3\xA9"));
         },
         [](KJSONWriter& w) { w.WriteString("made \"once\"\x01 \xC3\xA9"); }},
    };
    return members;
}

// An object (and one nested in it) holding every member, written in whole members or in two steps;
// the full names the writer reports after each member are collected too.
std::string Document(int indent, bool whole, std::vector<std::string>& fullNames) {
    KJSONWriter w;
    w.SetIndentLength(indent);
    w.SetFixedDecimalSeparator('.');
    w.WriteBeginObject();
    // The first pass fills the root object and then opens "inner" as its last member; the second
    // pass writes the same twelve members there. That makes 24 full names, from root.i to
    // root.inner.quoted.
    for (int depth = 0; depth < 2; ++depth) {
        for (const TMember& m : Members()) {
            if (whole) {
                m.whole(w, KJSONMemberName(m.name));
            } else {
                w.WriteName(m.name);
                m.value(w);
            }
            // Asked after the value is written, so the name reported is that of the member just
            // finished. The deferred name must be empty by then, since no name is waiting for its
            // value any more.
            fullNames.push_back(w.CurrentFullName());
            EXPECT_EQ(w.DeferredName(), "");
        }
        if (depth == 0) w.WriteName("inner").WriteBeginObject();
    }
    // The inner object ends first, then the root. The text is copied into the result because the
    // writer goes away with this function.
    w.WriteEndObject().WriteEndObject().Close();
    return std::string(w.Text());
}

TEST(JsonMemberWriter, WholeMembersAreTheNameAndTheValueInOneStep) {
    for (int indent : {0, 2}) {
        std::vector<std::string> namesWhole, namesSteps;
        const std::string whole = Document(indent, true, namesWhole);
        const std::string steps = Document(indent, false, namesSteps);
        EXPECT_EQ(whole, steps) << "indent " << indent;
        EXPECT_EQ(namesWhole, namesSteps) << "indent " << indent;
    }
    std::vector<std::string> names;
    const std::string compact = Document(0, true, names);
    // The start holds both integer limits. UINT64_MAX must come out as 18446744073709551615; taken
    // as a signed value it would read -1.
    const std::string start = R"({"i":-42,"min":-9223372036854775808,"u":18446744073709551615,)";
    EXPECT_EQ(compact.substr(0, start.size()), start);
    // Names and values are escaped alike. The four UTF-8 bytes F0 9F 98 80 are U+1F600; less
    // 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten bits
    // 0x200 give DE00.
    EXPECT_NE(compact.find(R"("esc\u0022aped\u0001 n\u00E9me":"q\u0022\u005C\u000A\uD83D\uDE00 long)"),
              std::string::npos);
    EXPECT_EQ(names.front(), "root.i");
    EXPECT_EQ(names.back(), "root.inner.quoted");
    EXPECT_NE(compact.find(R"("quoted":"made \u0022once\u0022\u0001 \u00E9")"), std::string::npos);
}

TEST(JsonMemberWriter, WholeMembersRaiseWhatTheTwoStepsRaise) {
    const KJSONMemberName name("n"), empty("");
    struct Case {
        const char* what;
        std::function<void(KJSONWriter&)> setUp;
        // Only a reference, so the two names declared above have to outlive the table.
        const KJSONMemberName& member;
        const char* message;
    };
    const Case cases[] = {
        {"document", [](KJSONWriter&) {}, name, "Cannot write name in current Json scope"},
        {"array", [](KJSONWriter& w) { w.WriteBeginArray(); }, name,
         "Cannot write name in current Json scope"},
        {"pending", [](KJSONWriter& w) { w.WriteBeginObject().WriteName("x"); }, name, "Json value missing"},
        {"empty", [](KJSONWriter& w) { w.WriteBeginObject(); }, empty, "Cannot write empty name"},
    };
    for (const Case& c : cases) {
        for (int indent : {0, 2}) {
            // Both stay empty when nothing is thrown, so a missing error fails the comparison with
            // the message below.
            std::string steps, whole;
            KJSONWriter a, b;
            a.SetIndentLength(indent);
            b.SetIndentLength(indent);
            c.setUp(a);
            c.setUp(b);
            try {
                a.WriteName(c.member.Name());
                a.WriteInteger(1);
            } catch (const std::exception& e) {
                steps = e.what();
            }
            try {
                b.WriteMemberInteger(c.member, 1);
            } catch (const std::exception& e) {
                whole = e.what();
            }
            EXPECT_EQ(steps, c.message) << c.what;
            EXPECT_EQ(whole, steps) << c.what << " indent " << indent;
            // A failed whole-member write must leave the same text and the same pending name as
            // the failed two steps; a half-written member would show up here.
            EXPECT_EQ(b.Text(), a.Text()) << c.what;
            EXPECT_EQ(b.DeferredName(), a.DeferredName()) << c.what;
        }
    }
}

TEST(JsonMemberWriter, AnEmptyTargetTakesTheTextAnotherGetsItAppended) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "0123456789";
    for (const std::string& start : {std::string(), std::string("abc")}) {
        std::string target = start;
        target.reserve(1 << 20);  // kept storage of an earlier text makes no difference
        {
            KJSONWriter w(target);
            w.WriteBeginArray();
            for (int i = 0; i < 50; ++i) w.WriteString(big);
            w.WriteEndArray();
            // The target stays as it was while the writer lives. There is no Close call here: the
            // text arrives when the writer is destroyed at the end of this block.
            EXPECT_EQ(target, start);
            // Two brackets, 50 strings of 200000 characters with two quotation marks each, and 49
            // commas: 10000151 in all, well beyond the storage reserved in the target.
            EXPECT_EQ(w.Text().size(), 2 + 50 * (big.size() + 2) + 49);
        }
        std::string expected = start + "[";
        for (int i = 0; i < 50; ++i) expected += (i ? ",\"" : "\"") + big + "\"";
        expected += "]";
        EXPECT_EQ(target, expected);
    }
}

// Room made ahead for a long text, as the object writer makes it from the document before, is not
// handed to a target that gets a short one.
TEST(JsonMemberWriter, RoomMadeAheadStaysWithTheWriter) {
    for (std::size_t room : {std::size_t{0}, std::size_t{64}, std::size_t{8} << 20}) {
        std::string target;
        {
            KJSONWriter w(target);
            w.ReserveTotal(room);
            w.WriteBeginArray().WriteString("short").WriteInteger(1).WriteEndArray();
        }
        EXPECT_EQ(target, R"(["short",1])") << room;
        // With 8 MiB reserved in the writer, the eleven characters must still leave the target
        // below 1 MiB, so the target may not simply take over the writer's large buffer.
        EXPECT_LT(target.capacity(), std::size_t{1} << 20) << room;
    }
    // Room made while text is buffered keeps the text.
    KJSONWriter w;
    w.WriteBeginArray().WriteString("before");
    w.ReserveTotal(1 << 16);
    w.WriteString("after").WriteEndArray();
    EXPECT_EQ(w.Text(), R"(["before","after"])");
}

}  // namespace
