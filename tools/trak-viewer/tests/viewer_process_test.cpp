// The viewer program as a user runs it: real clients (processes logging through the transport)
// send to it, it keeps what arrives in a real SQLite file, `trak-viewer query` reads it back; a kill
// -9 in the middle of a burst loses nothing that was stored; a store it cannot use, a full disk and
// a port in use are named with their reason while the viewer goes on showing records.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "query_command.h"
#include "record_store.h"
#include "viewer_process.h"

namespace {

// Runs `trak-viewer query` with the arguments; its exit status and output.
std::pair<int, std::string> Query(const TTempFolder& folder, std::vector<std::string> args) {
    std::vector<std::string> argv = {TRAK_VIEWER_PROGRAM, "query"};
    argv.insert(argv.end(), args.begin(), args.end());
    TChildProcess query(argv, folder / "query.out");
    const int status = query.Wait();
    return {status, query.Output()};
}

int64_t StoredCount(const std::string& db) {
    try {
        return TRecordReader(db).Count({});
    } catch (const ERecordStoreError&) {
        return 0;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ViewerProgram, KeepsWhatRealClientsSendAndAnswersQueries) {
    TTempFolder folder;
    const std::string db = folder / "records.db";
    TViewerProcess viewer(folder, "viewer", {"--db", db});
    const std::string endpoint = LoopbackEndpoint(viewer.Endpoint());
    ASSERT_NE(viewer.Endpoint(), "") << viewer.Output();
    ASSERT_EQ(RunTestClient(folder, endpoint, "web", 20, {"--level", "2", "--class", "tPage"}), 0);
    ASSERT_EQ(RunTestClient(folder, endpoint, "db", 30, {"--text", "query took \"long\""}), 0);
    ASSERT_TRUE(WaitUntil([&] { return StoredCount(db) == 52; }))
        << StoredCount(db);  // with 2 connect records

    auto [status, out] =
        Query(folder, {"--db", db, "--service", "web", "--level", "warning", "--format", "json"});
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 20u) << out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j["text"], "record " + std::to_string(i + 1));
        EXPECT_EQ(j["service"], "web");
        EXPECT_EQ(j["level"], "Warning");
        EXPECT_EQ(j["class"], "tPage");
        EXPECT_EQ(j["kind"], "log");
        EXPECT_EQ(j["app"], "trak_viewer_test_client");
    }

    std::tie(status, out) = Query(folder, {"--db", db, "--text", "long", "--limit", "2"});
    ASSERT_EQ(status, 0) << out;
    lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u) << out;  // the newest two, newest last
    EXPECT_NE(lines[0].find("Info    trak_viewer_test_client["), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("{db} query took \"long\" 29"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("{db} query took \"long\" 30"), std::string::npos) << lines[1];

    std::tie(status, out) = Query(folder, {"--db", db, "--kind", "connect", "--format", "csv"});
    lines = Lines(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], kCsvHeader);
    EXPECT_NE(lines[1].find(",connect,"), std::string::npos) << lines[1];

    // The console shows the connect records as such, not as errors.
    EXPECT_NE(viewer.Output().find("connect trak_viewer_test_client["), std::string::npos) << viewer.Output();
    EXPECT_EQ(viewer.Output().find("Error   trak_viewer_test_client["), std::string::npos);

    viewer.Process().Signal(SIGTERM);
    EXPECT_EQ(viewer.Process().Wait(), 0);
    EXPECT_NE(viewer.Output().find("stored 52, dropped 0, failed 0"), std::string::npos) << viewer.Output();
}

TEST(ViewerProgram, QueryNamesBadArgumentsAndMissingStores) {
    TTempFolder folder;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--level", "loud"}, 64, "bad level \"loud\""},
        {{"--since", "yesterday"}, 64, "bad time \"yesterday\""},
        {{"--until", "2026-13-01"}, 64, "bad time \"2026-13-01\""},
        {{"--limit", "0"}, 64, "bad limit \"0\""},
        {{"--format", "xml"}, 64, "bad format \"xml\" (text, json or csv)"},
        {{"--kind", "error"}, 64, "bad kind \"error\""},
        {{"--service"}, 64, "--service needs a value"},
        {{"--colour", "red"}, 64, "unknown option \"--colour\""},
        {{"--db", folder / "none.db"}, 1, "trak-viewer query: no store at " + (folder / "none.db")},
    };
    for (const Case& c : cases) {
        auto [status, out] = Query(folder, c.args);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_EQ(out.rfind(c.says + "\n", 0), 0u) << out;
    }
}

TEST(ViewerProgram, NothingStoredIsLostWhenKilledInTheMiddleOfABurst) {
    TTempFolder folder;
    const std::string db = folder / "records.db";
    TViewerProcess viewer(folder, "viewer", {"--db", db});
    const std::string endpoint = LoopbackEndpoint(viewer.Endpoint());
    // Paced: the client's full queue would drop its oldest records, a gap that is not the store's.
    TChildProcess client({TRAK_VIEWER_TEST_CLIENT, endpoint, "burst", "0", "--seconds", "5", "--paced"},
                         folder / "client.out");
    ASSERT_TRUE(WaitUntil([&] { return StoredCount(db) > 500; }, 30000)) << viewer.Output();
    viewer.Process().Signal(SIGKILL);
    EXPECT_EQ(viewer.Process().Wait(), 128 + SIGKILL);
    client.Wait();

    TRecordReader reader(db);
    const int64_t stored = reader.Count({});
    EXPECT_GT(stored, 500);
    // Whole records in the order they came, each once: the client's numbers run without gaps.
    TRecordFilter burst;
    burst.Kinds = {TRecordKind::Log};
    int64_t expected = 1, after = 0;
    for (;;) {
        const auto rows = reader.FetchAfter(burst, after, 5000);
        for (const TStoredRecord& r : rows) ASSERT_EQ(r.Text, "record " + std::to_string(expected++));
        if (rows.empty()) break;
        after = rows.back().Id;
    }
    EXPECT_EQ(expected, stored);  // the records 1 .. expected - 1 and the connect record
    // A text search finds them all, also those whose texts the viewer had not indexed yet.
    TRecordFilter words;
    words.Text = "record";
    EXPECT_EQ(reader.Count(words), expected - 1);
    words.Text = "record " + std::to_string(expected - 1);
    EXPECT_EQ(reader.Count(words), 1);
    auto [status, out] =
        Query(folder, {"--db", db, "--service", "burst", "--limit", "1", "--format", "json"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nlohmann::json::parse(out)["text"], "record " + std::to_string(expected - 1));
}

TEST(ViewerProgram, AStoreItCannotUseIsNamedAndRecordsAreStillShown) {
    TTempFolder folder;
    const std::string db = folder / "records.db";
    TViewerProcess first(folder, "first", {"--db", db});
    ASSERT_NE(first.Endpoint(), "");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        long fileSizeLimit;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"in use", {"--db", db}, 0, "! store: the store " + db + " is in use by another viewer (process "},
        {"no folder",
         {"--db", folder / "none/records.db"},
         0,
         "! store: cannot open the store " + (folder / "none/records.db")},
        // A file system that takes no more: writes past 96 KiB fail (the console output stays below).
        {"disk full",
         {"--db", folder / "full.db"},
         96 * 1024,
         "! store: cannot write to the store " + (folder / "full.db")},
    };
    for (const Case& c : cases) {
        TViewerProcess viewer(folder, c.name, c.args, c.fileSizeLimit);
        const std::string endpoint = LoopbackEndpoint(viewer.Endpoint());
        ASSERT_EQ(RunTestClient(folder, endpoint, "svc", 200, {"--text", std::string(200, 'x')}), 0);
        ASSERT_EQ(RunTestClient(folder, endpoint, "svc", 1, {"--text", "still shown", "--exact"}), 0);
        EXPECT_TRUE(WaitUntil([&] {
            const std::string out = viewer.Output();
            return out.find(c.says) != std::string::npos &&
                   out.find("{svc} still shown") != std::string::npos;
        })) << c.name
            << "\n"
            << viewer.Output().substr(0, 2000);
        viewer.Process().Signal(SIGTERM);
        EXPECT_EQ(viewer.Process().Wait(), 0) << c.name;
    }
}

TEST(ViewerProgram, APortInUseIsNamedWithTheReason) {
    TTempFolder folder;
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string port = std::to_string(ntohs(address.sin_port));
    TChildProcess viewer({TRAK_VIEWER_PROGRAM, "--console", "--port", port, "--no-store"},
                         folder / "viewer.out");
    EXPECT_EQ(viewer.Wait(), 1);
    EXPECT_EQ(viewer.Output(), "cannot bind tcp://127.0.0.1:" + port + ": Address already in use\n");
    ::close(holder);
}

// Without a display the viewer stays in the terminal and says so; with --console it says nothing
// about displays. Either way it is the console viewer: it lists, and shows records.
TEST(ViewerProgram, WithoutADisplayFallsBackToTheConsoleAndSaysSo) {
    TTempFolder folder;
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names)
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    for (const char* name : names) ::unsetenv(name);
    const int port = FreePort();
    TChildProcess viewer({TRAK_VIEWER_PROGRAM, "--port", std::to_string(port), "--no-store"},
                         folder / "viewer.out");
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(WaitUntil([&] { return viewer.Output().find("listening on") != std::string::npos; }))
        << viewer.Output();
    ASSERT_EQ(RunTestClient(folder, endpoint, "svc", 3), 0);
    ASSERT_TRUE(WaitUntil([&] { return viewer.Output().find("record 3") != std::string::npos; }))
        << viewer.Output();
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
    const std::vector<std::string> lines = Lines(viewer.Output());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("no display") || lines[0].starts_with("built without the window"))
        << lines[0];
}

}  // namespace
