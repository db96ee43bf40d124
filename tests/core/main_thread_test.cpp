/*
 * Checks how worker threads hand steps to a main thread, which runs them when it calls
 * ProcessPending. The fixture makes the test's own thread the main one, so each test plays the
 * event loop by hand. Queue returns at once, while Synchronize waits for its step, so a test has
 * to keep draining until the worker reports back.
 */
#include "core/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A dispatcher of the test's own whose main thread is the test's thread.
class DispatcherTest : public ::testing::Test {
  protected:
    // The fixture is built on the thread that runs the test body, so that thread becomes the main
    // one.
    DispatcherTest() { d.SetMainThread(); }

    // Runs pending steps on this (main) thread until pred holds.
    template <class Pred>
    void DrainUntil(Pred pred) {
        // Has no time limit: a pred that stays false hangs the test.
        while (!pred()) {
            d.ProcessPending();
            std::this_thread::yield();
        }
    }

    TMainThreadDispatcher d;
};

TEST_F(DispatcherTest, SynchronizeRunsTheStepOnTheMainThreadAndWaits) {
    // Needs no atomic, because the step that writes it runs on this thread.
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    auto worker = std::async(std::launch::async, [&] {
        bool ok = d.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
        return ok;
    });
    DrainUntil([&] { return returned.load(); });
    // Comes after the drain. Called first, get() would block the one thread that can run the
    // worker's step.
    EXPECT_TRUE(worker.get());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(DispatcherTest, SynchronizeOnTheMainThreadRunsAtOnce) {
    bool ran = false;
    // With no time to wait, a queued step would time out, so true shows that it ran directly.
    EXPECT_TRUE(d.Synchronize([&] { ran = true; }, 0ms));
    EXPECT_TRUE(ran);
    EXPECT_EQ(d.PendingCount(), 0u);
}

TEST_F(DispatcherTest, TimeoutWithdrawsTheStepSoItNeverRuns) {
    std::atomic<bool> ran{false};
    auto worker = std::async(std::launch::async, [&] { return d.Synchronize([&] { ran = true; }, 20ms); });
    EXPECT_FALSE(worker.get());  // nobody drained in time
    // After a timeout the caller may be gone, along with the locals its step refers to, so the
    // step must not stay in the queue.
    EXPECT_EQ(d.PendingCount(), 0u);
    EXPECT_EQ(d.ProcessPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, StepExceptionIsRethrownToTheCaller) {
    std::atomic<bool> returned{false};
    auto worker = std::async(std::launch::async, [&] {
        try {
            d.Synchronize([] { throw std::runtime_error("boom"); });
        } catch (...) {
            // Set on the error path too, or the drain below would never end.
            returned = true;
            throw;
        }
        returned = true;
    });
    DrainUntil([&] { return returned.load(); });
    // The exception travels twice: from the step to the worker through Synchronize, then through
    // the future to this thread. The inner catch checks the text and rethrows for EXPECT_THROW.
    EXPECT_THROW(
        {
            try {
                worker.get();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(DispatcherTest, QueuedStepsRunInOrderAndWakeTheLoop) {
    std::atomic<int> wakes{0};
    d.SetWakeup([&] { ++wakes; });
    std::vector<int> order;
    std::thread([&] {
        d.Queue([&] { order.push_back(1); });
        d.Queue([&] { order.push_back(2); });
    }).join();
    // Both wakes come before any drain, one for each Queue call.
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(d.ProcessPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DispatcherTest, StepsQueuedWhileDrainingWaitForTheNextDrain) {
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        // Each run queues the next one, so a drain that went on until the queue was empty would
        // never return.
        d.Queue(again);
    };
    d.Queue(again);
    EXPECT_EQ(d.ProcessPending(), 1u);
    EXPECT_EQ(d.PendingCount(), 1u);
    EXPECT_EQ(d.ProcessPending(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST_F(DispatcherTest, QueuedStepExceptionEscapesAndLeavesTheRestWaiting) {
    int ran = 0;
    d.Queue([] { throw std::logic_error("queued"); });
    d.Queue([&] { ++ran; });
    EXPECT_THROW(d.ProcessPending(), std::logic_error);
    EXPECT_EQ(ran, 0);
    // The step that threw has already left the queue, so this drain runs the second one and does
    // not throw again.
    EXPECT_EQ(d.ProcessPending(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST_F(DispatcherTest, ProcessPendingRefusesOtherThreads) {
    auto other = std::async(std::launch::async, [&] {
        EXPECT_FALSE(d.IsMainThread());
        d.ProcessPending();
    });
    // The future carries the exception here; escaping from a plain std::thread it would end the
    // process.
    EXPECT_THROW(other.get(), EThreadError);
    EXPECT_TRUE(d.IsMainThread());
}

TEST(DispatcherInstanceTest, DefaultsToTheThreadThatStartedTheProcess) {
    // gtest runs tests on the process's first thread.
    EXPECT_TRUE(TMainThreadDispatcher::Instance().IsMainThread());
    EXPECT_EQ(&TMainThreadDispatcher::Instance(), &TMainThreadDispatcher::Instance());
}

}  // namespace
