// Whatever the writer produces, the reader gives back token for token: structure, member names,
// values and the full names both sides track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

// One token of a document, as both sides record it. Fields that a kind does not use stay at their
// defaults, so operator== can compare all of them without looking at the kind. Code that changes
// the kind must also reset the field it leaves behind, as Normalize does.
struct Event {
    enum Kind {
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Name,
        String,
        Integer,
        Double,
        Boolean,
        Null
    } kind;
    std::string text;  // name or string
    int64_t integer = 0;
    double number = 0;
    bool flag = false;
    // Doubles are compared exactly, without a tolerance. A NaN would not even equal itself, but
    // Scalar produces finite numbers only.
    bool operator==(const Event& o) const {
        return kind == o.kind && text == o.text && integer == o.integer && number == o.number &&
               flag == o.flag;
    }
};

// gtest uses this to print the lists when a comparison fails. The kind appears as its position in
// the enum, so an Integer event of 5 prints as {kind 6, '', 5, 0, 0}.
std::ostream& operator<<(std::ostream& s, const Event& e) {
    return s << "{kind " << e.kind << ", '" << e.text << "', " << e.integer << ", " << e.number << ", "
             << e.flag << "}";
}

// Picks one to four bytes by the size of cp: 0x20AC is below 0x10000 and becomes E2 82 AC. Nothing
// is checked here, so the caller has to keep cp at or below 0x10FFFF and outside the surrogates.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Writes a random document and records what it wrote and the writer's full names.
class DocumentMaker {
  public:
    // The seed settles every later choice, which is why a failure message needs to give little
    // more than the seed to make the document again with the same build.
    DocumentMaker(unsigned seed, bool objectsInArrays) : rng_(seed), objectsInArrays_(objectsInArrays) {}

    // Tokens in the order of the writer calls. A Double stays a Double here even when its value is
    // whole, until the test runs Normalize over the list.
    std::vector<Event> events;
    // One entry after each object begin and one after each object end. ReadBack samples at the
    // same two points, so the lists can be compared directly.
    std::vector<std::string> fullNames;

    // The root is an object at depth 0. The lists are appended to and not cleared, so use one
    // maker for one document; closing the writer is left to the caller.
    void Write(KJSONWriter& w) { Object(w, 0); }

  private:
    // Gives 0 to n - 1, each equally likely. n must be at least 1, since the distribution requires
    // its lower bound not to exceed its upper one.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string Text() {
        // The space after some hex escapes matters: without it, "\xAC 5" would become "\xAC5" and
        // the 5 would be taken as another hex digit. The entry with ED A0 80 is a lone surrogate,
        // and the test expects those very bytes back.
        static const char* const fixed[] = {"",
                                            "plain",
                                            "say \"hi\"",
                                            "back\\slash",
                                            "tab\there",
                                            "line\r\nbreak",
                                            "\x01\x1F ctl",
                                            "caf\xC3\xA9",
                                            "\xE2\x82\xAC 5",
                                            "\xF0\x9F\x98\x80",
                                            "\xED\xA0\x80 lone",
                                            "  spaces  ",
                                            "/\\/",
                                            "{\"a\":[1]}"};
        if (Pick(3) != 0) return fixed[Pick(sizeof fixed / sizeof *fixed)];
        std::string s;
        for (int n = Pick(40); n > 0; --n) {
            // A range is chosen first and a code point second, so control characters and four-byte
            // characters turn up as often as printable ASCII. The gap between 0xD7FF and 0xE000
            // keeps surrogates out, as AppendUtf8 would encode them without complaint.
            static const uint32_t ranges[][2] = {{0x20, 0x7E},    {0, 0x1F},        {0x80, 0x7FF},
                                                 {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
            const auto& r = ranges[Pick(6)];
            AppendUtf8(s, std::uniform_int_distribution<uint32_t>(r[0], r[1])(rng_));
        }
        return s;
    }

    // Only names that need no escaping belong here, because the reader returns names raw and the
    // events would differ otherwise. The same name may be drawn twice in one object; both then
    // count as separate tokens.
    std::string Name() {
        static const char* const names[] = {"a",         "$type", "Name With Space",
                                            "x.y",       "Item0", "_",
                                            "appleList", "0",     "a_member_name_longer_than_sixteen"};
        return names[Pick(sizeof names / sizeof *names)];
    }

    // Writes one value and records the matching event. Picks 4 and 5 both fall to the default, so
    // null comes up a third of the time and each other kind a sixth.
    void Scalar(KJSONWriter& w) {
        Event e{Event::Null, {}};
        switch (Pick(6)) {
            case 0:
                e.kind = Event::String;
                e.text = Text();
                w.WriteString(e.text);
                break;
            case 1: {
                e.kind = Event::Integer;
                const int64_t extremes[] = {0, -1, std::numeric_limits<int64_t>::min(),
                                            std::numeric_limits<int64_t>::max()};
                // A quarter of the integers come from the extremes. For the rest, the cast to a
                // signed type comes before the sign is applied, because multiplying the
                // generator's unsigned result by -1 could wrap around.
                e.integer =
                    Pick(4) == 0 ? extremes[Pick(4)] : static_cast<int64_t>(rng_()) * (Pick(2) ? 1 : -1);
                w.WriteInteger(e.integer);
                break;
            }
            case 2: {
                // At most 15 significant digits survive the general float form exactly.
                e.kind = Event::Double;
                // Builds decimal text such as 123456789012345e-7, which strtod turns into
                // 12345678.9012345. The exponent runs from -30 to 30, so the magnitude stays below
                // 1e45 and never overflows to infinity.
                const std::string text = std::to_string(std::uniform_int_distribution<int64_t>(
                                             -999999999999999, 999999999999999)(rng_)) +
                                         "e" + std::to_string(Pick(61) - 30);
                e.number = std::strtod(text.c_str(), nullptr);
                w.WriteDouble(e.number);
                break;
            }
            case 3:
                e.kind = Event::Boolean;
                e.flag = Pick(2) == 1;
                w.WriteBoolean(e.flag);
                break;
            default:
                w.WriteNull();
                break;
        }
        events.push_back(e);
    }

    void Value(KJSONWriter& w, int depth, bool inArray) {
        // Above depth 5 the kind is forced to scalar, which ends the recursion: containers reach
        // depth 6 at most. A kind of 0 inside an array also ends up as a scalar when
        // objectsInArrays_ is off. Arrays pass inArray on to their own elements, so then no object
        // lies below an array at any level.
        const int kind = depth > 5 ? 2 : Pick(4);
        if (kind == 0 && (objectsInArrays_ || !inArray))
            Object(w, depth + 1);
        else if (kind == 1)
            Array(w, depth + 1);
        else
            Scalar(w);
    }

    void Object(KJSONWriter& w, int depth) {
        w.WriteBeginObject();
        events.push_back({Event::BeginObject, {}});
        // Sampled after the begin call, since that call is what moves fFullName to the new object.
        fullNames.push_back(w.fFullName);
        // Zero to four members, so empty objects are covered too.
        for (int n = Pick(5); n > 0; --n) {
            const std::string name = Name();
            w.WriteName(name);
            events.push_back({Event::Name, name});
            Value(w, depth, false);
        }
        w.WriteEndObject();
        events.push_back({Event::EndObject, {}});
        fullNames.push_back(w.fFullName);
    }

    void Array(KJSONWriter& w, int depth) {
        w.WriteBeginArray();
        // No full name is recorded for arrays, here or in ReadBack; adding it on one side alone
        // would shift the lists against each other.
        events.push_back({Event::BeginArray, {}});
        for (int n = Pick(5); n > 0; --n) Value(w, depth, true);
        w.WriteEndArray();
        events.push_back({Event::EndArray, {}});
    }

    std::mt19937 rng_;
    bool objectsInArrays_;
};

// Reads a document back into events and the reader's full names.
void ReadBack(const std::string& json, std::vector<Event>& events, std::vector<std::string>& fullNames) {
    KJSONReader r(json);
    // PeekState only reports what comes next; the matching Read call consumes it. Each case
    // therefore has to read exactly one token, or the loop would stay on the same one.
    for (;;) {
        Event e{Event::Null, {}};
        switch (r.PeekState()) {
            case jstBeginObject:
                r.ReadBeginObject();
                e.kind = Event::BeginObject;
                fullNames.push_back(r.fFullName);
                break;
            case jstEndObject:
                r.ReadEndObject();
                e.kind = Event::EndObject;
                fullNames.push_back(r.fFullName);
                break;
            case jstBeginArray:
                r.ReadBeginArray();
                e.kind = Event::BeginArray;
                break;
            case jstEndArray:
                r.ReadEndArray();
                e.kind = Event::EndArray;
                break;
            case jstDoubleQuotedName:
                // ReadName returns the name with its escapes still in place, unlike ReadString,
                // which decodes them.
                e.kind = Event::Name;
                e.text = r.ReadName();
                break;
            case jstDoubleQuoted:
                e.kind = Event::String;
                e.text = r.ReadString();
                break;
            // The reader picks between this and jstNumber from the text alone, so a whole number
            // written as a double can arrive here.
            case jstInt64:
                e.kind = Event::Integer;
                e.integer = r.ReadInt64();
                break;
            case jstNumber:
                e.kind = Event::Double;
                e.number = r.ReadDouble();
                break;
            case jstTrue:
            case jstFalse:
                e.kind = Event::Boolean;
                e.flag = r.ReadBoolean();
                break;
            case jstNull:
                // The event already starts out as Null, so only the token needs consuming.
                r.ReadNull();
                break;
            case jstEOF:
                return;
            default:
                // FAIL returns from this function only, which is why it must be void and hands its
                // results back through references. The caller goes on with the events gathered so
                // far.
                FAIL() << "unexpected state " << r.PeekState();
        }
        events.push_back(e);
    }
}

// Doubles that are whole numbers come back as integers; compare them as numbers.
void Normalize(std::vector<Event>& events) {
    // Must run over both lists before they are compared. 5e3 turns into Integer 5000 whichever way
    // it was read, and -0.0 into Integer 0. The 1e18 bound keeps the cast inside int64_t; larger
    // whole numbers stay Double.
    for (auto& e : events)
        if (e.kind == Event::Double && std::abs(e.number) < 1e18 && e.number == std::trunc(e.number)) {
            e.kind = Event::Integer;
            e.integer = static_cast<int64_t>(e.number);
            // Cleared because operator== compares this field for integers as well.
            e.number = 0;
        }
}

TEST(JsonRoundTrip, ReaderGivesBackWhatTheWriterWrote) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // Parity decides on objects in arrays and divisibility by three on indentation, so the
        // seeds cover all four combinations.
        const bool objectsInArrays = seed % 2 == 0;
        DocumentMaker maker(seed, objectsInArrays);
        std::string json;
        {
            KJSONWriter w(json);
            if (seed % 3 == 0) w.SetIndentLength(2);
            maker.Write(w);
            w.Close();
        }
        for (unsigned char c : json) ASSERT_LT(c, 128) << "seed " << seed;  // 7-bit text only

        std::vector<Event> events;
        std::vector<std::string> fullNames;
        ReadBack(json, events, fullNames);
        Normalize(maker.events);
        Normalize(events);
        // Stops at the first failing seed, whereas a mismatch in the full names below lets the
        // later seeds run.
        ASSERT_EQ(events, maker.events) << "seed " << seed << ": " << json;
        // Objects nested only through members get the same full names on both sides. (An object
        // that is an array element is named differently by the reader, see ItemNamesOfAnObjectList.)
        if (!objectsInArrays) {
            EXPECT_EQ(fullNames, maker.fullNames) << "seed " << seed << ": " << json;
        }
    }
}

// Opens 254 nested objects with an empty array inside the last, 255 levels in all, and follows the
// full name all the way down and back up.
TEST(JsonRoundTrip, DeepestNesting) {
    std::string json;
    std::vector<std::string> written;
    {
        KJSONWriter w(json);
        for (int i = 0; i < 254; ++i) {
            // Alternating names make neighbouring levels differ, so a level dropped or repeated in
            // the full name would show.
            w.WriteBeginObject().WriteName(i % 2 ? "b" : "a");
            // Sampled after WriteName, while ReadBack samples before ReadName. The two agree only
            // as long as WriteName leaves fFullName alone until the next object begins.
            written.push_back(w.fFullName);
        }
        w.WriteBeginArray().WriteEndArray();
        for (int i = 0; i < 254; ++i) {
            w.WriteEndObject();
            written.push_back(w.fFullName);
        }
    }
    std::vector<Event> events;
    std::vector<std::string> read;
    ReadBack(json, events, read);
    EXPECT_EQ(read, written);
    // Each of the 254 objects gives a begin, a name and an end, and the array adds two: 764
    // events.
    EXPECT_EQ(events.size(), 254u * 3 + 2);
}

TEST(JsonRoundTrip, ItemNamesOfAnObjectList) {
    // The object writer names list elements "<list>.Item<i>" counting from 0; the object reader
    // counts from 1, and its first element still carries the list member's name.
    std::string json;
    std::vector<std::string> written;
    {
        KJSONWriter w(json);
        w.WriteBeginObject().WriteName("$type").WriteString("tFruitBowl");
        w.WriteName("Orange").WriteBeginObject();
        written.push_back(w.fFullName);
        w.WriteName("simples").WriteBeginObject();
        written.push_back(w.fFullName);
        w.WriteName("aInt").WriteInteger(10).WriteEndObject().WriteEndObject();
        w.WriteName("appleList");
        // Taken between WriteName and WriteBeginArray, while the list's name is still pending, and
        // copied so that the loop below can build on it after the writer has moved on.
        const std::string list(w.DeferredName());
        const std::string saved = w.fFullName;
        w.WriteBeginArray();
        for (int i = 0; i < 3; ++i) {
            // Has to be set before each WriteBeginObject, which takes the element's name from it.
            w.fObjName = list + ".Item" + std::to_string(i);
            w.WriteBeginObject().WriteName("name").WriteString("apple" + std::to_string(i + 1));
            written.push_back(w.fFullName);
            w.WriteEndObject();
        }
        w.WriteEndArray();
        // fObjName still holds the last item's name, so it is cleared and fFullName put back
        // before the enclosing object is closed.
        w.fObjName.clear();
        w.fFullName = saved;
        w.WriteEndObject();
    }
    EXPECT_EQ(written, (std::vector<std::string>{"root.Orange", "root.Orange.simples", "root.appleList.Item0",
                                                 "root.appleList.Item1", "root.appleList.Item2"}));

    KJSONReader r(json);
    std::vector<std::string> read;
    r.ReadBeginObject();
    EXPECT_EQ(r.ReadName(), "$type");
    EXPECT_EQ(r.ReadString(), "tFruitBowl");
    EXPECT_EQ(r.ReadName(), "Orange");
    r.ReadBeginObject();
    read.push_back(r.fFullName);
    EXPECT_EQ(r.ReadName(), "simples");
    r.ReadBeginObject();
    read.push_back(r.fFullName);
    // The name itself is not checked, but it must be consumed before the value can be read.
    r.ReadName();
    EXPECT_EQ(r.ReadInteger(), 10);
    r.ReadEndObject();
    r.ReadEndObject();
    EXPECT_EQ(r.ReadName(), "appleList");
    const std::string list = r.fDeferredName;
    const std::string saved = r.fFullName;
    r.ReadBeginArray();
    for (int count = 1; r.HasNext(); ++count) {
        // On the first pass this sets ".Item1", yet the expected name is plain "root.appleList":
        // the member name still pending wins over fObjName. From the second pass on the value set
        // here is used, giving "root.appleList.Item2".
        r.fObjName = list + ".Item" + std::to_string(count);
        r.ReadBeginObject();
        read.push_back(r.fFullName);
        EXPECT_EQ(r.ReadName(), "name");
        EXPECT_EQ(r.ReadString(), "apple" + std::to_string(count));
        r.ReadEndObject();
    }
    r.ReadEndArray();
    r.fObjName.clear();
    r.fFullName = saved;
    r.ReadEndObject();
    EXPECT_TRUE(r.Eof());
    EXPECT_EQ(read, (std::vector<std::string>{"root.Orange", "root.Orange.simples", "root.appleList",
                                              "root.appleList.Item2", "root.appleList.Item3"}));
}

TEST(JsonRoundTrip, NamesComeBackRaw) {
    // Member names are escaped on the way out and not unescaped on the way in.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"}, {"say \"hi\"", R"(say \u0022hi\u0022)"}, {"caf\xC3\xA9", R"(caf\u00E9)"}};
    for (const auto& [name, raw] : cases) {
        std::string json;
        { KJSONWriter(json).WriteBeginObject().WriteName(name).WriteNull().WriteEndObject(); }
        KJSONReader r(json);
        r.ReadBeginObject();
        EXPECT_EQ(r.ReadName(), raw);
    }
}

// Any bytes at all go out as text that a standard parser takes: seven-bit, no raw control
// character, every invalid UTF-8 sequence replaced by U+FFFD. What is read back is valid UTF-8,
// so that a second write gives the first text again and a second read the first value.
TEST(JsonRoundTrip, AnyBytesGiveStandardJsonThatIsStableAfterOneRound) {
    // A fixed seed, with plain remainders in place of a distribution, gives the same byte strings
    // on every run and with every standard library.
    std::mt19937 rng(23);
    // The explicit length keeps the NUL, which would otherwise end the literal and leave an empty
    // string. "a\xFF" and "b" are split because b is a hex digit and would join the escape. The
    // last three are a surrogate, a four-byte sequence cut short and two overlong forms.
    std::vector<std::string> values = {std::string("\0", 1),
                                       "\x01\x07\x0B\x0E\x1F\x7F",
                                       "a\xFF"
                                       "b",
                                       "\xED\xA0\x80",
                                       "\xF0\x9F\x98",
                                       "\xC0\xAF\xE0\x80\xAF"};
    for (int i = 0; i < 3000; ++i) {
        std::string v;
        for (int n = static_cast<int>(rng() % 40); n > 0; --n) v += static_cast<char>(rng() % 256);
        values.push_back(v);
    }
    // The writer is a temporary, gone at the end of its statement, so json is complete when it is
    // returned.
    const auto write = [](const std::string& v) {
        std::string json;
        KJSONWriter(json).WriteBeginArray().WriteString(v).WriteEndArray();
        return json;
    };
    const auto read = [](const std::string& json) {
        KJSONReader r(json);
        r.ReadBeginArray();
        return r.ReadString();
    };
    // Invalid input is repaired on the first write, so value may differ from v and is never
    // compared with it. For "a\xFF" "b" the replacement character appears in first, and from there
    // on text and value must repeat exactly.
    for (const std::string& v : values) {
        const std::string first = write(v);
        for (unsigned char c : first) ASSERT_TRUE(c >= 0x20 && c < 0x80) << first;
        const std::string value = read(first);
        // A lone surrogate is kept on purpose, as its code unit (see the writer): the grammar
        // allows the escape, though strict parsers refuse it. Every other text is theirs too.
        bool surrogate = false;
        for (std::size_t at = first.find("\\uD"); at != std::string::npos; at = first.find("\\uD", at + 1))
            surrogate = surrogate || std::strchr("89ABCDEF", first[at + 3]) != nullptr;
        if (!surrogate) {
            // The last argument turns exceptions off, so a syntax error yields a discarded value
            // that the next line can report along with the text.
            const auto parsed = nlohmann::json::parse(first, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << first;
            EXPECT_EQ(parsed[0].get<std::string>(), value) << first;
        }
        const std::string second = write(value);
        ASSERT_EQ(second, first);
        ASSERT_EQ(read(second), value);
    }
}

}  // namespace
