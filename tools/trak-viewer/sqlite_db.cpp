/*
 * Owns SQLite connections and prepared statements so that destructors release the handles, and a
 * failure to open, prepare, run or step arrives as ERecordStoreError. A statement is prepared on a
 * connection, has its parameters bound, is stepped row by row while its columns are read, and is
 * reset before the next run. It refers back to its TSqliteDb for error texts, so that object must
 * outlive it.
 */
#include "sqlite_db.h"

TSqliteDb::TSqliteDb(const std::string& path, bool readOnly, bool create) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (!readOnly && create) flags |= SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_NOMUTEX;  // each connection stays on the thread that uses it
    const int rc = sqlite3_open_v2(path.c_str(), &FDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite mostly hands back a handle even when opening fails, and that handle holds the
        // detailed message. It must be closed here, because no destructor runs for an object whose
        // constructor throws.
        std::string why = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
        sqlite3_close(FDb);
        FDb = nullptr;
        throw ERecordStoreError("cannot open the store " + path + ": " + why);
    }
    sqlite3_extended_result_codes(FDb, 1);
}

TSqliteDb::~TSqliteDb() {
    // Accepts the null handle that a move leaves behind.
    sqlite3_close_v2(FDb);
}

TSqliteDb& TSqliteDb::operator=(TSqliteDb&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(FDb);
        FDb = other.FDb;
        other.FDb = nullptr;
    }
    return *this;
}

void TSqliteDb::Exec(const std::string& sql, const char* what) {
    char* message = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = message ? message : ErrorText();
        sqlite3_free(message);
        throw ERecordStoreError(std::string(what) + (*what ? ": " : "") + why);
    }
}

int64_t TSqliteDb::QueryInt(const std::string& sql) {
    TSqliteStatement statement(*this, sql);
    return statement.Step() ? statement.Int(0) : 0;
}

std::string TSqliteDb::ErrorText() const {
    return FDb ? sqlite3_errmsg(FDb) : "no database";
}

TSqliteStatement::TSqliteStatement(TSqliteDb& db, std::string_view sql) : FDb(db) {
    if (sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &FStmt, nullptr) != SQLITE_OK)
        throw ERecordStoreError(db.ErrorText());
}

TSqliteStatement::~TSqliteStatement() {
    sqlite3_finalize(FStmt);
}

void TSqliteStatement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(FStmt, index, value);
}

void TSqliteStatement::Bind(int index, double value) {
    sqlite3_bind_double(FStmt, index, value);
}

void TSqliteStatement::Bind(int index, std::string_view text) {
    sqlite3_bind_text64(FStmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void TSqliteStatement::BindStatic(int index, std::string_view text) {
    sqlite3_bind_text64(FStmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void TSqliteStatement::BindNull(int index) {
    sqlite3_bind_null(FStmt, index);
}

bool TSqliteStatement::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string why = FDb.ErrorText();
    sqlite3_reset(FStmt);
    throw ERecordStoreError(why);
}

void TSqliteStatement::Reset() {
    sqlite3_reset(FStmt);
    // A reset alone keeps the old values; clearing them makes a parameter that is not bound for
    // the next run NULL.
    sqlite3_clear_bindings(FStmt);
}

std::string TSqliteStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
    // The byte count keeps texts with embedded zero bytes whole; a NULL column reads as an empty
    // string.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(FStmt, column))) : "";
}
