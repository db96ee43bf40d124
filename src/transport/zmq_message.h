// TZMessage: a multi-frame ZeroMQ message with typed push, pop and peek, and the hashed transfer
// over a socket (every message on the wire is closed by a 4-byte MurmurHash2A frame over its
// content).
//
// The frames are stored in reverse wire order, so pushing a new first frame and popping the first
// frame are constant time. Up to 8 frame pointers live inside the record; the ninth moves them to a
// heap array of 12 slots, and each later overflow adds 4 slots. The message owns its frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/zmq_frame.h"
#include "transport/zmq_types.h"

// Outcome of a send that must not wait for the network.
enum class TZSendResult : uint8_t {
    Sent,    // every frame went out; the message is empty now
    Busy,    // the socket cannot take a message now; nothing was sent and the message is unchanged
    Failed,  // the transfer broke off; the message is empty now
};

class TZMessage {
  public:
    TZMessage() = default;
    ~TZMessage();
    TZMessage(const TZMessage&) = delete;
    TZMessage& operator=(const TZMessage&) = delete;

    std::unique_ptr<TZMessage> Clone() const;

    int FrameCount() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    // Releases every frame.
    void Clear();

    // ---- push: a new first frame -----------------------------------------------------------
    void Push(std::unique_ptr<TZFrame>& frame);  // takes the frame; the caller's pointer is cleared
    void Push(std::unique_ptr<TZFrame>&& frame);
    void PushEmptyFrame();
    void PushMemory(const void* data, std::size_t size);
    void PushBytes(const TBytes& bytes);  // must not be empty
    void PushString(const std::string& s);
    void PushInteger(int32_t i);
    void PushSingle(float f);
    void PushDouble(double d);
    void PushEnum(uint32_t value, int size);
    // The Protocol Buffers encoding of a record (any type with `std::string Encode() const`).
    template <class R>
    void PushProtocolBuffer(const R& record) {
        std::string bytes = record.Encode();
        PushMemory(bytes.data(), bytes.size());
    }

    // ---- pop: take the first frame off -----------------------------------------------------
    std::unique_ptr<TZFrame> Pop();  // nullptr when the message is empty
    TBytes PopBytes();
    std::string PopString();
    int32_t PopInteger();  // exactly 4 bytes, else EZMQError; 0 without a frame
    float PopSingle();
    double PopDouble();
    uint32_t PopEnum(int size);  // exactly `size` bytes, else EZMQError; 0 without a frame
    // False without a frame; otherwise the record is decoded from the frame (it resets itself).
    template <class R>
    bool PopProtocolBuffer(R& record) {
        auto frame = Pop();
        if (!frame) return false;
        record.Decode(frame->View());
        return true;
    }

    // ---- peek: read the first frame and leave it ------------------------------------------
    TZFrame* Peek() const;  // nullptr when empty
    TBytes PeekBytes() const;
    std::string PeekString() const;
    int32_t PeekInteger() const;
    float PeekSingle() const;
    double PeekDouble() const;
    uint32_t PeekEnum(int size) const;
    template <class R>
    bool PeekProtocolBuffer(R& record) const {
        TZFrame* frame = Peek();
        if (!frame) return false;
        record.Decode(frame->View());
        return true;
    }

    // ---- iteration in wire order --------------------------------------------------------------
    TZFrame* First();
    TZFrame* Next();  // before First it starts at the first frame; nullptr after the last

    // Pops the routing envelope and, when the frame then in front is empty, that delimiter too.
    // Returns the envelope (nullptr for an empty message). The message must hold two frames.
    std::unique_ptr<TZFrame> Unwrap();

    // ---- transfer -----------------------------------------------------------------------------
    // Sends every frame in wire order and then the hash frame. The hash leaves out the first frame
    // (the peer's identity) on a Router socket when there is more than one frame. The message is
    // empty afterwards in every case; false when it was empty or a send failed.
    bool Send(void* socket, TZSocketType socketType);
    // The same without waiting: Busy when the socket cannot take the first frame now, and then
    // nothing has been sent. A multi-part message is taken whole by ZeroMQ once its first part is.
    TZSendResult TrySend(void* socket, TZSocketType socketType);
    // Receives one whole message into this empty message. The frames are stored whether or not the
    // hash matched; true only when the last part is a 4-byte hash equal to that of the others (the
    // first left out on a Router socket when more than one remains). False also when receiving
    // failed.
    bool Receive(void* socket, TZSocketType socketType);
    // The check of a received message on its own: takes the parts (wire order, the hash last; at
    // least one) into this empty message, all but the last, and tells whether the last is the 4-byte
    // hash of the others as Receive does. `parts` is empty afterwards.
    bool TakeReceived(std::vector<std::unique_ptr<TZFrame>>& parts, TZSocketType socketType);

    // The hash of the frames in wire order, leaving out the first one when `skipFirst`.
    uint32_t ContentHash(bool skipFirst) const;

  private:
    TZFrame* At(int wireIndex) const { return FFrames[FCount - 1 - wireIndex]; }
    void Grow();
    int32_t ReadFixed(const TZFrame* frame, std::size_t size) const;

    static constexpr int StaticSlots = 8;
    TZFrame* FStaticFrames[StaticSlots] = {};
    std::unique_ptr<TZFrame*[]> FHeapFrames;  // storage once more than 8 frames are held
    TZFrame** FFrames = FStaticFrames;        // owned frame pointers, last = first on the wire
    int FCapacity = StaticSlots;
    int FCount = 0;
    int FCursor = -1;  // wire index of the iteration, -1 when not iterating
};
