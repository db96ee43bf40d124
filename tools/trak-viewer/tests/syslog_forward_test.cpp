// Hand-off to an existing log system: the RFC 5424 messages themselves, and the viewer program
// forwarding what real clients send to a real rsyslog on a loopback port of its own, whose raw
// fields are checked against the records the viewer stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>

#include "record_store.h"
#include "syslog_forwarder.h"
#include "transport/log_record_text.h"
#include "viewer_process.h"

namespace {

// Checks the path from a received record to an outside syslog server, in steps of growing size.
// First come the message text, the severity and the reading of the target address as plain
// functions, then the forwarder's queue with no server to take anything. The last test runs the
// viewer program, test clients and rsyslog as separate processes and compares three accounts of
// the same records: what the clients sent, what the viewer stored and what rsyslog wrote. The
// byte-order mark defined here stands before the text of a message that is valid UTF-8, so both
// the formatting test and the rsyslog test expect it.
const std::string kBom = "\xEF\xBB\xBF";

// Uses characters that are special in the places where they stand: a quote in the service, a
// bracket and a backslash in the class, a space in the application name.
TEST(SyslogMessage, CarriesEveryFieldInItsPlace) {
    TReceivedRecord r;
    r.ReceivedMs = 1797409913123;  // 2026-12-16T08:31:53.123Z
    r.ClientNumber = 3;
    r.Service = "sv\"c";
    r.Record.MessageText = "line one\r\nline \"two\" \xC3\xA4";
    r.Record.Level = 2;
    r.Record.ProcessId = 4242;
    r.Record.ThreadId = 17;
    r.Record.AppName = "my app";
    r.Record.TimeStamp = 46371.5;
    r.Record.LogClass = "a]b\\c";
    r.Record.ClientID = 50613.25;
    // The 12 in front is facility 1 * 8 + severity 4, the severity of a warning. Quotes,
    // backslashes and closing brackets get a backslash inside the structured data, while the
    // message text stays as it is. The space in the application name becomes an underscore, since
    // spaces separate the header fields.
    EXPECT_EQ(FormatSyslogMessage(r, "host"),
              "<12>1 2026-12-16T08:31:53.123Z host my_app 4242 log [trak@32473 service=\"sv\\\"c\" "
              "class=\"a\\]b\\\\c\" thread=\"17\" client=\"50613.25\" client_no=\"3\" level=\"Warning\" "
              "format=\"0\" time=\"2026-12-15 12:00:00.000\"] " +
                  kBom + "line one\r\nline \"two\" \xC3\xA4");
    // The number in front is the length of the message in bytes, here 7. The receiver needs it to
    // find the end, because the text may itself contain line breaks.
    EXPECT_EQ(FrameSyslogMessage("<14>1 x"), "7 <14>1 x");

    struct Case {
        int32_t level;
        TRecordKind kind;
        int severity;
    };
    // The level counts only for log records: level 3 gives severity 3 there, but 5 on a connect
    // and 6 on a reply. A level out of range, such as 9, falls back to 6.
    const Case cases[] = {{0, TRecordKind::Log, 6},     {1, TRecordKind::Log, 5},
                          {2, TRecordKind::Log, 4},     {3, TRecordKind::Log, 3},
                          {4, TRecordKind::Log, 7},     {5, TRecordKind::Log, 7},
                          {3, TRecordKind::Connect, 5}, {3, TRecordKind::Reply, 6},
                          {0, TRecordKind::Request, 6}, {9, TRecordKind::Log, 6}};
    for (const Case& c : cases) {
        // The record is reused from above, so each case sets both fields that decide the severity.
        r.Record.Level = c.level;
        r.Kind = c.kind;
        EXPECT_EQ(SyslogSeverity(r), c.severity) << c.level;
    }
    // No application: the nil value; a text that is not UTF-8 goes without the byte-order mark.
    r.Record.AppName = "";
    r.Record.MessageText = "bad \xFF byte";
    const std::string m = FormatSyslogMessage(r, "host");
    EXPECT_NE(m.find(" host - 4242 "), std::string::npos) << m;
    // These 12 bytes run from the closing bracket to the end. A byte-order mark would add three
    // bytes after the space and break the match.
    EXPECT_EQ(m.substr(m.size() - 12), "] bad \xFF byte");
}

// The address must have the TCP scheme, a host and a port from 1 to 65535. A missing port is
// refused instead of being replaced by a default.
TEST(SyslogMessage, ForwardTargetsAreReadOrRefused) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"syslog+tcp://127.0.0.1:514", true, "127.0.0.1", 514},
        {"syslog+tcp://logs.example.org:6514", true, "logs.example.org", 6514},
        {"syslog+tcp://[::1]:514", true, "::1", 514},
        {"syslog+udp://127.0.0.1:514", false, "", 0},
        {"syslog+tcp://127.0.0.1", false, "", 0},
        {"syslog+tcp://127.0.0.1:0", false, "", 0},
        {"syslog+tcp://127.0.0.1:70000", false, "", 0},
        {"syslog+tcp://:514", false, "", 0},
    };
    for (const Case& c : cases) {
        TForwardTarget target;
        std::string error;
        EXPECT_EQ(ParseForwardTarget(c.url, target, error), c.ok) << c.url;
        if (c.ok) {
            // The brackets around an IPv6 address belong to the address text only, so the host
            // comes out as ::1.
            EXPECT_EQ(target.Host, c.host);
            EXPECT_EQ(target.Port, c.port);
        } else {
            // One message serves every kind of mistake: it repeats the address as given and shows
            // the expected form.
            EXPECT_EQ(error,
                      std::string("bad forwarding address \"") + c.url + "\" (syslog+tcp://HOST:PORT)");
        }
    }
}

TEST(SyslogForwarder, AFullQueueDropsAndCountsWhileNoServerListens) {
    // Room for three records, on a port where nothing listens.
    TSyslogForwarder forwarder({"127.0.0.1", FreePort()}, 3);
    TReceivedRecord r;
    int taken = 0;
    // A record leaves the queue only once there is a connection, so of ten exactly three are taken
    // and seven dropped, however fast the loop runs.
    for (int i = 0; i < 10; ++i) taken += forwarder.Add(r) ? 1 : 0;
    // Connecting goes on in the background, so the error may come some time after the records.
    EXPECT_TRUE(WaitUntil([&] { return forwarder.Stats().Errors > 0; }));
    const TSyslogForwarderStats stats = forwarder.Stats();
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(stats.Dropped, 7u);
    EXPECT_EQ(stats.Sent, 0u);
    EXPECT_FALSE(stats.Connected);
    EXPECT_NE(stats.LastError.find(": Connection refused"), std::string::npos) << stats.LastError;
}

// Returns an empty string when no runnable program is found at the usual places, on which the test
// below skips itself.
std::string FindRsyslogd() {
    for (const char* path : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd", "/usr/local/sbin/rsyslogd"})
        if (::access(path, X_OK) == 0) return path;
    return "";
}

// rsyslog on a loopback port, writing the raw fields of every message it takes in as a JSON line.
void WriteRsyslogConfig(const TTempFolder& folder, int port) {
    // The stream closes when the function returns, so the configuration is complete before rsyslog
    // is started. Switching off the escaping of control characters matters: otherwise rsyslog
    // would rewrite the line breaks in a message and the text could not be compared byte for byte.
    std::ofstream config(folder / "rsyslog.conf");
    config << "global(workDirectory=\"" << folder.Path()
           << "\" parser.escapeControlCharactersOnReceive=\"off\")\n"
              "module(load=\"imtcp\")\n"
              "template(name=\"fields\" type=\"list\") {\n"
              "  constant(value=\"{\")\n";
    // Pairs of the rsyslog property and the key it gets in the JSON line, which the test reads
    // back.
    const char* fields[][2] = {{"syslogseverity", "severity"},
                               {"syslogfacility", "facility"},
                               {"timereported", "timestamp"},
                               {"hostname", "hostname"},
                               {"app-name", "app"},
                               {"procid", "procid"},
                               {"msgid", "msgid"},
                               {"structured-data", "sd"},
                               {"msg", "msg"}};
    // Writes one template entry for each pair, with a comma after all but the last so that the
    // line is valid JSON. Only the time needs a format of its own, to come out in the form the
    // viewer sent.
    for (std::size_t i = 0; i < std::size(fields); ++i)
        config << "  property(name=\"" << fields[i][0] << "\" format=\"jsonf\" outname=\"" << fields[i][1]
               << "\"" << (std::string(fields[i][0]) == "timereported" ? " dateFormat=\"rfc3339\"" : "")
               << ")" << (i + 1 < std::size(fields) ? " constant(value=\",\")\n" : "\n");
    config << "  constant(value=\"}\\n\")\n}\n"
              "ruleset(name=\"received\") { action(type=\"omfile\" file=\""
           << (folder / "received.jsonl")
           << "\" template=\"fields\") }\n"
              "input(type=\"imtcp\" address=\"127.0.0.1\" port=\""
           << port << "\" ruleset=\"received\")\n";
}

TEST(SyslogForwarder, ARealRsyslogReceivesEveryFieldOfWhatTheViewerForwards) {
    const std::string rsyslogd = FindRsyslogd();
    if (rsyslogd.empty()) GTEST_SKIP() << "rsyslogd is not installed (scripts/install-deps installs rsyslog)";
    TTempFolder folder;
    const int port = FreePort();
    const std::string db = folder / "records.db";
    // The viewer starts first: it has to connect again once rsyslog listens.
    TViewerProcess viewer(folder, "viewer",
                          {"--db", db, "--forward", "syslog+tcp://127.0.0.1:" + std::to_string(port)});
    const std::string endpoint = LoopbackEndpoint(viewer.Endpoint());
    // Mixes quotes, a line break, a backslash and a bracket with UTF-8 characters of two, three
    // and four bytes.
    const std::string text = "she said \"hi\"\nsecond line \\ ] \xC3\xA4\xE2\x82\xAC \xF0\x9F\x98\x80";
    ASSERT_EQ(RunTestClient(folder, endpoint, "svc", 1,
                            {"--text", text, "--exact", "--level", "2", "--class", "a]b\\c\"d"}),
              0);
    ASSERT_EQ(RunTestClient(folder, endpoint, "other \"svc\"", 2, {"--level", "3"}), 0);
    // Waits for a failed attempt, which proves that the records came in while no server listened.
    // They must stay queued and go out after the viewer connects again.
    ASSERT_TRUE(WaitUntil([&] {
        return viewer.Output().find("! forward: cannot connect") != std::string::npos;
    })) << viewer.Output();

    WriteRsyslogConfig(folder, port);
    // The -n option keeps rsyslog in the foreground, so the process started here is the one that
    // gets the signal at the end. The process file goes into the test folder, away from that of a
    // system service.
    TChildProcess rsyslog({rsyslogd, "-n", "-f", folder / "rsyslog.conf", "-i", folder / "rsyslogd.pid"},
                          folder / "rsyslogd.out");
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Reads the file from the beginning on every try, so the lines of the try before are
            // dropped first.
            std::istringstream in(ReadFile(folder / "received.jsonl"));
            lines.clear();
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines.size() >= 5;
        },
        20000))
        << viewer.Output() << rsyslog.Output();

    // Zeroed and filled to one byte less than its size, so the name is terminated even if it had
    // to be cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::vector<TStoredRecord> stored = TRecordReader(db).Fetch({}, 0, 100);
    ASSERT_EQ(stored.size(), 5u);
    ASSERT_EQ(lines.size(), 5u);
    // Pairs line and row by position, which also checks that the records were forwarded in the
    // order they were stored.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto got = nlohmann::json::parse(lines[i]);
        const TStoredRecord& r = stored[i];
        // The severity is worked out from a received record, so the two fields that decide it are
        // copied over from the stored row.
        TReceivedRecord as;
        as.Kind = r.Kind;
        as.Record.Level = r.Level;
        EXPECT_EQ(got["severity"], std::to_string(SyslogSeverity(as))) << i;
        EXPECT_EQ(got["facility"], "1");
        // The header carries the time of receipt; the record's own time travels in the structured
        // data.
        EXPECT_EQ(got["timestamp"], UtcTimeText(r.ReceivedMs));
        EXPECT_EQ(got["hostname"], host);
        EXPECT_EQ(got["app"], "trak_viewer_test_client");
        EXPECT_EQ(got["procid"], std::to_string(r.ProcessId));
        EXPECT_EQ(got["msgid"], RecordKindName(r.Kind));
        std::string escapedClass, escapedService;
        // Builds the escaped form here, apart from the viewer's code: a backslash goes before each
        // quote, backslash and closing bracket.
        for (char c : r.Class)
            escapedClass += (c == '"' || c == '\\' || c == ']') ? std::string("\\") + c : std::string(1, c);
        for (char c : r.Service)
            escapedService += (c == '"' || c == '\\' || c == ']') ? std::string("\\") + c : std::string(1, c);
        char client[64];
        // The client number is printed in its shortest exact form. The conversion writes no
        // terminating zero, so the string is built up to the returned end.
        EXPECT_EQ(got["sd"],
                  "[trak@32473 service=\"" + escapedService + "\" class=\"" + escapedClass + "\" thread=\"" +
                      std::to_string(r.ThreadId) + "\" client=\"" +
                      std::string(client, std::to_chars(client, client + sizeof client, r.ClientId).ptr) +
                      "\" client_no=\"" + std::to_string(r.ClientNumber) + "\" level=\"" +
                      LogLevelName(r.Level) + "\" format=\"" + std::to_string(r.DataFormat) + "\" time=\"" +
                      RecordTimeText(r.TimeStamp) + "\"]")
            << i;
        EXPECT_EQ(got["msg"], kBom + r.Text) << i;
    }
    // Compares with what the clients were given. The loop above shows only that rsyslog and the
    // store agree, which they also would if both had the same wrong text.
    EXPECT_EQ(stored[1].Text, text);
    EXPECT_EQ(stored[1].Class, "a]b\\c\"d");
    EXPECT_EQ(stored[3].Service, "other \"svc\"");

    // The viewer must treat this signal as a normal end: it exits with 0 and prints its totals,
    // with every record sent and none lost while the server was away.
    viewer.Process().Signal(SIGTERM);
    EXPECT_EQ(viewer.Process().Wait(), 0);
    EXPECT_NE(viewer.Output().find("forwarded 5, dropped 0"), std::string::npos) << viewer.Output();
    rsyslog.Signal(SIGTERM);
    rsyslog.Wait();
}

}  // namespace
