// What a client loses, against real ROUTER peers on loopback ports: a short-lived program keeps
// what it logged, drops only ever take the oldest and are counted exactly, what ZeroMQ held at a
// close is bounded, and a broker that comes back hears of the client again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "delivery_helpers.h"
#include "log_capture.h"
#include "router_peer.h"
#include "transport/cloud_log.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

// ---- a short-lived program ---------------------------------------------------------------------

const char* const kChildEndpoint = "TRAK_SHORT_LIVED_ENDPOINT";
const char* const kChildEnding = "TRAK_SHORT_LIVED_ENDING";

// Runs this test program again as a short-lived program: it connects to `endpoint`, sends ten
// records and ends as `ending` says ("disconnect": Disconnect, then return; "return": return only).
// The exit code of the child, -1 when it could not run.
int RunShortLivedProgram(const std::string& endpoint, const std::string& ending) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildEndpoint) + "=" + endpoint);
    env.push_back(std::string(kChildEnding) + "=" + ending);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ShortLivedProgram.DISABLED_Child";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// The child's part of the test below; it runs only in the child.
TEST(ShortLivedProgram, DISABLED_Child) {
    const char* endpoint = std::getenv(kChildEndpoint);
    const char* ending = std::getenv(kChildEnding);
    ASSERT_TRUE(endpoint && ending);
    CloudLog::SetLogLevel(TLogLevel::Info);
    CloudLog::Connect(endpoint, "svc");
    for (int i = 0; i < 10; ++i) CloudLog::Send("m" + std::to_string(i), TLogLevel::Info);
    if (std::string(ending) == "disconnect") CloudLog::Disconnect();
}

TEST(ShortLivedProgram, KeepsWhatItLoggedWhetherItDisconnectsOrReturnsFromMain) {
    TRouterPeer peer;
    std::vector<std::string> expected = {"connected"};
    for (const std::string& m : Numbered("m", 0, 10)) expected.push_back(m);
    for (int run = 0; run < 20; ++run) {
        for (const char* ending : {"disconnect", "return"}) {
            ASSERT_EQ(RunShortLivedProgram(peer.Endpoint(), ending), 0) << ending << ", run " << run;
            EXPECT_EQ(Collect(peer, expected.size(), 1000), expected) << ending << ", run " << run;
        }
    }
}

// ---- drops ----------------------------------------------------------------------------------------

namespace {

// The number of a record "m<n>", or -1.
long NumberOf(const std::string& text) {
    if (text.size() < 2 || text[0] != 'm') return -1;
    return std::strtol(text.c_str() + 1, nullptr, 10);
}

}  // namespace

TEST(CloudLoggerLoss, AnOutageThatOverflowsTheQueueDropsOnlyTheOldestAndCountsThemExactly) {
    // 20 records a millisecond, a queue of 2000, a broker away until the queue has overflowed (at
    // least 300 ms), then back while the sends go on for 100 ms more, at a rate that a slow engine (a
    // loaded machine, a sanitizer) still keeps up with beside the backlog, so that no second overflow
    // can come.
    const std::string endpoint = UnusedEndpoint();
    TCloudLogger logger;
    logger.SetMaxQueuedMessages(2000);
    logger.SetBroker(endpoint);
    std::unique_ptr<TRouterPeer> peer;
    int sent = 0;
    auto sendFor = [&](std::chrono::milliseconds span, bool untilOverflow, int perMillisecond) {
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (;;) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (elapsed >= span && (!untilOverflow || logger.DroppedMessages() > 0)) break;
            if (elapsed > 20s) break;
            for (int i = 0; i < perMillisecond; ++i)
                logger.Send("svc", "m" + std::to_string(sent++), TLogLevel::Info, LOG_FORMAT_NONE, {}, "",
                            {});
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    };
    sendFor(300ms, true, 20);
    peer = std::make_unique<TRouterPeer>(endpoint);
    ASSERT_TRUE(peer->Bound());
    sendFor(100ms, false, 1);

    std::vector<long> numbers;
    std::vector<std::string> warnings;
    for (const std::string& text : Collect(*peer, SIZE_MAX, 1000)) {
        if (NumberOf(text) >= 0)
            numbers.push_back(NumberOf(text));
        else
            warnings.push_back(text);
    }
    ASSERT_FALSE(numbers.empty());
    // One gap, at the start: what arrived is the newest, every one of them, in order.
    const long first = numbers.front();
    EXPECT_GT(first, 0);
    std::vector<long> expected;
    for (long n = first; n < sent; ++n) expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(logger.DroppedMessages(), static_cast<uint64_t>(first));
    EXPECT_EQ(warnings, std::vector<std::string>{std::to_string(first) + " messages dropped"});
}

TEST(CloudLoggerLoss, AQueueThatOverflowsBeforeTheFirstConnectionStillAnnouncesTheClient) {
    // The announcement is sent first, then far more than the bound while the broker is away, then
    // another announcement: the oldest records go, the announcements do not, and the broker hears
    // them, in order, before the rest.
    const std::string endpoint = UnusedEndpoint();
    TCloudLogger logger;
    logger.SetMaxQueuedMessages(10);
    logger.SetBroker(endpoint);
    logger.Send("svc", "hello", TLogLevel::Error, LOG_FORMAT_CONNECTED, {}, "", {});
    for (int i = 0; i < 20; ++i)
        logger.Send("svc", "m" + std::to_string(i), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
    logger.Send("svc", "again", TLogLevel::Error, LOG_FORMAT_CONNECTED, {}, "", {});
    TRouterPeer peer(endpoint);
    ASSERT_TRUE(peer.Bound());
    std::vector<std::string> expected{"hello", "again"};
    for (const std::string& text : Numbered("m", 10, 20)) expected.push_back(text);
    expected.push_back("10 messages dropped");
    EXPECT_EQ(Collect(peer, expected.size()), expected);
    EXPECT_EQ(logger.DroppedMessages(), 10u);
}

TEST(CloudLoggerLoss, ARecordKeptFromAClientThatHasGoneIsNeverFilledForTheNext) {
    // A send to a full queue keeps the record it dropped for the thread's next send. That client
    // goes; the thread's next send is to a new client, and its record must be the new client's
    // (a record of the old one names facts that have gone with it).
    {
        TZMQTimings timings;
        timings.FlushTimeout = 50;
        auto gone = std::make_unique<TCloudLogger>(timings);
        gone->SetMaxQueuedMessages(1);
        gone->SetBroker(UnusedEndpoint());
        for (int i = 0; i < 3; ++i)
            gone->Send("svc", "old" + std::to_string(i), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
        ASSERT_GT(gone->DroppedMessages(), 0u);
    }
    TRouterPeer peer;
    TCloudLogger next;
    next.SetBroker(peer.Endpoint());
    next.Send("svc", "new", TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
    EXPECT_EQ(Collect(peer, 1), std::vector<std::string>{"new"});
}

TEST(CloudLoggerLoss, WhatASlowBrokerHasNotTakenAtTheEndIsDeliveredCountedOrBounded) {
    // The broker reads slowly and ZeroMQ hands it little at a time, so the kernel buffers fill, then
    // ZeroMQ's own, then the queue; the end comes long before the burst could go.
    TRouterPeer peer("tcp://127.0.0.1:*", ZMQ_ROUTER, {10, 64 * 1024});
    std::atomic<bool> reading{true};
    std::atomic<int> delivered{0};
    std::thread reader([&] {
        while (reading || peer.Receive(0)) {
            auto parts = peer.Receive(1000);
            if (!parts) {
                if (!reading) break;
                continue;
            }
            if (!RecordText(*parts).empty()) ++delivered;
            std::this_thread::sleep_for(100us);
        }
    });
    TZMQTimings timings;
    timings.FlushTimeout = 300;
    const int total = 20000;
    TLogCapture log;
    {
        TCloudLogger logger(timings);
        logger.SetBroker(peer.Endpoint());
        const std::string padding(1000, 'p');
        for (int i = 0; i < total; ++i)
            logger.Send("svc", padding + std::to_string(i), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
    }
    // The end reports both on the bus: "Error! N messages dropped", "Error! up to N messages ...".
    uint64_t dropped = 0;
    uint64_t bound = 0;
    for (const std::string& text : log.Texts()) {
        if (text.ends_with(" messages dropped")) dropped += std::stoull(text.substr(7));
        if (text.starts_with("Error! up to ")) bound += std::stoull(text.substr(13));
    }
    // Whatever the kernel still held goes on arriving: read until the peer is quiet.
    int last = -1;
    while (last != delivered) {
        last = delivered;
        std::this_thread::sleep_for(1500ms);
    }
    reading = false;
    reader.join();
    std::string texts;
    for (const std::string& text : log.Texts()) texts += text + "\n";
    ASSERT_GT(dropped, 0u) << "the broker was not slow enough to show anything (" << delivered
                           << " delivered):\n"
                           << texts;
    EXPECT_LE(bound,
              static_cast<uint64_t>(TZConnectionWatch::HeldMessages + TZConnectionWatch::EncodedSlack));
    EXPECT_LE(static_cast<uint64_t>(delivered) + dropped, static_cast<uint64_t>(total));
    EXPECT_GE(static_cast<uint64_t>(delivered) + dropped + bound, static_cast<uint64_t>(total))
        << delivered << " delivered, " << dropped << " counted, " << bound << " bounded";
}

TEST(CloudLoggerLoss, SendersThatOverflowTheQueueWhileItIsSentFillWhatTheyDropAndEachRecordArrivesWhole) {
    // Several threads outrun a small queue while the engine sends from its front: a sender that drops
    // the oldest record fills that record with its own. What arrives is each thread's records in its
    // order, every one at most once and with its own text; what did not arrive is counted. The
    // warnings the engine sends about the drops are queued behind the records and may be dropped
    // (and counted) themselves: they are part of what was sent.
    struct TWarningLogger : TCloudLogger {
        std::atomic<uint64_t> Warnings{0};
        void DoMessagesDropped(uint64_t count) override {
            ++Warnings;
            TCloudLogger::DoMessagesDropped(count);
        }
    };
    TRouterPeer peer;
    std::atomic<bool> reading{true};
    std::map<int, std::vector<long>> received;  // by sending thread; the reader's own
    std::vector<std::string> malformed;
    std::thread reader([&] {
        for (;;) {
            auto parts = peer.Receive(200);
            if (!parts) {
                if (!reading) break;
                continue;
            }
            const std::string text = RecordText(*parts);
            int thread = -1;
            long number = -1;
            if (std::sscanf(text.c_str(), "t%d-m%ld", &thread, &number) == 2 &&
                text == "t" + std::to_string(thread) + "-m" + std::to_string(number))
                received[thread].push_back(number);
            else
                malformed.push_back(text);
        }
    });
    constexpr int kThreads = 4;
    constexpr long kPerThread = 20000;
    uint64_t dropped = 0;
    uint64_t bound = 0;
    uint64_t warnings = 0;
    {
        TWarningLogger logger;
        logger.SetMaxQueuedMessages(300);
        logger.SetBroker(peer.Endpoint());
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t)
            senders.emplace_back([&logger, t] {
                // Texts of different lengths: a record filled again must not keep any of its last.
                const std::string prefix = "t" + std::to_string(t) + "-m";
                for (long n = 0; n < kPerThread; ++n)
                    logger.Send("svc", prefix + std::to_string(n), TLogLevel::Info, LOG_FORMAT_NONE, {}, "",
                                {});
            });
        for (auto& s : senders) s.join();
        logger.Stop();
        dropped = logger.DroppedMessages();
        bound = logger.PossiblyLostMessages();
        warnings = logger.Warnings;
    }
    std::this_thread::sleep_for(500ms);
    reading = false;
    reader.join();
    // The drop warnings the engine sent while the sends went on are the only other texts.
    for (const std::string& text : malformed) EXPECT_TRUE(text.ends_with(" messages dropped")) << text;
    uint64_t delivered = 0;
    for (const auto& [thread, numbers] : received) {
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << thread;
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                    std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
            << "thread " << thread << ": out of order or twice";
        delivered += numbers.size();
    }
    EXPECT_GT(dropped, 0u) << "the senders did not overflow the queue";
    delivered += malformed.size();
    const uint64_t sent = kThreads * kPerThread + warnings;
    EXPECT_LE(delivered + dropped, sent);
    EXPECT_GE(delivered + dropped + bound, sent)
        << delivered << " delivered, " << dropped << " counted, " << bound << " bounded";
}

// ---- a broker that comes back --------------------------------------------------------------------

TEST(CloudLogLoss, ABrokerRestartedOnTheSamePortHearsConnectedAgainAndAWarning) {
    CloudLog::SetLogLevel(TLogLevel::Info);
    auto peer = std::make_unique<TRouterPeer>();
    const std::string endpoint = peer->Endpoint();
    TLogCapture log;
    CloudLog::Connect(endpoint, "svc");
    for (const std::string& m : Numbered("a", 0, 100)) CloudLog::Send(m, TLogLevel::Info);
    std::vector<std::string> before = {"connected"};
    for (const std::string& m : Numbered("a", 0, 100)) before.push_back(m);
    ASSERT_EQ(Collect(*peer, before.size()), before);

    peer.reset();  // the broker goes, with whatever it had not read
    ASSERT_TRUE(WaitUntil([&] { return log.Find("Error! Connection to broker lost"); }));
    for (const std::string& m : Numbered("b", 0, 100)) CloudLog::Send(m, TLogLevel::Info);
    peer = std::make_unique<TRouterPeer>(endpoint);
    ASSERT_TRUE(peer->Bound());

    std::vector<std::string> after = Collect(*peer, 102);
    ASSERT_EQ(after.size(), 102u);
    EXPECT_EQ(after[0], "connected");
    // The bound counts what was put on the broken connection: "connected" and the hundred.
    EXPECT_EQ(after[1], PossiblyLostText(101));
    EXPECT_EQ(std::vector<std::string>(after.begin() + 2, after.end()), Numbered("b", 0, 100));
    EXPECT_TRUE(log.Find("Error! " + PossiblyLostText(101)));
    CloudLog::Disconnect();
    CloudLog::SetLogLevel(TLogLevel::Warning);
}
