// Arbitrary bytes through the log protocol decoder, as every record kind the client and the broker
// exchange: the first byte picks the record, the rest is its encoding. Decoding either succeeds or
// raises EProtocolBufferError; a record that decoded encodes to bytes that decode to the same
// record again (its second encoding equals its first). Anything else, a crash, a read out of bounds
// or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/log_protocol.h"
#include "transport/zmq_error.h"

namespace {

// Decodes, then checks that the record's encoding is stable under a second decode.
template <class R>
void RoundTrip(std::string_view bytes) {
    R first;
    try {
        first.Decode(bytes);
    } catch (const EProtocolBufferError&) {
        return;
    }
    const std::string encoded = first.Encode();
    R second;
    second.Decode(encoded);  // our own encoding always decodes
    if (second.Encode() != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            RoundTrip<TLogMessageProtocol>(bytes);
            break;
        case 1:
            RoundTrip<TLogCommandProtocol>(bytes);
            break;
        case 2:
            RoundTrip<THandleArray>(bytes);
            break;
        case 3:
            RoundTrip<TLogLiveWatchesProtocol>(bytes);
            break;
        default:
            RoundTrip<TLogMemoryUsageProtocol>(bytes);
            break;
    }
    return 0;
}
