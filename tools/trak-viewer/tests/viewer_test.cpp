// The viewer: its command line (loopback unless told otherwise), its bounded table of clients, and
// how it prints what real DEALER clients on loopback send.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "raw_log_client.h"
#include "transport/zmq_shared.h"
#include "viewer_broker.h"
#include "viewer_cli.h"

namespace {

TEST(ViewerOptions, ListensOnLoopbackUnlessToldOtherwise) {
    struct Case {
        std::vector<std::string> args;
        std::string endpoint;
    };
    const std::vector<Case> cases = {
        {{}, "tcp://127.0.0.1:7337"},
        {{"--port", "9000"}, "tcp://127.0.0.1:9000"},
        {{"--bind", "0.0.0.0"}, "tcp://*:7337"},
        {{"--bind", "*", "--port", "7400"}, "tcp://*:7400"},
        {{"--bind", "192.168.1.20"}, "tcp://192.168.1.20:7337"},
        {{"--bind", "::1"}, "tcp://[::1]:7337"},
        {{"--bind", "[::]"}, "tcp://[::]:7337"},
    };
    for (const Case& c : cases) {
        TViewerOptions options;
        std::string error;
        ASSERT_TRUE(ParseViewerOptions(c.args, options, error)) << error;
        EXPECT_EQ(ViewerEndpoint(options.BindAddress, options.Port), c.endpoint);
        EXPECT_FALSE(options.Scripted);
    }
}

// Messages are compared whole, so a change of wording has to be made here too. "-1" fails because
// the parser takes digits alone, while "65536" is a well-formed number that lies one above the
// largest port. "cmd:x" is refused even though cmd is a typed command: the command line spells it
// "command:x".
TEST(ViewerOptions, BadArgumentsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--bind"}, "--bind needs a value"},
        {{"--bind", "a b"}, "bad address \"a b\""},
        {{"--bind", ""}, "bad address \"\""},
        {{"--port", "0"}, "bad port \"0\""},
        {{"--port", "65536"}, "bad port \"65536\""},
        {{"--timeout", "-1"}, "bad timeout \"-1\""},
        {{"--request", "cmd:x"}, "unknown request \"cmd:x\""},
        {{"--request", "nothing"}, "unknown request \"nothing\""},
        {{"--verbose"}, "unknown option \"--verbose\""},
    };
    for (const Case& c : cases) {
        TViewerOptions options;
        std::string error;
        EXPECT_FALSE(ParseViewerOptions(c.args, options, error));
        EXPECT_EQ(error, c.error);
    }
    // The counterpart that must pass: text before the colon picks the command, and giving a
    // request at all sets Scripted.
    TViewerOptions scripted;
    std::string error;
    ASSERT_TRUE(ParseViewerOptions({"--request", "command:init", "--timeout", "500"}, scripted, error));
    EXPECT_TRUE(scripted.Scripted);
    EXPECT_EQ(scripted.Request.Command, LOG_FORMAT_QR9);
    EXPECT_EQ(scripted.TimeoutMs, 500);
}

// Gives each test its own broker with room for three clients. Nothing runs in the background on
// the broker's side: what clients send is handled when a test calls Handle, which keeps the order
// of events in the test's hands.
class ViewerBroker : public ::testing::Test {
  protected:
    void SetUp() override {
        broker = std::make_unique<TViewerBroker>(out, 3);
        // Port 0 lets the system choose a free port, so tests don't compete for one. It goes
        // straight to ViewerEndpoint because the option parser accepts nothing below 1.
        ASSERT_GE(broker->Bind(ViewerEndpoint(TViewerOptions().BindAddress, 0)), 0);
        // Read after Bind, since the chosen port isn't known earlier.
        endpoint = broker->BoundEndpoint();
        // OnRecord also fires for requests the broker sends, so a successful Request adds to
        // `heard` just as a received record does.
        broker->OnRecord = [this](const TReceivedRecord& r) { heard.push_back(r.ClientNumber); };
    }
    // Runs the broker until `count` more records have been handled.
    void Handle(std::size_t count) {
        // Counted from the present size, so records handled earlier in the test don't matter.
        const std::size_t target = heard.size() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool stdinReady;
        while (heard.size() < target && std::chrono::steady_clock::now() < deadline)
            broker->Poll(50, false, stdinReady);
        ASSERT_EQ(heard.size(), target);
    }
    std::vector<uint64_t> Numbers() const {
        std::vector<uint64_t> numbers;
        for (const TViewerClient& c : broker->Clients()) numbers.push_back(c.Number);
        return numbers;
    }

    std::ostringstream out;
    std::unique_ptr<TViewerBroker> broker;
    std::string endpoint;
    std::vector<uint64_t> heard;
};

TEST_F(ViewerBroker, BindsTheLoopbackAddressByDefault) {
    // The socket speaks IPv6 too, so ZeroMQ may name the address in its IPv4-mapped form.
    const bool loopback =
        endpoint.rfind("tcp://127.0.0.1:", 0) == 0 || endpoint.rfind("tcp://[::ffff:127.0.0.1]:", 0) == 0;
    EXPECT_TRUE(loopback) << endpoint;
}

TEST_F(ViewerBroker, KeepsTheClientsHeardMostRecentlyUnderTheirFirstNumber) {
    std::vector<std::unique_ptr<TRawLogClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<TRawLogClient>(endpoint));
        clients.back()->Send("hello", "app" + std::to_string(i + 1));
        // Handling each hello before the next client is made fixes the numbering; messages from
        // separate connections have no guaranteed order among themselves.
        Handle(1);
    }
    EXPECT_EQ(Numbers(), (std::vector<uint64_t>{1, 2, 3}));
    clients[0]->Send("again");  // client 1 is now the most recent, client 2 the least
    Handle(1);
    // Two newcomers meet a full table: client 4 pushes out client 2, and client 5 then pushes out
    // client 3.
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<TRawLogClient>(endpoint));
        clients.back()->Send("hello");
        Handle(1);
    }
    EXPECT_EQ(heard, (std::vector<uint64_t>{1, 2, 3, 1, 4, 5}));
    EXPECT_EQ(Numbers(), (std::vector<uint64_t>{1, 4, 5}));
    // Clients() sorts by number, so index 0 is client 1, with "hello" and "again" counted.
    EXPECT_EQ(broker->Clients()[0].Messages, 2u);
    EXPECT_EQ(broker->Request(2, LOG_FORMAT_ALIVE, {}), TRequestResult::NoSuchClient);
    // This request puts a 4 at the end of `heard`, which is why the order was compared before it.
    EXPECT_EQ(broker->Request(4, LOG_FORMAT_ALIVE, {}), TRequestResult::Sent);

    // A client that left the table comes back under a new number; client 1 is now the least recent.
    clients[1]->Send("back", "app2");
    Handle(1);
    // Numbers aren't handed out twice, so the returning client follows 5 rather than getting 2
    // back.
    EXPECT_EQ(heard.back(), 6u);
    EXPECT_EQ(broker->ClientCount(), 3u);

    std::ostringstream listed;
    EXPECT_TRUE(RunViewerCommand(*broker, "list", listed));
    // Client 6 shows one message: its earlier hello was counted in the entry that was dropped.
    EXPECT_EQ(listed.str(),
              "  4: app[7] service {svc}, 1 messages, connected\n"
              "  5: app[7] service {svc}, 1 messages, connected\n"
              "  6: app2[7] service {svc}, 1 messages, connected\n");
}

// The CRLF pairs end lines and leave no trace in the output: the first line carries the prefix,
// the second is indented by four spaces, and the last break adds no empty line.
TEST_F(ViewerBroker, PrintsMultiLineTextsAsLines) {
    TRawLogClient client(endpoint);
    client.Send("Device: pc\r\nUser: me\r\n");
    Handle(1);
    EXPECT_EQ(out.str(), "#1 2026-12-15 12:00:00.000 Info    app[7] {svc} Device: pc\n    User: me\n");
}

TEST_F(ViewerBroker, CommandsNameWhatTheyCannotDo) {
    struct Case {
        const char* line;
        bool goOn;
        const char* said;
    };
    // No client ever connects here, so each line ends in a message or in silence. "info 1 2" takes
    // 2 as the client and is left with a stray 1, "info abc" fails as a number, and "alive 9" gets
    // as far as the broker, which doesn't know client 9.
    const Case cases[] = {
        {"", true, ""},
        {"list", true, "no clients heard yet\n"},
        {"alive", true, "no such client: none is connected; try list\n"},
        {"alive 9", true, "no such client 9; try list\n"},
        {"info abc", true, "no such client \"abc\"; try list\n"},
        {"info 1 2", true, "info takes only a client number\n"},
        {"cmd", true, "cmd needs a text\n"},
        {"frobnicate", true, "unknown command \"frobnicate\"; try help\n"},
        {"quit", false, ""},
        {"exit", false, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream said;
        EXPECT_EQ(RunViewerCommand(*broker, c.line, said), c.goOn) << c.line;
        EXPECT_EQ(said.str(), c.said) << c.line;
    }
}

}  // namespace
