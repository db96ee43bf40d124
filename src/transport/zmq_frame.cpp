/*
 * Manages the lifetime of one ZeroMQ message part and reads its bytes as typed values. Every
 * constructor initializes the zmq_msg_t, which the destructor relies on when it closes it. The
 * typed reads check the size first and raise EZMQError on a mismatch, while Send gives up the
 * frame only after ZeroMQ has accepted it.
 */
#include "transport/zmq_frame.h"

#include <cstring>

#include "transport/zmq_error.h"

TZFrame::TZFrame() {
    zmq_msg_init(&FMsg);
}

TZFrame::TZFrame(const void* data, std::ptrdiff_t size) {
    if (size <= 0 || data == nullptr) {
        zmq_msg_init(&FMsg);
        return;
    }
    if (zmq_msg_init_size(&FMsg, static_cast<std::size_t>(size)) != 0) throw std::bad_alloc();
    std::memcpy(zmq_msg_data(&FMsg), data, static_cast<std::size_t>(size));
}

// The delegated constructor has finished when the assertion runs, so a throw here still runs the
// destructor and closes the message.
TZFrame::TZFrame(const TBytes& bytes) : TZFrame(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())) {
    ZAssert(!bytes.empty(), "a frame from an empty byte array");
}

TZFrame::~TZFrame() {
    zmq_msg_close(&FMsg);
}

std::unique_ptr<TZFrame> TZFrame::Clone() const {
    return std::make_unique<TZFrame>(GetData(), static_cast<std::ptrdiff_t>(GetSize()));
}

const uint8_t* TZFrame::GetData() const {
    // zmq_msg_data takes a non-const pointer although this read does not change the message.
    return static_cast<const uint8_t*>(zmq_msg_data(const_cast<zmq_msg_t*>(&FMsg)));
}

std::size_t TZFrame::GetSize() const {
    return zmq_msg_size(const_cast<zmq_msg_t*>(&FMsg));
}

bool TZFrame::Equals(const TZFrame* other) const {
    if (other == nullptr) return false;
    std::size_t n = GetSize();
    // Two empty frames are equal, and memcmp is not called for them because their data pointers
    // may be null.
    return n == other->GetSize() && (n == 0 || std::memcmp(GetData(), other->GetData(), n) == 0);
}

int32_t TZFrame::AsInteger() const {
    std::size_t n = GetSize();
    if (n > 4) throw EZMQError(SZMQUnexpectedFrame);
    const uint8_t* p = GetData();
    uint32_t v = 0;
    // The bytes 2C 01 give 44 + 256 = 300. A single FF gives 255, not -1, and an empty frame gives
    // 0.
    for (std::size_t i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

float TZFrame::AsSingle() const {
    if (GetSize() != sizeof(float)) throw EZMQError(SZMQUnexpectedFrame);
    float f;
    std::memcpy(&f, GetData(), sizeof f);
    return f;
}

double TZFrame::AsDouble() const {
    if (GetSize() != sizeof(double)) throw EZMQError(SZMQUnexpectedFrame);
    double d;
    std::memcpy(&d, GetData(), sizeof d);
    return d;
}

TBytes TZFrame::ToBytes() const {
    const uint8_t* p = GetData();
    return TBytes(p, p + GetSize());
}

std::string TZFrame::ToHexString() const {
    static const char digits[] = "0123456789ABCDEF";
    const uint8_t* p = GetData();
    std::size_t n = GetSize();
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: the byte 0x3A becomes "3" and "A".
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 0x0F];
    }
    return s;
}

bool TZFrame::Send(std::unique_ptr<TZFrame>& frame, void* socket, bool moreFollows, int flags) {
    ZAssert(socket != nullptr, "a socket handle for a frame send");
    ZAssert(frame != nullptr, "a frame to send");
    if (moreFollows) flags |= ZMQ_SNDMORE;
    if (zmq_msg_send(frame->Msg(), socket, flags) < 0) return false;
    // After a successful send ZeroMQ has taken the content and left the zmq_msg_t empty, so only
    // the wrapper remains to be destroyed.
    frame.reset();
    return true;
}
