// Constants and enumerations of the protocol engine, and its log texts on the message bus.
#pragma once

#include <cstdint>
#include <string>

// Timing of the engine, in milliseconds.
inline constexpr int HEARTBEAT_INTERVAL = 2500;  // heartbeat hook called when more than this has passed
inline constexpr int HEARTBEAT_EXPIRES = 5000;   // broker lost when no heartbeat came for longer than this
inline constexpr int POLLING_INTERVAL = 5;       // poll timeout, idle sleep, step of the waits
inline constexpr int RECONNECT_DELAY = 500;      // pause before reconnecting
inline constexpr int TIMEOUT_CONNECT = 5000;     // longest wait of Connect
inline constexpr int TIMEOUT_BIND = 5000;        // longest wait of Bind
inline constexpr int FLUSH_TIMEOUT = 2000;       // longest flush of the queue on disconnect and exit

// LastError codes.
inline constexpr int32_t ERR_TIMEOUT = 1;
inline constexpr int32_t ERR_RECV_INTERRUPTED = 2;
inline constexpr int32_t ERR_POLL_INTERRUPTED = 3;
inline constexpr int32_t ERR_CONTEXT_INTERRUPTED = 4;  // defined, never produced
inline constexpr int32_t ERR_INVALID_PAYLOAD = 5;

enum class TZMQState : uint8_t {
    Idle = 0,
    Bind = 1,
    Connect = 2,
    Connected = 3,
    Disconnect = 4,
    Disconnected = 5,
    Shutdown = 6
};

// The transport command, one byte on the wire.
enum class TZMQCommand : uint8_t {
    Ready = 1,
    Heartbeat = 2,
    Disconnect = 3,
    WorkerMessage = 4,
    ClientMessage = 5
};

// For broker-side routing; not used by the client.
enum class TZMQAction : uint8_t { Discard = 1, Forward = 2, SendTo = 3 };

// A log text of the engine, published on the process-wide message bus.
class TZMQLogMessage {
  public:
    explicit TZMQLogMessage(std::string text) : FText(std::move(text)) {}
    const std::string& Text() const { return FText; }

  private:
    const std::string FText;
};

// "up to N messages may have been lost": the text that reports an upper bound of a possible loss.
std::string PossiblyLostText(uint64_t count);

// Publishes a TZMQLogMessage with the text, synchronously on the calling thread.
void LogMessage(const std::string& text);

// The names of the states ("Connected").
const char* ZMQStateName(TZMQState state);
