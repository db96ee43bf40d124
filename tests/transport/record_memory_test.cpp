// The memory records are made in: slots faulted in ahead of use, taken and given back by any thread
// without a lock, never one slot to two holders; a client keeps a spare of them ready, and its
// records (with texts inside them or beside them) are made there.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "delivery_helpers.h"
#include "router_peer.h"
#include "transport/cloud_logger.h"
#include "transport/record_memory.h"

namespace {

// Whether every page of [p, p + bytes) is in memory.
bool Resident(const void* p, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(p) + bytes;
    std::vector<unsigned char> in((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return false;
    for (unsigned char c : in)
        if (!(c & 1)) return false;
    return true;
}

}  // namespace

TEST(RecordMemory, GrowMakesSlotsReadyInMemoryAndTakeHandsOutEachOnce) {
    TRecordMemory& memory = TRecordMemory::Instance();
    const std::size_t count = 2 * TRecordMemory::GrowSlots;
    memory.Grow(count);
    ASSERT_GE(memory.Spare(), count);
    std::vector<void*> taken;
    for (std::size_t i = 0; i < count; ++i) {
        void* slot = memory.Take();
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(memory.Owns(slot));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 64, 0u);
        EXPECT_TRUE(Resident(slot, TRecordMemory::SlotBytes));
        taken.push_back(slot);
    }
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
    const std::size_t spare = memory.Spare();
    for (void* slot : taken) memory.Give(slot);
    EXPECT_EQ(memory.Spare(), spare + count);
    int onTheStack = 0;
    EXPECT_FALSE(memory.Owns(&onTheStack));
    // A record is made in a ready slot.
    TLogClientFacts facts{"app", 1};
    auto record = std::make_unique<TQueuedLogRecord>(facts, "svc", std::chrono::system_clock::now());
    EXPECT_TRUE(memory.Owns(record.get()));
}

namespace {

// Takes every ready slot, stopping short of one more than there can be (a broken free stack may be a
// cycle).
std::vector<unsigned char*> TakeAll(TRecordMemory& memory) {
    std::vector<unsigned char*> slots;
    while (slots.size() <= TRecordMemory::MaxSlots)
        if (void* slot = memory.Take())
            slots.push_back(static_cast<unsigned char*>(slot));
        else
            break;
    return slots;
}

// Fills every slot with a byte of its own (its place in `slots`).
void MarkSlots(const std::vector<unsigned char*>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        std::fill_n(slots[i], TRecordMemory::SlotBytes, static_cast<unsigned char>(i % 251 + 1));
}

// How many of the slots MarkSlots filled hold anything else now.
std::size_t ChangedSlots(const std::vector<unsigned char*>& slots) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
        changed += std::count_if(slots[i], slots[i] + TRecordMemory::SlotBytes,
                                 [&](unsigned char c) { return c != i % 251 + 1; }) > 0;
    return changed;
}

}  // namespace

TEST(RecordMemory, GrowingLeavesSlotsInUseAndTheFreeStackAsTheyWere) {
    TRecordMemory& memory = TRecordMemory::Instance();
    memory.Grow(TRecordMemory::GrowSlots);
    // Several rounds, so that the new slots begin at different places in a page.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Every ready slot in use, filled: what they hold stays as it is while more are made.
        std::vector<unsigned char*> inUse = TakeAll(memory);
        ASSERT_FALSE(inUse.empty());
        MarkSlots(inUse);
        // (Made new, or chunks given back earlier made ready again.)
        memory.Grow(TRecordMemory::GrowSlots);
        ASSERT_GE(memory.Spare(), TRecordMemory::GrowSlots);
        EXPECT_EQ(ChangedSlots(inUse), 0u);
        for (unsigned char* slot : inUse) memory.Give(slot);
        // Every slot free: the stack still hands out each one once as more are made.
        const std::size_t spare = memory.Spare();
        memory.Grow(spare + TRecordMemory::GrowSlots);
        ASSERT_GE(memory.Spare(), spare + TRecordMemory::GrowSlots);
        std::vector<unsigned char*> all = TakeAll(memory);
        EXPECT_EQ(std::set<unsigned char*>(all.begin(), all.end()).size(), all.size());
        EXPECT_GE(all.size(), spare + TRecordMemory::GrowSlots);
        for (unsigned char* slot : std::set<unsigned char*>(all.begin(), all.end())) memory.Give(slot);
    }
}

TEST(RecordMemory, ASlotTakenFreshIsNoOneElsesAndGrowingLeavesItAlone) {
    TRecordMemory& memory = TRecordMemory::Instance();
    memory.Grow(TRecordMemory::GrowSlots);
    std::vector<unsigned char*> ready = TakeAll(memory);
    // None ready: fresh slots, each new, in the memory, aligned, and what they hold stays.
    std::vector<unsigned char*> fresh;
    for (int i = 0; i < 3; ++i) {
        auto* slot = static_cast<unsigned char*>(memory.TakeFresh());
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(memory.Owns(slot));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 64, 0u);
        std::fill_n(slot, TRecordMemory::SlotBytes, static_cast<unsigned char>(0xA0 + i));
        fresh.push_back(slot);
    }
    memory.Grow(TRecordMemory::GrowSlots);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::count(fresh[i], fresh[i] + TRecordMemory::SlotBytes, 0xA0 + i),
                  static_cast<std::ptrdiff_t>(TRecordMemory::SlotBytes));
    // What Grow made is none of them, nor of the slots taken before; given back, they are ready.
    std::vector<unsigned char*> grown = TakeAll(memory);
    std::set<unsigned char*> all(ready.begin(), ready.end());
    all.insert(fresh.begin(), fresh.end());
    for (unsigned char* slot : grown) EXPECT_TRUE(all.insert(slot).second);
    for (unsigned char* slot : all) memory.Give(slot);
    EXPECT_GE(memory.Spare(), all.size());
}

TEST(RecordMemory, ChunksNoRecordUsesGoBackToTheSystemAndAreMadeReadyFirstAgain) {
    TRecordMemory& memory = TRecordMemory::Instance();
    // Slots in use, filled: their chunks stay, and so does what they hold.
    memory.Grow(TRecordMemory::GrowSlots);
    std::vector<unsigned char*> inUse = TakeAll(memory);
    MarkSlots(inUse);
    // Three chunks' worth more, all free again (a backlog gone): at least two whole chunks go back.
    memory.Grow(3 * TRecordMemory::ChunkSlots);
    std::vector<unsigned char*> idle = TakeAll(memory);
    for (unsigned char* slot : idle) memory.Give(slot);
    const std::size_t spare = memory.Spare();
    const std::size_t released = memory.Release(0);
    EXPECT_GE(released, 2 * TRecordMemory::ChunkSlots);
    EXPECT_EQ(memory.Spare(), spare - released);
    const auto gone = std::count_if(idle.begin(), idle.end(), [](unsigned char* slot) {
        return !Resident(slot, TRecordMemory::SlotBytes);
    });
    EXPECT_EQ(static_cast<std::size_t>(gone), released);
    EXPECT_EQ(ChangedSlots(inUse), 0u);
    // Keeping what is asked: nothing more goes while only that many are ready.
    EXPECT_EQ(memory.Release(memory.Spare()), 0u);
    // Made ready again before any new slot: in memory, each handed out once, none of those in use.
    const std::size_t made = memory.Made();
    memory.Grow(memory.Spare() + released);
    EXPECT_EQ(memory.Made(), made);
    std::vector<unsigned char*> again = TakeAll(memory);
    std::set<unsigned char*> all(inUse.begin(), inUse.end());
    for (unsigned char* slot : again) {
        EXPECT_TRUE(all.insert(slot).second);
        EXPECT_TRUE(Resident(slot, TRecordMemory::SlotBytes));
    }
    for (unsigned char* slot : all) memory.Give(slot);
}

TEST(RecordMemory, ThreadsTakingAndGivingAtOnceNeverShareASlot) {
    TRecordMemory& memory = TRecordMemory::Instance();
    memory.Grow(4096);
    const int threads = 4, rounds = 20000;
    std::atomic<int> shared{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<void*> mine;
            for (int i = 0; i < rounds; ++i) {
                // A few held at once, each marked with its holder and checked before it goes back.
                if (void* slot = memory.Take()) {
                    new (slot) std::atomic<int>(t);
                    mine.push_back(slot);
                }
                if (mine.size() > 8 || (!mine.empty() && i % 3 == 0)) {
                    void* slot = mine.back();
                    mine.pop_back();
                    if (static_cast<std::atomic<int>*>(slot)->load() != t) ++shared;
                    memory.Give(slot);
                }
            }
            for (void* slot : mine) memory.Give(slot);
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(shared.load(), 0);
}

TEST(RecordMemory, AClientKeepsASpareReadyAndTheEngineMakesMoreOnceSendersTookHalf) {
    TCloudLogger logger;
    TRecordMemory& memory = TRecordMemory::Instance();
    EXPECT_GE(memory.Spare(), TCloudLogger::SpareRecords);
    // The broker is away: every record stays queued, each one new.
    logger.SetBroker(UnusedEndpoint());
    ASSERT_TRUE(WaitUntil([&] { return logger.State() == TZMQState::Connected; }));
    // Other clients in this process (earlier tests) may have left more than the spare ready: what is
    // beyond half of it is taken here first, so that the sends below are the ones to find it low.
    std::vector<void*> held;
    while (memory.Spare() >= TCloudLogger::SpareRecords / 2 + 100) held.push_back(memory.Take());
    // The records stay queued: only the engine can make the spare whole again.
    SendNumbered(logger, "m", 200);
    EXPECT_TRUE(WaitUntil([&] { return memory.Spare() >= TCloudLogger::SpareRecords; }));
    for (void* slot : held) memory.Give(slot);
}

TEST(RecordMemory, TextsInsideTheRecordAndBesideItArriveWholeAsRecordsAreReused) {
    TRouterPeer peer;
    TCloudLogger logger;
    logger.SetBroker(peer.Endpoint());
    // Each round reuses the records of the round before: inside, beside, at the edge, empty.
    const std::size_t inside = TQueuedLogRecord::InlineText;
    for (std::size_t size : {std::size_t(5), inside + 1, inside, std::size_t(0), std::size_t(1000),
                             inside - 1, std::size_t(20)}) {
        SCOPED_TRACE(size);
        std::vector<std::string> texts;
        for (int i = 0; i < 50; ++i) {
            std::string text = std::to_string(i) + ":";
            text.resize(std::max(size, text.size()), static_cast<char>('a' + i % 26));
            if (size == 0) text.clear();
            texts.push_back(text);
            logger.Send("svc", text, TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
        }
        EXPECT_EQ(Collect(peer, texts.size()), texts);
    }
}
