// The sender's side: a send never waits for a lock another thread may hold (the queue, the record
// pool, the facade), and the lock-free outgoing queue keeps what the locked one kept: the oldest go
// first when it is full, a message the engine gives back stays the oldest, every message is sent or
// dropped exactly once, and each producer's messages go in the order it queued them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "delivery_helpers.h"
#include "router_peer.h"
#include "transport/cloud_log.h"
#include "transport/zmq_outgoing_queue.h"

// ---- counting the blocking lock calls of a thread ---------------------------------------------------
// Every blocking lock call of the process comes through here (the program's own definition comes
// before the C library's) and goes on to the next definition; a thread that counts sees its own.
// The race detector keeps its own books of every lock and wants them first: not under it.
#if !defined(__SANITIZE_THREAD__)

namespace {
thread_local bool tCounting = false;
thread_local unsigned tLockCalls = 0;

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    static auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    if (tCounting) ++tLockCalls;
    return next(mutex);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    static auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    if (tCounting) ++tLockCalls;
    return next(lock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    static auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    if (tCounting) ++tLockCalls;
    return next(lock);
}

namespace {

// Runs `send` `count` times on a thread of its own after one first call (which may set things up),
// and returns the blocking lock calls made by the counted ones.
template <class F>
unsigned LockCallsOfSends(int count, F&& send) {
    unsigned calls = 0;
    std::thread sender([&] {
        send(-1);
        tCounting = true;
        for (int i = 0; i < count; ++i) send(i);
        tCounting = false;
        calls = tLockCalls;
    });
    sender.join();
    return calls;
}

}  // namespace

TEST(SendPath, TheCounterSeesALockOnTheCountingThread) {
    std::mutex mutex;
    EXPECT_EQ(LockCallsOfSends(3, [&](int) { std::lock_guard<std::mutex> lock(mutex); }), 3u);
}

TEST(SendPath, ASendTakesNoLockWhileTheEngineSendsOrTheQueueOverflows) {
    struct TCase {
        const char* Name;
        bool BrokerUp;
        bool Facade;
        std::size_t Bound;  // small: the sends overflow the queue while the engine sends from it
    };
    const TCase cases[] = {
        {"client, broker up, queue overflowing", true, false, 50},
        {"client, broker away, backlog dropping the oldest", false, false, 100},
        {"facade, broker up", true, true, TZMQProtocol::DefaultMaxQueuedMessages},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRouterPeer peer;
        const std::string endpoint = c.BrokerUp ? peer.Endpoint() : UnusedEndpoint();
        const int count = 20000;
        unsigned calls = 0;
        if (c.Facade) {
            CloudLog::SetLogLevel(TLogLevel::Info);
            CloudLog::Connect(endpoint, "svc");
            calls = LockCallsOfSends(count, [](int i) { CloudLog::Send("m" + std::to_string(i)); });
            CloudLog::Disconnect();
            CloudLog::SetLogLevel(TLogLevel::Warning);
        } else {
            TCloudLogger logger;
            logger.SetMaxQueuedMessages(c.Bound);
            logger.SetBroker(endpoint);
            ASSERT_TRUE(WaitUntil([&] { return logger.State() == TZMQState::Connected; }));
            calls = LockCallsOfSends(count, [&](int i) {
                logger.Send("svc", "m" + std::to_string(i), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
            });
            EXPECT_GT(logger.DroppedMessages(), 0u);
        }
        EXPECT_EQ(calls, 0u);
    }
}

#endif  // !__SANITIZE_THREAD__

// ---- the outgoing queue ---------------------------------------------------------------------------

namespace {

// A message that knows its number and tells when it is released.
class TNumbered final : public TZOutgoing {
  public:
    TNumbered(int number, std::atomic<int>* released = nullptr) : Number(number), FReleased(released) {}
    ~TNumbered() override {
        if (FReleased) ++*FReleased;
    }
    TZSendResult TrySend(void*, TZSocketType) override { return TZSendResult::Sent; }
    const int Number;

  private:
    std::atomic<int>* FReleased;
};

int NumberOf(const std::unique_ptr<TZOutgoing>& m) {
    return static_cast<const TNumbered&>(*m).Number;
}

std::vector<int> Numbers(const std::vector<std::unique_ptr<TZOutgoing>>& messages) {
    std::vector<int> out;
    for (const auto& m : messages) out.push_back(NumberOf(m));
    return out;
}

}  // namespace

TEST(OutgoingQueue, ADropTakesTheOldestAndAMessageGivenBackStaysTheOldest) {
    struct TCase {
        int DroppedWhileTaken;
        bool Busy;
        std::vector<int> Released;  // by the engine's Finish or GiveBack
        int NextFront;
    };
    const TCase cases[] = {
        {0, false, {0}, 1},        // sent
        {0, true, {}, 0},          // given back: still the oldest
        {2, false, {0, 1, 2}, 3},  // sent; the two after it dropped meanwhile
        {2, true, {0, 1}, 2},      // given back while two were dropped: it and the next count as them
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DroppedWhileTaken << " dropped, busy " << c.Busy);
        TZOutgoingQueue queue;
        for (int i = 0; i < 6; ++i) queue.Push(std::make_unique<TNumbered>(i));
        TZOutgoing* taken = queue.Take();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(static_cast<TNumbered*>(taken)->Number, 0);
        EXPECT_EQ(queue.Size(), 5u);
        for (int i = 0; i < c.DroppedWhileTaken; ++i) {
            std::unique_ptr<TZOutgoing> gone;
            ASSERT_TRUE(queue.DropOldest(gone));
            EXPECT_FALSE(gone);  // left for the engine to release
        }
        std::vector<std::unique_ptr<TZOutgoing>> done;
        if (c.Busy)
            queue.GiveBack(done);
        else
            queue.Finish(done);
        EXPECT_EQ(Numbers(done), c.Released);
        EXPECT_EQ(queue.Size(), static_cast<std::size_t>(6 - c.NextFront));
        // Without a message taken, a drop hands the oldest over.
        std::unique_ptr<TZOutgoing> gone;
        ASSERT_TRUE(queue.DropOldest(gone));
        ASSERT_TRUE(gone);
        EXPECT_EQ(NumberOf(gone), c.NextFront);
    }
}

TEST(OutgoingQueue, TheMessageTheEngineHoldsCountsTowardsTheBound) {
    // A broker away: the engine keeps trying the oldest message and giving it back. While it holds
    // it, the queue must not take one more than its bound.
    TZOutgoingQueue queue;
    for (int i = 0; i < 3; ++i) queue.Push(std::make_unique<TNumbered>(i));
    ASSERT_NE(queue.Take(), nullptr);
    EXPECT_FALSE(queue.Below(3));
    EXPECT_TRUE(queue.Below(4));
    std::vector<std::unique_ptr<TZOutgoing>> done;
    queue.GiveBack(done);
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(queue.Below(3));
    EXPECT_TRUE(queue.Below(4));
}

TEST(OutgoingQueue, ProducersOverTheBoundAndABusyEngineSendOrDropEachMessageOnceInOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 20000;
    constexpr std::size_t kBound = 64;
    TZOutgoingQueue queue;
    std::atomic<int> released{0};
    std::atomic<int> dropped{0};
    std::atomic<int> producing{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // As a sender does: pushed, then the oldest dropped down to the bound.
                const uint64_t at = queue.Push(std::make_unique<TNumbered>(p * kEach + i, &released));
                std::unique_ptr<TZOutgoing> gone;
                while (!queue.Holds(at, kBound) && queue.DropOldest(gone, at + 1 - kBound)) {
                    ++dropped;
                    gone.reset();
                }
            }
            --producing;
        });
    }
    // The engine: every third try the socket is busy.
    std::vector<int> sent;
    std::vector<std::unique_ptr<TZOutgoing>> done;
    std::mt19937 random(7);
    int givenBack = 0;
    while (producing > 0 || queue.Size() > 0) {
        TZOutgoing* m = queue.Take();
        if (!m) {
            std::this_thread::yield();
            continue;
        }
        if (random() % 3 == 0) {
            queue.GiveBack(done);
            ++givenBack;
        } else {
            sent.push_back(static_cast<TNumbered*>(m)->Number);
            queue.Finish(done);
        }
        done.clear();
    }
    for (auto& t : producers) t.join();
    EXPECT_GT(givenBack, 0);
    EXPECT_GT(dropped.load(), 0);
    EXPECT_EQ(static_cast<int>(sent.size()) + dropped, kProducers * kEach);
    EXPECT_EQ(released.load(), kProducers * kEach);
    EXPECT_EQ(std::set<int>(sent.begin(), sent.end()).size(), sent.size());
    std::vector<int> last(kProducers, -1);
    for (int n : sent) {
        const int p = n / kEach;
        EXPECT_GT(n, last[p]) << "producer " << p;
        last[p] = n;
    }
}

TEST(OutgoingQueue, AProducerWhoseDropCameLateDropsNothing) {
    // Two producers over a bound of 4 both find the queue full; the second drops for both before
    // the first gets to it. The first then has nothing left to drop.
    constexpr std::size_t kBound = 4;
    TZOutgoingQueue queue;
    for (int i = 0; i < 4; ++i) queue.Push(std::make_unique<TNumbered>(i));
    const uint64_t first = queue.Push(std::make_unique<TNumbered>(4));
    const uint64_t second = queue.Push(std::make_unique<TNumbered>(5));
    ASSERT_FALSE(queue.Holds(first, kBound));
    std::unique_ptr<TZOutgoing> gone;
    while (!queue.Holds(second, kBound) && queue.DropOldest(gone, second + 1 - kBound)) {
    }
    EXPECT_FALSE(queue.DropOldest(gone, first + 1 - kBound));
    EXPECT_EQ(queue.Size(), kBound);
    ASSERT_TRUE(queue.DropOldest(gone));
    EXPECT_EQ(NumberOf(gone), 2);
}
