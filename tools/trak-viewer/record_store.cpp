#include "record_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "record_schema.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::size_t kBatchLimit = 20000;  // records per transaction
constexpr int64_t kIndexChunk = 10000;      // texts added to the full-text index per transaction
// Rows per INSERT statement: one statement for many rows spares most of the work SQLite does per
// statement run (cursors, transaction checks).
constexpr std::size_t kRowsPerInsert = 32;
constexpr int kColumns = 14;
// Ids per run of record_times: batches that follow one another share a run up to this size.
constexpr int64_t kRunIds = 4096;
constexpr std::size_t kGatherRecords = 4096;  // fewer queued: the writer waits kGatherFor for more
constexpr auto kGatherFor = std::chrono::milliseconds(50);
constexpr uint64_t kRetentionEveryRecords = 50000;  // a retention pass after this many stored
constexpr auto kRetentionEvery = std::chrono::minutes(1);

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes the lock file beside the store; raises when another process holds it.
int LockStore(const std::string& path) {
    const std::string lockPath = path + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw ERecordStoreError("cannot open the store " + path + ": " + lockPath + ": " +
                                std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        char pid[32] = {};
        const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw ERecordStoreError(
                "the store " + path + " is in use by another viewer" +
                (n > 0 ? " (process " + std::string(pid, static_cast<std::size_t>(n)) + ")" : std::string()));
        throw ERecordStoreError("cannot lock the store " + path + ": " + std::strerror(error));
    }
    const std::string self = std::to_string(::getpid());
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, self.data(), self.size(), 0) < 0) {
        // the process number is only a courtesy for the message above
    }
    return fd;
}

// OR ROLLBACK: a statement of many rows that may stop half way needs a journal of its own, which
// copies every page the statement touches first (most of the writer's work for a table with
// indexes); a failed row rolls the whole batch back anyway.
std::string InsertSql(std::size_t rows, bool withId) {
    std::string sql = std::string("INSERT OR ROLLBACK INTO records(") + (withId ? "id, " : "") +
                      "received_ms, record_time, kind, client_no, client_id, service, app, pid, tid, level, "
                      "class, text, data_format, data) VALUES ";
    for (std::size_t i = 0; i < rows; ++i)
        sql += std::string(i == 0 ? "(" : ",(") + (withId ? "?," : "") + "?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

// Binds the record to the 14 parameters after `first`; its texts are bound without a copy, so the
// record must outlive the statement's next reset.
void BindRecord(TSqliteStatement& insert, int first, const TStoredRecord& r) {
    insert.Bind(first + 1, r.ReceivedMs);
    insert.Bind(first + 2, r.TimeStamp);
    insert.Bind(first + 3, static_cast<int64_t>(r.Kind));
    insert.Bind(first + 4, r.ClientNumber);
    insert.Bind(first + 5, r.ClientId);
    insert.BindStatic(first + 6, r.Service);
    insert.BindStatic(first + 7, r.App);
    insert.Bind(first + 8, static_cast<int64_t>(r.ProcessId));
    insert.Bind(first + 9, static_cast<int64_t>(r.ThreadId));
    insert.Bind(first + 10, static_cast<int64_t>(r.Level));
    insert.BindStatic(first + 11, r.Class);
    insert.BindStatic(first + 12, r.Text);
    insert.Bind(first + 13, static_cast<int64_t>(r.DataFormat));
    insert.BindStatic(first + 14, r.Data);
}

}  // namespace

const char* RecordKindName(TRecordKind kind) {
    switch (kind) {
        case TRecordKind::Log:
            return "log";
        case TRecordKind::Connect:
            return "connect";
        case TRecordKind::Reply:
            return "reply";
        case TRecordKind::Request:
            return "request";
    }
    return "log";
}

bool ParseRecordKind(const std::string& name, TRecordKind& kind) {
    for (TRecordKind k : {TRecordKind::Log, TRecordKind::Connect, TRecordKind::Reply, TRecordKind::Request})
        if (name == RecordKindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

std::string DefaultStorePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return base + "/trak-viewer/records.db";
}

TRecordStore::TRecordStore(const TRecordStoreOptions& options) : FOptions(options) {
    if (FOptions.CreateFolder) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(FOptions.Path).parent_path(), ignored);
    }
    FLockFd = LockStore(FOptions.Path);
    try {
        FDb = TSqliteDb(FOptions.Path, false, true);
        sqlite3_busy_timeout(FDb.Handle(), 5000);
        PrepareRecordSchema(FDb, FOptions.Path);
        PrepareStatements();
        FIndexedId = TextIndexedUpTo(FDb).value_or(0);
        FLastId = std::max(FDb.QueryInt("SELECT max(id) FROM records"), FIndexedId);
        FStats.TextBacklog = static_cast<uint64_t>(FLastId - FIndexedId);
    } catch (...) {
        FinalizeStatements();
        FDb = TSqliteDb();
        ::close(FLockFd);
        throw;
    }
    FThread = std::thread([this] { Run(); });
}

TRecordStore::~TRecordStore() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    // A file left complete: no reader has to index anything of its own.
    IndexTexts(std::numeric_limits<int64_t>::max());
    FinalizeStatements();
    FDb = TSqliteDb();  // closes the file (and checkpoints the WAL) before the lock goes
    ::close(FLockFd);
}

bool TRecordStore::Add(TStoredRecord record) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FQueue.size() >= FOptions.QueueLimit) {
            ++FStats.Dropped;
            return false;
        }
        FQueue.push_back(std::move(record));
        ++FStats.Added;
    }
    FWake.notify_one();
    return true;
}

TRecordStoreStats TRecordStore::Stats() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FStats;
}

void TRecordStore::RequestRetention() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRetentionRequested = true;
    }
    FWake.notify_one();
}

bool TRecordStore::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    return FIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return FQueue.empty() && !FBusy && !FRetentionRequested; });
}

void TRecordStore::Run() {
    auto lastRetention = TClock::now() - kRetentionEvery;
    uint64_t storedSinceRetention = 0;
    std::deque<TStoredRecord> batch;
    auto indexAgain = TClock::now();  // after a failed step, quiet indexing pauses a moment
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FOptions.IndexTextWhenQuiet && FStats.TextBacklog > 0 && FQueue.empty() && !FStop &&
            !FRetentionRequested && TClock::now() >= indexAgain) {
            // Nothing to store: the texts that wait go into the full-text index, a step at a time
            // so that records arriving meanwhile wait no longer than one step.
            lock.unlock();
            if (!IndexTexts(kIndexChunk)) indexAgain = TClock::now() + std::chrono::seconds(1);
            lock.lock();
            continue;
        }
        FWake.wait_for(lock, std::chrono::seconds(1),
                       [this] { return FStop || !FQueue.empty() || FRetentionRequested; });
        if (FStop && FQueue.empty()) break;
        if (!FStop && !FQueue.empty() && FQueue.size() < kGatherRecords) {
            // A few records wait a moment for more: a transaction of ten rows costs nearly what one of
            // a thousand does (the same pages written again, a full-text segment of its own), so
            // fewer, larger batches leave more of the machine to receiving.
            lock.unlock();
            std::this_thread::sleep_for(kGatherFor);
            lock.lock();
        }
        if (FQueue.size() <= kBatchLimit) {
            batch.swap(FQueue);
        } else {
            auto end = FQueue.begin() + static_cast<std::ptrdiff_t>(kBatchLimit);
            batch.assign(std::make_move_iterator(FQueue.begin()), std::make_move_iterator(end));
            FQueue.erase(FQueue.begin(), end);
        }
        storedSinceRetention += batch.size();
        const bool retention = FRetentionRequested || storedSinceRetention >= kRetentionEveryRecords ||
                               TClock::now() - lastRetention >= kRetentionEvery;
        // A request made while this pass runs stays set for the next pass.
        FRetentionRequested = false;
        FBusy = true;
        lock.unlock();

        if (!batch.empty()) WriteBatch(batch);
        batch.clear();
        const auto limit = static_cast<int64_t>(FOptions.TextBacklogLimit);
        if (FLastId - FIndexedId > limit) IndexTexts(FLastId - FIndexedId - limit / 2);
        if (retention) {
            ApplyRetention();
            lastRetention = TClock::now();
            storedSinceRetention = 0;
        }

        lock.lock();
        FBusy = false;
        FIdle.notify_all();
    }
}

void TRecordStore::PrepareStatements() {
    FInsertRows = std::make_unique<TSqliteStatement>(FDb, InsertSql(kRowsPerInsert, false));
    FInsertRow = std::make_unique<TSqliteStatement>(FDb, InsertSql(1, true));
    // Many rows' texts go into the full-text index in one statement: several times faster than a
    // trigger for each row.
    FIndexText = std::make_unique<TSqliteStatement>(FDb,
                                                    "INSERT INTO records_text(rowid, text, data) SELECT id, "
                                                    "text, data FROM records WHERE id > ? AND id <= ?");
    FMarkIndexed = std::make_unique<TSqliteStatement>(FDb, "UPDATE text_indexed SET up_to_id = ?");
    FExtendRun = std::make_unique<TSqliteStatement>(
        FDb,
        "UPDATE record_times SET last_id = ?1, min_ms = min(min_ms, ?2), max_ms = max(max_ms, ?3) "
        "WHERE first_id = (SELECT max(first_id) FROM record_times) AND last_id = ?4 AND ?1 - first_id < ?5");
    FAddRun = std::make_unique<TSqliteStatement>(
        FDb, "INSERT INTO record_times(first_id, last_id, min_ms, max_ms) VALUES (?, ?, ?, ?)");
}

void TRecordStore::FinalizeStatements() {
    FInsertRows.reset();
    FInsertRow.reset();
    FIndexText.reset();
    FMarkIndexed.reset();
    FExtendRun.reset();
    FAddRun.reset();
}

void TRecordStore::NoteTimes(int64_t before, int64_t last, int64_t minMs, int64_t maxMs) {
    FExtendRun->Bind(1, last);
    FExtendRun->Bind(2, minMs);
    FExtendRun->Bind(3, maxMs);
    FExtendRun->Bind(4, before);
    FExtendRun->Bind(5, kRunIds);
    FExtendRun->Step();
    FExtendRun->Reset();
    if (sqlite3_changes64(FDb.Handle()) > 0) return;
    FAddRun->Bind(1, before + 1);
    FAddRun->Bind(2, last);
    FAddRun->Bind(3, minMs);
    FAddRun->Bind(4, maxMs);
    FAddRun->Step();
    FAddRun->Reset();
}

void TRecordStore::WriteBatch(std::deque<TStoredRecord>& batch) {
    try {
        FDb.Exec("BEGIN IMMEDIATE");
        try {
            // The only writer: every row above FLastId is one of this batch.
            const int64_t before = FDb.QueryInt("SELECT max(id) FROM records");
            int64_t minMs = std::numeric_limits<int64_t>::max(), maxMs = std::numeric_limits<int64_t>::min();
            for (const TStoredRecord& r : batch) {
                minMs = std::min(minMs, r.ReceivedMs);
                maxMs = std::max(maxMs, r.ReceivedMs);
            }
            std::size_t i = 0;
            if (before < FLastId) {
                // Retention took the newest rows: the batch goes on from the highest Id given.
                FInsertRow->Bind(1, FLastId + 1);
                BindRecord(*FInsertRow, 1, batch[i++]);
                FInsertRow->Step();
                FInsertRow->Reset();
            }
            for (; batch.size() - i >= kRowsPerInsert; i += kRowsPerInsert) {
                for (std::size_t k = 0; k < kRowsPerInsert; ++k)
                    BindRecord(*FInsertRows, static_cast<int>(k) * kColumns, batch[i + k]);
                FInsertRows->Step();
                FInsertRows->Reset();
            }
            for (; i < batch.size(); ++i) {
                BindRecord(*FInsertRow, 1, batch[i]);  // the Id left unbound: the next one
                FInsertRow->Step();
                FInsertRow->Reset();
            }
            const int64_t last = sqlite3_last_insert_rowid(FDb.Handle());
            NoteTimes(FLastId, last, minMs, maxMs);
            FDb.Exec("COMMIT");
            FLastId = last;
        } catch (...) {
            for (auto* statement : {&FInsertRows, &FInsertRow, &FExtendRun, &FAddRun}) (*statement)->Reset();
            sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        std::lock_guard<std::mutex> lock(FLock);
        FStats.Stored += batch.size();
        FStats.TextBacklog = static_cast<uint64_t>(FLastId - FIndexedId);
    } catch (const std::exception& e) {
        NoteError(std::string("cannot write to the store ") + FOptions.Path + ": " + e.what(), batch.size());
    }
}

bool TRecordStore::IndexTexts(int64_t rows) {
    while (rows > 0 && FIndexedId < FLastId) {
        const int64_t upTo = FIndexedId + std::min({rows, kIndexChunk, FLastId - FIndexedId});
        try {
            FDb.Exec("BEGIN IMMEDIATE");
            try {
                FIndexText->Bind(1, FIndexedId);
                FIndexText->Bind(2, upTo);
                FIndexText->Step();
                FIndexText->Reset();
                FMarkIndexed->Bind(1, upTo);
                FMarkIndexed->Step();
                FMarkIndexed->Reset();
                FDb.Exec("COMMIT");
            } catch (...) {
                FIndexText->Reset();
                FMarkIndexed->Reset();
                sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const std::exception& e) {
            NoteError(std::string("cannot index the texts in the store ") + FOptions.Path + ": " + e.what(),
                      0);
            return false;
        }
        rows -= upTo - FIndexedId;
        FIndexedId = upTo;
        std::lock_guard<std::mutex> lock(FLock);
        FStats.TextBacklog = static_cast<uint64_t>(FLastId - FIndexedId);
    }
    return true;
}

void TRecordStore::ApplyRetention() {
    try {
        int64_t deleted = 0;
        if (FOptions.KeepDays > 0) {
            // Only the runs of Ids that hold a time before the limit are looked at.
            TSqliteStatement old(FDb,
                                 "DELETE FROM records WHERE id <= (SELECT coalesce(max(last_id), 0) FROM "
                                 "record_times WHERE min_ms < ?1) AND received_ms < ?1");
            old.Bind(1, NowMs() - static_cast<int64_t>(FOptions.KeepDays) * 86400000);
            old.Step();
            deleted += sqlite3_changes64(FDb.Handle());
        }
        if (FOptions.MaxBytes > 0) {
            const int64_t pageSize = FDb.QueryInt("PRAGMA page_size");
            const auto used = [&] {
                return (FDb.QueryInt("PRAGMA page_count") - FDb.QueryInt("PRAGMA freelist_count")) * pageSize;
            };
            // Deletes the oldest share that should bring the data to 90% of the limit. The full-text
            // index keeps what it deleted as markers until its segments merge, so it is merged after
            // each round, and a round that fell short is followed by another.
            for (int round = 0; round < 3 && used() > FOptions.MaxBytes; ++round) {
                const int64_t now = used();
                const int64_t rows = FDb.QueryInt("SELECT count(*) FROM records");
                const double share = static_cast<double>(now - FOptions.MaxBytes * 9 / 10) / now;
                const auto n = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(rows * share)));
                if (rows == 0) break;
                TSqliteStatement oldest(
                    FDb,
                    "DELETE FROM records WHERE id <= (SELECT id FROM records ORDER BY id LIMIT 1 OFFSET ?)");
                oldest.Bind(1, std::min(n, rows) - 1);
                oldest.Step();
                deleted += sqlite3_changes64(FDb.Handle());
                FDb.Exec("INSERT INTO records_text(records_text) VALUES ('optimize')");
                FDb.Exec("PRAGMA incremental_vacuum");
            }
        }
        if (deleted > 0) {
            // Runs whose records have all gone go too.
            FDb.Exec(
                "DELETE FROM record_times WHERE last_id < "
                "coalesce((SELECT min(id) FROM records), 9223372036854775807)");
            // Gives the freed pages back: moved to the end and cut off in the WAL, then written to
            // the file (which then shrinks) by the checkpoint.
            FDb.Exec("PRAGMA incremental_vacuum");
            sqlite3_wal_checkpoint_v2(FDb.Handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            std::lock_guard<std::mutex> lock(FLock);
            FStats.Deleted += static_cast<uint64_t>(deleted);
        }
    } catch (const std::exception& e) {
        NoteError(std::string("cannot apply the retention settings to ") + FOptions.Path + ": " + e.what(),
                  0);
    }
}

void TRecordStore::NoteError(const std::string& what, std::size_t lost) {
    std::lock_guard<std::mutex> lock(FLock);
    FStats.Failed += lost;
    ++FStats.Errors;
    FStats.LastError = what;
}
