/*
 * Sorts client records into kinds, turns a received record into its row for the store, and makes
 * the text forms of records and times. Live output goes through FormatReceivedRecord, and both it
 * and the query command take their first line from FormatRecordLine, so live and stored records
 * read alike.
 */
#include "received_record.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "transport/log_record_text.h"
#include "transport/zlib_stream.h"

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

// The reply formats are one range of numbers, from LOG_FORMAT_ALIVE at the low end to
// LOG_FORMAT_MEMORY_USAGE at the high end, both included. A format outside it that is not the
// connect format counts as a log.
TRecordKind KindOfClientRecord(const TLogMessageProtocol& record) {
    if (record.DataFormat == LOG_FORMAT_CONNECTED) return TRecordKind::Connect;
    if (record.DataFormat <= LOG_FORMAT_MEMORY_USAGE && record.DataFormat >= LOG_FORMAT_ALIVE)
        return TRecordKind::Reply;
    return TRecordKind::Log;
}

int64_t ViewerNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TStoredRecord MakeStoredRecord(const TReceivedRecord& received) {
    const TLogMessageProtocol& r = received.Record;
    TStoredRecord row;
    row.ReceivedMs = received.ReceivedMs;
    row.TimeStamp = r.TimeStamp;
    row.Kind = received.Kind;
    row.ClientNumber = static_cast<int64_t>(received.ClientNumber);
    row.ClientId = r.ClientID;
    row.Service = received.Service;
    row.App = r.AppName;
    row.ProcessId = r.ProcessId;
    row.ThreadId = r.ThreadId;
    row.Level = r.Level;
    row.Class = r.LogClass;
    row.Text = r.MessageText;
    row.DataFormat = r.DataFormat;
    // The bytes of a request are kept as they are, not turned into payload lines.
    if (received.Kind == TRecordKind::Request) {
        row.Data = std::string(r.Data.begin(), r.Data.end());
        return row;
    }
    if (r.DataFormat == LOG_FORMAT_OBJECT && !r.Data.empty()) {
        try {
            // The decompressed JSON text is stored, which FormatStoredJson later parses back into
            // an object.
            row.Data = ZDecompress(r.Data);
            return row;
        } catch (const std::exception&) {
            // described below like any other payload
        }
    }
    row.Data = JoinLines(FormatPayload(r, ""));
    return row;
}

std::string FormatRecordLine(const TLogMessageProtocol& record, const std::string& service,
                             TRecordKind kind) {
    std::string line = FormatLogLine(record, service);
    if (kind == TRecordKind::Log) return line;
    // The level a connect record or a reply carries on the wire (Error) says nothing; the kind does.
    std::string level = LogLevelName(record.Level);
    // Both names are padded to 7 characters, the length of "Warning" and "connect", so the columns
    // after them stay aligned.
    if (level.size() < 7) level.resize(7, ' ');
    std::string name = RecordKindName(kind);
    if (name.size() < 7) name.resize(7, ' ');
    // The first match counts, since the level stands before the message text, which may hold the
    // same word. If nothing matches, the line stays as it was.
    const std::size_t at = line.find(" " + level + " ");
    if (at != std::string::npos) line.replace(at + 1, level.size(), name);
    return line;
}

// Splits the value into whole seconds and the rest: 1500 gives 1970-01-01T00:00:01.500Z.
std::string UtcTimeText(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string RecordTimeText(double timeStamp) {
    // Formats a record that has only a time and cuts the line at its second space. Both forms of
    // the time hold exactly one space, so the cut falls right behind them.
    TLogMessageProtocol record;
    record.TimeStamp = timeStamp;
    const std::string line = FormatLogLine(record, "");
    // "YYYY-MM-DD HH:MM:SS.mmm Info ..." or "(no time) Info ..."
    return line.substr(0, line.find(' ', line.find(' ') + 1));
}

std::vector<std::string> FormatReceivedRecord(const TReceivedRecord& received) {
    std::vector<std::string> lines = FormatRecord(received.Record, received.Service);
    // Needs FormatRecord to return at least one line; only the first is replaced.
    lines[0] = FormatRecordLine(received.Record, received.Service, received.Kind);
    return lines;
}
