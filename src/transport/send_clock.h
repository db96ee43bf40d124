// SendClockNow: the wall-clock time of a send, cheaply. Reading the system clock costs a sender
// about 40 ns, the processor's time-stamp counter about 10: each thread reads the system clock at
// most once every RefreshInterval and in between adds the counter's ticks since its last read, at the
// rate measured against the system clock (process-wide, over at least MinRateBaseline). Until that
// rate is known, and where there is no such counter, every call reads the system clock. A record's
// time stamp has millisecond resolution: what this may be off (well under a microsecond while the
// system clock runs at its usual rate, at most a fraction of RefreshInterval after it was set) does
// not show.
//
//     const auto at = SendClockNow();  // instead of std::chrono::system_clock::now()
#pragma once

#include <chrono>

std::chrono::system_clock::time_point SendClockNow();

namespace send_clock {
inline constexpr std::chrono::nanoseconds RefreshInterval{100'000};
inline constexpr std::chrono::nanoseconds MinRateBaseline{2'000'000};
}  // namespace send_clock
