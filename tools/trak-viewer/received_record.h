// A record as the viewer's broker accepted it, and the forms it takes from there: the row kept in
// the store and the lines shown on the console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_store.h"
#include "transport/log_protocol.h"

struct TReceivedRecord {
    int64_t ReceivedMs = 0;  // the viewer's clock, ms since the Unix epoch (UTC)
    uint64_t ClientNumber = 0;
    std::string Service;
    TRecordKind Kind = TRecordKind::Log;
    TLogMessageProtocol Record;
};

// The kind of a record a client sent: the connect record, a reply (data formats -2 to -6), or a log.
TRecordKind KindOfClientRecord(const TLogMessageProtocol& record);
// Now on the viewer's clock, ms since the Unix epoch.
int64_t ViewerNowMs();

// The row for the store: the object dump as its JSON text, other payloads as their readable lines.
TStoredRecord MakeStoredRecord(const TReceivedRecord& received);
// The first line shown for a record: FormatLogLine with "connect", "reply" or "request" in place of
// the level for those kinds.
std::string FormatRecordLine(const TLogMessageProtocol& record, const std::string& service, TRecordKind kind);
// A time on the viewer's clock as RFC 3339 UTC text: "2026-12-15T11:00:00.000Z".
std::string UtcTimeText(int64_t ms);
// A record's own date-time as shown: "2026-12-15 12:00:00.000", or "(no time)".
std::string RecordTimeText(double timeStamp);
// The lines shown for the record: the log line (with "connect", "reply" or "request" in place of
// the level for those kinds), the further lines of its text, then its payload.
std::vector<std::string> FormatReceivedRecord(const TReceivedRecord& received);
