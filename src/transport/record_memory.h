// TRecordMemory: the memory queued log records are made in, process-wide, made ready ahead of use.
// A record made on a sender's thread in memory nobody has touched costs that sender a page fault
// for every few records (and on a virtual machine a fault costs microseconds): a backlog that builds
// from nothing would fault on every tenth send or so. Here the pages are faulted in beforehand, in
// bulk (a whole run at once, far cheaper than a fault per page), on a thread that may wait (the
// engine, or the constructor of a client), and a sender only takes a slot that is ready.
//
// Slots are taken and given back by any thread without a lock (a stack of free slots, one
// compare-and-swap each); only Grow takes a lock, and only Grow waits. The memory is one reserved
// range of address space, in huge pages where the system gives them, faulted in from its start as it
// is needed, so that what it holds is bounded by the most records ever alive at once (plus the spare
// kept ready, rounded up to 2 MB). Once a backlog is gone, Release gives whole chunks that no record
// uses back to the system; Grow makes them ready again first. Grow also touches each page once: a
// hypervisor with page tables of its own maps a page for the process at its first access only, and a
// sender would pay that.
//
//     TRecordMemory& memory = TRecordMemory::Instance();
//     memory.Grow(1000);                  // a thread that may wait: 1000 slots ready
//     void* slot = memory.Take();         // a sender: nullptr when none is ready
//     memory.Give(slot);                  // any thread, once the record is gone
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class TRecordMemory {
  public:
    // The size of a slot (a record and the text it keeps in itself), and how many there can be.
    static constexpr std::size_t SlotBytes = 384;
    static constexpr std::size_t MaxSlots = std::size_t(1) << 18;
    // How many slots Grow makes ready at once, at least.
    static constexpr std::size_t GrowSlots = 4096;
    // The slots of a chunk, the unit Release gives back: 6 MB, whole huge pages, no slot across its
    // edges.
    static constexpr std::size_t ChunkSlots = 16384;

    static TRecordMemory& Instance();

    // Any thread, never waits: a ready slot of SlotBytes (aligned to 64), or nullptr when none is.
    void* Take();
    // Any thread, never waits: when none is ready, a slot no one has had yet, or nullptr when all
    // have been made. Its memory may not be in place yet: the caller's first touch faults it in
    // (slower than a ready slot, but no lock of Grow's, nor the process's memory map written, as a
    // heap that grows would).
    void* TakeFresh();
    // Any thread: a slot Take handed out is free again.
    void Give(void* slot);
    // Whether `p` is a slot of this memory.
    bool Owns(const void* p) const {
        const char* c = static_cast<const char*>(p);
        return c >= FBase && c < FBase + MaxSlots * SlotBytes;
    }
    // The slots ready and not taken (exact while no thread takes or gives).
    std::size_t Spare() const { return FSpare.load(std::memory_order_relaxed); }
    // The slots made ready or taken fresh so far (what the memory holds at most; chunks given back
    // by Release are among them).
    std::size_t Made() const { return FMade.load(std::memory_order_relaxed); }

    // A thread that may wait: makes slots ready until `spare` are ready and not taken, or all are made.
    // Chunks given back by Release are made ready again first.
    void Grow(std::size_t spare);
    // A thread that may wait, once the memory is idle (a backlog gone): gives the memory of whole
    // chunks none of whose slots is in use back to the system, as long as `keep` slots stay ready;
    // returns how many slots it gave back. While it runs, senders find no slot ready (they take
    // fresh ones).
    std::size_t Release(std::size_t keep);

  private:
    TRecordMemory();
    static constexpr uint32_t kNone = ~uint32_t(0);
    // The free stack's top: a slot's number and, above it, a count of changes (so that a slot taken
    // and given back meanwhile does not pass for the top it was).
    static uint64_t Top(uint32_t slot, uint64_t old) { return ((old >> 32) + 1) << 32 | slot; }
    // Under FGrowLock: chains the slots [first, first + count), whose memory is in place, and puts
    // them on the free stack.
    void PushReady(std::size_t first, std::size_t count);

    char* FBase = nullptr;
    std::atomic<uint32_t>* FNext = nullptr;  // per slot: the free slot below it on the stack
    alignas(64) std::atomic<uint64_t> FTop{kNone};
    std::atomic<std::size_t> FSpare{0};
    alignas(64) std::atomic<std::size_t> FMade{0};  // slots [0, FMade) are made ready or taken fresh
    std::mutex FGrowLock;                           // Grow and Release
    std::vector<std::size_t> FReleased;             // chunks given back; guarded by FGrowLock
};
