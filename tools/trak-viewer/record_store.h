// The viewer's record store: every record the viewer accepts, kept in an SQLite file (WAL mode,
// full-text index over the texts).
//
// Two sides with separate connections, so that they may live on different threads:
//   - TRecordStore writes. Add() only queues (bounded; never waits for the disk); a thread of its
//     own inserts what is queued in batched transactions (a few queued records wait up to 50 ms for
//     more, so that a busy viewer writes large batches) and applies the retention settings. A
//     record that does not fit into the queue, or whose batch could not be written, is counted and
//     the reason kept in Stats(); the store goes on with the next batch.
//     The full-text index follows behind the rows: the writer indexes the stored texts when nothing
//     waits to be stored, when too many wait for the index (TextBacklogLimit), and when it closes;
//     each step in a transaction of its own that also moves the mark of what is indexed, so that a
//     crash keeps both or neither.
//   - TRecordReader reads: counts and pages of the records that pass a TRecordFilter, always in
//     the order they were stored (ascending Id). A reader sees every batch committed before its
//     call; it does not block the writer, nor the writer it. A text search finds every stored
//     record, indexed or not: the reader indexes the rows the store has not indexed yet in a table
//     of its own connection (kept from search to search, so that it indexes each row once) and
//     searches both indexes in one read transaction.
//
//     TRecordStore store({.Path = DefaultStorePath()});       // raises ERecordStoreError
//     store.Add(MakeStoredRecord(...));
//     TRecordReader reader(store.Path());                      // on the GUI thread
//     TRecordFilter errors;  errors.Levels = {3};
//     int64_t n = reader.Count(errors);
//     auto page = reader.Fetch(errors, 0, 100);                // rows 0..99 that match
//     auto newer = reader.FetchAfter(errors, page.back().Id, 100);
//
// Times: ReceivedMs is the viewer's clock when the record arrived (milliseconds since 1970-01-01
// UTC); TimeStamp is the record's own date-time (days since 1899-12-30, the sender's local time).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sqlite_db.h"

// What a stored row is: a log message, the "connected" record of a client, a reply to one of the
// viewer's requests, or a request the viewer sent.
enum class TRecordKind : int32_t { Log = 0, Connect = 1, Reply = 2, Request = 3 };
// "log", "connect", "reply", "request".
const char* RecordKindName(TRecordKind kind);
bool ParseRecordKind(const std::string& name, TRecordKind& kind);

struct TStoredRecord {
    int64_t Id = 0;          // given by the store; ascending in the order of storing
    int64_t ReceivedMs = 0;  // when the viewer received it, ms since the Unix epoch (UTC)
    double TimeStamp = 0;    // the record's own date-time (days since 1899-12-30, sender's local time)
    TRecordKind Kind = TRecordKind::Log;
    int64_t ClientNumber = 0;  // the viewer's number for the client in the run that received it
    double ClientId = 0;       // the client's own identity (ClientID of the record)
    std::string Service;
    std::string App;
    uint32_t ProcessId = 0;
    uint32_t ThreadId = 0;
    int32_t Level = 0;
    std::string Class;
    std::string Text;
    int32_t DataFormat = 0;
    std::string Data;  // object dumps as JSON text, other payloads as their readable lines

    bool operator==(const TStoredRecord&) const = default;
};

// Which records a read returns. Every member that is set narrows the result (AND); within a list
// any value matches (OR). A default filter passes everything.
struct TRecordFilter {
    std::vector<std::string> Services;
    std::vector<std::string> Apps;
    std::vector<std::string> Classes;
    std::vector<int32_t> Levels;
    std::vector<TRecordKind> Kinds;
    std::vector<double> ClientIds;
    std::optional<int64_t> SinceMs;  // ReceivedMs >= SinceMs
    std::optional<int64_t> UntilMs;  // ReceivedMs < UntilMs
    std::optional<int64_t> AfterId;  // Id > AfterId
    std::optional<int64_t> UpToId;   // Id <= UpToId: a view that stays the same while records arrive
    // Words that must all occur in the text or the data (full-text search; case-insensitive,
    // whole words; a word ending in * matches as a prefix). Empty: no condition.
    std::string Text;
};

// Column whose distinct values a filter view offers.
enum class TRecordColumn { Service, App, Class };

// The file used when none is named: $XDG_DATA_HOME/trak-viewer/records.db, or
// ~/.local/share/trak-viewer/records.db.
std::string DefaultStorePath();

struct TRecordStoreOptions {
    std::string Path;
    int KeepDays = 0;                   // records older than this are deleted; 0 keeps them
    int64_t MaxBytes = 0;               // the oldest records go when the data passes this; 0: no limit
    std::size_t QueueLimit = 1u << 18;  // records waiting for the disk before Add drops
    bool CreateFolder = false;          // make the file's folder when missing (the default location)
    // When stored records wait for the full-text index, the writer indexes them whenever nothing
    // waits to be stored; with false, only past the limit below and when the store closes.
    bool IndexTextWhenQuiet = true;
    // More stored records than this waiting for the full-text index: the writer indexes the oldest
    // until half as many wait, even while records keep coming. It bounds what a reader has to index
    // on its own before its first text search.
    std::size_t TextBacklogLimit = 1u << 18;
};

struct TRecordStoreStats {
    uint64_t Added = 0;        // taken into the queue
    uint64_t Stored = 0;       // committed to the file
    uint64_t Dropped = 0;      // not taken: the queue was full
    uint64_t Failed = 0;       // taken but lost because their batch could not be written
    uint64_t Deleted = 0;      // removed by the retention settings
    uint64_t TextBacklog = 0;  // stored records whose texts are not in the full-text index yet
    uint64_t Errors = 0;       // write errors so far; LastError holds the most recent
    std::string LastError;
};

class TRecordStore {
  public:
    // Opens or creates the store and starts its writer thread. Raises ERecordStoreError when the
    // file cannot be opened or set up, or when another viewer is writing to it.
    explicit TRecordStore(const TRecordStoreOptions& options);
    // Stores what is still queued and indexes what waits for the full-text index, then ends the
    // writer thread.
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    const std::string& Path() const { return FOptions.Path; }
    // Queues a record for storing; false (and counted as dropped) when the queue is full. Any thread.
    bool Add(TStoredRecord record);
    TRecordStoreStats Stats() const;
    // Applies the retention settings at the writer's next pass (it does so on its own at start,
    // every minute and after every 50000 records).
    void RequestRetention();
    // Waits until everything queued before the call has been handled (stored or failed) and a
    // requested retention pass has run; false when that took longer than timeoutMs. The full-text
    // index may still be behind (Stats().TextBacklog); searches find the records all the same.
    bool WaitIdle(int timeoutMs);

  private:
    void Run();
    void WriteBatch(std::deque<TStoredRecord>& batch);
    // Adds the texts of up to `rows` stored records, the oldest not yet indexed, to the full-text
    // index; false when that failed (noted in Stats()).
    bool IndexTexts(int64_t rows);
    void PrepareStatements();
    void FinalizeStatements();
    // Notes the receive times of the rows just inserted, Ids (before, last], in record_times.
    void NoteTimes(int64_t before, int64_t last, int64_t minMs, int64_t maxMs);
    void ApplyRetention();
    void NoteError(const std::string& what, std::size_t lost);

    const TRecordStoreOptions FOptions;
    int FLockFd = -1;  // flock'ed "<file>.lock": one writing viewer per file
    // FDb, the statements and the Ids below are used on the writer thread only (after the
    // constructor, and in the destructor after the thread ended).
    TSqliteDb FDb;
    // The writer's statements, prepared once (with FDb; gone before it closes).
    std::unique_ptr<TSqliteStatement> FInsertRows;   // kRowsPerInsert rows at a time
    std::unique_ptr<TSqliteStatement> FInsertRow;    // the rest of a batch, one at a time (Id given or not)
    std::unique_ptr<TSqliteStatement> FIndexText;    // stored rows' texts into the full-text index
    std::unique_ptr<TSqliteStatement> FMarkIndexed;  // and the mark up to which they are in it
    std::unique_ptr<TSqliteStatement> FExtendRun;    // the batch's times into the last run of Ids
    std::unique_ptr<TSqliteStatement> FAddRun;       // or into a new one
    // The highest Id given so far: Ids keep rising also when retention deleted the newest rows, so
    // that a reader following new rows by Id sees them and a row is never taken for an earlier one.
    int64_t FLastId = 0;
    int64_t FIndexedId = 0;  // the texts of the rows up to this Id are in the full-text index

    mutable std::mutex FLock;       // guards everything below up to FThread
    std::condition_variable FWake;  // the writer waits on it for work
    std::condition_variable FIdle;  // WaitIdle waits on it
    std::deque<TStoredRecord> FQueue;
    bool FBusy = false;  // the writer holds a batch
    bool FRetentionRequested = true;
    bool FStop = false;
    TRecordStoreStats FStats;

    std::thread FThread;
};

class TRecordReader {
  public:
    // Opens the store for reading; raises ERecordStoreError when it is missing or not a store.
    explicit TRecordReader(const std::string& path);
    TRecordReader(const TRecordReader&) = delete;
    TRecordReader& operator=(const TRecordReader&) = delete;

    // All reads raise ERecordStoreError when the file cannot be read. Results are in ascending Id.
    int64_t Count(const TRecordFilter& filter);
    // Rows [offset, offset + limit) of the matching records. A large offset costs a walk over the
    // rows before it; to page through many rows, use FetchAfter / FetchBefore with the Id at hand.
    std::vector<TStoredRecord> Fetch(const TRecordFilter& filter, int64_t offset, int64_t limit);
    // The first `limit` matching records with an Id above afterId.
    std::vector<TStoredRecord> FetchAfter(const TRecordFilter& filter, int64_t afterId, int64_t limit) {
        return FetchFrom(filter, afterId, true, limit);
    }
    // The last `limit` matching records with an Id below beforeId (in ascending order).
    std::vector<TStoredRecord> FetchBefore(const TRecordFilter& filter, int64_t beforeId, int64_t limit) {
        return FetchFrom(filter, beforeId, false, limit);
    }
    // The newest `limit` matching records, ascending (FetchBefore the end).
    std::vector<TStoredRecord> Newest(const TRecordFilter& filter, int64_t limit) {
        return FetchBefore(filter, std::numeric_limits<int64_t>::max(), limit);
    }
    std::optional<TStoredRecord> Get(int64_t id);
    // The highest Id stored, 0 for an empty store.
    int64_t NewestId();
    // The distinct values of a column, sorted.
    std::vector<std::string> DistinctValues(TRecordColumn column);

  private:
    std::vector<TStoredRecord> FetchFrom(const TRecordFilter& filter, int64_t id, bool after, int64_t limit);
    // Runs `read` with the filter's WHERE clause; a text search in one read transaction with the
    // index of the rows the store has not indexed yet brought up to the newest row.
    template <class TRead>
    auto Read(const TRecordFilter& filter, TRead read);
    // Within the read transaction: whether rows wait for the store's full-text index, and if so
    // makes temp.records_text_tail hold their texts.
    bool CatchUpTail();

    TSqliteDb FDb;
    bool FTimeRuns = false;  // the file keeps record_times (else: an index on received_ms)
    // temp.records_text_tail holds the texts of the rows with Ids in (FTailFrom, FTailTo]; made at
    // the first search that needs it (FTail), rebuilt when most of what it holds is in the store's
    // index by then.
    bool FTail = false;
    int64_t FTailFrom = 0;
    int64_t FTailTo = 0;
};
