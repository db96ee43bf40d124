// Delivery under stress, against real ROUTER peers on loopback ports: nothing handed to the client is
// lost without being counted, and no caller waits for the network or for another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "core/date_time.h"
#include "delivery_helpers.h"
#include "log_capture.h"
#include "router_peer.h"
#include "transport/cloud_log.h"
#include "transport/record_memory.h"
#include "transport/zlib_stream.h"

using namespace std::chrono_literals;

namespace {

const std::string kDisconnect(1, '\x03');
const std::string kWorker(1, '\x04');

class CloudLogDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        CloudLog::SetLogLevel(TLogLevel::Info);
        CloudLog::SetOnSend({});
        CloudLog::SetonLoggerCreate({});
    }
    void TearDown() override {
        CloudLog::Disconnect();
        CloudLog::SetLogLevel(TLogLevel::Warning);
    }
};

}  // namespace

// ---- nothing lost ---------------------------------------------------------------------------------

TEST_F(CloudLogDelivery, DisconnectDeliversEverythingQueuedInOrder) {
    TRouterPeer peer;
    const int total = 20000;
    CloudLog::Connect(peer.Endpoint(), "svc");
    for (int i = 0; i < total; ++i) CloudLog::Send("m" + std::to_string(i), TLogLevel::Info);
    CloudLog::Disconnect();
    std::vector<std::string> expected = {"connected"};
    for (const std::string& m : Numbered("m", 0, total)) expected.push_back(m);
    EXPECT_EQ(Collect(peer, expected.size() + 1, 500), expected);
}

TEST(CloudLoggerDelivery, ABrokerAwayLosesTheOldestAndTheCountIsToldWhenItComes) {
    const std::string endpoint = UnusedEndpoint();
    TCloudLogger logger;
    logger.SetMaxQueuedMessages(100);
    logger.SetBroker(endpoint);
    ASSERT_TRUE(WaitUntil([&] { return logger.State() == TZMQState::Connected; }));
    SendNumbered(logger, "m", 1000);
    EXPECT_EQ(logger.DroppedMessages(), 900u);
    TRouterPeer peer(endpoint);
    ASSERT_TRUE(peer.Bound());
    std::vector<std::string> expected = Numbered("m", 900, 1000);
    expected.push_back("900 messages dropped");
    EXPECT_EQ(Collect(peer, expected.size() + 1, 500), expected);
}

TEST(CloudLoggerDelivery, TheEndOfAClientWhoseBrokerIsAwayCountsWhatCouldNotGo) {
    TZMQTimings timings;
    timings.FlushTimeout = 50;
    TLogCapture log;
    {
        TCloudLogger logger(timings);
        logger.SetBroker(UnusedEndpoint());
        ASSERT_TRUE(WaitUntil([&] { return logger.State() == TZMQState::Connected; }));
        SendNumbered(logger, "m", 30);
    }
    EXPECT_TRUE(log.Find("Error! 30 messages dropped"));
}

TEST(CloudLoggerDelivery, ABrokersDisconnectCommandLosesNothing) {
    TRouterPeer peer;
    TCloudLogger logger;
    logger.SetBroker(peer.Endpoint());
    SendNumbered(logger, "first", 1);
    std::string identity;
    auto parts = peer.Receive();
    ASSERT_TRUE(parts);
    ASSERT_EQ(RecordText(*parts, &identity), "first0");

    const int total = 20000;
    SendNumbered(logger, "m", total);
    peer.SendHashed(identity, {"", kDisconnect});
    std::vector<std::string> identities;
    std::vector<std::string> texts = Collect(peer, total, 3000, &identities);
    EXPECT_FALSE(peer.Receive(100));
    EXPECT_EQ(logger.DroppedMessages(), 0u);
    // Each connection delivers in order; together they deliver everything once.
    std::vector<std::string> firstConnection, laterConnection;
    for (std::size_t i = 0; i < texts.size(); ++i)
        (identities[i] == identity ? firstConnection : laterConnection).push_back(texts[i]);
    std::vector<std::string> all = Numbered("m", 0, total);
    ASSERT_EQ(texts.size(), all.size());
    EXPECT_EQ(firstConnection, std::vector<std::string>(all.begin(), all.begin() + firstConnection.size()));
    EXPECT_EQ(laterConnection, std::vector<std::string>(all.begin() + firstConnection.size(), all.end()));
}

TEST(CloudLoggerDelivery, RecordsAreFramedAsABuiltMessageWouldBe) {
    // The engine frames queued records itself: the bytes must be those of the record pushed into a
    // message and sent with the client's Send.
    TRouterPeer peer;
    TZMQClientProtocol client;
    ASSERT_TRUE(client.Connect(peer.Endpoint(), "", TZSocketType::Dealer));
    TLogClientFacts facts{"app", 77};
    auto at = std::chrono::system_clock::now();
    auto queued = std::make_unique<TQueuedLogRecord>(facts, "svc", at);
    queued->Record.MessageText = "text";
    queued->Record.Level = 2;
    queued->Record.ThreadId = 5;
    queued->Record.DataFormat = LOG_FORMAT_MEMORY;
    queued->Record.Data = {1, 2, 3};
    queued->Record.LogClass = "TClass";
    queued->Record.ClientID = 1.5;
    TLogMessageProtocol built = queued->Record;
    built.AppName = "app";
    built.ProcessId = 77;
    built.TimeStamp = TQueuedLogRecord::LocalTimeStamp(at);
    client.Enqueue(std::move(queued));
    auto message = std::make_unique<TZMessage>();
    message->PushProtocolBuffer(built);
    client.Send("svc", message);

    auto fromQueue = peer.Receive();
    auto fromMessage = peer.Receive();
    ASSERT_TRUE(fromQueue && fromMessage);
    EXPECT_EQ(*fromQueue, *fromMessage);
    EXPECT_EQ(fromQueue->size(), 6u);
}

TEST(CloudLoggerDelivery, ABurstsRecordsAreReusedWithTheirNewTextsAndGivenBackOnceIdle) {
    TRouterPeer peer;
    TCloudLogger logger;
    const int burst = static_cast<int>(TCloudLogger::KeptIdleRecords) * 2;
    // Queued before the broker is named, so every record of the burst is in use at once. Long texts
    // first, then short ones into the same records: nothing of the old text may show.
    const std::string longPrefix(300, 'x');
    // No trim while the bursts are checked, however long a loaded machine takes to deliver them.
    logger.SetIdleTrimDelay(std::chrono::hours(1));
    SendNumbered(logger, longPrefix, burst);
    logger.SetBroker(peer.Endpoint());
    EXPECT_EQ(Collect(peer, burst), Numbered(longPrefix, 0, burst));
    ASSERT_TRUE(WaitUntil([&] { return logger.PooledRecords() == static_cast<std::size_t>(burst); }));
    SendNumbered(logger, "s", burst);
    EXPECT_EQ(Collect(peer, burst), Numbered("s", 0, burst));
    EXPECT_EQ(logger.DroppedMessages(), 0u);
    logger.SetIdleTrimDelay(TCloudLogger::IdleTrimDelay);
    EXPECT_TRUE(WaitUntil([&] { return logger.PooledRecords() == TCloudLogger::KeptIdleRecords; }, 10000));
}

TEST(CloudLoggerDelivery, WhatABacklogNeededBeyondTheSpareGoesBackToTheSystemOnceIdle) {
    TRecordMemory& memory = TRecordMemory::Instance();
    TRouterPeer peer;
    TCloudLogger logger;
    logger.SetIdleTrimDelay(std::chrono::milliseconds(50));
    // A backlog of several chunks' worth, every record in use at once, then delivered.
    const int backlog = static_cast<int>(4 * TRecordMemory::ChunkSlots);
    SendNumbered(logger, "b", backlog);
    logger.SetBroker(peer.Endpoint());
    EXPECT_EQ(Collect(peer, backlog).size(), static_cast<std::size_t>(backlog));
    // Idle: the pool is trimmed and whole chunks go back; the spare stays ready.
    EXPECT_TRUE(WaitUntil(
        [&] { return memory.Spare() < TCloudLogger::SpareRecords + 2 * TRecordMemory::ChunkSlots; }, 10000))
        << memory.Spare();
    EXPECT_GE(memory.Spare(), TCloudLogger::SpareRecords);
}

TEST(CloudLoggerDelivery, TheTimeStampIsTheLocalTimeNowGives) {
    using namespace std::chrono;
    // Whole seconds, the last millisecond of a second, and two instants of one second in turn.
    const system_clock::time_point base = system_clock::from_time_t(1700000000);
    for (auto offset : {0ms, 999ms, 1000ms, 1001ms, 86399999ms}) {
        const auto at = base + offset;
        const int64_t ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
        std::time_t t = static_cast<std::time_t>(ms / 1000);
        std::tm tm{};
        localtime_r(&t, &tm);
        const double expected = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                               tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
        EXPECT_EQ(TQueuedLogRecord::LocalTimeStamp(at), expected) << offset.count();
    }
}

// ---- no caller waits ------------------------------------------------------------------------------

// A program that logs before it names its broker starts a connect to the default endpoint; the
// endpoint named next must win however the two requests meet the engine's connect step.
TEST(CloudLoggerDelivery, AnEndpointNamedWhileTheLastOneIsBeingConnectedWins) {
    TRouterPeer peer;
    const std::string away = UnusedEndpoint();
    for (int round = 0; round < 40; ++round) {
        TCloudLogger logger;
        logger.SetBroker(away);
        // A different moment of the engine's connect step each round.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(25 * round);
        while (std::chrono::steady_clock::now() < until) {
        }
        logger.SetBroker(peer.Endpoint());
        logger.Send("svc", "round " + std::to_string(round), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
        auto parts = peer.Receive(20000);
        ASSERT_TRUE(parts) << "round " << round;
        EXPECT_EQ(RecordText(*parts), "round " + std::to_string(round));
    }
}

TEST_F(CloudLogDelivery, SendsBeforeTheBrokerIsThereQueueAndFollowConnectedInOrder) {
    const std::string endpoint = UnusedEndpoint();
    CloudLog::Connect(endpoint, "svc");
    for (const char* text : {"a", "b", "c"}) CloudLog::Send(text, TLogLevel::Info);
    TRouterPeer peer(endpoint);
    ASSERT_TRUE(peer.Bound());
    EXPECT_EQ(Collect(peer, 4), (std::vector<std::string>{"connected", "a", "b", "c"}));
}

TEST_F(CloudLogDelivery, AHandlerThatMovesTheClientAndLogsDoesNotStallIt) {
    TRouterPeer first;
    TRouterPeer second;
    CloudLog::Connect(first.Endpoint(), "svc");
    std::string identity;
    auto parts = first.Receive();
    ASSERT_TRUE(parts);
    ASSERT_EQ(RecordText(*parts, &identity), "connected");
    // The handler keeps its own copy: it runs on the engine thread and may outlive the peers.
    CloudLog::FLogger()->SetonQr9Cmd(
        [endpoint = second.Endpoint()](TObject*, const std::string&, std::string&) {
            CloudLog::Connect(endpoint, "svc");
            CloudLog::Send("from the handler", TLogLevel::Info);
        });
    TLogCommandProtocol command;
    command.Command = LOG_FORMAT_QR9;
    command.Args = ZCompress("move");
    first.SendHashed(identity, {"", kWorker, "reqsvc", command.Encode()});
    // The handler's messages and the reply follow the move, in order, without waiting for it.
    EXPECT_EQ(Collect(second, 3), (std::vector<std::string>{"connected", "from the handler", ""}));
}

// ---- process exit ------------------------------------------------------------------------------------

namespace {

// A broker that keeps asking the client for its information text and running custom commands until
// the process ends. It is made before the client's first use, so it is destroyed after the client's
// own exit steps: it keeps asking through them, and stops asking before its socket is closed.
class TAskingBroker {
  public:
    void Start(const std::string& identity) {
        FAsking = std::thread([this, identity] {
            for (int i = 0; !FStop; ++i) {
                TLogCommandProtocol command;
                command.Command = i % 2 == 0 ? LOG_FORMAT_REQINIT : LOG_FORMAT_QR9;
                if (command.Command == LOG_FORMAT_QR9) command.Args = ZCompress("c" + std::to_string(i));
                FPeer.SendHashed(identity, {"", kWorker, "reqsvc", command.Encode()});
                while (FPeer.Receive(0)) {
                }
                std::this_thread::sleep_for(100us);
            }
        });
    }
    ~TAskingBroker() {
        FStop = true;
        if (FAsking.joinable()) FAsking.join();
    }
    TRouterPeer& Peer() { return FPeer; }

  private:
    TRouterPeer FPeer;
    std::atomic<bool> FStop{false};
    std::thread FAsking;
};

[[noreturn]] void ExitWhileTheBrokerKeepsAsking() {
    static TAskingBroker broker;
    TRouterPeer& peer = broker.Peer();
    CloudLog::SetLogLevel(TLogLevel::Info);
    SetLoggerInfoStr("info");
    CloudLog::Connect(peer.Endpoint(), "svc");
    std::string identity;
    auto parts = peer.Receive();
    if (!parts || RecordText(*parts, &identity) != "connected") std::_Exit(3);
    CloudLog::FLogger()->SetonQr9Cmd([](TObject*, const std::string& text, std::string& reply) {
        CloudLog::Send("command " + text, TLogLevel::Info);
        reply = text;
    });
    broker.Start(identity);
    for (int i = 0; i < 200; ++i) CloudLog::Send("busy", TLogLevel::Info);
    std::this_thread::sleep_for(50ms);
    std::exit(0);
}

}  // namespace

TEST(CloudLogExit, AProcessThatNeverDisconnectsEndsCleanlyWhileTheBrokerKeepsAsking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWhileTheBrokerKeepsAsking(), ::testing::ExitedWithCode(0), "");
}
