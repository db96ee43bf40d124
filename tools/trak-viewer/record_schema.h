// The record store's table layout, shared by its writer and its reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TSqliteDb;

// The columns of a record row in the order TStoredRecord declares them (id first).
inline constexpr const char* kRecordColumns =
    "id, received_ms, record_time, kind, client_no, client_id, service, app, pid, tid, level, class, "
    "text, data_format, data";

// Sets WAL mode and creates the tables, indexes and the full-text index when they are missing.
// Raises ERecordStoreError (with the path in its text) when the file is not a store or cannot be set up.
void PrepareRecordSchema(TSqliteDb& db, const std::string& path);
// Whether the file keeps the receive times of its Id runs (record_times); a file that only an
// earlier viewer wrote does not, and has an index on received_ms instead.
bool HasRecordTimes(TSqliteDb& db);
// The Id up to which the texts are in the full-text index (records_text); the rows above it are
// not yet. Nothing for a file that only an earlier viewer wrote: it indexed every row.
std::optional<int64_t> TextIndexedUpTo(TSqliteDb& db);
// The statement that makes a full-text index over the texts, as the store's own (records_text,
// with `content` naming its rows) or as a reader's index of the rows that one does not hold yet:
// the same columns and words, so that a search matches alike in both.
std::string TextIndexSql(const std::string& table, const std::string& content);
// Raises ERecordStoreError when the file holds no record table.
void CheckRecordSchema(TSqliteDb& db, const std::string& path);
