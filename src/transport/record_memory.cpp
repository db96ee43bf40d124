#include "transport/record_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kPage = 4096;

constexpr std::size_t kHugePage = std::size_t(2) << 20;
static_assert(TRecordMemory::ChunkSlots * TRecordMemory::SlotBytes % kHugePage == 0,
              "chunks are whole huge pages");
static_assert(TRecordMemory::MaxSlots % TRecordMemory::ChunkSlots == 0, "the memory is whole chunks");

std::size_t RoundUp(std::size_t n, std::size_t unit) {
    return (n + unit - 1) / unit * unit;
}

// Address space for `bytes`, nothing of it faulted in yet, starting on a huge page.
char* Reserve(std::size_t bytes) {
    const std::size_t whole = RoundUp(bytes, kHugePage) + kHugePage;
    void* p =
        mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* base = static_cast<char*>(p);
    char* aligned = base + RoundUp(reinterpret_cast<std::uintptr_t>(base), kHugePage) -
                    reinterpret_cast<std::uintptr_t>(base);
    // Huge pages where the system gives them (a hint; nothing depends on it): a fault, and the first
    // access a hypervisor maps, per 2 MB instead of per 4 KB.
    madvise(aligned, RoundUp(bytes, kHugePage), MADV_HUGEPAGE);
    return aligned;
}

// Faults in [p, p + bytes) at once (far cheaper than a fault per page; where the system cannot,
// page by page when written below), then writes each page once (see the header).
void FaultIn(char* p, std::size_t bytes) {
    madvise(p, bytes, MADV_POPULATE_WRITE);
    for (std::size_t offset = 0; offset < bytes; offset += kPage)
        reinterpret_cast<volatile char*>(p)[offset] = 0;
}

}  // namespace

TRecordMemory& TRecordMemory::Instance() {
    // Never destroyed: records may be released while the process ends.
    static auto* memory = new TRecordMemory;
    return *memory;
}

TRecordMemory::TRecordMemory()
    : FBase(Reserve(MaxSlots * SlotBytes)),
      FNext(reinterpret_cast<std::atomic<uint32_t>*>(Reserve(MaxSlots * sizeof(std::atomic<uint32_t>)))) {}

void* TRecordMemory::Take() {
    uint64_t top = FTop.load(std::memory_order_acquire);
    for (;;) {
        const auto slot = static_cast<uint32_t>(top);
        if (slot == kNone) return nullptr;
        const uint32_t below = FNext[slot].load(std::memory_order_relaxed);
        if (FTop.compare_exchange_weak(top, Top(below, top), std::memory_order_acquire,
                                       std::memory_order_acquire)) {
            FSpare.fetch_sub(1, std::memory_order_relaxed);
            return FBase + std::size_t(slot) * SlotBytes;
        }
    }
}

void* TRecordMemory::TakeFresh() {
    std::size_t made = FMade.load(std::memory_order_relaxed);
    do {
        if (made >= MaxSlots) return nullptr;
    } while (!FMade.compare_exchange_weak(made, made + 1, std::memory_order_relaxed));
    return FBase + made * SlotBytes;
}

void TRecordMemory::Give(void* slot) {
    const auto number = static_cast<uint32_t>((static_cast<char*>(slot) - FBase) / SlotBytes);
    FSpare.fetch_add(1, std::memory_order_relaxed);
    uint64_t top = FTop.load(std::memory_order_relaxed);
    do {
        FNext[number].store(static_cast<uint32_t>(top), std::memory_order_relaxed);
    } while (!FTop.compare_exchange_weak(top, Top(number, top), std::memory_order_release,
                                         std::memory_order_relaxed));
}

void TRecordMemory::PushReady(std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) {
        new (&FNext[i]) std::atomic<uint32_t>(static_cast<uint32_t>(i + 1));
    }
    const auto last = static_cast<uint32_t>(first + count - 1);
    FSpare.fetch_add(count, std::memory_order_relaxed);
    uint64_t top = FTop.load(std::memory_order_relaxed);
    do {
        FNext[last].store(static_cast<uint32_t>(top), std::memory_order_relaxed);
    } while (!FTop.compare_exchange_weak(top, Top(static_cast<uint32_t>(first), top),
                                         std::memory_order_release, std::memory_order_relaxed));
}

void TRecordMemory::Grow(std::size_t spare) {
    std::lock_guard<std::mutex> lock(FGrowLock);
    for (;;) {
        const std::size_t have = Spare();
        if (have >= spare) return;
        if (!FReleased.empty()) {
            // A chunk given back: all of it is this thread's (no slot of it in use, none across its
            // edges, its links in place), so all of it is faulted in and written.
            const std::size_t chunk = FReleased.back();
            FReleased.pop_back();
            FaultIn(FBase + chunk * ChunkSlots * SlotBytes, ChunkSlots * SlotBytes);
            PushReady(chunk * ChunkSlots, ChunkSlots);
            continue;
        }
        std::size_t made = FMade.load(std::memory_order_relaxed);
        if (made == MaxSlots) return;
        // GrowSlots and more at a time, so that senders have the first while the rest are made; they
        // fill whole huge pages. The page where they begin may hold slots in use and links of free
        // slots: it was made with them, and is left alone. So is the slot that reaches past the
        // last page: TakeFresh may hand it out while these are made.
        const std::size_t to =
            std::min(MaxSlots * SlotBytes, RoundUp((made + GrowSlots) * SlotBytes, kHugePage));
        const std::size_t count = to / SlotBytes - made;
        // A sender took a fresh slot meanwhile: count again from behind it.
        if (!FMade.compare_exchange_strong(made, made + count, std::memory_order_relaxed)) continue;
        const std::size_t from = RoundUp(made * SlotBytes, kPage);
        FaultIn(FBase + from, to - from);
        char* links = reinterpret_cast<char*>(FNext);
        const std::size_t linksFrom = RoundUp(made * sizeof(uint32_t), kPage);
        const std::size_t linksTo =
            std::min(MaxSlots * sizeof(uint32_t), RoundUp((made + count) * sizeof(uint32_t), kPage));
        FaultIn(links + linksFrom, linksTo - linksFrom);
        PushReady(made, count);
    }
}

std::size_t TRecordMemory::Release(std::size_t keep) {
    std::lock_guard<std::mutex> lock(FGrowLock);
    if (Spare() < keep + ChunkSlots) return 0;
    // Every free slot off the stack, to see which chunks are free whole.
    std::vector<uint32_t> free;
    while (void* slot = Take())
        free.push_back(static_cast<uint32_t>((static_cast<char*>(slot) - FBase) / SlotBytes));
    std::vector<uint32_t> freeIn(FMade.load(std::memory_order_relaxed) / ChunkSlots, 0);
    for (uint32_t number : free)
        if (number / ChunkSlots < freeIn.size()) ++freeIn[number / ChunkSlots];
    // The chunks given back: whole ones, the last made first, while enough stay ready. A chunk given
    // back counts no free slot any more (no chunk holding one of them counts none).
    std::size_t staying = free.size(), count = 0;
    for (std::size_t chunk = freeIn.size(); chunk-- > 0;) {
        if (freeIn[chunk] != ChunkSlots || staying < keep + ChunkSlots) continue;
        madvise(FBase + chunk * ChunkSlots * SlotBytes, ChunkSlots * SlotBytes, MADV_DONTNEED);
        freeIn[chunk] = 0;
        FReleased.push_back(chunk);
        staying -= ChunkSlots;
        count += ChunkSlots;
    }
    // The rest back on the stack, the last taken first, so that the stack is as it was.
    for (auto it = free.rbegin(); it != free.rend(); ++it)
        if (*it / ChunkSlots >= freeIn.size() || freeIn[*it / ChunkSlots] != 0)
            Give(FBase + std::size_t(*it) * SlotBytes);
    return count;
}
