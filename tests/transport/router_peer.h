// A broker stand-in for the wire tests: a ROUTER socket bound on a loopback port of its own, read
// and written frame by frame with raw libzmq calls, so the tests see exactly what is on the wire.
#pragma once

#include <zmq.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/murmur_hash.h"

using TWireParts = std::vector<std::string>;

inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
    return s;
}

inline uint32_t HashParts(const TWireParts& parts, std::size_t from, std::size_t to) {
    TMurmurHash2A h;
    for (std::size_t i = from; i < to; ++i) h.Add(parts[i].data(), parts[i].size());
    return h.End();
}

// How much a peer takes in ahead of its reader; the defaults take in everything at once.
struct TPeerIntake {
    int HighWaterMark = 0;  // messages; 0: no bound, never drop what a client sends in a burst
    int KernelBuffer = -1;  // bytes of the connection's receive buffer; -1: the system's choice
};

class TRouterPeer {
  public:
    // Binds `endpoint`; the default takes a free port chosen by the system.
    explicit TRouterPeer(const std::string& endpoint = "tcp://127.0.0.1:*", int type = ZMQ_ROUTER,
                         TPeerIntake intake = TPeerIntake()) {
        FContext = zmq_ctx_new();
        FSocket = zmq_socket(FContext, type);
        int linger = 0;
        zmq_setsockopt(FSocket, ZMQ_LINGER, &linger, sizeof linger);
        // Set before binding: the connections the socket accepts take the options it had then.
        zmq_setsockopt(FSocket, ZMQ_RCVHWM, &intake.HighWaterMark, sizeof intake.HighWaterMark);
        zmq_setsockopt(FSocket, ZMQ_RCVBUF, &intake.KernelBuffer, sizeof intake.KernelBuffer);
        FBound = zmq_bind(FSocket, endpoint.c_str()) == 0;
        char endpoint_[256] = {};
        size_t size = sizeof endpoint_;
        zmq_getsockopt(FSocket, ZMQ_LAST_ENDPOINT, endpoint_, &size);
        FEndpoint = endpoint_;
    }
    ~TRouterPeer() {
        zmq_close(FSocket);
        zmq_ctx_term(FContext);
    }
    TRouterPeer(const TRouterPeer&) = delete;
    TRouterPeer& operator=(const TRouterPeer&) = delete;

    const std::string& Endpoint() const { return FEndpoint; }
    bool Bound() const { return FBound; }
    void* Socket() const { return FSocket; }

    // All parts of the next message, or nothing within the timeout.
    std::optional<TWireParts> Receive(int timeoutMs = 3000) {
        zmq_pollitem_t item{FSocket, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, timeoutMs) <= 0) return std::nullopt;
        TWireParts parts;
        for (;;) {
            zmq_msg_t msg;
            zmq_msg_init(&msg);
            if (zmq_msg_recv(&msg, FSocket, 0) < 0) {
                zmq_msg_close(&msg);
                return std::nullopt;
            }
            parts.emplace_back(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
            bool more = zmq_msg_more(&msg);
            zmq_msg_close(&msg);
            if (!more) break;
        }
        return parts;
    }

    // Sends the parts as they are.
    void SendRaw(const TWireParts& parts) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            zmq_send(FSocket, parts[i].data(), parts[i].size(), i + 1 < parts.size() ? ZMQ_SNDMORE : 0);
    }

    // Sends identity + content + the hash of the content (the identity left out).
    void SendHashed(const std::string& identity, TWireParts content) {
        uint32_t hash = HashParts(content, 0, content.size());
        content.insert(content.begin(), identity);
        content.push_back(Le32(hash));
        SendRaw(content);
    }

  private:
    void* FContext = nullptr;
    void* FSocket = nullptr;
    std::string FEndpoint;
    bool FBound = false;
};

// A loopback endpoint where nothing listens (a port the system just handed out and took back).
inline std::string UnusedEndpoint() {
    TRouterPeer probe;
    return probe.Endpoint();
}

// Waits until `done()` holds, checking every millisecond; false when `timeoutMs` passed first.
template <class F>
bool WaitUntil(F&& done, int timeoutMs = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
