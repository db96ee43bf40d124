/*
 * Turns command line arguments into a record filter, reads the matching rows from the store and
 * prints them as text, JSON or CSV. RunQueryCommand drives it: ParseQueryOptions fills a
 * TQueryOptions, then WriteStoredRecords fetches rows from a TRecordReader and hands each one to
 * the FormatStored function of the chosen format. Bad arguments and --help end the command before
 * the store is opened.
 */
#include "query_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/date_time.h"
#include "received_record.h"
#include "transport/log_record_text.h"
#include "viewer_cli.h"

const char* const kQueryUsage =
    "usage: trak-viewer query [--db FILE] [--service S] [--app A] [--level L] [--class C] [--kind K]\n"
    "                         [--since TIME] [--until TIME] [--text WORDS] [--limit N]\n"
    "                         [--format text|json|csv]\n"
    "  prints the stored records that match, newest last\n"
    "  --service, --app, --class, --level, --kind: may be repeated; any of the values matches\n"
    "  --level L     Info, FYI, Warning, Error, Enter, Exit or a number; a list with commas\n"
    "  --kind K      log, connect, reply or request\n"
    "  TIME          local time YYYY-MM-DD[ HH:MM[:SS]], or back from now: 90s, 15m, 2h, 7d\n"
    "  --text WORDS  every word must occur in the text or the data (a word ending in * is a prefix)\n"
    "  --limit N     only the newest N\n"
    "  --format F    text (the default), json (one object per line) or csv\n";

// The column names stand in the same order as the fields array in FormatStoredCsv; nothing checks
// this, so change both together.
const char* const kCsvHeader =
    "id,received,time,kind,client_no,client,service,app,pid,tid,level,class,text,format,data";

namespace {

// Accepts a text only if all of it is one decimal number: "12x" stops early, an overflow sets ec,
// and an empty text is refused. On false, out may already hold the leading digits, so callers must
// not use it.
bool ParseInt(const std::string& s, int64_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Empty parts are kept: "1,,2" gives "1", "" and "2", and an empty text gives one empty part. That
// is how a stray comma in --level ends as a bad level instead of being passed over.
std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        // For the last part comma is npos; the huge count is cut to the end of the text by substr.
        parts.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// The record the stored row came from, as far as the line of the console needs it.
TLogMessageProtocol AsProtocolRecord(const TStoredRecord& r) {
    // The payload is not filled in: the store holds it as readable text, which FormatStoredText
    // prints from the row itself.
    TLogMessageProtocol p;
    p.MessageText = r.Text;
    p.Level = r.Level;
    p.ProcessId = r.ProcessId;
    p.ThreadId = r.ThreadId;
    p.AppName = r.App;
    p.TimeStamp = r.TimeStamp;
    p.DataFormat = r.DataFormat;
    p.LogClass = r.Class;
    p.ClientID = r.ClientId;
    return p;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside
// it: a"b becomes "a""b".
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Without a format or precision, to_chars gives the shortest text that reads back as the same
// double. It writes no closing zero, so the length comes from result.ptr.
std::string NumberText(double value) {
    char buf[40];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

}  // namespace

// The position in the names array is the level number, so "Warning" in any case gives 2; the order
// must not change. Other texts must be whole numbers that fit in 32 bits.
std::optional<int32_t> ParseLevel(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const char* names[] = {"info", "fyi", "warning", "error", "enter", "exit"};
    for (int32_t i = 0; i < 6; ++i)
        if (lower == names[i]) return i;
    int64_t n = 0;
    if (ParseInt(text, n) && n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
    return std::nullopt;
}

// Tries the text as a span back from nowMs first, then as a local date. The two cannot be
// confused, since a span ends in a unit letter and a date in a digit. "15m" gives nowMs - 15 *
// 60000, which is 900000 ms earlier.
std::optional<int64_t> ParseQueryTime(const std::string& text, int64_t nowMs) {
    if (text.size() >= 2) {
        const char unit = text.back();
        int64_t n = 0;
        const int64_t scale = unit == 's'   ? 1000
                              : unit == 'm' ? 60000
                              : unit == 'h' ? 3600000
                              : unit == 'd' ? 86400000
                                            : 0;
        // The bound on n keeps n * scale from overflowing; a span beyond it falls through to the
        // date form and is refused there.
        if (scale && ParseInt(text.substr(0, text.size() - 1), n) && n >= 0 && n < INT64_MAX / scale)
            return nowMs - n * scale;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = ' ';
    int used = 0;
    // The %n marks do not count as fields; each one stores how far the text has been read.
    // "2026-12-15" gives 3 fields and used 10, "2026-12-15 12:30" gives 6 and 16, and seconds make
    // it 7 and 19.
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &y, &mo, &d, &used, &sep,
                                   &h, &mi, &used, &s, &used);
    // 4 or 5 fields mean that the time breaks off before its minutes. Comparing used with the
    // length refuses anything left over, such as a trailing colon.
    if (fields < 3 || fields == 4 || fields == 5 || static_cast<std::size_t>(used) != text.size())
        return std::nullopt;
    // %c takes any character as the separator, so it is checked here; a date alone has none.
    if (fields > 3 && sep != ' ' && sep != 'T') return std::nullopt;
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return std::nullopt;
    // A TDateTime counts days with the time as the fraction, so date and time simply add up.
    // Taking away the day number of the Unix epoch and multiplying by 86400000 gives milliseconds;
    // rounding is needed because most fractions of a day are not exact in a double.
    const TDateTime utc = LocalToUTC(TDateTime(date.Value + time.Value));
    return static_cast<int64_t>(std::llround((utc.Value - UnixDateDelta) * 86400000.0));
}

// Fills options as it goes, so after a false return they hold the arguments read before the bad
// one. Repeated filter options add up, while for --db, --since, --until, --limit and --format the
// last one counts.
bool ParseQueryOptions(const std::vector<std::string>& args, int64_t nowMs, TQueryOptions& options,
                       std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a bad argument behind it is still reported as an
            // error.
            options.Help = true;
            continue;
        }
        static const char* const withValue[] = {"--db",    "--service", "--app",   "--level",
                                                "--class", "--kind",    "--since", "--until",
                                                "--text",  "--limit",   "--format"};
        // The name is checked before its value is taken, so an unknown option at the end is
        // reported as unknown and not as lacking a value.
        if (std::find_if(std::begin(withValue), std::end(withValue),
                         [&](const char* o) { return arg == o; }) == std::end(withValue)) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        std::string value;
        // The loop relies on i standing on the value after this call; otherwise the value would be
        // read as the next option.
        if (!TakeOptionValue(args, i, value, error)) return false;
        TRecordFilter& f = options.Filter;
        if (arg == "--db") {
            options.StorePath = value;
        } else if (arg == "--service") {
            f.Services.push_back(value);
        } else if (arg == "--app") {
            f.Apps.push_back(value);
        } else if (arg == "--class") {
            f.Classes.push_back(value);
        } else if (arg == "--text") {
            // Joined with a space, the words of several --text options form one search in which
            // every word is required.
            f.Text += (f.Text.empty() ? "" : " ") + value;
        } else if (arg == "--level") {
            // One bad part refuses the whole list, so "Error,foo" is an error rather than a filter
            // on Error alone.
            for (const std::string& part : SplitCommas(value)) {
                const auto level = ParseLevel(part);
                if (!level) {
                    error = "bad level \"" + part + "\"";
                    return false;
                }
                f.Levels.push_back(*level);
            }
        } else if (arg == "--kind") {
            for (const std::string& part : SplitCommas(value)) {
                TRecordKind kind;
                if (!ParseRecordKind(part, kind)) {
                    error = "bad kind \"" + part + "\"";
                    return false;
                }
                f.Kinds.push_back(kind);
            }
        } else if (arg == "--since" || arg == "--until") {
            const auto ms = ParseQueryTime(value, nowMs);
            if (!ms) {
                error = "bad time \"" + value + "\"";
                return false;
            }
            (arg == "--since" ? f.SinceMs : f.UntilMs) = *ms;
        } else if (arg == "--limit") {
            // 0 is refused because a Limit of 0 stands for no limit in TQueryOptions.
            if (!ParseInt(value, options.Limit) || options.Limit < 1) {
                error = "bad limit \"" + value + "\"";
                return false;
            }
        } else if (value == "text" || value == "json" || value == "csv") {
            // Only --format gets this far, as every other name in withValue has its own branch
            // above. An option added to that list needs a branch too, or its value would be taken
            // for a format.
            options.Format = value == "text"   ? TQueryOptions::TFormat::Text
                             : value == "json" ? TQueryOptions::TFormat::Json
                                               : TQueryOptions::TFormat::Csv;
        } else {
            error = "bad format \"" + value + "\" (text, json or csv)";
            return false;
        }
    }
    return true;
}

std::vector<std::string> FormatStoredText(const TStoredRecord& record) {
    const TLogMessageProtocol p = AsProtocolRecord(record);
    std::vector<std::string> lines = {"#" + std::to_string(record.Id) + " " +
                                      FormatRecordLine(p, record.Service, record.Kind)};
    for (std::string& line : FormatMoreTextLines(p)) lines.push_back(std::move(line));
    // Split the payload at its line breaks and indent each line. A break at the very end adds no
    // empty line: "a\nb\n" gives two lines, and an empty payload gives none.
    std::size_t start = 0;
    while (start < record.Data.size()) {
        std::size_t end = record.Data.find('\n', start);
        if (end == std::string::npos) end = record.Data.size();
        lines.push_back("    " + PrintableText(record.Data.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::string FormatStoredJson(const TStoredRecord& r) {
    // ordered_json keeps the keys in the order they are added here; the plain json type would sort
    // them.
    nlohmann::ordered_json j;
    j["id"] = r.Id;
    j["received"] = UtcTimeText(r.ReceivedMs);
    j["time"] = RecordTimeText(r.TimeStamp);
    j["kind"] = RecordKindName(r.Kind);
    j["client_no"] = r.ClientNumber;
    j["client"] = r.ClientId;
    j["service"] = r.Service;
    j["app"] = r.App;
    j["pid"] = r.ProcessId;
    j["tid"] = r.ThreadId;
    j["level"] = LogLevelName(r.Level);
    j["class"] = r.Class;
    j["text"] = r.Text;
    j["format"] = r.DataFormat;
    // Data starts out as a JSON string. For an object dump it becomes the nested object, unless
    // the text does not parse; parse is told not to throw and returns a discarded value, and the
    // string stays.
    nlohmann::ordered_json data = r.Data;
    if (r.DataFormat == LOG_FORMAT_OBJECT) {
        auto object = nlohmann::ordered_json::parse(r.Data, nullptr, false);
        if (!object.is_discarded()) data = std::move(object);
    }
    j["data"] = std::move(data);
    // An indent of -1 keeps the object on one line. Bytes that are not valid UTF-8 are replaced,
    // where the default handler would throw and end the query.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FormatStoredCsv(const TStoredRecord& r) {
    const std::string fields[] = {std::to_string(r.Id),
                                  UtcTimeText(r.ReceivedMs),
                                  RecordTimeText(r.TimeStamp),
                                  RecordKindName(r.Kind),
                                  std::to_string(r.ClientNumber),
                                  NumberText(r.ClientId),
                                  r.Service,
                                  r.App,
                                  std::to_string(r.ProcessId),
                                  std::to_string(r.ThreadId),
                                  LogLevelName(r.Level),
                                  r.Class,
                                  r.Text,
                                  std::to_string(r.DataFormat),
                                  r.Data};
    std::string line;
    // An empty line marks the first field. This works because that field is the id, which is never
    // empty; later empty fields still get their comma.
    for (const std::string& f : fields) line += (line.empty() ? "" : ",") + CsvField(f);
    return line;
}

// Output goes out as the rows are read, so if a later read throws, the earlier records have
// already been written.
int64_t WriteStoredRecords(TRecordReader& reader, const TRecordFilter& filter, TQueryOptions::TFormat format,
                           std::ostream& out, int64_t limit) {
    constexpr int64_t kPage = 5000;
    int64_t written = 0;
    const auto print = [&](const std::vector<TStoredRecord>& rows) {
        for (const TStoredRecord& r : rows) switch (format) {
                case TQueryOptions::TFormat::Text:
                    for (const std::string& line : FormatStoredText(r)) out << line << "\n";
                    break;
                case TQueryOptions::TFormat::Json:
                    out << FormatStoredJson(r) << "\n";
                    break;
                case TQueryOptions::TFormat::Csv:
                    out << FormatStoredCsv(r) << "\n";
                    break;
            }
        written += static_cast<int64_t>(rows.size());
    };
    // The header is written even when no record matches.
    if (format == TQueryOptions::TFormat::Csv) out << kCsvHeader << "\n";
    // With a limit the rows come in a single read and are all held in memory, so only the limit
    // bounds its size.
    if (limit > 0) {
        print(reader.Newest(filter, limit));
        return written;
    }
    // Page by id, so that a long result neither waits for the whole nor holds it in memory.
    for (int64_t after = 0;;) {
        const std::vector<TStoredRecord> rows = reader.FetchAfter(filter, after, kPage);
        print(rows);
        // A page that is not full is the last one. With exactly 5000 matches a second, empty page
        // ends the loop, so rows.back() is reached only with a full page.
        if (rows.size() < static_cast<std::size_t>(kPage)) break;
        // Going on from the last id rather than from an offset spares the store from walking over
        // the rows already printed. It needs the page to be in ascending order of id.
        after = rows.back().Id;
    }
    return written;
}

int RunQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TQueryOptions options;
    std::string error;
    // The clock is read once, so that relative --since and --until values count back from the same
    // moment.
    if (!ParseQueryOptions(args, ViewerNowMs(), options, error)) {
        err << error << "\n" << kQueryUsage;
        return 64;
    }
    if (options.Help) {
        out << kQueryUsage;
        return 0;
    }
    const std::string path = options.StorePath.empty() ? DefaultStorePath() : options.StorePath;
    try {
        TRecordReader reader(path);
        WriteStoredRecords(reader, options.Filter, options.Format, out, options.Limit);
        out.flush();
        return 0;
    } catch (const ERecordStoreError& e) {
        // Only store errors become exit code 1; other exceptions pass on to the caller.
        err << "trak-viewer query: " << e.what() << "\n";
        return 1;
    }
}
