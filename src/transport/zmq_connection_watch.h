// TZConnectionWatch: follows the connection of one connecting socket through ZeroMQ's socket
// monitor, and keeps the tally of the records put on that socket, so that the engine learns when
// the connection broke or was made again and can bound what a break, or a close, may have lost.
//
// ZeroMQ never says which messages reached the peer. What it may still hold is bounded by the
// socket's send high-water mark (HeldMessages, set by the engine) plus the few messages its I/O
// thread has encoded but not yet written; what a break may lose is that plus whatever the kernel
// buffers of both ends hold, counted as the records put on the socket within the last
// KernelBufferBytes() bytes. Both bounds are capped by the records put on the connection at all.
//
//     TZConnectionWatch watch;
//     watch.Start(context, socket.Handle());   // before connecting
//     ...poll watch.Handle() with the socket...
//     while (auto change = watch.Read(); change.Kind != TZConnectionChange::None) {...}
//     watch.Written(bytes);                    // for every record put on the socket
//     watch.Stop(context);                     // before closing the socket
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "transport/zmq_socket.h"

struct TZConnectionChange {
    enum TKind { None, Connected, Reconnected, Broken };
    TKind Kind = None;
    // For Broken and Reconnected: the most records the break may have lost.
    uint64_t LossBound = 0;
};

class TZConnectionWatch {
  public:
    // The send high-water mark the engine gives its sockets, and the messages ZeroMQ's I/O thread
    // may hold encoded beyond it (one batch of 8 KB of records of at least 32 bytes on the wire).
    static constexpr int HeldMessages = 1000;
    static constexpr uint64_t EncodedSlack = 8192 / 32 + 1;

    TZConnectionWatch() = default;
    ~TZConnectionWatch() = default;
    TZConnectionWatch(const TZConnectionWatch&) = delete;
    TZConnectionWatch& operator=(const TZConnectionWatch&) = delete;

    // Watches `socket`, a socket of `context` not yet connected; false when ZeroMQ refused (then
    // nothing is watched, the tally still counts).
    bool Start(TZContext& context, void* socket);
    // Stops watching; the tally starts again at zero.
    void Stop(TZContext& context, void* socket);
    // The monitor socket to poll for input, nullptr when nothing is watched.
    void* Handle() const { return FMonitor.Handle(); }
    // The next change of the connection, None when no event waits.
    TZConnectionChange Read();

    // One record of `bytes` bytes was put on the socket.
    void Written(std::size_t bytes);
    // The most records ZeroMQ may still hold for the current connection.
    uint64_t HeldBound() const;
    // The most records a break of the current connection may lose.
    uint64_t LossBound() const;

    // The kernel buffers of a TCP connection, both ends, as this host allows them at most.
    static uint64_t KernelBufferBytes();

  private:
    void ResetTally();

    TZSocket FMonitor;
    std::string FEndpoint;
    bool FWasConnected = false;  // a connection was made since Start
    bool FBroken = false;        // the last connection broke and none was made since
    uint64_t FBrokenBound = 0;   // LossBound at the break

    // Records and bytes put on the connection, with a mark every MarkBytes so that the records of
    // the last KernelBufferBytes() bytes can be told.
    static constexpr uint64_t MarkBytes = 64 * 1024;
    struct TMark {
        uint64_t Bytes;
        uint64_t Records;
    };
    uint64_t FRecords = 0;
    uint64_t FBytes = 0;
    std::deque<TMark> FMarks;
};
