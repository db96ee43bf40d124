// Arbitrary frames through the check of a received message and the client's reading of a broker
// message. The input is split into frames (a length byte, then that many bytes); a flag byte says
// whether the hash frame that closes the message is right, off by one bit, or taken from the input,
// and whether the socket is a DEALER or a ROUTER. The check must accept exactly the messages whose
// hash is right; an accepted message is then read as the client reads one (delimiter, command byte,
// then the identity, or the service and a request, whose arguments are decoded by command). Only
// the layer's own errors may come out of that reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "transport/log_protocol.h"
#include "transport/murmur_hash.h"
#include "transport/zlib_stream.h"
#include "transport/zmq_error.h"
#include "transport/zmq_message.h"
#include "transport/zmq_shared.h"

namespace {

// Reads an accepted message as the client's engine and request handler do.
void ReadAsTheClient(TZMessage& message) {
    if (message.FrameCount() < 2) return;
    message.Pop();  // the delimiter, not looked at
    const auto command = static_cast<TZMQCommand>(message.PopEnum(1));
    switch (command) {
        case TZMQCommand::Ready:
            (void)message.PopString();
            return;
        case TZMQCommand::Heartbeat:
        case TZMQCommand::Disconnect:
            return;
        default:
            break;
    }
    (void)message.PopString();  // the service to answer
    TLogCommandProtocol request;
    if (!message.PopProtocolBuffer(request)) return;
    if (request.Command == LOG_FORMAT_MEMORY_USAGE && !request.Args.empty()) {
        THandleArray handles;
        handles.Decode(
            std::string_view(reinterpret_cast<const char*>(request.Args.data()), request.Args.size()));
    } else if (request.Command == LOG_FORMAT_QR9) {
        (void)ZDecompress(request.Args, 1u << 20);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const TZSocketType socketType = (flags & 4) ? TZSocketType::Router : TZSocketType::Dealer;
    std::vector<std::string> frames;
    for (size_t i = 1; i < size && frames.size() < 16;) {
        const size_t length = data[i++];
        const size_t take = length < size - i ? length : size - i;
        frames.emplace_back(reinterpret_cast<const char*>(data + i), take);
        i += take;
    }

    // The hash a sender computes: over every frame, leaving out the identity on a ROUTER.
    TMurmurHash2A hash;
    const bool skipFirst = socketType == TZSocketType::Router && frames.size() > 1;
    for (size_t k = skipFirst ? 1 : 0; k < frames.size(); ++k) hash.Add(frames[k].data(), frames[k].size());
    uint32_t h = hash.End();
    std::string hashFrame;
    bool right = false;
    switch (flags & 3) {
        case 0:
            right = true;
            break;
        case 1:
            h ^= 1u << ((flags >> 3) & 31);
            break;
        default:  // the last frame of the input is the hash frame, whatever it holds
            if (!frames.empty()) {
                hashFrame = frames.back();
                frames.pop_back();
            }
            break;
    }
    if ((flags & 3) < 2)
        for (int k = 0; k < 4; ++k) hashFrame.push_back(static_cast<char>(h >> (8 * k)));

    std::vector<std::unique_ptr<TZFrame>> parts;
    for (const std::string& f : frames)
        parts.push_back(std::make_unique<TZFrame>(f.data(), static_cast<std::ptrdiff_t>(f.size())));
    parts.push_back(
        std::make_unique<TZFrame>(hashFrame.data(), static_cast<std::ptrdiff_t>(hashFrame.size())));

    TZMessage message;
    const bool accepted = message.TakeReceived(parts, socketType);
    if ((flags & 3) < 2 && accepted != right) std::abort();
    if (message.FrameCount() != static_cast<int>(frames.size())) std::abort();
    if (!accepted) return 0;
    if (socketType == TZSocketType::Router && message.FrameCount() > 1) message.Pop();  // the identity
    try {
        ReadAsTheClient(message);
    } catch (const EZMQError&) {
    } catch (const EProtocolBufferError&) {
    } catch (const EZlibError&) {
    }
    return 0;
}
