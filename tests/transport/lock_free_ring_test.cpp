// The lock-free ring: first in, first out across many rounds of a small ring, full and empty exactly
// at its capacity, and threads pushing and popping at once each item once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "transport/lock_free_ring.h"

namespace {

struct TItem {
    int Value;
};

}  // namespace

TEST(LockFreeRing, KeepsOrderAndItsCapacityRoundAfterRound) {
    for (std::size_t capacity : {std::size_t(1), std::size_t(4), std::size_t(6), std::size_t(64)}) {
        SCOPED_TRACE(capacity);
        TLockFreeRing<TItem> ring(capacity);
        const std::size_t size = ring.Capacity();
        EXPECT_GE(size, capacity);
        int next = 0, expected = 0;
        // Each round fills the ring to the last slot and empties it, so that every slot is used at
        // every place of a round.
        for (int round = 0; round < 5; ++round) {
            for (std::size_t i = 0; i < size; ++i) {
                auto item = std::make_unique<TItem>(TItem{next++});
                ASSERT_TRUE(ring.TryPush(item));
            }
            auto extra = std::make_unique<TItem>(TItem{-1});
            EXPECT_FALSE(ring.TryPush(extra));
            EXPECT_TRUE(extra);
            EXPECT_EQ(ring.Size(), size);
            // Half out, half in again: the positions move on by an odd amount between rounds.
            for (std::size_t i = 0; i < size / 2 + 1; ++i) EXPECT_EQ(ring.TryPop()->Value, expected++);
            for (std::size_t i = 0; i < size / 2 + 1; ++i) {
                auto item = std::make_unique<TItem>(TItem{next++});
                ASSERT_TRUE(ring.TryPush(item));
            }
            for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(ring.TryPop()->Value, expected++);
            EXPECT_EQ(ring.TryPop(), nullptr);
        }
    }
}

TEST(LockFreeRing, ThreadsPushingAndPoppingAtOnceHandOnEachItemOnce) {
    constexpr int kThreads = 4, kEach = 50000;
    TLockFreeRing<TItem> ring(64);
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto item = std::make_unique<TItem>(TItem{t * kEach + i});
                while (!ring.TryPush(item))
                    if (auto got = ring.TryPop()) seen[t].push_back(got->Value);
                if (auto got = ring.TryPop()) seen[t].push_back(got->Value);
            }
        });
    }
    for (auto& t : threads) t.join();
    while (auto got = ring.TryPop()) seen[0].push_back(got->Value);
    std::set<int> all;
    std::size_t count = 0;
    for (const auto& s : seen) {
        all.insert(s.begin(), s.end());
        count += s.size();
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(all.size(), count);
}
