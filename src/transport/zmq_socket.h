// TZSocket and TZContext: ZeroMQ sockets and the context that makes and owns them.
//
// A context creates its ZeroMQ context lazily (under its lock, at most once), opens sockets with the
// high-water marks at 10000 messages and IPv6 on, and closes every socket still open when it is
// destroyed. A shadow context shares another context's ZeroMQ context so that a second thread can
// open inproc sockets on it; it never terminates that context, and the original must outlive it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/zmq_message.h"
#include "transport/zmq_types.h"

class TZContext {
  public:
    TZContext() = default;
    ~TZContext();
    TZContext(const TZContext&) = delete;
    TZContext& operator=(const TZContext&) = delete;

    // A new socket of the type, recorded in this context; nullptr when ZeroMQ refused.
    void* CreateSocket(TZSocketType type);
    // Closes a socket of this context. With lingerMs > 0 ZeroMQ keeps delivering what the socket
    // still holds for up to that long in the background (and terminating the context waits for it);
    // 0 discards it at once. The handle must not be null.
    void FreeSocket(void* handle, int lingerMs = 0);
    // A context sharing this one's ZeroMQ context; nullptr when that cannot be created.
    std::unique_ptr<TZContext> Shadow();
    bool IsShadow() const { return FIsShadow; }
    // The ZeroMQ context, created when missing; nullptr when ZeroMQ refused.
    void* Handle();

  private:
    void* EnsureContextLocked();

    void* FContext = nullptr;
    std::mutex FLock;
    std::vector<void*> FSockets;
    bool FIsShadow = false;
};

class TZSocket {
  public:
    TZSocket() = default;
    // Asks the context for a socket; raises EZMQError "Error creating ZMQ socket." when none can be made.
    TZSocket(TZContext& context, TZSocketType type);
    static TZSocket Create(TZContext& context, TZSocketType type) { return TZSocket(context, type); }

    // Returns the socket to its context, which closes it (see TZContext::FreeSocket for lingerMs);
    // the handle becomes null.
    void Free(TZContext& context, int lingerMs = 0);

    // Binds the endpoint; ":*" at the end tries the ports 49152 to 65535 in turn. Returns the bound
    // port, or -1.
    int Bind(const std::string& endpoint);
    bool Unbind(const std::string& endpoint);
    bool Connect(const std::string& endpoint);
    bool Disconnect(const std::string& endpoint);  // false on a closed socket

    // Waits up to timeoutMs for the event on this socket.
    TZSocketPollResult Poll(TZSocketPoll event, int timeoutMs);

    // One whole message; nullptr when receiving failed or the hash did not match.
    std::unique_ptr<TZMessage> Receive();
    // Sends the message and clears the caller's pointer.
    bool Send(std::unique_ptr<TZMessage>& message);

    bool SetLinger(int32_t ms);
    // Whether messages queue only on completed connections (ZMQ_IMMEDIATE); with it on, a send to a
    // peer that is not there yet finds the socket busy instead of filling ZeroMQ's own buffer.
    bool SetImmediate(bool flag);
    // How many whole messages ZeroMQ holds for sending before the socket reports itself busy.
    bool SetSendHighWaterMark(int32_t messages);
    bool SetIsCurveServer(bool flag);
    // A 40-character Z85 text or a raw 32-byte key.
    bool SetCurvePublicKey(const std::string& z85);
    bool SetCurvePublicKey(const TZCurveKey& key);
    bool SetCurveSecretKey(const std::string& z85);
    bool SetCurveSecretKey(const TZCurveKey& key);
    bool SetCurveServerKey(const std::string& z85);
    bool SetCurveServerKey(const TZCurveKey& key);

    void* Handle() const { return FHandle; }
    TZSocketType SocketType() const { return FSocketType; }
    bool IsOpen() const { return FHandle != nullptr; }

  private:
    bool SetInt(int option, int32_t value);
    bool SetZ85(int option, const std::string& z85);
    bool SetRaw(int option, const TZCurveKey& key);

    void* FHandle = nullptr;
    TZSocketType FSocketType = TZSocketType::Pair;
};
