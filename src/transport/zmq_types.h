// The small types the ZeroMQ layer shares: socket types, poll events and results, CURVE keys.
#pragma once

#include <array>
#include <cstdint>

// The ZeroMQ socket types, with ZeroMQ's own numbers.
enum class TZSocketType : int32_t {
    Pair = 0,
    Pub = 1,
    Sub = 2,
    Req = 3,
    Rep = 4,
    Dealer = 5,
    Router = 6,
    Pull = 7,
    Push = 8,
    XPub = 9,
    XSub = 10,
    Stream = 11
};

// Poll events (ZeroMQ's bits) and the outcome of a poll.
enum class TZSocketPoll : int16_t { Input = 1, Output = 2 };
enum class TZSocketPollResult : uint8_t { Available = 0, Timeout = 1, Interrupted = 2 };

// A raw CURVE key.
using TZCurveKey = std::array<uint8_t, 32>;
