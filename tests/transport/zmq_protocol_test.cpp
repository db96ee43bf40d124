// The protocol engine against real ROUTER and DEALER peers on loopback ports of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "log_capture.h"
#include "router_peer.h"
#include "transport/zmq_client_protocol.h"
#include "transport/zmq_protocol.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// Each command travels as a frame of exactly one byte. In the tests below the engine hands 4 to
// DoRecv as WorkerMessage and 5 as ClientMessage, and deals with 1 to 3 itself.
const std::string kReady(1, '\x01');
const std::string kHeartbeat(1, '\x02');
const std::string kDisconnect(1, '\x03');
const std::string kWorker(1, '\x04');
const std::string kClient(1, '\x05');

// Builds a message whose frames have the order of the list. It pushes from the back, since
// PushString puts each frame in front.
std::unique_ptr<TZMessage> Msg(std::initializer_list<std::string> wire) {
    auto m = std::make_unique<TZMessage>();
    for (auto it = std::rbegin(wire); it != std::rend(wire); ++it) m->PushString(*it);
    return m;
}

// An engine that records what it is handed.
class TRecordingEngine : public TZMQProtocol {
  public:
    // One call of DoRecv, copied out. Frames holds only what follows the command: a wire message
    // of delimiter, command, "svc", "after" and hash is kept as "svc", "after".
    struct Received {
        TZMQCommand Command;
        std::vector<std::string> Frames;
        std::string SentFrom;
        std::thread::id Thread;
    };

    using TZMQProtocol::RequestIdlePass;
    using TZMQProtocol::TZMQProtocol;
    // The thread has to stop here and not in the base destructor: by then the members below and
    // the overrides of this class would be gone, while the thread could still be calling them.
    ~TRecordingEngine() override { StopThread(); }

    // Returns a copy made under the lock, as an engine or poll thread may append to the list while
    // a test looks at it.
    std::vector<Received> Received_() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FReceived;
    }
    std::size_t ReceivedCount() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FReceived.size();
    }
    std::thread::id EngineThread() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FEngineThread;
    }

    // Grows with each idle pass. Tests take a value and wait for a higher one to see that the
    // engine's loop is still turning.
    std::atomic<int> Idles{0};
    std::atomic<int> HeartbeatsSent{0};
    std::function<void()> OnRecvHook;  // set before connecting

  protected:
    void DoRecv(TZMQCommand command, TZMessage& message, const TZFrame* sentFrom) override {
        // Runs before the lock is taken and before anything is recorded, so a request whose hook
        // throws does not show up in ReceivedCount.
        if (OnRecvHook) OnRecvHook();
        // A null sentFrom is recorded as an empty string.
        Received r{command, {}, sentFrom ? sentFrom->AsString() : "", std::this_thread::get_id()};
        for (TZFrame* f = message.First(); f; f = message.Next()) r.Frames.push_back(f->AsString());
        std::lock_guard<std::mutex> lock(FLock);
        FReceived.push_back(std::move(r));
    }
    void DoIdle() override {
        // Only the first pass stores the thread's id, which the pool test compares with the thread
        // that ran DoRecv.
        if (Idles++ == 0) {
            std::lock_guard<std::mutex> lock(FLock);
            FEngineThread = std::this_thread::get_id();
        }
    }
    void DoHeartbeat() override { ++HeartbeatsSent; }

  private:
    mutable std::mutex FLock;
    std::vector<Received> FReceived;
    std::thread::id FEngineThread;
};

// A DEALER engine connected to a ROUTER peer that knows the engine's identity.
struct Connected {
    // Declared before the engine and therefore destroyed after it: the engine's thread has stopped
    // by the time the peer closes its socket.
    TRouterPeer peer;
    TRecordingEngine engine;
    std::string identity;

    explicit Connected(bool heartbeats = false, const TZMQTimings& timings = TZMQTimings(), bool pool = false,
                       int poolThreads = 0)
        : engine(heartbeats, false, pool, poolThreads, timings) {}

    // A ROUTER can address only a peer it knows, and it learns the identity from a message that
    // arrives. So the engine speaks first, and the peer keeps part 0, which the ROUTER socket put
    // in front. A failed ASSERT in here leaves this function only, not the test that called it.
    void Start() {
        ASSERT_TRUE(engine.Connect(peer.Endpoint(), "", TZSocketType::Dealer));
        auto hello = Msg({"hello"});
        engine.Send(hello);
        auto parts = peer.Receive();
        ASSERT_TRUE(parts);
        identity = (*parts)[0];
    }
};

}  // namespace

TEST(EngineConnect, ReturnsAtOnceWhereNothingListensAndDeliversOnceAPeerBinds) {
    std::string endpoint = UnusedEndpoint();
    TRecordingEngine engine(false, false, false, 0);
    EXPECT_EQ(engine.State(), TZMQState::Idle);
    auto started = TClock::now();
    EXPECT_TRUE(engine.Connect(endpoint, "", TZSocketType::Dealer));
    EXPECT_LT(TClock::now() - started, std::chrono::milliseconds(TIMEOUT_CONNECT));
    // Connected means that the socket has been set up, not that a peer has answered; nothing
    // listens at the endpoint yet.
    EXPECT_EQ(engine.State(), TZMQState::Connected);

    auto empty = std::make_unique<TZMessage>();
    engine.Send(empty);
    EXPECT_NE(empty, nullptr);  // not taken: the caller still owns it
    EXPECT_EQ(engine.QueuedMessages(), 0u);

    auto early = Msg({"early"});
    engine.Send(early);
    EXPECT_EQ(early, nullptr);

    TRouterPeer peer(endpoint);
    ASSERT_TRUE(peer.Bound());
    auto parts = peer.Receive(5000);
    ASSERT_TRUE(parts);
    // The parts are the identity added by the ROUTER socket, the empty delimiter, "early" and the
    // hash. The hash covers parts 1 and 2 and never the identity, which the engine does not send
    // as a frame.
    ASSERT_EQ(parts->size(), 4u);
    EXPECT_EQ((*parts)[1], "");  // the delimiter the engine puts in front
    EXPECT_EQ((*parts)[2], "early");
    EXPECT_EQ((*parts)[3], Le32(HashParts(*parts, 1, 3)));
    EXPECT_EQ(engine.NextMessageId(), 1);
    EXPECT_EQ(engine.NextMessageId(), 2);
}

TEST(EngineConnect, ARequestedPassRunsAtOnceWhileTheEngineWaitsOnItsSocket) {
    // The engine would wait a minute on its socket; a request, a disconnect and the end cut it short.
    TZMQTimings slow;
    slow.PollingInterval = 60000;
    TRouterPeer peer;
    TRecordingEngine engine(false, false, false, 0, slow);
    engine.RequestConnect(peer.Endpoint(), "", TZSocketType::Dealer);
    ASSERT_TRUE(WaitUntil([&] { return engine.State() == TZMQState::Connected; }));
    for (int request = 0; request < 3; ++request) {
        const int idles = engine.Idles;
        engine.RequestIdlePass();
        // The 2000 ms allowed here are far below the polling interval of 60000 ms, so a pass seen
        // in time cannot come from that interval running out.
        EXPECT_TRUE(WaitUntil([&] { return engine.Idles > idles; }, 2000)) << request;
    }
    auto last = Msg({"last"});
    engine.Send(last);
    // Disconnect returns with the engine idle, yet the message queued just before it must still
    // reach the peer.
    engine.Disconnect();
    EXPECT_EQ(engine.State(), TZMQState::Idle);
    auto parts = peer.Receive();
    ASSERT_TRUE(parts);
    EXPECT_NE(std::find(parts->begin(), parts->end(), "last"), parts->end());
}

TEST(EngineReceive, MalformedMessagesAreReportedAndTheEngineGoesOn) {
    TZMQTimings slow;
    slow.PollingInterval = 300;  // keeps a pass's LastError visible long enough to be read
    Connected c(false, slow);
    c.Start();
    TLogCapture log;
    struct Case {
        const char* name;
        TWireParts wire;  // after the identity; the hash is added unless `badHash`
        bool badHash;
        int32_t lastError;    // 0: not checked
        const char* logText;  // nullptr: none expected
    };
    // SendHashed appends a valid hash, so the first and third case fail on their content alone:
    // the first has no command frame after the delimiter, and the third has one of the wrong size.
    std::vector<Case> cases = {
        {"delimiter only", {""}, false, ERR_INVALID_PAYLOAD, nullptr},
        {"changed hash", {"", kWorker, "svc"}, true, 0, "Error! Recv error"},
        {"two-byte command",
         {"", "\x04\x04", "svc"},
         false,
         0,
         "Error! Recv exception [Unexpected frame in ZMQ message.]"},
    };
    for (const Case& t : cases) {
        if (t.badHash) {
            TWireParts wire = t.wire;
            wire.insert(wire.begin(), c.identity);
            // Flipping the lowest bit keeps the hash frame at 4 bytes but makes its value wrong
            // for any content.
            wire.push_back(Le32(HashParts(t.wire, 0, t.wire.size()) ^ 1));
            c.peer.SendRaw(wire);
        } else {
            c.peer.SendHashed(c.identity, t.wire);
        }
        if (t.lastError) {
            auto deadline = TClock::now() + 3s;
            while (c.engine.LastError() != t.lastError && TClock::now() < deadline) std::this_thread::yield();
            EXPECT_EQ(c.engine.LastError(), t.lastError) << t.name;
        }
        if (t.logText) {
            EXPECT_TRUE(WaitUntil([&] { return log.Find(t.logText); })) << t.name;
        }
        // the engine still dispatches a good request afterwards
        std::size_t before = c.engine.ReceivedCount();
        c.peer.SendHashed(c.identity, {"", kWorker, "svc", "after"});
        ASSERT_TRUE(WaitUntil([&] { return c.engine.ReceivedCount() == before + 1; })) << t.name;
    }
    auto got = c.engine.Received_();
    EXPECT_EQ(got.back().Command, TZMQCommand::WorkerMessage);
    EXPECT_EQ(got.back().Frames, (std::vector<std::string>{"svc", "after"}));
    // A ROUTER socket uses up the identity frame when it sends, so a DEALER engine sees no sender.
    EXPECT_EQ(got.back().SentFrom, "");
}

TEST(EngineReceive, TransportCommandsSetIdentityAndHeartbeatTime) {
    Connected c;
    c.Start();
    c.peer.SendHashed(c.identity, {"", kReady, "peer-7"});
    // Seeing "peer-7" first gives the next check its meaning: the empty id must then come from the
    // second READY, which carries no id frame.
    EXPECT_TRUE(WaitUntil([&] { return c.engine.SelfId() == "peer-7"; }));
    c.peer.SendHashed(c.identity, {"", kReady});  // no third frame
    EXPECT_TRUE(WaitUntil([&] { return c.engine.SelfId().empty(); }));
    // Taken before the heartbeat is sent, so a later time can only have been set after this point.
    auto before = c.engine.LastHeartbeatRecv();
    c.peer.SendHashed(c.identity, {"", kHeartbeat});
    EXPECT_TRUE(WaitUntil([&] { return c.engine.LastHeartbeatRecv() > before; }));
    EXPECT_EQ(c.engine.ReceivedCount(), 0u);  // none of them reaches DoRecv
}

TEST(EngineReconnect, BrokerDisconnectLeadsToANewConnectionAfterTheDelay) {
    Connected c;
    c.Start();
    // Made after Start, so that the connect line awaited below is the one of the reconnect and not
    // of the first connection.
    TLogCapture log;
    // Read before the command goes out, so the measured span is never shorter than the engine's
    // own delay, and the lower bound below holds however slow the machine is.
    auto sent = TClock::now();
    c.peer.SendHashed(c.identity, {"", kDisconnect});
    ASSERT_TRUE(WaitUntil([&] { return log.Find("Connecting to broker at " + c.peer.Endpoint()); }));
    TLogCapture::Entry reconnect;
    log.Find("Connecting to broker at ", &reconnect);
    EXPECT_GE(reconnect.At - sent, std::chrono::milliseconds(RECONNECT_DELAY));
    ASSERT_TRUE(WaitUntil([&] { return c.engine.State() == TZMQState::Connected; }));

    auto again = Msg({"again"});
    c.engine.Send(again);
    auto parts = c.peer.Receive();
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)[2], "again");
    // The engine gives no identity of its own, so the ROUTER makes up a fresh one for each
    // connection. Replies sent to the old identity would not arrive on this one.
    EXPECT_NE((*parts)[0], c.identity);  // a new connection
}

TEST(EngineHeartbeats, ExpiryNeedsStrictlyMoreThanTheLimit) {
    auto last = TClock::now();
    struct Case {
        int elapsedMs;
        bool expired;
    };
    // The times are computed and not waited for, so the edge can be tested exactly: at 5000 ms the
    // connection still counts as alive, at 5001 ms it has expired.
    for (Case t : {Case{0, false}, Case{4999, false}, Case{5000, false}, Case{5001, true}})
        EXPECT_EQ(TZMQProtocol::HeartbeatExpired(last + std::chrono::milliseconds(t.elapsedMs), last,
                                                 HEARTBEAT_EXPIRES),
                  t.expired)
            << t.elapsedMs;
}

TEST(EngineHeartbeats, ArrivingHeartbeatsKeepTheConnectionAndMissingOnesMakeItRetry) {
    TZMQTimings fast;
    fast.HeartbeatInterval = 50;
    fast.HeartbeatExpires = 1000;  // far above the peer's pace below, even on a loaded machine
    fast.ReconnectDelay = 50;
    Connected c(true, fast);
    c.Start();
    TLogCapture log;
    // The loop lasts longer than the expiry of 1000 ms, so if arriving heartbeats did not renew
    // the connection, the error would appear before the loop ends.
    auto until = TClock::now() + 1500ms;
    while (TClock::now() < until) {
        c.peer.SendHashed(c.identity, {"", kHeartbeat});
        std::this_thread::sleep_for(50ms);  // the broker's own pace
    }
    EXPECT_FALSE(log.Find("Error! Disconnected from broker - retrying"));
    // An interval of 50 ms over 1500 ms allows about 30 heartbeats; asking for more than 10 leaves
    // room for a slow machine.
    EXPECT_GT(c.engine.HeartbeatsSent, 10);
    // The peer is silent from here on. Expiry comes about 1000 ms after its last heartbeat, well
    // within the default wait of 3000 ms.
    EXPECT_TRUE(WaitUntil([&] { return log.Find("Error! Disconnected from broker - retrying"); }));
    EXPECT_TRUE(WaitUntil([&] { return log.Count("Connecting to broker at ") >= 1; }));
}

TEST(EngineHeartbeats, WithTheDefaultsExpiryComesJustAfterFiveSeconds) {
    Connected c(true);
    TLogCapture log;
    c.Start();
    // The peer sends nothing in this test, so this time was set by the engine itself and not by an
    // arriving heartbeat.
    auto lastRecv = c.engine.LastHeartbeatRecv();
    // The wait of 9000 ms reaches beyond the upper bound checked below, so an expiry that comes
    // somewhat late is reported with its measured time and not just as missing.
    ASSERT_TRUE(WaitUntil([&] { return log.Find("Error! Disconnected from broker - retrying"); }, 9000));
    TLogCapture::Entry expiry;
    log.Find("Error! Disconnected from broker - retrying", &expiry);
    EXPECT_GT(expiry.At - lastRecv, std::chrono::milliseconds(HEARTBEAT_EXPIRES));
    EXPECT_LT(expiry.At - lastRecv, std::chrono::milliseconds(HEARTBEAT_EXPIRES + 2000));
}

TEST(EngineQueue, TheBoundDropsTheOldestAndTheDropsAreReportedOnceDelivered) {
    TRouterPeer peer;
    TRecordingEngine engine(false, false, false, 0);
    engine.SetMaxQueuedMessages(3);
    TLogCapture log;
    for (int i = 0; i < 5; ++i) {
        auto m = Msg({"m" + std::to_string(i)});
        engine.Send(m);  // still idle: everything waits in the queue
    }
    // Five messages meet a bound of three: m0 and m1 are dropped, and m2 to m4 stay in the order
    // they were sent.
    EXPECT_EQ(engine.QueuedMessages(), 3u);
    EXPECT_EQ(engine.DroppedMessages(), 2u);
    ASSERT_TRUE(engine.Connect(peer.Endpoint(), "", TZSocketType::Dealer));
    for (const char* expected : {"m2", "m3", "m4"}) {
        auto parts = peer.Receive();
        ASSERT_TRUE(parts);
        EXPECT_EQ((*parts)[2], expected);
    }
    EXPECT_TRUE(WaitUntil([&] { return log.Find("Error! 2 messages dropped"); }));
}

TEST(EngineQueue, ABrokerAwayNeverStallsTheEngineAndNothingIsLost) {
    const int total = 25000;  // well past ZeroMQ's high-water mark of 10000
    std::string endpoint = UnusedEndpoint();
    TRecordingEngine engine(false, false, false, 0);
    ASSERT_TRUE(engine.Connect(endpoint, "", TZSocketType::Dealer));
    for (int i = 0; i < total; ++i) {
        auto m = std::make_unique<TZMessage>();
        m->PushInteger(i);
        engine.Send(m);
    }
    // Nothing waits inside ZeroMQ for a peer that is not there: all of it stays in our queue (where
    // the bound applies) while the engine keeps running.
    int idles = engine.Idles;
    // Twenty further passes show that the loop keeps turning with a full backlog; an engine
    // blocked in a send would stop counting.
    ASSERT_TRUE(WaitUntil([&] { return engine.Idles > idles + 20; }));
    // No bound is set in this test, so the default one must have room for all 25000 messages; with
    // a smaller default the oldest would be dropped.
    EXPECT_EQ(engine.QueuedMessages(), std::size_t(total));
    EXPECT_EQ(engine.DroppedMessages(), 0u);

    // The peer's default intake has no high-water mark, so it can take the whole backlog in one
    // burst.
    TRouterPeer peer(endpoint);
    ASSERT_TRUE(peer.Bound());
    for (int i = 0; i < total; ++i) {
        auto parts = peer.Receive(5000);
        ASSERT_TRUE(parts) << "message " << i;
        // Each message carries its own number as 4 bytes, low byte first. Comparing it with the
        // loop counter catches a lost, repeated or reordered message at the first wrong one.
        ASSERT_EQ((*parts)[2], Le32(uint32_t(i)));
    }
    EXPECT_EQ(engine.QueuedMessages(), 0u);
}

TEST(EnginePool, APoolOfOneMakesTwoPollThreadsThatDispatch) {
    Connected c(false, TZMQTimings(), true, 1);
    // The poll threads exist before any connection is made, and there is one more of them than the
    // pool size asked for.
    EXPECT_EQ(c.engine.PollThreadCount(), 2);
    c.Start();
    c.peer.SendHashed(c.identity, {"", kWorker, "svc", "pooled"});
    ASSERT_TRUE(WaitUntil([&] { return c.engine.ReceivedCount() == 1; }));
    auto got = c.engine.Received_()[0];
    EXPECT_EQ(got.Command, TZMQCommand::WorkerMessage);
    EXPECT_EQ(got.Frames, (std::vector<std::string>{"svc", "pooled"}));
    // DoIdle recorded the engine's own thread, so a different id here shows that the request was
    // handed over to a poll thread.
    EXPECT_NE(got.Thread, c.engine.EngineThread());
}

TEST(EngineBind, ARouterEngineHearsDealersAndAnswersThroughTheRoutingFrame) {
    TLogCapture log;
    TRecordingEngine broker(false, false, false, 0);
    ASSERT_TRUE(broker.Bind("tcp://127.0.0.1:*", TZSocketType::Router, false));
    // The endpoint leaves the port to be chosen, so the dealer below needs the number the engine
    // reports. The log line keeps the endpoint as it was given, with the star.
    int port = broker.BoundPort();
    ASSERT_GE(port, 49152);
    EXPECT_TRUE(log.Find("Broker is active at tcp://127.0.0.1:*"));

    void* ctx = zmq_ctx_new();
    void* dealer = zmq_socket(ctx, ZMQ_DEALER);
    // With no linger, zmq_ctx_term at the end does not wait for messages that were never
    // delivered.
    int linger = 0;
    zmq_setsockopt(dealer, ZMQ_LINGER, &linger, sizeof linger);
    ASSERT_EQ(zmq_connect(dealer, ("tcp://127.0.0.1:" + std::to_string(port)).c_str()), 0);
    TWireParts request = {"", kClient, "svc", "payload"};
    // Every part is marked as having a successor, even the last of the request, because the hash
    // follows as the final frame.
    for (const std::string& p : request) zmq_send(dealer, p.data(), p.size(), ZMQ_SNDMORE);
    std::string hash = Le32(HashParts(request, 0, request.size()));
    zmq_send(dealer, hash.data(), 4, 0);

    ASSERT_TRUE(WaitUntil([&] { return broker.ReceivedCount() == 1; }));
    auto got = broker.Received_()[0];
    EXPECT_EQ(got.Command, TZMQCommand::ClientMessage);
    EXPECT_EQ(got.Frames, (std::vector<std::string>{"svc", "payload"}));
    // The ROUTER socket puts the sender's identity in front of what arrives; the engine hands it
    // over apart from the frames, and it is the only way to address the answer.
    ASSERT_FALSE(got.SentFrom.empty());

    auto reply = Msg({"r"});
    // Built from pointer and length, since an identity generated by ZeroMQ is binary and may
    // contain zero bytes.
    auto routing = std::make_unique<TZFrame>(got.SentFrom.data(), got.SentFrom.size());
    broker.Send(reply, routing);
    // Send has taken the routing frame over, so the caller's pointer is null and must not be used
    // again.
    EXPECT_EQ(routing, nullptr);
    char buf[16];
    // Three parts arrive, as the ROUTER socket has used up the routing frame: the delimiter with 0
    // bytes, "r" with 1 and the hash with 4. The hash of "r" alone is enough to compare with,
    // because an empty delimiter adds no bytes to it.
    ASSERT_EQ(zmq_recv(dealer, buf, sizeof buf, 0), 0);  // delimiter
    ASSERT_EQ(zmq_recv(dealer, buf, sizeof buf, 0), 1);
    EXPECT_EQ(buf[0], 'r');
    ASSERT_EQ(zmq_recv(dealer, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), Le32(TMurmurHash2A::Hash("r", 1)));
    zmq_close(dealer);
    zmq_ctx_term(ctx);

    TRecordingEngine second(false, false, false, 0);
    std::string taken = "tcp://127.0.0.1:" + std::to_string(port);
    // The first broker still holds the port, so this bind must fail, leave the engine idle and log
    // the endpoint.
    EXPECT_FALSE(second.Bind(taken, TZSocketType::Router, false));
    EXPECT_EQ(second.State(), TZMQState::Idle);
    EXPECT_TRUE(log.Find("Error! Unable to start broker at " + taken));
}

TEST(EngineFailure, WhateverAHandlerThrowsEndsThatRequestOnlyAndTheEngineGoesOn) {
    struct TNotAnException {};
    Connected c;
    std::atomic<int> calls{0};
    c.engine.OnRecvHook = [&calls] {
        // The first request throws a standard exception, whose text appears in the log. Later ones
        // throw a type not derived from std::exception, which a handler for that class alone would
        // miss.
        if (calls++ == 0) throw std::runtime_error("boom");
        throw TNotAnException{};
    };
    c.Start();
    TLogCapture log;
    c.peer.SendHashed(c.identity, {"", kWorker, "svc"});
    c.peer.SendHashed(c.identity, {"", kWorker, "svc"});
    // Waits for the second request's line. The requests are handled in the order they were sent,
    // so the line for "boom" is there by then and needs no wait.
    ASSERT_TRUE(WaitUntil([&] { return log.Find("Error! Request dropped [unknown exception]"); }));
    EXPECT_TRUE(log.Find("Error! Request dropped [boom]"));
    EXPECT_EQ(c.engine.State(), TZMQState::Connected);
    auto later = Msg({"later"});
    c.engine.Send(later);
    auto parts = c.peer.Receive();
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)[2], "later");
}

TEST(ClientProtocol, FramesServiceMessagesAndHandsRequestsToOnRecv) {
    TRouterPeer peer;
    TZMQClientProtocol client;
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> heard;
    client.SetOnRecv([&](const std::string& service, TZMessage& m) {
        // The callback runs on a thread of the engine while the test looks at the list, so both
        // sides take this lock.
        std::lock_guard<std::mutex> g(lock);
        heard.emplace_back(service, m.PopString());
    });
    ASSERT_TRUE(client.Connect(peer.Endpoint(), "", TZSocketType::Dealer));
    auto m = Msg({"content"});
    client.Send("svc", m);
    auto parts = peer.Receive();
    ASSERT_TRUE(parts);
    // The caller gives only the service and the content. The client adds the delimiter, its
    // command and the hash, and the ROUTER socket the identity, which makes six parts.
    ASSERT_EQ(parts->size(), 6u);
    EXPECT_EQ(TWireParts(parts->begin() + 1, parts->end() - 1), (TWireParts{"", kClient, "svc", "content"}));
    EXPECT_EQ((*parts)[5], Le32(HashParts(*parts, 1, 5)));

    peer.SendHashed((*parts)[0], {"", kWorker, "svc2", "req"});
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return heard.size() == 1;
    }));
    // The service name has become the callback's first argument and is no longer in the message,
    // so the first PopString there gives "req".
    EXPECT_EQ(heard[0], (std::pair<std::string, std::string>{"svc2", "req"}));
}
