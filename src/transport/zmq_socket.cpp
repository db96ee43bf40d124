/*
 * Wraps ZeroMQ's C interface in a context that records the sockets it opens and a thin socket
 * object that holds one handle. A TZSocket gets its handle from TZContext::CreateSocket and gives
 * it back through Free with the same context; it does not close anything by itself, so a socket
 * that is never freed stays open until its context is destroyed. The context's lock guards the
 * context pointer and the socket list, not the use of the sockets.
 */
#include "transport/zmq_socket.h"

#include <zmq.h>

#include <algorithm>
#include <charconv>

#include "transport/zmq_error.h"

// ---- TZContext --------------------------------------------------------------------------------

TZContext::~TZContext() {
    // The list is swapped out under the lock, so that the closing below runs without holding it.
    std::vector<void*> sockets;
    {
        std::lock_guard<std::mutex> lock(FLock);
        sockets.swap(FSockets);
    }
    for (auto it = sockets.rbegin(); it != sockets.rend(); ++it) {
        // zmq_ctx_term blocks until the sockets are closed and their lingering messages are sent
        // or expired. Linger 0 drops unsent messages, so the sockets closed here cannot hold it
        // up.
        int linger = 0;
        zmq_setsockopt(*it, ZMQ_LINGER, &linger, sizeof linger);
        zmq_close(*it);
    }
    // A shadow only borrows the context. Its own sockets had to be closed above all the same,
    // since the owner's zmq_ctx_term would wait for them.
    if (FContext != nullptr && !FIsShadow) zmq_ctx_term(FContext);
}

// The caller must hold FLock, or two threads could both find null and create two contexts. A
// failed creation leaves the pointer null, so the next call tries again.
void* TZContext::EnsureContextLocked() {
    if (FContext == nullptr) FContext = zmq_ctx_new();
    return FContext;
}

void* TZContext::Handle() {
    std::lock_guard<std::mutex> lock(FLock);
    return EnsureContextLocked();
}

void* TZContext::CreateSocket(TZSocketType type) {
    std::lock_guard<std::mutex> lock(FLock);
    void* ctx = EnsureContextLocked();
    if (ctx == nullptr) return nullptr;
    void* socket = zmq_socket(ctx, static_cast<int>(type));
    if (socket == nullptr) return nullptr;
    // Set before the caller can bind or connect, because ZeroMQ applies the high-water marks only
    // to connections made afterwards.
    int hwm = 10000;
    int ipv6 = 1;
    zmq_setsockopt(socket, ZMQ_SNDHWM, &hwm, sizeof hwm);
    zmq_setsockopt(socket, ZMQ_RCVHWM, &hwm, sizeof hwm);
    zmq_setsockopt(socket, ZMQ_IPV6, &ipv6, sizeof ipv6);
    FSockets.push_back(socket);
    return socket;
}

void TZContext::FreeSocket(void* handle, int lingerMs) {
    ZAssert(handle != nullptr, "a socket handle to free");
    // A negative linger becomes 0. ZeroMQ reads -1 as "wait without limit", which could block the
    // termination of the context.
    int linger = lingerMs > 0 ? lingerMs : 0;
    zmq_setsockopt(handle, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(handle);
    std::lock_guard<std::mutex> lock(FLock);
    auto it = std::find(FSockets.begin(), FSockets.end(), handle);
    if (it != FSockets.end()) FSockets.erase(it);
}

std::unique_ptr<TZContext> TZContext::Shadow() {
    void* ctx = Handle();
    if (ctx == nullptr) return nullptr;
    auto shadow = std::make_unique<TZContext>();
    // With the pointer already set, EnsureContextLocked creates nothing in the shadow. The shadow
    // has its own lock and socket list, so a socket opened through it must be freed through it.
    shadow->FContext = ctx;
    shadow->FIsShadow = true;
    return shadow;
}

// ---- TZSocket ---------------------------------------------------------------------------------

TZSocket::TZSocket(TZContext& context, TZSocketType type) : FSocketType(type) {
    FHandle = context.CreateSocket(type);
    if (FHandle == nullptr) throw EZMQError(SZMQCreateSocket);
}

void TZSocket::Free(TZContext& context, int lingerMs) {
    // Makes a second Free harmless; FreeSocket itself refuses a null handle.
    if (FHandle == nullptr) return;
    context.FreeSocket(FHandle, lingerMs);
    FHandle = nullptr;
}

namespace {
// The number after the last ':' of an endpoint; 0 when there is none or it is no number.
int PortOf(const std::string& endpoint) {
    auto colon = endpoint.rfind(':');
    if (colon == std::string::npos) return 0;
    int port = 0;
    const char* first = endpoint.data() + colon + 1;
    const char* last = endpoint.data() + endpoint.size();
    auto [ptr, ec] = std::from_chars(first, last, port);
    if (ec != std::errc() || ptr != last) return 0;
    return port;
}
}  // namespace

int TZSocket::Bind(const std::string& endpoint) {
    ZAssert(FHandle != nullptr, "a socket handle to bind");
    if (endpoint.size() > 2 && endpoint.compare(endpoint.size() - 2, 2, ":*") == 0) {
        std::string stem = endpoint.substr(0, endpoint.size() - 1);
        for (int port = 49152; port <= 65535; ++port) {
            if (zmq_bind(FHandle, (stem + std::to_string(port)).c_str()) == 0) return port;
        }
        return -1;
    }
    // An endpoint without a port binds with result 0, so callers must test for -1 and not for 0.
    if (zmq_bind(FHandle, endpoint.c_str()) != 0) return -1;
    return PortOf(endpoint);
}

bool TZSocket::Unbind(const std::string& endpoint) {
    return FHandle != nullptr && zmq_unbind(FHandle, endpoint.c_str()) == 0;
}

bool TZSocket::Connect(const std::string& endpoint) {
    return FHandle != nullptr && zmq_connect(FHandle, endpoint.c_str()) == 0;
}

bool TZSocket::Disconnect(const std::string& endpoint) {
    return FHandle != nullptr && zmq_disconnect(FHandle, endpoint.c_str()) == 0;
}

TZSocketPollResult TZSocket::Poll(TZSocketPoll event, int timeoutMs) {
    ZAssert(FHandle != nullptr, "a socket handle to poll");
    zmq_pollitem_t item{FHandle, 0, static_cast<short>(event), 0};
    int rc = zmq_poll(&item, 1, timeoutMs);
    // Every zmq_poll error is reported as Interrupted, whatever its cause.
    if (rc < 0) return TZSocketPollResult::Interrupted;
    return rc > 0 ? TZSocketPollResult::Available : TZSocketPollResult::Timeout;
}

std::unique_ptr<TZMessage> TZSocket::Receive() {
    auto message = std::make_unique<TZMessage>();
    if (!message->Receive(FHandle, FSocketType)) return nullptr;
    return message;
}

bool TZSocket::Send(std::unique_ptr<TZMessage>& message) {
    ZAssert(message != nullptr, "a message to send");
    // Taken over before sending, so the message is destroyed on return even when sending failed;
    // the caller cannot retry with the same pointer.
    std::unique_ptr<TZMessage> taken = std::move(message);
    return taken->Send(FHandle, FSocketType);
}

bool TZSocket::SetInt(int option, int32_t value) {
    int v = value;
    return FHandle != nullptr && zmq_setsockopt(FHandle, option, &v, sizeof v) == 0;
}

bool TZSocket::SetZ85(int option, const std::string& z85) {
    // The length is checked before the handle, so a malformed key is refused on a closed socket
    // too. ZeroMQ tells the two key forms apart by the length passed: 40 for Z85 text, 32 for raw
    // bytes.
    ZAssert(z85.size() == 40, "a 40-character Z85 key");
    return FHandle != nullptr && zmq_setsockopt(FHandle, option, z85.c_str(), 40) == 0;
}

bool TZSocket::SetRaw(int option, const TZCurveKey& key) {
    return FHandle != nullptr && zmq_setsockopt(FHandle, option, key.data(), key.size()) == 0;
}

bool TZSocket::SetLinger(int32_t ms) {
    return SetInt(ZMQ_LINGER, ms);
}
bool TZSocket::SetImmediate(bool flag) {
    return SetInt(ZMQ_IMMEDIATE, flag ? 1 : 0);
}
bool TZSocket::SetSendHighWaterMark(int32_t messages) {
    return SetInt(ZMQ_SNDHWM, messages);
}
bool TZSocket::SetIsCurveServer(bool flag) {
    return SetInt(ZMQ_CURVE_SERVER, flag ? 1 : 0);
}
bool TZSocket::SetCurvePublicKey(const std::string& z85) {
    return SetZ85(ZMQ_CURVE_PUBLICKEY, z85);
}
bool TZSocket::SetCurvePublicKey(const TZCurveKey& key) {
    return SetRaw(ZMQ_CURVE_PUBLICKEY, key);
}
bool TZSocket::SetCurveSecretKey(const std::string& z85) {
    return SetZ85(ZMQ_CURVE_SECRETKEY, z85);
}
bool TZSocket::SetCurveSecretKey(const TZCurveKey& key) {
    return SetRaw(ZMQ_CURVE_SECRETKEY, key);
}
bool TZSocket::SetCurveServerKey(const std::string& z85) {
    return SetZ85(ZMQ_CURVE_SERVERKEY, z85);
}
bool TZSocket::SetCurveServerKey(const TZCurveKey& key) {
    return SetRaw(ZMQ_CURVE_SERVERKEY, key);
}
