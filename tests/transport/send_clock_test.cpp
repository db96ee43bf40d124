// SendClockNow against the system clock: what it gives lies between two system clock reads around
// it, on every thread, before and after it has measured its rate.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "transport/send_clock.h"

using namespace std::chrono_literals;
using std::chrono::system_clock;

namespace {

// The worst distance, over calls for `span`, of SendClockNow from the interval of two system clock
// reads around it (0 when always inside).
std::chrono::nanoseconds WorstOutside(std::chrono::nanoseconds span) {
    std::chrono::nanoseconds worst{0};
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i) {
            const auto before = system_clock::now();
            const auto at = SendClockNow();
            const auto after = system_clock::now();
            if (at < before) worst = std::max(worst, std::chrono::nanoseconds(before - at));
            if (at > after) worst = std::max(worst, std::chrono::nanoseconds(at - after));
        }
    }
    return worst;
}

}  // namespace

TEST(SendClock, GivesTheSystemTimeWithinAMicrosecondOrSoOnEveryThread) {
    // Long enough for the rate to be measured and for many refreshes of each thread's anchor; the
    // calls between two refreshes are the ones that count the processor's ticks.
    constexpr auto kTolerance = 5us;
    EXPECT_LE(WorstOutside(3 * send_clock::MinRateBaseline + 20ms), kTolerance);
    std::vector<std::chrono::nanoseconds> worst(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < worst.size(); ++t)
        threads.emplace_back([&worst, t] { worst[t] = WorstOutside(50ms); });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < worst.size(); ++t) EXPECT_LE(worst[t], kTolerance) << "thread " << t;
}

TEST(SendClock, CallsInARowNeverGoBackBeyondTheRefreshErrorAndFollowTheSystemClock) {
    // Across a refresh the next anchor may lie a little before the last extrapolated value, never
    // by more than the tolerance; over 20 ms the clock advances as the system clock does.
    const auto start = system_clock::now();
    const auto first = SendClockNow();
    auto last = first;
    for (int i = 0; i < 200000; ++i) {
        const auto now = SendClockNow();
        EXPECT_GE(now + 5us, last);
        last = now;
    }
    std::this_thread::sleep_for(20ms);
    const auto later = SendClockNow();
    const auto end = system_clock::now();
    EXPECT_GE(first + 5us, start);
    EXPECT_LE(later, end + 5us);
    EXPECT_GE(later, first + 20ms);
}
