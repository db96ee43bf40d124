// The viewer's rendering of records: one line per message, payloads by data format, and one line
// for whatever cannot be decoded.
#include <gtest/gtest.h>

#include "transport/log_record_text.h"
#include "transport/zlib_stream.h"

namespace {

// The string's own length sets how much is copied, so zero bytes inside an encoded payload
// survive; a literal passed here still ends at its first NUL.
TBytes B(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// The expected lines quote these values, so changing one here breaks them. The timestamp counts
// days: the fraction .5 is noon, and level 2 prints as "Warning".
TLogMessageProtocol Record(int32_t format, TBytes data) {
    TLogMessageProtocol r;
    r.MessageText = "text";
    r.Level = 2;
    r.ProcessId = 42;
    r.AppName = "app";
    r.TimeStamp = 46371.5;  // 2026-12-15 12:00
    r.LogClass = "tFoo";
    r.DataFormat = format;
    r.Data = std::move(data);
    return r;
}

}  // namespace

TEST(LogRecordText, OneLineCarriesTimeLevelAppProcessClassServiceAndText) {
    EXPECT_EQ(FormatLogLine(Record(0, {}), "svc"),
              "2026-12-15 12:00:00.000 Warning app[42] <tFoo> {svc} text");
    // Each field here takes its fallback: a time out of range becomes "(no time)", a level without
    // a name prints its number, and an empty class loses its brackets while an empty service keeps
    // "{}". Unprintable bytes are escaped as \xNN.
    TLogMessageProtocol odd = Record(LOG_FORMAT_ALIVE, {});
    odd.MessageText = "a\x01\xFFz";
    odd.Level = 9;
    odd.LogClass = "";
    odd.TimeStamp = 1e300;
    EXPECT_EQ(FormatLogLine(odd, ""), "(no time) Level 9 app[42] {} a\\x01\\xFFz [LOG_FORMAT_ALIVE]");
}

// A text of several lines (the information text comes with CR LF) is shown as lines, the first on the
// record's line and the others indented below it, before the payload.
TEST(LogRecordText, MultiLineTextsAreShownAsLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // No trailing space: a text that starts with a break leaves the head alone on its line, so
    // each case adds its own space.
    const std::string head = "2026-12-15 12:00:00.000 Warning app[42] <tFoo> {svc}";
    // CR LF counts as one break, and a lone CR or LF also breaks. A break at the very end adds no
    // empty line, but an empty line in the middle stays as bare indent. A tab is no break and is
    // escaped.
    const std::vector<Case> cases = {
        {"one line", "one", {head + " one"}},
        {"CR LF", "Device: pc\r\nUser: me\r\n", {head + " Device: pc", "  User: me"}},
        {"LF and CR", "a\nb\rc", {head + " a", "  b", "  c"}},
        {"empty lines kept", "a\r\n\r\nb", {head + " a", "  ", "  b"}},
        {"starts with a break", "\r\nx", {head, "  x"}},
        {"other control characters", "a\tb\r\nc\x01", {head + " a\\x09b", "  c\\x01"}},
    };
    for (const Case& c : cases) {
        TLogMessageProtocol r = Record(LOG_FORMAT_NONE, {});
        r.MessageText = c.text;
        EXPECT_EQ(FormatRecord(r, "svc", "  "), c.lines) << c.name;
    }
    TLogMessageProtocol withPayload = Record(LOG_FORMAT_TSTRINGS, B("x"));
    withPayload.MessageText = "list\nsecond";
    EXPECT_EQ(FormatRecord(withPayload, "svc", "  "),
              (std::vector<std::string>{head + " list", "  second", "  | x"}));
}

TEST(LogRecordText, PayloadsAreLaidOutByTheirFormat) {
    TLogMemoryUsageProtocol usage;
    // 2 * 1024 * 1024, so the rounded figure is exactly 2.0 MB.
    usage.AllocatedBytes = 2097152;
    std::string usageBytes = usage.Encode();
    TLogLiveWatchesProtocol watches;
    // "longer" makes the name column 6 wide and the heading "Value" makes the other 5, so "1" gets
    // four spaces before it and "abc" two after it.
    watches.Watches = {{"n", "1", TWatchAlign::Right}, {"longer", "abc", TWatchAlign::Left}};
    std::string watchBytes = watches.Encode();
    struct Case {
        const char* name;
        TLogMessageProtocol record;
        std::vector<std::string> lines;
    };
    // In the dumps the hex part is padded to 49 characters: three bytes take 8 and leave 41
    // spaces, one byte takes 2 and leaves 47. Object and custom command payloads are zlib streams,
    // yet an empty object is reported as empty, not as a broken stream. The byte 0x0B has wire
    // type 3 in its low three bits (0x0B & 7), which the decoder rejects.
    std::vector<Case> cases = {
        {"none", Record(LOG_FORMAT_NONE, {}), {}},
        {"string list", Record(LOG_FORMAT_TSTRINGS, B("a,\"b c\"")), {"  | a", "  | b c"}},
        {"memory",
         Record(LOG_FORMAT_MEMORY, B("AB\x01")),
         {"  00000000  41 42 01" + std::string(41, ' ') + "AB."}},
        {"object",
         Record(LOG_FORMAT_OBJECT, ZCompress(R"({"@Class":"T","x":"1"})")),
         {"  {", "    \"@Class\": \"T\",", "    \"x\": \"1\"", "  }"}},
        {"empty object", Record(LOG_FORMAT_OBJECT, {}), {"  (empty description)"}},
        {"memory usage",
         Record(LOG_FORMAT_MEMORY_USAGE, B(usageBytes)),
         {"  allocated: 2097152 bytes (2.0 MB)", "  (no class entries)"}},
        {"live watches",
         Record(LOG_FORMAT_LIVE_WATCHES, B(watchBytes)),
         {"  Name   | Value", "  -------+------", "  n      |     1", "  longer | abc  "}},
        {"custom command", Record(LOG_FORMAT_QR9, ZCompress("All Good")), {"  reply: All Good"}},
        {"information", Record(LOG_FORMAT_REQINIT, B("a=1\r\nb=2\r\n")), {"  a=1", "  b=2"}},
        {"alive", Record(LOG_FORMAT_ALIVE, B("AllGood")), {"  alive: AllGood"}},
        {"broken zlib",
         Record(LOG_FORMAT_OBJECT, {1, 2, 3}),
         {"  (payload of LOG_FORMAT_OBJECT could not be decoded: Invalid zlib stream)"}},
        {"broken watches",
         Record(LOG_FORMAT_LIVE_WATCHES, {0x0B}),
         {"  (payload of LOG_FORMAT_LIVE_WATCHES could not be decoded: Unsupported wire type in protocol "
          "buffer)"}},
        {"unknown format",
         Record(77, {0x41}),
         {"  (format 77)", "  00000000  41" + std::string(47, ' ') + "A"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatPayload(c.record, "  "), c.lines) << c.name;

    // MessageData is shown under its own heading even when the format has no payload to lay out.
    TLogMessageProtocol extra = Record(LOG_FORMAT_NONE, {});
    extra.MessageData = {0xFF};
    EXPECT_EQ(FormatPayload(extra, ""),
              (std::vector<std::string>{"extra bytes:", "00000000  FF" + std::string(47, ' ') + "."}));
}
