// TLockFreeRing: a bounded queue of owned objects that any number of threads push to and pop from
// at once, without a lock (a ring of slots, each with a sequence number that says whose turn it
// is). Neither side ever waits: a push to a full ring and a pop from an empty one fail at once, and
// so does an operation whose slot another thread is still in the middle of (the caller does
// without). The slots are made and written once in the constructor, so that the first pushes touch
// memory already in place.
//
//     TLockFreeRing<TRecord> pool(4096);
//     std::unique_ptr<TRecord> r = std::make_unique<TRecord>();
//     if (!pool.TryPush(r)) { /* full: r is still the caller's */ }
//     std::unique_ptr<TRecord> again = pool.TryPop();  // nullptr when empty
//
// The ring owns what it holds and releases it when destroyed.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

template <class T>
class TLockFreeRing {
  public:
    // The capacity is rounded up to a power of two (at least kLanes).
    explicit TLockFreeRing(std::size_t capacity)
        : FMask(RoundUp(capacity) - 1), FLaneSize((FMask + 1) / kLanes), FSlots(new TSlot[FMask + 1]) {
        for (uint64_t p = 0; p <= FMask; ++p) SlotAt(p).Seq.store(p, std::memory_order_relaxed);
    }
    ~TLockFreeRing() {
        const uint64_t head = FHead.load(std::memory_order_relaxed) & kPositionMask;
        const uint64_t tail = FTail.load(std::memory_order_relaxed);
        for (uint64_t p = head; p < tail; ++p) delete SlotAt(p).Item.load(std::memory_order_relaxed);
    }
    TLockFreeRing(const TLockFreeRing&) = delete;
    TLockFreeRing& operator=(const TLockFreeRing&) = delete;

    std::size_t Capacity() const { return FMask + 1; }
    // What the ring holds (pushes under way included); exact while no thread works on it.
    std::size_t Size() const {
        const uint64_t head = FHead.load(std::memory_order_acquire) & kPositionMask;
        const uint64_t tail = FTail.load(std::memory_order_acquire);
        return tail > head ? static_cast<std::size_t>(tail - head) : 0;
    }

    // Takes `item` and clears the caller's pointer; false (and `item` kept) when the ring is full.
    bool TryPush(std::unique_ptr<T>& item) { return Push(item, false); }
    // The oldest item, or nullptr.
    std::unique_ptr<T> TryPop() {
        uint64_t pos = FHead.load(std::memory_order_relaxed);
        for (;;) {
            TSlot& slot = SlotAt(pos);
            const uint64_t seq = slot.Seq.load(std::memory_order_acquire);
            if (seq == pos + 1) {
                if (FHead.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    return std::unique_ptr<T>(Release(slot, pos));
            } else if (seq < pos + 1) {
                return nullptr;  // empty, or the newest is still being written
            } else {
                pos = FHead.load(std::memory_order_relaxed);
            }
        }
    }

    // Asks the processor to load the first `bytes` from the address of the item `ahead` places
    // behind the front, when there is one, so that the pop that takes it finds it in the cache. Only
    // the item's address is read, never the item: it stays the ring's.
    void PrefetchFront(std::size_t ahead, std::size_t bytes) const {
        const uint64_t pos = (FHead.load(std::memory_order_relaxed) & kPositionMask) + ahead;
        const TSlot& slot = SlotAt(pos);
        if (slot.Seq.load(std::memory_order_acquire) != pos + 1) return;
        const char* item = reinterpret_cast<const char*>(slot.Item.load(std::memory_order_relaxed));
        if (!item) return;
        for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(item + offset, 1);
    }

  protected:
    struct TSlot {
        std::atomic<uint64_t> Seq;  // p: free for the push at p; p + 1: holds the item pushed at p
        // Written by the push that owns the slot, read by the pop (ordered by Seq); atomic only so
        // that PrefetchFront may read it at any time.
        std::atomic<T*> Item{nullptr};
    };

    // The top bit of FHead is free for a derived queue's own use (see TZOutgoingQueue).
    static constexpr uint64_t kPositionMask = ~(uint64_t(1) << 63);
    // How far ahead a push loads the slots (a few cache lines).
    static constexpr uint64_t kPrefetchSlots = 16;

    // With `wait`, a push whose slot is still being emptied by a pop tries again instead of failing.
    // The position the item took goes to `at`, when given.
    bool Push(std::unique_ptr<T>& item, bool wait, uint64_t* at = nullptr) {
        uint64_t pos = FTail.load(std::memory_order_relaxed);
        for (;;) {
            TSlot& slot = SlotAt(pos);
            const uint64_t seq = slot.Seq.load(std::memory_order_acquire);
            if (seq == pos) {
                if (FTail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    // The slots a few pushes on: loaded now, while they are not needed yet.
                    __builtin_prefetch(&SlotAt(pos + kPrefetchSlots), 1);
                    slot.Item.store(item.release(), std::memory_order_relaxed);
                    slot.Seq.store(pos + 1, std::memory_order_release);
                    if (at) *at = pos;
                    return true;
                }
            } else if (seq < pos) {
                if (!wait) return false;
                Pause();
                pos = FTail.load(std::memory_order_relaxed);
            } else {
                pos = FTail.load(std::memory_order_relaxed);
            }
        }
    }

    // Empties the slot taken at `pos` and frees it for the push one round later.
    T* Release(TSlot& slot, uint64_t pos) {
        T* item = slot.Item.load(std::memory_order_relaxed);
        slot.Item.store(nullptr, std::memory_order_relaxed);
        slot.Seq.store(pos + FMask + 1, std::memory_order_release);
        return item;
    }
    // Neighbouring positions lie on different cache lines: the ring is kLanes rings side by side,
    // taken in turn, so that threads pushing (or popping) at once, one position apart, do not pass
    // one line between their processors. Positions a whole ring apart share a slot.
    TSlot& SlotAt(uint64_t pos) const {
        return FSlots[((pos & (kLanes - 1)) * FLaneSize) | ((pos / kLanes) & (FLaneSize - 1))];
    }

    // A short pause in a loop that waits for another thread's few instructions; the thread gives
    // its turn away after a while, so that the one it waits for can run.
    static void Pause() {
        thread_local unsigned spins = 0;
        if (++spins % 64 == 0) {
            sched_yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

    // Slots that share a cache line.
    static constexpr uint64_t kLanes = 4;

    static std::size_t RoundUp(std::size_t n) {
        std::size_t c = kLanes;
        while (c < n) c <<= 1;
        return c;
    }

    const uint64_t FMask;
    const uint64_t FLaneSize;
    std::unique_ptr<TSlot[]> FSlots;
    // Producers and consumers each on a cache line of their own.
    alignas(64) std::atomic<uint64_t> FHead{0};  // next position to pop
    alignas(64) std::atomic<uint64_t> FTail{0};  // next position to push
    char FPadding[64 - sizeof(std::atomic<uint64_t>)] = {};
};
