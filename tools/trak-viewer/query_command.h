// `trak-viewer query`: prints the stored records that match, newest last.
//
//   trak-viewer query [--db FILE] [--service S] [--app A] [--level L] [--class C] [--kind K]
//                     [--since TIME] [--until TIME] [--text WORDS] [--limit N]
//                     [--format text|json|csv]
//
// --service, --app, --class, --level and --kind may be given more than once (any of them matches);
// a level is a name (Info, FYI, Warning, Error, Enter, Exit; any case) or a number, and a list
// may be given with commas. TIME is local time "YYYY-MM-DD[ HH:MM[:SS]]" (or with a T), or a span
// back from now: "90s", "15m", "2h", "7d". --limit N prints the newest N. json prints one object per
// line; csv a header line and RFC 4180 rows.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "record_store.h"

struct TQueryOptions {
    std::string StorePath;  // empty: the default location
    TRecordFilter Filter;
    int64_t Limit = 0;  // 0: all
    enum class TFormat { Text, Json, Csv } Format = TFormat::Text;
    bool Help = false;
};

extern const char* const kQueryUsage;

// Reads the arguments after "query"; false with `error` set for a bad one. `nowMs` is the clock the
// relative times count back from.
bool ParseQueryOptions(const std::vector<std::string>& args, int64_t nowMs, TQueryOptions& options,
                       std::string& error);
// Parses a TIME as above into ms since the Unix epoch.
std::optional<int64_t> ParseQueryTime(const std::string& text, int64_t nowMs);
// Parses a level name or number.
std::optional<int32_t> ParseLevel(const std::string& text);

// The output forms of one stored record (json: one line without its newline).
std::vector<std::string> FormatStoredText(const TStoredRecord& record);
std::string FormatStoredJson(const TStoredRecord& record);
std::string FormatStoredCsv(const TStoredRecord& record);
extern const char* const kCsvHeader;

// Writes the matching records in the format (csv: the header line first), paged by id; with a limit
// the newest `limit`. The number of records written. Raises ERecordStoreError when the store cannot
// be read.
int64_t WriteStoredRecords(TRecordReader& reader, const TRecordFilter& filter, TQueryOptions::TFormat format,
                           std::ostream& out, int64_t limit = 0);

// Runs the command; the exit code (0, 1 when the store cannot be read, 64 for bad arguments).
int RunQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
