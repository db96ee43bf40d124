// Thin owners over the SQLite C interface for the record store: a connection and a prepared
// statement, both move-only. Errors raise ERecordStoreError with SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/exception.h"

// A store that cannot be opened, read or written; the message says which file and why.
K_EXCEPTION(ERecordStoreError, Exception);

class TSqliteDb {
  public:
    TSqliteDb() = default;
    // Opens (and with `create`, creates) the file; raises ERecordStoreError when it cannot.
    TSqliteDb(const std::string& path, bool readOnly, bool create);
    ~TSqliteDb();
    TSqliteDb(TSqliteDb&& other) noexcept : FDb(other.FDb) { other.FDb = nullptr; }
    TSqliteDb& operator=(TSqliteDb&& other) noexcept;
    TSqliteDb(const TSqliteDb&) = delete;
    TSqliteDb& operator=(const TSqliteDb&) = delete;

    sqlite3* Handle() const { return FDb; }
    // Runs one or more statements without results; raises on failure with `what` in front.
    void Exec(const std::string& sql, const char* what = "");
    // The first column of the first row of a query as an integer (0 without a row).
    int64_t QueryInt(const std::string& sql);
    std::string ErrorText() const;

  private:
    sqlite3* FDb = nullptr;
};

class TSqliteStatement {
  public:
    TSqliteStatement(TSqliteDb& db, std::string_view sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Parameters are numbered from 1.
    void Bind(int index, int64_t value);
    void Bind(int index, double value);
    void Bind(int index, std::string_view text);
    // Binds the text without a copy: it must stay unchanged until the statement is reset.
    void BindStatic(int index, std::string_view text);
    void BindNull(int index);
    // Steps once: true while there is a row, false when done; raises on error.
    bool Step();
    // Makes the statement ready to run again with new parameters.
    void Reset();

    int64_t Int(int column) const { return sqlite3_column_int64(FStmt, column); }
    double Real(int column) const { return sqlite3_column_double(FStmt, column); }
    std::string Text(int column) const;

  private:
    TSqliteDb& FDb;
    sqlite3_stmt* FStmt = nullptr;
};
