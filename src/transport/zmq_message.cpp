/*
 * Holds a message as a stack of owned frames, whose top is the last array slot and the first part
 * on the wire. Callers therefore push content first and addressing last, and the receiver pops
 * them in the opposite order. Sending takes frames off the top and ends with an extra 4-byte hash
 * part; receiving removes that part, rebuilds the stack and compares the hash. Pop and the sends
 * use up frames, Peek only lends them, and changes to the stack reset the cursor that First and
 * Next share.
 */
#include "transport/zmq_message.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "transport/murmur_hash.h"
#include "transport/zmq_error.h"

TZMessage::~TZMessage() {
    Clear();
}

void TZMessage::Clear() {
    for (int i = 0; i < FCount; ++i) delete FFrames[i];  // the message owns its frames
    FCount = 0;
    FCursor = -1;
}

std::unique_ptr<TZMessage> TZMessage::Clone() const {
    auto copy = std::make_unique<TZMessage>();
    // Copying from the bottom slot upwards keeps the stack order.
    for (int i = 0; i < FCount; ++i) copy->Push(FFrames[i]->Clone());
    return copy;
}

// Leaves the static slots for 12 heap slots, then adds 4 at a time: 16, 20 and so on. The pointers
// are copied before FHeapFrames is assigned, because that assignment frees the old heap array
// FFrames may still point to.
void TZMessage::Grow() {
    int capacity = FCapacity == StaticSlots ? 12 : FCapacity + 4;
    auto slots = std::make_unique<TZFrame*[]>(capacity);
    std::memcpy(slots.get(), FFrames, sizeof(TZFrame*) * FCount);
    FHeapFrames = std::move(slots);
    FFrames = FHeapFrames.get();
    FCapacity = capacity;
}

void TZMessage::Push(std::unique_ptr<TZFrame>& frame) {
    ZAssert(frame != nullptr, "a frame to push");
    // Growing comes before release(), so when the allocation throws the caller still owns the
    // frame.
    if (FCount == FCapacity) Grow();
    FFrames[FCount++] = frame.release();
    FCursor = -1;
}

void TZMessage::Push(std::unique_ptr<TZFrame>&& frame) {
    Push(frame);
}

void TZMessage::PushEmptyFrame() {
    Push(std::make_unique<TZFrame>());
}

void TZMessage::PushMemory(const void* data, std::size_t size) {
    Push(std::make_unique<TZFrame>(data, static_cast<std::ptrdiff_t>(size)));
}

void TZMessage::PushBytes(const TBytes& bytes) {
    Push(std::make_unique<TZFrame>(bytes));
}

void TZMessage::PushString(const std::string& s) {
    PushMemory(s.data(), s.size());
}

namespace {
// Shifting makes the wire format little-endian whatever the host's byte order is: 300 in 4 bytes
// becomes 2C 01 00 00.
void StoreLE(uint8_t* out, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) out[i] = uint8_t(v >> (8 * i));
}
uint64_t LoadLE(const uint8_t* p, std::size_t size) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}
}  // namespace

void TZMessage::PushInteger(int32_t i) {
    uint8_t b[4];
    StoreLE(b, static_cast<uint32_t>(i), 4);
    PushMemory(b, 4);
}

void TZMessage::PushSingle(float f) {
    // memcpy takes over the bit pattern of the number; a cast to an integer would convert its
    // value instead.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint8_t b[4];
    StoreLE(b, bits, 4);
    PushMemory(b, 4);
}

void TZMessage::PushDouble(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint8_t b[8];
    StoreLE(b, bits, 8);
    PushMemory(b, 8);
}

// Keeps the lowest `size` bytes and drops higher ones without an error, so the value must fit: 5
// with size 1 is sent as the single byte 05, but 300 would go out as 2C.
void TZMessage::PushEnum(uint32_t value, int size) {
    ZAssert(size >= 1 && size <= 4, "an enumeration size of 1 to 4 bytes");
    uint8_t b[4];
    StoreLE(b, value, size);
    PushMemory(b, static_cast<std::size_t>(size));
}

std::unique_ptr<TZFrame> TZMessage::Pop() {
    FCursor = -1;
    if (FCount == 0) return nullptr;
    return std::unique_ptr<TZFrame>(FFrames[--FCount]);
}

TBytes TZMessage::PopBytes() {
    auto f = Pop();
    return f ? f->ToBytes() : TBytes();
}

std::string TZMessage::PopString() {
    auto f = Pop();
    return f ? f->AsString() : std::string();
}

// Demands the exact size, unlike TZFrame::AsInteger, which also accepts shorter frames. The frame
// must not be null, so callers handle the empty message first.
int32_t TZMessage::ReadFixed(const TZFrame* frame, std::size_t size) const {
    if (frame->GetSize() != size) throw EZMQError(SZMQUnexpectedFrame);
    return static_cast<int32_t>(LoadLE(frame->GetData(), size));
}

int32_t TZMessage::PopInteger() {
    auto f = Pop();
    return f ? ReadFixed(f.get(), 4) : 0;
}

float TZMessage::PopSingle() {
    auto f = Pop();
    return f ? f->AsSingle() : 0.0f;
}

double TZMessage::PopDouble() {
    auto f = Pop();
    return f ? f->AsDouble() : 0.0;
}

// An empty message gives 0 before the size is looked at. On a size mismatch the frame is already
// popped and is lost with the exception; PeekEnum leaves it in place.
uint32_t TZMessage::PopEnum(int size) {
    auto f = Pop();
    if (!f) return 0;
    if (size < 1 || size > 4 || f->GetSize() != static_cast<std::size_t>(size))
        throw EZMQError(SZMQUnexpectedFrame);
    return static_cast<uint32_t>(LoadLE(f->GetData(), f->GetSize()));
}

// The pointer is borrowed: the message still owns the frame, and popping, sending or clearing ends
// its life or hands it on.
TZFrame* TZMessage::Peek() const {
    return FCount == 0 ? nullptr : FFrames[FCount - 1];
}

TBytes TZMessage::PeekBytes() const {
    TZFrame* f = Peek();
    return f ? f->ToBytes() : TBytes();
}

std::string TZMessage::PeekString() const {
    TZFrame* f = Peek();
    return f ? f->AsString() : std::string();
}

int32_t TZMessage::PeekInteger() const {
    TZFrame* f = Peek();
    return f ? ReadFixed(f, 4) : 0;
}

float TZMessage::PeekSingle() const {
    TZFrame* f = Peek();
    return f ? f->AsSingle() : 0.0f;
}

double TZMessage::PeekDouble() const {
    TZFrame* f = Peek();
    return f ? f->AsDouble() : 0.0;
}

uint32_t TZMessage::PeekEnum(int size) const {
    TZFrame* f = Peek();
    if (!f) return 0;
    if (size < 1 || size > 4 || f->GetSize() != static_cast<std::size_t>(size))
        throw EZMQError(SZMQUnexpectedFrame);
    return static_cast<uint32_t>(LoadLE(f->GetData(), f->GetSize()));
}

TZFrame* TZMessage::First() {
    FCursor = 0;
    return FCount == 0 ? nullptr : At(0);
}

TZFrame* TZMessage::Next() {
    if (FCursor < 0) return First();
    // The cursor stops at FCount, so further calls keep returning nullptr instead of starting
    // over. After a push or pop it is -1, and the next call begins at the first frame again.
    if (FCursor < FCount) ++FCursor;
    return FCursor < FCount ? At(FCursor) : nullptr;
}

// Takes off the address frame and, if present, the empty delimiter below it. From top to bottom,
// id, empty, body returns id and leaves body; id, body gives the same result.
std::unique_ptr<TZFrame> TZMessage::Unwrap() {
    ZAssert(FCount == 0 || FCount >= 2, "a message of at least two frames to unwrap");
    auto envelope = Pop();
    if (envelope && FCount > 0 && Peek()->GetSize() == 0) Pop();
    return envelope;
}

uint32_t TZMessage::ContentHash(bool skipFirst) const {
    TMurmurHash2A h(0);
    for (int w = skipFirst ? 1 : 0; w < FCount; ++w) {
        const TZFrame* f = At(w);
        h.Add(f->GetData(), f->GetSize());
    }
    return h.End();
}

TZSendResult TZMessage::TrySend(void* socket, TZSocketType socketType) {
    ZAssert(socket != nullptr, "a socket handle for a message send");
    if (FCount == 0) return TZSendResult::Failed;
    // The hash is computed up front because the frames are freed as they are sent. For a Router
    // the first frame is the routing identity, which the socket strips instead of transmitting, so
    // the peer could not include it in its own hash.
    uint32_t hash = ContentHash(socketType == TZSocketType::Router && FCount > 1);
    bool first = true;
    while (FCount > 0) {
        // For the length of the call both this pointer and the array slot refer to the frame.
        // Success has deleted it, so FCount drops; failure must release the pointer, or the frame
        // would be deleted twice.
        std::unique_ptr<TZFrame> frame(FFrames[FCount - 1]);
        if (!TZFrame::Send(frame, socket, true, ZMQ_DONTWAIT)) {
            frame.release();  // still owned by the message
            // Only a refusal of the first part is Busy: nothing has gone out and the message is
            // intact for another try. Once a part was accepted the message cannot be restarted, so
            // the rest is dropped.
            bool busy = first && zmq_errno() == EAGAIN;
            if (busy) return TZSendResult::Busy;
            Clear();
            return TZSendResult::Failed;
        }
        --FCount;
        first = false;
    }
    FCursor = -1;
    uint8_t b[4];
    StoreLE(b, hash, 4);
    auto hashFrame = std::make_unique<TZFrame>(b, 4);
    return TZFrame::Send(hashFrame, socket, false, ZMQ_DONTWAIT) ? TZSendResult::Sent : TZSendResult::Failed;
}

// The waiting counterpart of TrySend: without ZMQ_DONTWAIT a full queue blocks according to the
// socket's own settings, so there is no Busy result, and a failed part empties the message.
bool TZMessage::Send(void* socket, TZSocketType socketType) {
    ZAssert(socket != nullptr, "a socket handle for a message send");
    if (FCount == 0) return false;
    uint32_t hash = ContentHash(socketType == TZSocketType::Router && FCount > 1);
    while (FCount > 0) {
        std::unique_ptr<TZFrame> frame(FFrames[FCount - 1]);
        if (!TZFrame::Send(frame, socket, true)) {
            frame.release();  // still owned by the message
            Clear();
            return false;
        }
        --FCount;
    }
    FCursor = -1;
    uint8_t b[4];
    StoreLE(b, hash, 4);
    auto hashFrame = std::make_unique<TZFrame>(b, 4);
    return TZFrame::Send(hashFrame, socket, false);
}

bool TZMessage::Receive(void* socket, TZSocketType socketType) {
    ZAssert(socket != nullptr, "a socket handle for a message receive");
    ZAssert(FCount == 0, "an empty message to receive into");
    // The parts gather outside the message, so a failed receive leaves it empty and ready for the
    // next call.
    std::vector<std::unique_ptr<TZFrame>> parts;
    for (;;) {
        auto frame = std::make_unique<TZFrame>();
        if (zmq_msg_recv(frame->Msg(), socket, 0) < 0) return false;
        bool more = zmq_msg_more(frame->Msg()) != 0;
        parts.push_back(std::move(frame));
        if (!more) break;
    }
    return TakeReceived(parts, socketType);
}

// Consumes `parts`, whose last element is taken as the hash. A false result from a bad hash leaves
// the other frames in the message, so it must be cleared before it can receive again.
bool TZMessage::TakeReceived(std::vector<std::unique_ptr<TZFrame>>& parts, TZSocketType socketType) {
    ZAssert(FCount == 0, "an empty message to receive into");
    ZAssert(!parts.empty(), "a received message with at least one part");
    std::unique_ptr<TZFrame> hashFrame = std::move(parts.back());
    parts.pop_back();
    // Pushing in reverse puts the part received first on top: A, B, hash is pushed as B, then A,
    // and Pop returns A.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) Push(*it);
    parts.clear();
    if (hashFrame->GetSize() != 4) return false;
    uint32_t expected = static_cast<uint32_t>(LoadLE(hashFrame->GetData(), 4));
    // The same Router rule as in sending: the identity in front was added by the receiving socket
    // and is not part of the sender's hash.
    return ContentHash(socketType == TZSocketType::Router && FCount > 1) == expected;
}
