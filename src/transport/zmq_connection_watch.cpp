/*
 * Reports connection changes of a socket and estimates how many records a break can cost. Start
 * opens a paired monitor socket, and Read turns its events into changes without blocking. Written
 * feeds a tally of records and bytes, with marks at intervals that let LossBound look back one
 * window of kernel buffer size. A break stores that bound and restarts the tally, and the next
 * connection reports the stored bound once more.
 */
#include "transport/zmq_connection_watch.h"

#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

namespace {

// The largest of the three numbers of a /proc/sys/net/ipv4/tcp_[rw]mem file, or `fallback`.
uint64_t MaxOfProcTriple(const char* path, uint64_t fallback) {
    std::ifstream in(path);
    uint64_t low = 0, def = 0, high = 0;
    if (!(in >> low >> def >> high)) return fallback;
    return std::max({low, def, high});
}

std::string NextMonitorEndpoint() {
    static std::atomic<uint64_t> next{0};
    // An inproc name can be bound once at a time within a context, so a process-wide counter gives
    // every watch its own.
    return "inproc://trak-connection-watch-" + std::to_string(next.fetch_add(1));
}

}  // namespace

uint64_t TZConnectionWatch::KernelBufferBytes() {
    // Read once per process, so later changes to the kernel settings are not seen. With both
    // fallbacks the window is 4 MB + 6 MB = 10485760 bytes.
    static const uint64_t bytes = MaxOfProcTriple("/proc/sys/net/ipv4/tcp_wmem", 4u << 20) +
                                  MaxOfProcTriple("/proc/sys/net/ipv4/tcp_rmem", 6u << 20);
    return bytes;
}

bool TZConnectionWatch::Start(TZContext& context, void* socket) {
    ResetTally();
    FWasConnected = false;
    FBroken = false;
    FBrokenBound = 0;
    FEndpoint = NextMonitorEndpoint();
    // The monitor must be set up first: this call binds the endpoint that FMonitor connects to
    // below. On the later failures a null endpoint switches the monitoring off again.
    if (zmq_socket_monitor(socket, FEndpoint.c_str(), ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED) != 0)
        return false;
    try {
        FMonitor = TZSocket(context, TZSocketType::Pair);
    } catch (const std::exception&) {
        zmq_socket_monitor(socket, nullptr, 0);
        return false;
    }
    if (!FMonitor.Connect(FEndpoint)) {
        FMonitor.Free(context);
        zmq_socket_monitor(socket, nullptr, 0);
        return false;
    }
    return true;
}

void TZConnectionWatch::Stop(TZContext& context, void* socket) {
    if (FMonitor.IsOpen()) {
        if (socket != nullptr) zmq_socket_monitor(socket, nullptr, 0);
        FMonitor.Free(context);
    }
    ResetTally();
}

TZConnectionChange TZConnectionWatch::Read() {
    TZConnectionChange change;
    if (!FMonitor.IsOpen()) return change;
    for (;;) {
        // An event is two parts: 2 bytes of event number and 4 of value, then the peer's endpoint.
        zmq_msg_t part;
        zmq_msg_init(&part);
        if (zmq_msg_recv(&part, FMonitor.Handle(), ZMQ_DONTWAIT) < 0) {
            zmq_msg_close(&part);
            return change;
        }
        uint16_t event = 0;
        if (zmq_msg_size(&part) >= sizeof event) std::memcpy(&event, zmq_msg_data(&part), sizeof event);
        bool more = zmq_msg_more(&part);
        zmq_msg_close(&part);
        // The remaining parts are drained so that the next receive starts at an event number, not
        // at a peer endpoint.
        while (more) {
            zmq_msg_init(&part);
            if (zmq_msg_recv(&part, FMonitor.Handle(), ZMQ_DONTWAIT) < 0)
                more = false;
            else
                more = zmq_msg_more(&part);
            zmq_msg_close(&part);
        }
        if (event == ZMQ_EVENT_DISCONNECTED) {
            FBroken = true;
            // The bound has to be taken before ResetTally, which clears the counts it is computed
            // from.
            FBrokenBound = LossBound();
            ResetTally();
            change.Kind = TZConnectionChange::Broken;
            change.LossBound = FBrokenBound;
            return change;
        }
        if (event == ZMQ_EVENT_CONNECTED) {
            change.Kind = FWasConnected ? TZConnectionChange::Reconnected : TZConnectionChange::Connected;
            // FBrokenBound carries the loss across the gap, since the tally by now belongs to the
            // new connection.
            change.LossBound = FBroken ? FBrokenBound : 0;
            FWasConnected = true;
            FBroken = false;
            FBrokenBound = 0;
            return change;
        }
    }
}

void TZConnectionWatch::Written(std::size_t bytes) {
    ++FRecords;
    FBytes += bytes;
    // The first record sets a mark, then one follows whenever 65536 more bytes have gone out. With
    // 1000-byte records the marks fall on records 1, 67, 133 and so on, as 66 records are needed
    // to pass the step.
    if (FMarks.empty() || FBytes - FMarks.back().Bytes >= MarkBytes) {
        FMarks.push_back({FBytes, FRecords});
        // Only the marks of the last window are needed: the oldest one still before it is kept.
        const uint64_t window = KernelBufferBytes();
        while (FMarks.size() > 1 && FBytes - FMarks[1].Bytes >= window) FMarks.pop_front();
    }
}

uint64_t TZConnectionWatch::HeldBound() const {
    // The ceiling is 1000 + 257 = 1257: after 300 records the result is 300, after 5000 it is
    // 1257.
    return std::min<uint64_t>(FRecords, HeldMessages + EncodedSlack);
}

uint64_t TZConnectionWatch::LossBound() const {
    // The records written since the newest mark that lies a whole window back (or all of them).
    const uint64_t window = KernelBufferBytes();
    uint64_t inWindow = FRecords;
    // Searching from the newest mark finds the tightest count that still covers the window.
    // Example with a window of 10485760 bytes and 20000 records of 1000 bytes: the mark at record
    // 9505 is the newest one far enough back, so 10495 records are in the window and the bound is
    // 10495 + 1257 = 11752.
    for (auto it = FMarks.rbegin(); it != FMarks.rend(); ++it) {
        if (FBytes - it->Bytes >= window) {
            inWindow = FRecords - it->Records;
            break;
        }
    }
    return std::min<uint64_t>(FRecords, inWindow + HeldMessages + EncodedSlack);
}

void TZConnectionWatch::ResetTally() {
    FRecords = 0;
    FBytes = 0;
    FMarks.clear();
}
