#include "transport/send_clock.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define KJ_SEND_CLOCK_COUNTER 1
#endif

namespace {

using std::chrono::system_clock;

int64_t SystemNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system_clock::now().time_since_epoch())
        .count();
}

system_clock::time_point FromNs(int64_t ns) {
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(ns)));
}

#ifdef KJ_SEND_CLOCK_COUNTER

// A system clock read taken between two counter reads this close is a good pair (not interrupted).
constexpr uint64_t kPairTicks = 2000;
// Nanoseconds per tick outside this range mean a clock that was set, not a counter rate.
constexpr double kSlowestRate = 0.1, kFastestRate = 10.0;
// A new measure this far from the rate in use means the system clock was set: the baseline restarts.
constexpr double kRateTolerance = 0.001;

// The process-wide rate and the pair it is measured from; any thread updates them (each value is
// atomic on its own: a thread that reads a baseline half updated measures nonsense, which the
// checks above discard).
std::atomic<uint64_t> gBaseTicks{0};
std::atomic<int64_t> gBaseNs{0};
std::atomic<double> gNsPerTick{0};

// The calling thread's last system clock read and the counter then.
struct TAnchor {
    uint64_t Ticks = 0;
    int64_t Ns = 0;
};
thread_local TAnchor tAnchor;

// Measures the rate against the process's baseline from a good pair.
void Measure(uint64_t ticks, int64_t ns) {
    const uint64_t baseTicks = gBaseTicks.load(std::memory_order_relaxed);
    const int64_t baseNs = gBaseNs.load(std::memory_order_relaxed);
    auto restart = [&] {
        gBaseNs.store(ns, std::memory_order_relaxed);
        gBaseTicks.store(ticks, std::memory_order_relaxed);
    };
    if (baseTicks == 0 || ticks <= baseTicks || ns <= baseNs) return restart();
    if (ns - baseNs < send_clock::MinRateBaseline.count()) return;
    const double rate = static_cast<double>(ns - baseNs) / static_cast<double>(ticks - baseTicks);
    if (rate < kSlowestRate || rate > kFastestRate) {
        gNsPerTick.store(0, std::memory_order_relaxed);
        return restart();
    }
    const double current = gNsPerTick.load(std::memory_order_relaxed);
    if (current != 0 && (rate > current * (1 + kRateTolerance) || rate < current * (1 - kRateTolerance))) {
        gNsPerTick.store(0, std::memory_order_relaxed);
        return restart();
    }
    gNsPerTick.store(rate, std::memory_order_relaxed);
}

#endif

}  // namespace

system_clock::time_point SendClockNow() {
#ifdef KJ_SEND_CLOCK_COUNTER
    TAnchor& anchor = tAnchor;
    const uint64_t ticks = __rdtsc();
    const double rate = gNsPerTick.load(std::memory_order_relaxed);
    if (rate != 0 && anchor.Ticks != 0 && ticks >= anchor.Ticks) {
        const double since = static_cast<double>(ticks - anchor.Ticks) * rate;
        if (since < static_cast<double>(send_clock::RefreshInterval.count()))
            return FromNs(anchor.Ns + static_cast<int64_t>(since));
    }
    const int64_t ns = SystemNs();
    const uint64_t after = __rdtsc();
    if (after >= ticks && after - ticks < kPairTicks) {
        // The system clock was read somewhere between the two counter reads.
        const uint64_t middle = ticks + (after - ticks) / 2;
        anchor = {middle, ns};
        Measure(middle, ns);
    } else {
        anchor = {};
    }
    return FromNs(ns);
#else
    return system_clock::now();
#endif
}
