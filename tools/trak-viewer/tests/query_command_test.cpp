// The query command's arguments: times, levels and the filter they make.
#include <gtest/gtest.h>

#include "query_command.h"

namespace {

// Checks how the query command reads its arguments and writes its results, with no store or viewer
// involved. Fixed inputs go straight to the parsing and formatting functions, and the returned
// values or strings are compared with ones written out here. Times are turned into milliseconds
// relative to a given now, options are gathered into one filter, and one record is printed as CSV,
// JSON and plain text. The tests share no state and can run in any order.
TEST(QueryOptions, TimesAreLocalDatesOrSpansBackFromNow) {
    const int64_t now = 1797409913123;
    // Local midnight comes from the parser itself, so the expected times below hold in whatever
    // time zone the test runs. They do assume that this day has 24 hours there.
    const auto midnight = ParseQueryTime("2026-12-16", now);
    ASSERT_TRUE(midnight.has_value());
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    };
    // A span counts back from now, so 15m gives now - 900000. An impossible date, an hour without
    // minutes, an hour of 25 and a negative span must give no value, not a rounded one.
    const std::vector<Case> cases = {
        {"90s", now - 90000},
        {"15m", now - 900000},
        {"2h", now - 7200000},
        {"7d", now - 7 * 86400000LL},
        {"2026-12-16 08:30", *midnight + 8 * 3600000 + 1800000},
        {"2026-12-16T08:30:15", *midnight + 8 * 3600000 + 1800000 + 15000},
        {"2026-12-17", *midnight + 86400000},
        {"2026-02-30", std::nullopt},
        {"2026-12-16 08", std::nullopt},
        {"2026-12-16 25:00", std::nullopt},
        {"2026-12-16x08:30", std::nullopt},
        {"yesterday", std::nullopt},
        {"-5m", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseQueryTime(c.text, now), c.ms) << c.text;
}

// Repeating an option adds to the filter instead of replacing the earlier value.
TEST(QueryOptions, RepeatedOptionsAndListsWidenTheFilter) {
    TQueryOptions options;
    std::string error;
    ASSERT_TRUE(ParseQueryOptions(
        {"--service", "a", "--service", "b", "--level", "warning,ERROR", "--level", "5", "--kind",
         "log,reply", "--text", "lost", "--text", "conn*", "--limit", "10", "--format", "csv"},
        0, options, error))
        << error;
    EXPECT_EQ(options.Filter.Services, (std::vector<std::string>{"a", "b"}));
    // Level names are matched without regard to case and mix with numbers: warning,ERROR gives 2
    // and 3, and the later 5 joins them.
    EXPECT_EQ(options.Filter.Levels, (std::vector<int32_t>{2, 3, 5}));
    EXPECT_EQ(options.Filter.Kinds, (std::vector<TRecordKind>{TRecordKind::Log, TRecordKind::Reply}));
    // The words of both text options end up in one search string, joined by a space.
    EXPECT_EQ(options.Filter.Text, "lost conn*");
    EXPECT_EQ(options.Limit, 10);
    EXPECT_EQ(options.Format, TQueryOptions::TFormat::Csv);
}

TEST(QueryOptions, OutputFormsQuoteWhatWouldBreakThem) {
    TStoredRecord r;
    r.Id = 7;
    r.ReceivedMs = 1797409913123;
    r.TimeStamp = 46371.5;
    r.Kind = TRecordKind::Reply;
    r.Service = "svc";
    r.App = "app";
    r.Level = 3;
    // Holds a quote, a comma and a newline, the characters that would split a CSV field or record
    // if written bare.
    r.Text = "a \"quoted\", text\nnext";
    r.DataFormat = 3;
    r.Data = R"({"@Class":"tApple"})";
    // CSV doubles the inner quotes and leaves the newline raw inside the quoted field. The empty
    // class shows as two commas in a row.
    EXPECT_EQ(
        FormatStoredCsv(r),
        "7,2026-12-16T08:31:53.123Z,2026-12-15 12:00:00.000,reply,0,0,svc,app,0,0,Error,,\"a \"\"quoted\"\", "
        "text\nnext\",3,\"{\"\"@Class\"\":\"\"tApple\"\"}\"");
    // The data goes in as a nested JSON object, not as an escaped string, so a consumer parses the
    // line only once.
    EXPECT_EQ(
        FormatStoredJson(r),
        R"({"id":7,"received":"2026-12-16T08:31:53.123Z","time":"2026-12-15 12:00:00.000","kind":"reply",)"
        R"("client_no":0,"client":0.0,"service":"svc","app":"app","pid":0,"tid":0,"level":"Error","class":"",)"
        R"("text":"a \"quoted\", text\nnext","format":3,"data":{"@Class":"tApple"}})");
    // Only the first line of the text stands beside the header. Later lines and the data follow as
    // entries of their own, indented by four spaces.
    EXPECT_EQ(FormatStoredText(r),
              (std::vector<std::string>{"#7 2026-12-15 12:00:00.000 reply   app[0] {svc} a \"quoted\", text",
                                        "    next", "    {\"@Class\":\"tApple\"}"}));
}

}  // namespace
