// The record store's table layout, shared by its writer and its reader.
#pragma once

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
// Raises ERecordStoreError when the file holds no record table.
void CheckRecordSchema(TSqliteDb& db, const std::string& path);
