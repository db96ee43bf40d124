// TZFrame: one part of a ZeroMQ message. It wraps one zmq_msg_t, so received bytes are not copied
// until a typed read asks for them. A frame lives on the heap and is owned by whoever holds its
// pointer; pushing it into a message or sending it hands the ownership over.
#pragma once

#include <zmq.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<uint8_t>;

class TZFrame {
  public:
    TZFrame();                                       // empty frame
    TZFrame(const void* data, std::ptrdiff_t size);  // a copy of size bytes; size <= 0 gives an empty frame
    explicit TZFrame(const TBytes& bytes);           // the bytes must not be empty
    ~TZFrame();
    TZFrame(const TZFrame&) = delete;
    TZFrame& operator=(const TZFrame&) = delete;

    std::unique_ptr<TZFrame> Clone() const;

    const uint8_t* GetData() const;
    std::size_t GetSize() const;
    std::string_view View() const { return {reinterpret_cast<const char*>(GetData()), GetSize()}; }

    // Both frames exist, with the same size and the same bytes.
    bool Equals(const TZFrame* other) const;

    // Up to 4 bytes as a little-endian integer, zero-extended; more raise EZMQError.
    int32_t AsInteger() const;
    // Exactly 4 / 8 bytes as an IEEE number; any other size raises EZMQError.
    float AsSingle() const;
    double AsDouble() const;
    std::string AsString() const { return std::string(View()); }
    TBytes ToBytes() const;
    // Two upper-case hexadecimal digits per byte.
    std::string ToHexString() const;

    // Sends the frame, with the more-parts flag when asked. On success the frame is released and the
    // pointer cleared; on failure the caller keeps it. `flags` may add ZMQ_DONTWAIT.
    static bool Send(std::unique_ptr<TZFrame>& frame, void* socket, bool moreFollows, int flags = 0);

    zmq_msg_t* Msg() { return &FMsg; }

  private:
    zmq_msg_t FMsg;
};
