#include "record_schema.h"

#include "sqlite_db.h"

namespace {

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS records(
    id INTEGER PRIMARY KEY,
    received_ms INTEGER NOT NULL,
    record_time REAL NOT NULL,
    kind INTEGER NOT NULL,
    client_no INTEGER NOT NULL,
    client_id REAL NOT NULL,
    service TEXT NOT NULL,
    app TEXT NOT NULL,
    pid INTEGER NOT NULL,
    tid INTEGER NOT NULL,
    level INTEGER NOT NULL,
    class TEXT NOT NULL,
    text TEXT NOT NULL,
    data_format INTEGER NOT NULL,
    data TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS records_by_service_level ON records(service, level);
CREATE INDEX IF NOT EXISTS records_by_app ON records(app);
-- The receive times of runs of consecutive Ids (a batch, or small batches one after the other), in
-- place of an index on received_ms: one row per run instead of an index entry per record. A time
-- condition becomes an Id range from the runs whose times reach into it (correct also where the
-- clock went back), then the condition on received_ms itself.
CREATE TABLE IF NOT EXISTS record_times(
    first_id INTEGER PRIMARY KEY,
    last_id INTEGER NOT NULL,
    min_ms INTEGER NOT NULL,
    max_ms INTEGER NOT NULL);
-- Rows that no run covers (a file of an earlier viewer) get one; then the index the runs replace
-- goes.
INSERT INTO record_times(first_id, last_id, min_ms, max_ms)
    SELECT min(id), max(id), min(received_ms), max(received_ms) FROM records
    WHERE id > (SELECT coalesce(max(last_id), 0) FROM record_times) HAVING count(*) > 0;
DROP INDEX IF EXISTS records_by_received;
)sql";

// The texts of the records up to text_indexed.up_to_id are in the full-text index; the rows above
// it wait for the writer, which indexes them behind the rows (readers search those rows in an index
// of their own meanwhile). A file of an earlier viewer indexed every row with its batch. Only rows
// in the index are deleted from it: a 'delete' of a row it does not hold would spoil it.
const char* const kTextSchema = R"sql(
DROP TRIGGER IF EXISTS records_text_insert;
CREATE TABLE IF NOT EXISTS text_indexed(up_to_id INTEGER NOT NULL);
INSERT INTO text_indexed(up_to_id)
    SELECT (SELECT coalesce(max(id), 0) FROM records) WHERE NOT EXISTS (SELECT 1 FROM text_indexed);
DROP TRIGGER IF EXISTS records_text_delete;
CREATE TRIGGER IF NOT EXISTS records_text_delete_indexed AFTER DELETE ON records
    WHEN old.id <= (SELECT up_to_id FROM text_indexed) BEGIN
    INSERT INTO records_text(records_text, rowid, text, data) VALUES ('delete', old.id, old.text, old.data);
END;
)sql";

}  // namespace

std::string TextIndexSql(const std::string& table, const std::string& content) {
    // No sizes per row (columnsize = 0): they serve only ranking, which no query asks for, and cost
    // a table write for every record.
    return "CREATE VIRTUAL TABLE IF NOT EXISTS " + table + " USING fts5(text, data, " + content +
           ", columnsize = 0);";
}

void PrepareRecordSchema(TSqliteDb& db, const std::string& path) {
    const std::string where = "the store " + path;
    // Incremental vacuum (space given back after retention deletes) takes effect only on a new file,
    // before its first table.
    db.Exec("PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;",
            where.c_str());
    db.Exec(std::string("BEGIN IMMEDIATE;") + kSchema +
                TextIndexSql("records_text", "content = 'records', content_rowid = 'id'") + kTextSchema +
                "COMMIT;",
            where.c_str());
}

bool HasRecordTimes(TSqliteDb& db) {
    return db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'record_times'") > 0;
}

std::optional<int64_t> TextIndexedUpTo(TSqliteDb& db) {
    if (db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'text_indexed'") == 0)
        return std::nullopt;
    return db.QueryInt("SELECT up_to_id FROM text_indexed");
}

void CheckRecordSchema(TSqliteDb& db, const std::string& path) {
    try {
        if (db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'records_text'") == 0)
            throw ERecordStoreError("no records");
    } catch (const ERecordStoreError& e) {
        throw ERecordStoreError("the file " + path + " is not a record store (" + e.what() + ")");
    }
}
