/*
 * Turns record filters into SQL and reads rows, counts and column values from the SQLite store,
 * which a writer may be extending meanwhile. MakeWhere builds the condition together with its
 * parameters, and Read passes both to the queries of Count, Fetch and FetchFrom. For a text search
 * Read also opens a transaction, in which CatchUpTail first indexes the rows that the store's own
 * text index lacks. FTail, FTailFrom and FTailTo carry the state of that extra index from one
 * search to the next.
 */
#include <sys/stat.h>

#include <algorithm>

#include "record_schema.h"
#include "record_store.h"

namespace {

// A filter turned into a WHERE clause and the values of its parameters, in order.
struct TWhere {
    // Either empty or beginning with " WHERE ", so it can be put straight after the table name.
    std::string Sql;
    struct TParam {
        enum { Text, Int, Real } Type;
        std::string S;
        int64_t I = 0;
        double D = 0;
    };
    // Must hold one value for each ? in Sql, in the same order, so every added condition is paired
    // with its pushes.
    std::vector<TParam> Params;

    // Conditions are joined without brackets, so one that contains OR has to bring its own, as the
    // UntilMs range does.
    void And(const std::string& condition) { Sql += (Sql.empty() ? " WHERE " : " AND ") + condition; }
    // SQLite numbers parameters from 1. Queries with further parameters of their own bind them
    // from Params.size() + 1.
    void Bind(TSqliteStatement& statement, int first = 1) const {
        int i = first;
        for (const TParam& p : Params) {
            if (p.Type == TParam::Text)
                statement.Bind(i++, std::string_view(p.S));
            else if (p.Type == TParam::Int)
                statement.Bind(i++, p.I);
            else
                statement.Bind(i++, p.D);
        }
    }
};

// The full-text query of the words: each one quoted (so that no word is taken as an operator), all
// of them required; a trailing * stays outside the quotes as the prefix mark.
std::string TextQuery(const std::string& words) {
    // For example, foo  bar* becomes "foo" "bar"*. A text of spaces alone gives an empty query,
    // which callers take as no text search.
    std::string query;
    std::size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() && words[i] == ' ') ++i;
        std::size_t end = words.find(' ', i);
        if (end == std::string::npos) end = words.size();
        std::string word = words.substr(i, end - i);
        i = end;
        // Spaces at the end of the text leave an empty last word.
        if (word.empty()) continue;
        // A lone * is not a prefix mark, as nothing would be left to search for; it is quoted like
        // any other word.
        const bool prefix = word.size() > 1 && word.back() == '*';
        if (prefix) word.pop_back();
        std::string quoted = "\"";
        for (char c : word) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        query += (query.empty() ? "" : " ") + quoted + (prefix ? "*" : "");
    }
    return query;
}

template <class T, class F>
void AnyOf(TWhere& where, const char* column, const std::vector<T>& values, F add) {
    // No values means no restriction on the column; an empty IN list would match no row at all.
    if (values.empty()) return;
    std::string list;
    // Three values give "?,?,?", and add pushes each value in the same step, which keeps Params in
    // line with the marks.
    for (const T& v : values) {
        list += list.empty() ? "?" : ",?";
        add(v);
    }
    where.And(std::string(column) + " IN (" + list + ")");
}

// With `tail`, the search looks into the reader's index of the rows not yet in records_text too.
TWhere MakeWhere(const TRecordFilter& f, bool timeRuns, bool tail) {
    TWhere w;
    using P = TWhere::TParam;
    AnyOf(w, "service", f.Services, [&](const std::string& s) { w.Params.push_back({P::Text, s}); });
    AnyOf(w, "app", f.Apps, [&](const std::string& s) { w.Params.push_back({P::Text, s}); });
    AnyOf(w, "class", f.Classes, [&](const std::string& s) { w.Params.push_back({P::Text, s}); });
    AnyOf(w, "level", f.Levels, [&](int32_t v) { w.Params.push_back({P::Int, "", v}); });
    AnyOf(w, "kind", f.Kinds, [&](TRecordKind v) {
        w.Params.push_back({P::Int, "", static_cast<int64_t>(v)});
    });
    AnyOf(w, "client_id", f.ClientIds, [&](double v) { w.Params.push_back({P::Real, "", 0, v}); });
    // With the runs of record_times, the Ids that can match first (a range of the table), then the
    // times themselves.
    if (f.SinceMs) {
        if (timeRuns) {
            // Starts at the first run that reaches the time. With runs of ids 1-100 up to 5000 ms
            // and 101-200 up to 9000 ms, a SinceMs of 6000 gives id >= 101. With 9500 no run fits
            // and the range starts at 201, behind the last run; with no runs at all it starts at
            // 0.
            w.And(
                "id >= coalesce((SELECT min(first_id) FROM record_times WHERE max_ms >= ?), "
                "(SELECT max(last_id) FROM record_times) + 1, 0)");
            w.Params.push_back({P::Int, "", *f.SinceMs});
        }
        // Still needed with the runs, because a run that reaches the time may also hold earlier
        // rows.
        w.And("received_ms >= ?");
        w.Params.push_back({P::Int, "", *f.SinceMs});
    }
    if (f.UntilMs) {
        // The mirror of the case above: with runs 1-100 starting at 1000 ms and 101-200 at 5500
        // ms, an UntilMs of 3000 leaves ids up to 100 and those above 200.
        if (timeRuns) {
            // (Rows above the last run, if an earlier viewer wrote them, are looked at too.)
            w.And(
                "(id <= coalesce((SELECT max(last_id) FROM record_times WHERE min_ms < ?), 0) OR "
                "id > coalesce((SELECT max(last_id) FROM record_times), 0))");
            w.Params.push_back({P::Int, "", *f.UntilMs});
        }
        // The end is exclusive while SinceMs is inclusive, so two spans that meet share no record.
        w.And("received_ms < ?");
        w.Params.push_back({P::Int, "", *f.UntilMs});
    }
    if (f.AfterId) {
        w.And("id > ?");
        w.Params.push_back({P::Int, "", *f.AfterId});
    }
    if (f.UpToId) {
        w.And("id <= ?");
        w.Params.push_back({P::Int, "", *f.UpToId});
    }
    const std::string text = TextQuery(f.Text);
    if (!text.empty()) {
        w.And(std::string("id IN (SELECT rowid FROM records_text WHERE records_text MATCH ?") +
              (tail ? " UNION ALL SELECT rowid FROM temp.records_text_tail WHERE records_text_tail MATCH ?)"
                    : ")"));
        w.Params.push_back({P::Text, text});
        // The tail's MATCH has a ? of its own, so the same text is pushed a second time.
        if (tail) w.Params.push_back({P::Text, text});
    }
    return w;
}

// The column numbers follow the order of kRecordColumns; a column added or moved there must be
// changed here as well.
TStoredRecord ReadRow(const TSqliteStatement& s) {
    TStoredRecord r;
    r.Id = s.Int(0);
    r.ReceivedMs = s.Int(1);
    r.TimeStamp = s.Real(2);
    r.Kind = static_cast<TRecordKind>(s.Int(3));
    r.ClientNumber = s.Int(4);
    r.ClientId = s.Real(5);
    r.Service = s.Text(6);
    r.App = s.Text(7);
    r.ProcessId = static_cast<uint32_t>(s.Int(8));
    r.ThreadId = static_cast<uint32_t>(s.Int(9));
    r.Level = static_cast<int32_t>(s.Int(10));
    r.Class = s.Text(11);
    r.Text = s.Text(12);
    r.DataFormat = static_cast<int32_t>(s.Int(13));
    r.Data = s.Text(14);
    return r;
}

// Holds the whole result in memory, so the queries that use it carry a LIMIT.
std::vector<TStoredRecord> ReadRows(TSqliteStatement& statement) {
    std::vector<TStoredRecord> rows;
    while (statement.Step()) rows.push_back(ReadRow(statement));
    return rows;
}

}  // namespace

TRecordReader::TRecordReader(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) throw ERecordStoreError("no store at " + path);
    // Read-write (without creating anything) so that the WAL index can be shared with a writer;
    // the connection itself never writes.
    try {
        FDb = TSqliteDb(path, false, false);
    } catch (const ERecordStoreError&) {
        // Where the store cannot be opened for writing, for instance for lack of permission,
        // read-only is tried; if that fails too, the error goes to the caller.
        FDb = TSqliteDb(path, true, false);
    }
    // Wait up to 5000 ms for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(FDb.Handle(), 5000);
    // query_only makes SQLite refuse writes on this connection; CatchUpTail lifts it for its
    // temporary table. With temp_store in memory, that table creates no file.
    FDb.Exec("PRAGMA query_only = 1; PRAGMA temp_store = MEMORY");
    CheckRecordSchema(FDb, path);
    // A store without record_times can still be read; time filters then go without the id range.
    FTimeRuns = HasRecordTimes(FDb);
}

template <class TRead>
auto TRecordReader::Read(const TRecordFilter& filter, TRead read) {
    // Without search words the query is one statement, which sees a consistent state by itself and
    // needs no transaction.
    if (TextQuery(filter.Text).empty()) return read(MakeWhere(filter, FTimeRuns, false));
    // One snapshot for the mark of what the store indexed, the rows above it and the search.
    FDb.Exec("BEGIN");
    try {
        // CatchUpTail has to run before the search, and its result decides whether MakeWhere names
        // the tail table, which may not exist when it returns false.
        auto result = read(MakeWhere(filter, FTimeRuns, CatchUpTail()));
        FDb.Exec("COMMIT");
        return result;
    } catch (...) {
        // Called directly, with its result ignored, so that a failing rollback does not replace
        // the exception being passed on.
        sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        FTail = false;  // what it held may have gone with the rollback: made anew next time
        throw;
    }
}

// Brings the reader's own text index up to the newest row; false means that the search should use
// the store's index alone. Runs inside the transaction of Read, so both marks and the copied rows
// belong to one snapshot.
bool TRecordReader::CatchUpTail() {
    const std::optional<int64_t> indexed = TextIndexedUpTo(FDb);
    const int64_t newest = FDb.QueryInt("SELECT coalesce(max(id), 0) FROM records");
    if (!indexed || newest <= *indexed) return false;
    // The reader's own index lives in the temporary database of this connection; the store's file
    // is never written.
    FDb.Exec("PRAGMA query_only = 0");
    try {
        // Start anew if there is no tail, if the store's mark fell below the tail's start (the
        // rows between would be in neither index), if rows at the end are gone, or if the store
        // has since indexed more of the tail than remains outside. With a tail from 1000, a mark
        // of 1600 and newest 2000, 600 > 400 rebuilds it; a mark of 1400 keeps it. Rows found in
        // both indexes do no harm within IN.
        if (!FTail || *indexed < FTailFrom || newest < FTailTo || *indexed - FTailFrom > newest - *indexed) {
            // An empty content option makes the index keep no copy of the texts; the search needs
            // only its rowids.
            FDb.Exec("DROP TABLE IF EXISTS temp.records_text_tail;" +
                     TextIndexSql("temp.records_text_tail", "content = ''"));
            FTail = true;
            // Both marks start at the last row the store has indexed, so the tail covers the ids
            // above FTailFrom up to and including FTailTo.
            FTailFrom = FTailTo = *indexed;
        }
        TSqliteStatement add(FDb,
                             "INSERT INTO temp.records_text_tail(rowid, text, data) "
                             "SELECT id, text, data FROM main.records WHERE id > ? AND id <= ?");
        // Only rows above FTailTo are added, so a repeated search indexes just what arrived since
        // the last one.
        add.Bind(1, FTailTo);
        add.Bind(2, newest);
        add.Step();
        FTailTo = newest;
    } catch (...) {
        // The write guard must come back on failure as well; the result is ignored so that the
        // first error is the one reported.
        sqlite3_exec(FDb.Handle(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        throw;
    }
    FDb.Exec("PRAGMA query_only = 1");
    return true;
}

int64_t TRecordReader::Count(const TRecordFilter& filter) {
    return Read(filter, [&](const TWhere& where) -> int64_t {
        TSqliteStatement statement(FDb, "SELECT count(*) FROM records" + where.Sql);
        where.Bind(statement);
        return statement.Step() ? statement.Int(0) : 0;
    });
}

std::vector<TStoredRecord> TRecordReader::Fetch(const TRecordFilter& filter, int64_t offset, int64_t limit) {
    return Read(filter, [&](const TWhere& where) {
        TSqliteStatement statement(FDb, std::string("SELECT ") + kRecordColumns + " FROM records" +
                                            where.Sql + " ORDER BY id LIMIT ? OFFSET ?");
        where.Bind(statement);
        // The two marks of LIMIT and OFFSET come after those of the filter, so their numbers
        // follow on from its parameters.
        const int n = static_cast<int>(where.Params.size());
        statement.Bind(n + 1, limit);
        statement.Bind(n + 2, offset);
        return ReadRows(statement);
    });
}

std::vector<TStoredRecord> TRecordReader::FetchFrom(const TRecordFilter& filter, int64_t id, bool after,
                                                    int64_t limit) {
    // Takes the condition by value, since it adds the id bound to it.
    return Read(filter, [&](TWhere where) {
        where.And(after ? "id > ?" : "id < ?");
        where.Params.push_back({TWhere::TParam::Int, "", id});
        // Going back, the order is descending so that LIMIT keeps the rows nearest to id, and the
        // result is then reversed. With ids 1 to 10, id 8 and a limit of 3, the query gives 7, 6,
        // 5 and the caller gets 5, 6, 7.
        TSqliteStatement statement(FDb, std::string("SELECT ") + kRecordColumns + " FROM records" +
                                            where.Sql +
                                            (after ? " ORDER BY id LIMIT ?" : " ORDER BY id DESC LIMIT ?"));
        where.Bind(statement);
        statement.Bind(static_cast<int>(where.Params.size()) + 1, limit);
        std::vector<TStoredRecord> rows = ReadRows(statement);
        if (!after) std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

std::optional<TStoredRecord> TRecordReader::Get(int64_t id) {
    TSqliteStatement statement(FDb, std::string("SELECT ") + kRecordColumns + " FROM records WHERE id = ?");
    statement.Bind(1, id);
    // No row with this id is a normal outcome and gives an empty optional, not an error.
    if (!statement.Step()) return std::nullopt;
    return ReadRow(statement);
}

int64_t TRecordReader::NewestId() {
    return FDb.QueryInt("SELECT max(id) FROM records");
}

std::vector<std::string> TRecordReader::DistinctValues(TRecordColumn column) {
    // A column name cannot be bound as a parameter, so it is put into the SQL from these fixed
    // names; a new TRecordColumn value needs a case here, or it would read class.
    const char* name = column == TRecordColumn::Service ? "service"
                       : column == TRecordColumn::App   ? "app"
                                                        : "class";
    TSqliteStatement statement(FDb, std::string("SELECT DISTINCT ") + name + " FROM records ORDER BY 1");
    std::vector<std::string> values;
    while (statement.Step()) values.push_back(statement.Text(0));
    return values;
}
