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
-- No sizes per row (columnsize = 0): they serve only ranking, which no query asks for, and cost
-- a table write for every record.
CREATE VIRTUAL TABLE IF NOT EXISTS records_text
    USING fts5(text, data, content = 'records', content_rowid = 'id', columnsize = 0);
DROP TRIGGER IF EXISTS records_text_insert;
CREATE TRIGGER IF NOT EXISTS records_text_delete AFTER DELETE ON records BEGIN
    INSERT INTO records_text(records_text, rowid, text, data) VALUES ('delete', old.id, old.text, old.data);
END;
)sql";

}  // namespace

void PrepareRecordSchema(TSqliteDb& db, const std::string& path) {
    const std::string where = "the store " + path;
    // Incremental vacuum (space given back after retention deletes) takes effect only on a new file,
    // before its first table.
    db.Exec("PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;",
            where.c_str());
    db.Exec(std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;", where.c_str());
}

bool HasRecordTimes(TSqliteDb& db) {
    return db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'record_times'") > 0;
}

void CheckRecordSchema(TSqliteDb& db, const std::string& path) {
    try {
        if (db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'records_text'") == 0)
            throw ERecordStoreError("no records");
    } catch (const ERecordStoreError& e) {
        throw ERecordStoreError("the file " + path + " is not a record store (" + e.what() + ")");
    }
}
