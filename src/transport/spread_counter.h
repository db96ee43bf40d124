// TSpreadCounter: a count that many threads add to at once. Each thread adds on a cache line of its
// own (while there are no more threads than lines), so that threads adding at the same time do not
// pass one line between their processors; a read sums the lines.
//
//     TSpreadCounter dropped;
//     dropped.Add(1);              // any thread
//     uint64_t total = dropped.Sum();  // any thread: exact once no thread adds; never goes back
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class TSpreadCounter {
  public:
    void Add(uint64_t n) { FLines[ThreadLine()].Value.fetch_add(n, std::memory_order_relaxed); }
    // Each line only grows, so a later sum on the same thread is never smaller than an earlier one.
    uint64_t Sum() const {
        uint64_t sum = 0;
        for (const TLine& line : FLines) sum += line.Value.load(std::memory_order_acquire);
        return sum;
    }

  private:
    static constexpr std::size_t kLines = 16;
    struct alignas(64) TLine {
        std::atomic<uint64_t> Value{0};
    };
    // The calling thread's line, given out in turn to threads as they first add.
    static std::size_t ThreadLine() {
        static std::atomic<std::size_t> next{0};
        thread_local const std::size_t line = next.fetch_add(1, std::memory_order_relaxed) % kLines;
        return line;
    }

    TLine FLines[kLines];
};
