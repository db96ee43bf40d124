// The record store on a real SQLite file in a temporary folder: what goes in comes back whole,
// filters and pages as a table view uses them, retention, a bounded queue, a reader on another
// thread while the writer writes, and files it cannot use.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "received_record.h"
#include "record_store.h"
#include "sqlite_db.h"
#include "transport/zlib_stream.h"
#include "viewer_process.h"

namespace {

// Exercises the record store through its writer, which queues records and writes them on its own,
// and through readers opened separately on the same file. Most tests add rows, wait until the
// writer is idle, and then compare what a reader returns with what went in; without that wait the
// rows may not be in the file yet. Some tests also open the SQLite file directly, to give it an
// older layout or to look at its internal tables. Retention is driven by the pass at opening or by
// an explicit request. Rows built here share the same client, process and thread values, so tests
// tell them apart by service, level, text, kind and time.
TStoredRecord Row(const std::string& service, int32_t level, const std::string& text, int64_t receivedMs = 0,
                  TRecordKind kind = TRecordKind::Log) {
    TStoredRecord r;
    // Zero stands for the current time, so a row with a receive time of 0 cannot be made through
    // this helper.
    r.ReceivedMs = receivedMs ? receivedMs : ViewerNowMs();
    r.TimeStamp = 46371.5;
    r.Kind = kind;
    r.ClientNumber = 2;
    // The sum is 50613.25, which a double holds exactly, so the client filter and the field
    // comparison can use plain equality.
    r.ClientId = 46371.25 + 4242;
    r.Service = service;
    r.App = "app-" + service;
    r.ProcessId = 4242;
    r.ThreadId = 77;
    r.Level = level;
    r.Class = "tFruitBowl";
    r.Text = text;
    return r;
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the selection.
std::vector<int64_t> Ids(const std::vector<TStoredRecord>& rows) {
    std::vector<int64_t> ids;
    for (const TStoredRecord& r : rows) ids.push_back(r.Id);
    return ids;
}

// Gives each test a folder of its own, so Ids start at 1 in every test and no store is left over
// from another.
class RecordStore : public ::testing::Test {
  protected:
    std::string Path() const { return folder / "records.db"; }
    // Writes the rows with a store that lives only for this call. It is closed on return, which
    // frees the file for the next writer, since a second one is refused while the first is open.
    // The path in the options is overwritten. A failed ASSERT in here leaves only this helper, not
    // the calling test.
    void Store(const std::vector<TStoredRecord>& rows, TRecordStoreOptions options = {}) {
        options.Path = Path();
        TRecordStore store(options);
        // Add only queues the row and returns false when the queue is full.
        for (const TStoredRecord& r : rows) ASSERT_TRUE(store.Add(r));
        ASSERT_TRUE(store.WaitIdle(10000));
        // Counts what this store object wrote, not what the file holds, so the check also holds
        // when the file already has rows.
        EXPECT_EQ(store.Stats().Stored, rows.size());
    }
    TTempFolder folder;
};

TEST_F(RecordStore, GivesBackEveryFieldOfWhatItStored) {
    // Line breaks, quotes and UTF-8 characters of two and three bytes would show any trimming or
    // re-encoding on the way through the database.
    TStoredRecord full = Row("svc", 3, "line one\r\nline two \"quoted\" \xC3\xA4\xE2\x82\xAC");
    full.Data = R"({"@Class":"tFruitBowl","name":"bowl"})";
    full.DataFormat = LOG_FORMAT_OBJECT;
    // A record with nothing set must come back with the same defaults.
    TStoredRecord empty;
    TStoredRecord reply = Row("trak-viewer", 3, "", 0, TRecordKind::Reply);
    reply.DataFormat = LOG_FORMAT_ALIVE;
    Store({full, empty, reply});

    TRecordReader reader(Path());
    const std::vector<TStoredRecord> rows = reader.Fetch({}, 0, 10);
    ASSERT_EQ(rows.size(), 3u);
    const TStoredRecord* expected[] = {&full, &empty, &reply};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The store hands out the Id, so the expected copy takes it from the position: the first
        // row gets 1. The other fields are compared as they were given.
        TStoredRecord want = *expected[i];
        want.Id = static_cast<int64_t>(i) + 1;
        EXPECT_EQ(rows[i], want) << i;
    }
    EXPECT_EQ(reader.NewestId(), 3);
    EXPECT_EQ(reader.Get(2), rows[1]);
    // An Id beyond the last gives an empty optional, not an error.
    EXPECT_FALSE(reader.Get(4).has_value());
}

TEST_F(RecordStore, FiltersAndPagesAsATableViewAsks) {
    // The rows lie a second apart, so the limit of now - 1500 used below falls between row 2 (now
    // - 2000) and row 3 (now - 1000) and no row sits on it.
    const int64_t now = ViewerNowMs();
    Store({
        Row("web", 0, "started the web server", now - 3000),         // 1
        Row("web", 2, "slow answer from the database", now - 2000),  // 2
        Row("db", 3, "database connection lost", now - 1000),        // 3
        Row("db", 0, "connected", now, TRecordKind::Connect),        // 4
        Row("web", 3, "cannot render \"page\"", now),                // 5
    });
    TRecordReader reader(Path());
    struct Case {
        const char* name;
        TRecordFilter filter;
        std::vector<int64_t> ids;
    };
    // Values within one field widen the match, while different fields narrow it: levels 2 and 3
    // give rows 2, 3 and 5, but service web together with level 3 gives only row 5.
    TRecordFilter web, errors, webErrors, text, prefix, since, until, kinds, apps, clients, quoted;
    web.Services = {"web"};
    errors.Levels = {2, 3};
    webErrors.Services = {"web"};
    webErrors.Levels = {3};
    text.Text = "database";
    // The star matches word beginnings, here connection in row 3 and connected in row 4.
    prefix.Text = "conn*";
    since.SinceMs = now - 1500;
    until.UntilMs = now - 1500;
    kinds.Kinds = {TRecordKind::Connect};
    apps.Apps = {"app-db", "nothing"};
    // Every row carries this client Id, so this filter must let all five through.
    clients.ClientIds = {46371.25 + 4242};
    quoted.Text = "\"page";  // a quote in the words is a word character, not query syntax
    const std::vector<Case> cases = {
        {"all", {}, {1, 2, 3, 4, 5}},
        {"service", web, {1, 2, 5}},
        {"levels", errors, {2, 3, 5}},
        {"service and level", webErrors, {5}},
        {"text", text, {2, 3}},
        {"prefix", prefix, {3, 4}},
        {"since", since, {3, 4, 5}},
        {"until", until, {1, 2}},
        {"kind", kinds, {4}},
        {"apps", apps, {3, 4}},
        {"clients", clients, {1, 2, 3, 4, 5}},
        {"quoted", quoted, {5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(reader.Fetch(c.filter, 0, 100)), c.ids) << c.name;
        // A view sizes itself by Count and fills itself by Fetch, so the two must agree for each
        // filter.
        EXPECT_EQ(reader.Count(c.filter), static_cast<int64_t>(c.ids.size())) << c.name;
    }
    // The second argument is an offset into the matching rows, unlike the calls below, which take
    // an Id.
    EXPECT_EQ(Ids(reader.Fetch({}, 1, 2)), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(Ids(reader.FetchAfter(web, 1, 10)), (std::vector<int64_t>{2, 5}));
    // Takes the two rows nearest below Id 5, not the first two of the file, and still returns them
    // in rising order.
    EXPECT_EQ(Ids(reader.FetchBefore({}, 5, 2)), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(Ids(reader.Newest(web, 2)), (std::vector<int64_t>{2, 5}));
    // Values come back sorted: db stands first although web was stored first.
    EXPECT_EQ(reader.DistinctValues(TRecordColumn::Service), (std::vector<std::string>{"db", "web"}));
    EXPECT_EQ(reader.DistinctValues(TRecordColumn::App), (std::vector<std::string>{"app-db", "app-web"}));
    EXPECT_EQ(reader.DistinctValues(TRecordColumn::Class), (std::vector<std::string>{"tFruitBowl"}));
}

// Every batch reaches the full-text index, also in a file made when the index was fed
// by a trigger for each row, and what retention deletes leaves it.
TEST_F(RecordStore, TheTextIndexHoldsEveryBatchAlsoInAFileOfAnEarlierViewer) {
    Store({Row("web", 0, "alpha first"), Row("web", 0, "alpha second")});
    {
        // The block closes this connection before a store opens the file again.
        TSqliteDb old(Path(), false, false);  // as an earlier viewer left the file: every row indexed
        // Puts back the layout with a trigger for each inserted row and an unconditional delete
        // trigger, and removes the table that tracks what is indexed. The 'delete' command of FTS5
        // needs the old column values, because the index finds the entries to remove from them.
        old.Exec(
            "CREATE TRIGGER records_text_insert AFTER INSERT ON records BEGIN "
            "INSERT INTO records_text(rowid, text, data) VALUES (new.id, new.text, new.data); END;"
            "DROP TABLE text_indexed; DROP TRIGGER records_text_delete_indexed;"
            "CREATE TRIGGER records_text_delete AFTER DELETE ON records BEGIN "
            "INSERT INTO records_text(records_text, rowid, text, data) "
            "VALUES ('delete', old.id, old.text, old.data); END;");
    }
    // Opening this file has to bring it to the current layout, and the new row must be indexed as
    // well.
    Store({Row("web", 0, "alpha third")});
    {
        TRecordStoreOptions keepADay;
        keepADay.Path = Path();
        keepADay.KeepDays = 1;
        TRecordStore store(keepADay);
        // Three days old against a limit of one day, so the pass requested below has to delete it.
        ASSERT_TRUE(store.Add(Row("web", 0, "alpha old", ViewerNowMs() - 3 * 86400000)));
        ASSERT_TRUE(store.WaitIdle(10000));
        store.RequestRetention();  // the pass at opening may have run before the record came
        ASSERT_TRUE(store.WaitIdle(10000));
    }

    TSqliteDb db(Path(), false, false);
    // Made in the temp schema, so the vocabulary view leaves no trace in the store file.
    db.Exec("CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, records_text, 'row')");
    // Each of the three remaining rows holds the word once. An entry left behind by the deleted
    // row would make it 4.
    EXPECT_EQ(db.QueryInt("SELECT cnt FROM temp.words WHERE term = 'alpha'"), 3);
    // Looks like an insert but is a command to FTS5, which answers with an error if it finds the
    // index inconsistent.
    db.Exec("INSERT INTO records_text(records_text) VALUES ('integrity-check')");
    TRecordFilter alpha;
    alpha.Text = "alpha";
    EXPECT_EQ(Ids(TRecordReader(Path()).Fetch(alpha, 0, 10)), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(RecordStore, RetentionDeletesTheOldestByAgeAndBySize) {
    const int64_t now = ViewerNowMs();
    std::vector<TStoredRecord> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(Row("old", 0, "ten days ago", now - 10 * 86400000LL));
    for (int i = 0; i < 3; ++i) rows.push_back(Row("new", 0, "today", now));
    TRecordStoreOptions byAge;
    byAge.KeepDays = 7;
    // Stored first without the age limit, so that the deletion can be laid to the next store
    // alone.
    Store(rows);
    {
        // Nothing is added or requested here: the pass at opening must delete the ten old rows by
        // itself.
        byAge.Path = Path();
        TRecordStore store(byAge);
        ASSERT_TRUE(store.WaitIdle(10000));
        EXPECT_EQ(store.Stats().Deleted, 10u);
    }
    TRecordFilter old;
    old.Services = {"old"};
    EXPECT_EQ(TRecordReader(Path()).Count(old), 0);
    EXPECT_EQ(TRecordReader(Path()).Count({}), 3);

    TRecordStoreOptions bySize;
    bySize.Path = Path();
    // The rows below carry at least 8000 * 300 = 2400000 bytes of text against a limit of 524288,
    // so most of them have to go.
    bySize.MaxBytes = 512 * 1024;
    TRecordStore store(bySize);
    const std::string text(300, 'x');
    for (int i = 0; i < 8000; ++i) ASSERT_TRUE(store.Add(Row("bulk", 0, text + std::to_string(i))));
    // Asks for a pass after the rows are queued, as the one at opening saw the file while it was
    // still small.
    store.RequestRetention();
    ASSERT_TRUE(store.WaitIdle(20000));
    EXPECT_GT(store.Stats().Deleted, 0u);
    TRecordReader reader(Path());
    const int64_t pageSize = 4096;
    // Allows 16 pages over the limit: 524288 + 65536 = 589824 bytes.
    EXPECT_LE(std::filesystem::file_size(Path()), static_cast<uintmax_t>(bySize.MaxBytes + 16 * pageSize));
    const std::vector<TStoredRecord> newest = reader.Newest({}, 1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].Text, text + "7999");    // the newest stay
    EXPECT_GT(reader.Fetch({}, 0, 1)[0].Id, 1);  // the oldest went
}

// Retention that takes every record, the newest too: the records after it get higher Ids than any
// before (a view that follows new rows by Id sees them), and a search finds the new, not the gone.
TEST_F(RecordStore, IdsKeepRisingWhenRetentionTookEveryRecord) {
    TRecordStoreOptions options;
    options.Path = Path();
    options.KeepDays = 1;
    TRecordStore store(options);
    // If that pass were still to come, it could delete the records before they are counted below.
    ASSERT_TRUE(store.WaitIdle(10000));  // the pass at opening
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(store.Add(Row("old", 0, "gone", ViewerNowMs() - 3 * 86400000LL)));
    ASSERT_TRUE(store.WaitIdle(10000));
    // Opened before the deletion and kept open, as a view would be, so it must notice both the
    // emptied file and the new record.
    TRecordReader following(Path());
    TRecordFilter gone;
    gone.Text = "gone";
    ASSERT_EQ(following.Count(gone), 20);
    // The newest Id before the deletion, the point from which a following view asks for more.
    const int64_t seen = following.NewestId();
    store.RequestRetention();
    ASSERT_TRUE(store.WaitIdle(10000));
    ASSERT_EQ(following.Count({}), 0);

    ASSERT_TRUE(store.Add(Row("new", 0, "kept")));
    ASSERT_TRUE(store.WaitIdle(10000));
    const auto rows = following.FetchAfter({}, seen, 10);
    ASSERT_EQ(rows.size(), 1u);
    // SQLite by default numbers from the highest row present, so an emptied table would start
    // again at 1. The following view would then never see the record, as it asks only for Ids
    // above the one it saw last.
    EXPECT_EQ(rows[0].Id, seen + 1);
    EXPECT_EQ(following.Count(gone), 0);
    TRecordFilter kept;
    kept.Text = "kept";
    EXPECT_EQ(Ids(following.Fetch(kept, 0, 10)), std::vector<int64_t>{seen + 1});
}

// Time conditions over many batches and several runs of Ids, with a clock that went back between
// two viewers and back again within a batch; then the same file as an earlier viewer left it (an
// index on the receive time), read as it is and after a viewer opened it; and retention by age.
TEST_F(RecordStore, TimeConditionsFindExactlyTheRecordsOfTheirTimeAlsoWhereTheClockWentBack) {
    const int64_t day = 86400000, now = ViewerNowMs();
    // Mirrors the file: the time at index i belongs to Id i + 1. The expected results are computed
    // from this list, so each change to the rows must be repeated here.
    std::vector<int64_t> times;  // of Id 1, 2, ...
    // Each call is one viewer's run, with a writer that opens the file and closes it again. In a
    // zigzag run every second record lies three days earlier, so neighbours in one batch are far
    // apart in time.
    const auto store = [&](int64_t from, int n, bool zigzag) {
        TRecordStoreOptions options;
        options.Path = Path();
        TRecordStore writer(options);
        for (int i = 0; i < n; ++i) {
            times.push_back(from + (zigzag && i % 2 ? -3 * day : 0) + i);
            ASSERT_TRUE(writer.Add(Row("svc", i % 4, "record", times.back())));
            // Waiting after each 1000 rows keeps the writer from taking the whole run as one
            // batch.
            if (i % 1000 == 999) {
                ASSERT_TRUE(writer.WaitIdle(10000));  // batches of their own
            }
        }
        ASSERT_TRUE(writer.WaitIdle(10000));
    };
    store(now - 10 * day, 5000, false);
    store(now - 20 * day, 3000, false);  // the clock was set back
    store(now - 5 * day, 2000, true);    // and goes back and forth
    const auto check = [&](const char* when) {
        TRecordReader reader(Path());
        // Some limits lie between the runs and some cut through one: now - 10 * day + 2500 splits
        // the first run in its middle. Several pairs have since after until and must find nothing.
        for (const int64_t since :
             {now - 30 * day, now - 15 * day, now - 10 * day + 2500, now - 6 * day, now})
            for (const int64_t until : {now - 12 * day, now - 9 * day, now - 5 * day + 1000, now + day}) {
                TRecordFilter filter;
                filter.SinceMs = since;
                filter.UntilMs = until;
                filter.Levels = {1};
                std::vector<int64_t> want;
                // Since is inclusive and until exclusive. Levels restart with each run, but the
                // runs and the copied rows come in multiples of 4, so i % 4 still gives the level.
                // For since now - 10 * day + 2500 and until now - 9 * day this leaves indexes
                // 2501, 2505 up to 4997, which is 625 records.
                for (std::size_t i = 0; i < times.size(); ++i)
                    if (times[i] >= since && times[i] < until && i % 4 == 1)
                        want.push_back(static_cast<int64_t>(i) + 1);
                ASSERT_EQ(reader.Count(filter), static_cast<int64_t>(want.size())) << when << since << until;
                const auto rows = reader.Fetch(filter, 0, 10000);
                ASSERT_EQ(Ids(rows), want) << when << " " << since << " " << until;
                TRecordFilter onlySince, onlyUntil;
                onlySince.SinceMs = since;
                onlyUntil.UntilMs = until;
                // Counts over all levels, as the two filters below set only a time.
                const auto count = [&](auto match) {
                    return static_cast<int64_t>(std::count_if(times.begin(), times.end(), match));
                };
                EXPECT_EQ(reader.Count(onlySince), count([&](int64_t t) { return t >= since; })) << when;
                EXPECT_EQ(reader.Count(onlyUntil), count([&](int64_t t) { return t < until; })) << when;
            }
    };
    check("runs");
    {
        TSqliteDb old(Path(), false, false);
        // Without the table of time runs a reader has only the rows and the index to go by, and
        // must still give the same answers.
        old.Exec("DROP TABLE record_times; CREATE INDEX records_by_received ON records(received_ms)");
    }
    check("a file of an earlier viewer");
    // Opening the file for writing converts it; the check below covers the old rows together with
    // 500 new ones.
    store(now - 3 * day, 500, false);
    check("after a viewer opened that file");
    // The index on the receive time must be gone after the conversion.
    EXPECT_EQ(TSqliteDb(Path(), false, false)
                  .QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'records_by_received'"),
              0);
    {
        // An earlier viewer adds rows (no runs for them): copies of the last 40, a day older.
        TSqliteDb old(Path(), false, false);
        old.Exec(
            "INSERT INTO records(received_ms, record_time, kind, client_no, client_id, service, app, pid, "
            "tid, "
            "level, class, text, data_format, data) SELECT received_ms - 86400000, record_time, kind, "
            "client_no, "
            "client_id, service, app, pid, tid, level, class, text, data_format, data FROM records "
            "WHERE id > (SELECT max(id) - 40 FROM records) ORDER BY id");
        // Repeats the insert in the mirror. The end is taken before the loop because the list
        // grows while it runs.
        for (std::size_t i = times.size() - 40, n = times.size(); i < n; ++i) times.push_back(times[i] - day);
    }
    check("with rows of an earlier viewer after the last run");

    TRecordStoreOptions keep;
    keep.Path = Path();
    keep.KeepDays = 7;
    {
        TRecordStore retention(keep);
        ASSERT_TRUE(retention.WaitIdle(10000));
        EXPECT_EQ(retention.Stats().Deleted, 9000u);  // the first two viewers' and every second of the third
    }
    std::vector<int64_t> kept;
    // The nearest records lie about 8 and 5 days back, so the time that passes between taking now
    // and the retention pass cannot change the result.
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i] > now - 7 * day) kept.push_back(static_cast<int64_t>(i) + 1);
    EXPECT_EQ(Ids(TRecordReader(Path()).Fetch({}, 0, 10000)), kept);
    // Runs that end before the first remaining record must be deleted along with their records.
    EXPECT_EQ(
        TSqliteDb(Path(), false, false)
            .QueryInt("SELECT count(*) FROM record_times WHERE last_id < (SELECT min(id) FROM records)"),
        0);
}

// Add must return at once when the queue is full, so that a slow disk does not hold up whoever
// delivers the records.
TEST_F(RecordStore, AFullQueueDropsAndCountsInsteadOfWaiting) {
    TRecordStoreOptions options;
    options.Path = Path();
    // Small enough that 2000 calls in a row outrun the writer.
    options.QueueLimit = 4;
    TRecordStore store(options);
    int taken = 0;
    for (int i = 0; i < 2000; ++i) taken += store.Add(Row("svc", 0, "burst")) ? 1 : 0;
    ASSERT_TRUE(store.WaitIdle(10000));
    const TRecordStoreStats stats = store.Stats();
    EXPECT_GT(stats.Dropped, 0u);
    EXPECT_EQ(stats.Added, static_cast<uint64_t>(taken));
    // Each call is counted once, either as added or as dropped, and what was added must all reach
    // the file.
    EXPECT_EQ(stats.Added + stats.Dropped, 2000u);
    EXPECT_EQ(stats.Stored, stats.Added);
    EXPECT_EQ(TRecordReader(Path()).Count({}), taken);
}

TEST_F(RecordStore, AReaderOnAnotherThreadSeesCommittedBatchesWhileTheWriterWrites) {
    TRecordStoreOptions options;
    options.Path = Path();
    // Created before the thread starts, because a reader throws when the file does not exist.
    TRecordStore store(options);
    std::atomic<bool> done{false};
    std::atomic<int64_t> lastSeen{0};
    std::atomic<bool> shrank{false};
    std::thread reader([&] {
        // The reader is created and used on this thread only, apart from the writer's side.
        TRecordReader view(Path());
        while (!done) {
            const int64_t n = view.Count({});
            // Nothing is deleted in this test, so a count lower than the last one would mean a
            // view of the file that went backwards.
            if (n < lastSeen) shrank = true;
            lastSeen = n;
            const auto page = view.Newest({}, 10);
            // The writer may commit between the calls, so a newest Id above the page's last is
            // fine. Only a lower one is wrong.
            if (!page.empty() && page.back().Id != view.NewestId() && view.NewestId() < page.back().Id)
                shrank = true;
        }
    });
    for (int i = 0; i < 5000; ++i) store.Add(Row("svc", i % 4, "record " + std::to_string(i)));
    ASSERT_TRUE(store.WaitIdle(20000));
    done = true;
    // The thread must have ended before its verdict is read.
    reader.join();
    EXPECT_FALSE(shrank);
    EXPECT_EQ(TRecordReader(Path()).Count({}), 5000);
}

TEST_F(RecordStore, FilesItCannotUseAreNamedWithTheReason) {
    TRecordStoreOptions first;
    first.Path = Path();
    TRecordStore writing(first);
    // A second writer is refused even within the same process, so the process number in the
    // message is the test's own.
    try {
        TRecordStore second(first);
        ADD_FAILURE() << "a second writer opened the store";
    } catch (const ERecordStoreError& e) {
        EXPECT_EQ(std::string(e.what()), "the store " + Path() + " is in use by another viewer (process " +
                                             std::to_string(::getpid()) + ")");
    }
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before a store opens it.
    std::ofstream(folder / "notes.txt")
        << "these are not records, just a text file long enough to be looked at\n";
    struct Case {
        std::string path;
        std::string says;
    };
    const std::vector<Case> cases = {
        {folder / "no/such/folder/records.db",
         "cannot open the store " + (folder / "no/such/folder/records.db")},
        {folder / "notes.txt", "the store " + (folder / "notes.txt") + ": file is not a database"},
    };
    for (const Case& c : cases) {
        TRecordStoreOptions options;
        options.Path = c.path;
        try {
            TRecordStore store(options);
            ADD_FAILURE() << c.path;
        } catch (const ERecordStoreError& e) {
            // Compares only the beginning of the message, which leaves room for further detail
            // after it.
            EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
        }
    }
    // A reader does not create a missing file, unlike a writer, which makes its store on first
    // use.
    EXPECT_THROW(TRecordReader(folder / "missing.db"), ERecordStoreError);
    EXPECT_THROW(TRecordReader(folder / "notes.txt"), ERecordStoreError);
}

// The conversion unpacks data once, on the way in, so that the store holds readable text.
TEST(StoredRecord, KeepsTheObjectDumpAsJsonTextAndTheKindOfWhatArrived) {
    TReceivedRecord received;
    received.Record.DataFormat = LOG_FORMAT_OBJECT;
    const std::string json = R"({"@Class":"tApple","name":"Cox"})";
    // The object dump arrives compressed and must be stored as the plain JSON.
    received.Record.Data = ZCompress(json);
    EXPECT_EQ(MakeStoredRecord(received).Data, json);
    received.Record.DataFormat = LOG_FORMAT_TSTRINGS;
    // A quoted list becomes one line for each item, without its quotes and with a bar in front.
    const std::string list = "one,\"two words\"";
    received.Record.Data.assign(list.begin(), list.end());
    EXPECT_EQ(MakeStoredRecord(received).Data, "| one\n| two words");

    // The format number decides the kind. An unknown one such as -7 counts as an ordinary log
    // record.
    const std::pair<int32_t, TRecordKind> kinds[] = {
        {LOG_FORMAT_NONE, TRecordKind::Log},          {LOG_FORMAT_OBJECT, TRecordKind::Log},
        {LOG_FORMAT_CONNECTED, TRecordKind::Connect}, {LOG_FORMAT_MEMORY_USAGE, TRecordKind::Reply},
        {LOG_FORMAT_ALIVE, TRecordKind::Reply},       {-7, TRecordKind::Log},
    };
    for (const auto& [format, kind] : kinds) {
        TLogMessageProtocol record;
        record.DataFormat = format;
        EXPECT_EQ(KindOfClientRecord(record), kind) << format;
    }
}

}  // namespace
