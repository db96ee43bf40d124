// Text searches over the record store on a real SQLite file: the writer stores a burst first and
// feeds the full-text index behind it, yet every search (from a reader that was open all along, a
// reader opened just now, or a `trak-viewer query` process beside the writing store) finds every
// stored record; retention removes records whether their texts were indexed yet or not; closing the
// store leaves the index complete and sound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "received_record.h"
#include "record_store.h"
#include "sqlite_db.h"
#include "viewer_process.h"

namespace {

TStoredRecord Row(int64_t number, int64_t receivedMs = 0) {
    TStoredRecord r;
    r.ReceivedMs = receivedMs ? receivedMs : ViewerNowMs();
    r.Service = "search";
    r.App = "app";
    // A word every record has, one of its own ("n17"), and one that a tenth of them share.
    r.Text = "burst n" + std::to_string(number) + (number % 10 == 0 ? " tenth" : "");
    return r;
}

TRecordFilter Words(const std::string& words) {
    TRecordFilter filter;
    filter.Text = words;
    return filter;
}

class TextSearch : public ::testing::Test {
  protected:
    std::string Path() const { return folder / "records.db"; }
    // A store whose writer indexes texts only when too many wait (or when it closes).
    TRecordStoreOptions Lagging(std::size_t backlogLimit = 1u << 20) const {
        TRecordStoreOptions options;
        options.Path = Path();
        options.IndexTextWhenQuiet = false;
        options.TextBacklogLimit = backlogLimit;
        return options;
    }
    static void AddRows(TRecordStore& store, int64_t from, int64_t to, int64_t receivedMs = 0) {
        for (int64_t i = from; i <= to; ++i) ASSERT_TRUE(store.Add(Row(i, receivedMs)));
        ASSERT_TRUE(store.WaitIdle(30000));
    }
    // The counts a search for each word should give when records 1..n are stored.
    static void ExpectFindsAll(TRecordReader& reader, int64_t n, const std::string& who) {
        SCOPED_TRACE(who);
        EXPECT_EQ(reader.Count(Words("burst")), n);
        if (n == 0) return;
        EXPECT_EQ(reader.Count(Words("BURST tenth")), n / 10);
        for (int64_t i : {int64_t{1}, n / 2, n}) {
            const auto rows = reader.Fetch(Words("n" + std::to_string(i)), 0, 10);
            ASSERT_EQ(rows.size(), 1u) << i;
            EXPECT_EQ(rows[0].Text.rfind("burst n" + std::to_string(i), 0), 0u);
        }
        const auto newest = reader.Newest(Words("tenth"), 3);
        ASSERT_EQ(newest.size(), 3u);
        EXPECT_EQ(newest.back().Text, "burst n" + std::to_string(n / 10 * 10) + " tenth");
        EXPECT_EQ(reader.FetchAfter(Words("burst"), newest[0].Id, 1000000).size(),
                  static_cast<std::size_t>(n - newest[0].Id));
    }
    // The full-text index agrees with the rows, and each word is indexed once per record.
    void ExpectSoundIndex(int64_t rowsWithBurst) {
        TSqliteDb db(Path(), false, false);
        db.Exec("INSERT INTO records_text(records_text) VALUES ('integrity-check')");
        db.Exec("CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, records_text, 'row')");
        EXPECT_EQ(db.QueryInt("SELECT coalesce(sum(cnt), 0) FROM temp.words WHERE term = 'burst'"),
                  rowsWithBurst);
    }
    TTempFolder folder;
};

TEST_F(TextSearch, EveryStoredRecordIsFoundWhileTheIndexLagsBehindAndAfterItCaughtUp) {
    const int64_t kBurst = 3000;
    TRecordStore store(Lagging(4000));
    TRecordReader openAllAlong(Path());  // as the window's table holds one
    ExpectFindsAll(openAllAlong, 0, "empty store");

    AddRows(store, 1, kBurst);
    EXPECT_EQ(store.Stats().TextBacklog, static_cast<uint64_t>(kBurst));  // nothing indexed yet
    ExpectFindsAll(openAllAlong, kBurst, "reader open all along");
    TRecordReader fresh(Path());
    ExpectFindsAll(fresh, kBurst, "reader opened after the burst");

    // More than the limit waits: the oldest are indexed, the rest still waits.
    AddRows(store, kBurst + 1, 2 * kBurst);
    EXPECT_LE(store.Stats().TextBacklog, 4000u);
    EXPECT_GT(store.Stats().TextBacklog, 0u);
    ExpectFindsAll(openAllAlong, 2 * kBurst, "reader open all along, part indexed");
    ExpectFindsAll(fresh, 2 * kBurst, "second reader, part indexed");
    ExpectFindsAll(*std::make_unique<TRecordReader>(Path()), 2 * kBurst, "new reader, part indexed");

    // `trak-viewer query` in a process of its own while the store is open and behind.
    AddRows(store, 2 * kBurst + 1, 2 * kBurst + 500);
    ASSERT_GT(store.Stats().TextBacklog, 500u);
    for (const auto& [words, count] : std::vector<std::pair<std::string, int64_t>>{
             {"burst", 2 * kBurst + 500}, {"tenth", (2 * kBurst + 500) / 10}, {"n6400", 1}, {"n64*", 111}}) {
        TChildProcess query(
            {TRAK_VIEWER_PROGRAM, "query", "--db", Path(), "--text", words, "--format", "json"},
            folder / "query.out");
        ASSERT_EQ(query.Wait(), 0) << query.Output();
        std::istringstream lines(query.Output());
        int64_t found = 0;
        for (std::string line; std::getline(lines, line); ++found)
            EXPECT_NE(nlohmann::json::parse(line)["text"].get<std::string>().find("burst n"),
                      std::string::npos);
        EXPECT_EQ(found, count) << words;
    }
}

TEST_F(TextSearch, ClosingTheStoreLeavesEveryTextIndexedAndTheIndexSound) {
    {
        TRecordStore store(Lagging());
        AddRows(store, 1, 2500);
        EXPECT_EQ(store.Stats().TextBacklog, 2500u);
    }
    ExpectSoundIndex(2500);
    {
        TRecordStoreOptions reopened = Lagging();
        reopened.IndexTextWhenQuiet = true;
        TRecordStore store(reopened);
        AddRows(store, 2501, 3000);
        // With nothing more coming, the writer indexes on its own.
        ASSERT_TRUE(WaitUntil([&] { return store.Stats().TextBacklog == 0; }, 30000));
    }
    ExpectSoundIndex(3000);
    TRecordReader reader(Path());
    ExpectFindsAll(reader, 3000, "after closing");
}

// Retention by age and by size over records of which some are indexed and some are not: what goes
// leaves the index too, what stays is found, and the index stays sound.
TEST_F(TextSearch, RetentionRemovesRecordsWhetherTheirTextsWereIndexedOrNot) {
    const int64_t old = ViewerNowMs() - 3 * 86400000LL;
    {
        TRecordStore store(Lagging());
        AddRows(store, 1, 100, old);
    }  // indexed at closing
    {
        TRecordStoreOptions byAge = Lagging();
        byAge.KeepDays = 1;
        TRecordStore store(byAge);
        ASSERT_TRUE(store.WaitIdle(10000));  // the pass at opening
        AddRows(store, 101, 200, old);       // not indexed
        AddRows(store, 201, 300);
        store.RequestRetention();
        ASSERT_TRUE(store.WaitIdle(10000));
        EXPECT_EQ(store.Stats().Deleted, 200u);
        EXPECT_EQ(store.Stats().TextBacklog, 200u);
        TRecordReader reader(Path());
        EXPECT_EQ(reader.Count(Words("burst")), 100);
        EXPECT_EQ(reader.Count(Words("n150")), 0);
        EXPECT_EQ(reader.Count(Words("n250")), 1);
    }
    ExpectSoundIndex(100);

    int64_t left = 0;
    {
        TRecordStoreOptions bySize = Lagging();
        bySize.MaxBytes = 512 * 1024;
        TRecordStore store(bySize);
        for (int64_t i = 301; i <= 8300; ++i) {
            TStoredRecord r = Row(i);
            r.Data = std::string(300, 'x');
            ASSERT_TRUE(store.Add(r));
        }
        store.RequestRetention();
        ASSERT_TRUE(store.WaitIdle(30000));
        ASSERT_GT(store.Stats().Deleted, 100u);
        TRecordReader reader(Path());
        left = reader.Count({});
        EXPECT_EQ(reader.Count(Words("burst")), left);
        EXPECT_EQ(reader.Count(Words("n8300")), 1);
        EXPECT_EQ(reader.Count(Words("n250")), 0);
    }
    ExpectSoundIndex(left);
}

}  // namespace
