// A log broker for the tests: a ZeroMQ ROUTER socket bound to a loopback port of its own, reading
// the client's five-frame log messages and sending it requests. While it waits it runs the steps
// handed to the main thread, as the client answers live-watch requests there.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zmq.h>

#include "core/main_thread.h"
#include "transport/log_protocol.h"
#include "transport/murmur_hash.h"

// One received log message. Identity is the frame the ROUTER socket puts in front of the client's
// own frames; handing it back to Request addresses that same client.
struct TPeerRecord {
    std::string Identity;
    std::string Service;
    TLogMessageProtocol Record;
    std::string Text() const { return Record.MessageText; }
    // Built from the whole byte range, so zero bytes in the data stay in the string.
    std::string DataText() const { return std::string(Record.Data.begin(), Record.Data.end()); }
};

// ZeroMQ sockets are not meant for use by several threads at once, so one thread should construct
// a peer, read from it and send through it.
class TBrokerPeer {
  public:
    TBrokerPeer() : ctx_(zmq_ctx_new()), socket_(zmq_socket(ctx_, ZMQ_ROUTER)) {
        int linger = 0;
        // With no linger, unsent requests are dropped at close, so zmq_ctx_term in the destructor
        // does not wait for a client that has gone.
        zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
        if (zmq_bind(socket_, "tcp://127.0.0.1:*") != 0) throw std::runtime_error("bind failed");
        char endpoint[256];
        size_t size = sizeof endpoint;
        zmq_getsockopt(socket_, ZMQ_LAST_ENDPOINT, endpoint, &size);
        endpoint_ = endpoint;
        port_ = std::stoi(endpoint_.substr(endpoint_.rfind(':') + 1));
    }
    // The socket goes first, because zmq_ctx_term blocks while a socket of the context is still
    // open.
    ~TBrokerPeer() {
        zmq_close(socket_);
        zmq_ctx_term(ctx_);
    }
    TBrokerPeer(const TBrokerPeer&) = delete;
    TBrokerPeer& operator=(const TBrokerPeer&) = delete;

    int Port() const { return port_; }

    // The next log message, or nothing within the time.
    std::optional<TPeerRecord> Next(int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            auto& dispatcher = TMainThreadDispatcher::Instance();
            // Run on every pass, with the poll below limited to 5 ms, so steps queued for the main
            // thread keep moving while no message arrives. On another thread they are left alone.
            if (dispatcher.IsMainThread()) dispatcher.ProcessPending();
            zmq_pollitem_t item{socket_, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 5) <= 0) continue;
            std::vector<std::string> frames = ReceiveFrames();
            // identity, delimiter, command, service, record, hash
            if (frames.size() != 6 || frames[2].size() != 1) continue;
            TPeerRecord r;
            r.Identity = frames[0];
            r.Service = frames[3];
            r.Record.Decode(frames[4]);
            return r;
        }
        return std::nullopt;
    }

    // Log messages until one whose text passes `match`.
    std::optional<TPeerRecord> WaitFor(const std::function<bool(const TPeerRecord&)>& match,
                                       int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // One deadline covers all messages read here, so each call of Next gets only the time
            // that remains. Messages that do not match are consumed and cannot be waited for
            // later.
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            // The conversion cuts off fractions: 0.4 ms left becomes 0, and Next(0) could return
            // without polling, so at least 1 ms is passed.
            auto r = Next(left > 0 ? left : 1);
            if (!r) break;
            if (match(*r)) return r;
        }
        return std::nullopt;
    }
    std::optional<TPeerRecord> WaitForText(const std::string& text, int timeoutMs = 5000) {
        return WaitFor([&](const TPeerRecord& r) { return r.Text() == text; }, timeoutMs);
    }
    // The texts of the messages up to and including the one with `last`.
    std::vector<std::string> TextsUntil(const std::string& last, int timeoutMs = 5000) {
        std::vector<std::string> texts;
        // The predicate records each text as a side effect. On a timeout the list holds what did
        // arrive, without `last` at its end, so callers check the final element.
        WaitFor(
            [&](const TPeerRecord& r) {
                texts.push_back(r.Text());
                return r.Text() == last;
            },
            timeoutMs);
        return texts;
    }

    // Sends a request to the client named by `identity`.
    void Request(const std::string& identity, int32_t command, const TBytes& args = {},
                 const std::string& service = "test") {
        TLogCommandProtocol cmd;
        cmd.Command = command;
        cmd.Args = args;
        const std::string record = cmd.Encode();
        const std::string commandByte(1, static_cast<char>(5));
        // The hash runs over command byte, service and record in that order; identity and
        // delimiter stay out of it.
        TMurmurHash2A hash(0);
        hash.Add(commandByte.data(), commandByte.size());
        hash.Add(service.data(), service.size());
        hash.Add(record.data(), record.size());
        const uint32_t h = hash.End();
        std::string hashBytes(4, '\0');
        // Lowest byte first, whatever the machine's byte order: 0x11223344 is sent as 44 33 22 11.
        for (int i = 0; i < 4; ++i) hashBytes[i] = static_cast<char>((h >> (8 * i)) & 0xFF);
        // The ROUTER socket takes the first frame off to choose the connection; the client
        // receives the rest, starting with the empty delimiter.
        const std::vector<std::string> frames = {identity, "", commandByte, service, record, hashBytes};
        for (size_t i = 0; i < frames.size(); ++i)
            zmq_send(socket_, frames[i].data(), frames[i].size(), i + 1 < frames.size() ? ZMQ_SNDMORE : 0);
    }

  private:
    // Receives without a time limit, so Next calls it only after the poll reported input. ZeroMQ
    // delivers a multipart message whole, so the later frames are there once the first is. After
    // an error the frames read so far are returned, and Next skips them if the count is not six.
    std::vector<std::string> ReceiveFrames() {
        std::vector<std::string> frames;
        int more = 1;
        while (more) {
            zmq_msg_t msg;
            zmq_msg_init(&msg);
            if (zmq_msg_recv(&msg, socket_, 0) < 0) {
                zmq_msg_close(&msg);
                break;
            }
            frames.emplace_back(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
            more = zmq_msg_more(&msg);
            zmq_msg_close(&msg);
        }
        return frames;
    }

    // Declared before socket_, since members are initialised in this order and the socket is
    // created from the context.
    void* ctx_;
    void* socket_;
    std::string endpoint_;
    int port_ = 0;
};
