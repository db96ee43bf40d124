// The console with real clients: connected and gone clients, requests to clients that are not there,
// requests without a reply, connect records and replies shown as what they are, and messages that
// fail their check counted and never handed on.
#include <gtest/gtest.h>

#include <zmq.h>

#include <sstream>

#include "raw_log_client.h"
#include "transport/murmur_hash.h"
#include "transport/zmq_shared.h"
#include "viewer_broker.h"
#include "viewer_cli.h"
#include "viewer_process.h"

namespace {

// Each test calls Start once, then alternates Command, which hands the broker a console line
// directly, with RunUntil, which lets the broker work on the test's own thread. What the broker
// prints gathers in out, and what it hands on gathers in records.
class ViewerConsole : public ::testing::Test {
  protected:
    // Binds port 0 so that the system picks a free port, then reads the real endpoint back for the
    // clients. A failed ASSERT here ends only Start, not the test that called it.
    void Start(int goneAfterMs, int replyTimeoutMs) {
        TViewerBrokerSettings settings;
        settings.GoneAfterMs = goneAfterMs;
        settings.ReplyTimeoutMs = replyTimeoutMs;
        broker = std::make_unique<TViewerBroker>(out, settings);
        ASSERT_GE(broker->Bind("tcp://127.0.0.1:0"), 0);
        endpoint = LoopbackEndpoint(broker->BoundEndpoint());
        broker->OnRecord = [this](const TReceivedRecord& r) { records.push_back(r); };
    }
    // Runs the broker until `done` holds (or 10 s pass).
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool stdinReady;
        // The condition is tested before the deadline, so one that already holds returns true
        // without polling, and the result of the last poll still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            broker->Poll(20, false, stdinReady);
        }
        return true;
    }
    // Searches everything printed since the start, so a text that appeared once keeps matching.
    bool Said(const std::string& text) const { return out.str().find(text) != std::string::npos; }
    // The command's own answer goes to a separate stream, so a test can tell a refusal from what
    // the broker prints to out. An empty answer means the command was accepted.
    std::string Command(const std::string& line) {
        std::ostringstream said;
        RunViewerCommand(*broker, line, said);
        return said.str();
    }

    // Declared before the broker, which is given this stream, so that it outlives the broker.
    std::ostringstream out;
    std::unique_ptr<TViewerBroker> broker;
    std::string endpoint;
    std::vector<TReceivedRecord> records;
    TTempFolder folder;
};

TEST_F(ViewerConsole, ARealClientConnectsAnswersAndIsGoneAfterItsSilence) {
    Start(1500, 5000);
    TChildProcess client({TRAK_VIEWER_TEST_CLIENT, endpoint, "svc", "1", "--stay", "1200"},
                         folder / "client.out");
    // Two records are the connect record and the single log record the client was told to send.
    ASSERT_TRUE(RunUntil([&] { return records.size() >= 2; })) << out.str();
    EXPECT_EQ(records[0].Kind, TRecordKind::Connect);
    EXPECT_TRUE(Said("#1 ")) << out.str();
    EXPECT_NE(out.str().find(" connect trak_viewer_test_client["), std::string::npos) << out.str();

    EXPECT_EQ(Command("alive"), "");
    ASSERT_TRUE(RunUntil([&] { return records.back().Kind == TRecordKind::Reply; })) << out.str();
    EXPECT_EQ(records[records.size() - 2].Kind, TRecordKind::Request);  // the request itself, handed on
    EXPECT_EQ(records[records.size() - 2].Record.MessageText, "alive");
    EXPECT_EQ(records.back().Record.DataFormat, LOG_FORMAT_ALIVE);
    EXPECT_NE(out.str().find(" reply   trak_viewer_test_client["), std::string::npos) << out.str();
    EXPECT_TRUE(Said("    alive: AllGood\n")) << out.str();
    EXPECT_FALSE(Said("Error   trak_viewer_test_client")) << out.str();

    EXPECT_EQ(Command("info abc"), "no such client \"abc\"; try list\n");
    EXPECT_EQ(Command("info 7"), "no such client 7; try list\n");
    EXPECT_NE(Command("list").find(", connected\n"), std::string::npos);

    client.Wait();  // it ends without a word; its silence makes it gone
    // The message counts whole seconds: the limit of 1500 ms set in Start is expected as 1 s.
    ASSERT_TRUE(RunUntil([&] { return Said("has gone: silent for 1 s"); })) << out.str();
    EXPECT_NE(Command("list").find(", gone\n"), std::string::npos);
    EXPECT_EQ(Command("alive 1"), "no such client 1; try list\n");
    EXPECT_EQ(Command("alive"), "no such client: none is connected; try list\n");
    EXPECT_FALSE(Said("no reply")) << out.str();
}

// The silence limit of 60 s is far beyond the waits here, so only the disconnect can make the
// client gone, while the 300 ms reply limit runs out quickly.
TEST_F(ViewerConsole, ARequestWithoutAReplyIsReportedAndADisconnectMakesAClientGone) {
    Start(60000, 300);
    TRawLogClient quiet(endpoint, "raw", 9);
    quiet.Send("hello");
    ASSERT_TRUE(RunUntil([&] { return records.size() == 1; }));
    EXPECT_EQ(Command("memory 1"), "");
    ASSERT_TRUE(RunUntil([&] {
        return Said("! no reply from client 1 to the memory request within 300 ms\n");
    })) << out.str();

    quiet.SendDisconnect();
    ASSERT_TRUE(RunUntil([&] { return Said("client 1 (raw[9]) has gone: disconnected\n"); })) << out.str();
    EXPECT_EQ(Command("memory 1"), "no such client 1; try list\n");
    quiet.Send("back again");  // speaking again makes it connected again, under its number
    // The three are "hello", the memory request and "back again": the missing reply, the
    // disconnect and the refused command add no record.
    ASSERT_TRUE(RunUntil([&] { return records.size() == 3; }));
    // Two messages are the two texts sent; the disconnect is not counted.
    EXPECT_EQ(Command("list"), "  1: raw[9] service {svc}, 2 messages, connected\n");
}

TEST_F(ViewerConsole, MessagesThatFailTheirCheckAreCountedAndNeverHandedOn) {
    Start(60000, 5000);
    TRawLogClient client(endpoint, "raw", 9);
    client.SendBadHash();
    // Sent after the bad message on the same client, so once this one has arrived the bad one has
    // been dealt with.
    client.Send("good");
    ASSERT_TRUE(RunUntil([&] { return records.size() == 1; })) << out.str();
    EXPECT_EQ(records[0].Record.MessageText, "good");
    EXPECT_EQ(broker->BadMessages(), 1u);
    // The client is still unknown at this point because no valid message from it has come before.
    EXPECT_TRUE(Said("! message with a bad hash from an unknown client (4 frames) skipped\n")) << out.str();
}

}  // namespace
