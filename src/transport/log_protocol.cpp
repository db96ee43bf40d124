/*
 * Turns the messages exchanged with the log broker into protocol buffer bytes and back. A log
 * record is measured first and then written by TFieldWriter straight into a buffer of exactly that
 * size, while the other messages go through protozero's writer, which grows its string as it goes.
 * Decoding has one path: each Decode resets its object and hands ForEachField a lambda that takes
 * the fields it knows, and nested messages run ForEachField again on the bytes of their field.
 * Decoder errors leave as EProtocolBufferError, and the fields read before the error stay
 * assigned. The functions share no mutable state, so calls on different objects do not affect each
 * other.
 */
#include "transport/log_protocol.h"

#include <bit>
#include <cstring>

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>

#include "transport/zmq_error.h"

using protozero::pbf_reader;
using protozero::pbf_wire_type;
using protozero::pbf_writer;

namespace {

// An empty array is left out altogether; the reader sees no field and keeps the value its reset
// gave.
void AddBytes(pbf_writer& w, protozero::pbf_tag_type tag, const TBytes& bytes) {
    if (!bytes.empty()) w.add_bytes(tag, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Copies the bytes, because a view from the reader only points into the buffer being decoded.
TBytes ToBytes(protozero::data_view v) {
    auto* p = reinterpret_cast<const uint8_t*>(v.data());
    return TBytes(p, p + v.size());
}

// Runs `body` over every field of the encoding, translating the decoder's errors. `body` returns
// false for a field it does not take, which is then skipped.
template <class F>
void ForEachField(std::string_view bytes, F&& body) {
    try {
        pbf_reader reader(bytes.data(), bytes.size());
        // next() reads just the key, so the value is still unread when `body` runs. A body that
        // returns false must not have read any of it, or skip() would start in the middle of the
        // field and misread all that follows.
        while (reader.next()) {
            if (!body(reader)) reader.skip();
        }
    } catch (const protozero::unknown_pbf_wire_type_exception&) {
        throw EProtocolBufferError(SPBUnsupportedWireType);
    } catch (const protozero::end_of_buffer_exception&) {
        throw EProtocolBufferError("Unexpected end of protocol buffer");
    } catch (const protozero::invalid_tag_exception&) {
        throw EProtocolBufferError("Invalid field number in protocol buffer");
    } catch (const protozero::exception& e) {
        // Stays last: the exceptions above derive from this one, and an earlier catch of the base
        // would take them and lose their own texts.
        throw EProtocolBufferError(std::string("Invalid protocol buffer: ") + e.what());
    }
}

// Checked before each get: protozero's getters expect the matching wire type and do not convert. A
// known field number with another wire type therefore counts as not taken and is skipped, not
// reported.
bool Is(const pbf_reader& r, pbf_wire_type type) {
    return r.wire_type() == type;
}

constexpr auto kVarint = pbf_wire_type::varint;
constexpr auto kFixed64 = pbf_wire_type::fixed64;
constexpr auto kLength = pbf_wire_type::length_delimited;
constexpr auto kFixed32 = pbf_wire_type::fixed32;

}  // namespace

// ---- TLogMessageProtocol ---------------------------------------------------------------------

namespace {

// The log message is encoded on the engine thread for every record sent, so it is written straight
// into its buffer, sized once; the bytes are those of the general writer (fields in order, one-byte
// keys, integers as varints, zig-zag for the signed ones, fixed widths little-endian).
static_assert(std::endian::native == std::endian::little, "fixed-width fields are copied as they are");

// Seven bits go into each byte: 127 takes one byte, 128 takes two, and a full 64-bit value takes
// ten. Zero still takes one, hence the start at 1.
std::size_t VarintSize(uint64_t v) {
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
}

// Maps small magnitudes of either sign to small numbers: 0, -1, 1, -2 become 0, 1, 2, 3. For -1
// the shift gives 0xFFFFFFFE and the sign mask is 0xFFFFFFFF, so the result is 1, a single byte,
// where a plain varint of a negative number would take ten. The shifts work on unsigned values so
// that the sign bit arrives as 0 or 1.
uint32_t ZigZag(int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^
           static_cast<uint32_t>(-static_cast<int32_t>(static_cast<uint32_t>(v) >> 31));
}

// Writes fields one after another from a given address and moves on past each. It knows no end of
// the buffer: the caller must have made room using LengthSize and VarintFieldSize, which have to
// agree with what Length and Varint write.
class TFieldWriter {
  public:
    explicit TFieldWriter(char* at) : FAt(at) {}

    // Key, length and content: 300 bytes take 1 + 2 + 300 = 303.
    static std::size_t LengthSize(std::size_t size) { return 1 + VarintSize(size) + size; }
    static std::size_t VarintFieldSize(uint64_t v) { return 1 + VarintSize(v); }

    void Varint(int tag, uint64_t v) {
        Key(tag, 0);
        PutVarint(v);
    }
    void Length(int tag, const void* data, std::size_t size) {
        Key(tag, 2);
        PutVarint(size);
        // An empty field may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (size > 0) std::memcpy(FAt, data, size);
        FAt += size;
    }
    void Fixed32(int tag, uint32_t v) { Fixed(tag, 5, &v, 4); }
    void Double(int tag, double v) { Fixed(tag, 1, &v, 8); }
    char* At() const { return FAt; }

  private:
    // The key fits one byte only for field numbers up to 15. Field 11 with wire type 2 gives 11 *
    // 8 + 2 = 90; field 16 would give 128, which needs a second byte here and in the size
    // functions.
    void Key(int tag, int wireType) { *FAt++ = static_cast<char>((tag << 3) | wireType); }
    // Low bits go first, and the top bit marks that more follow: 300 is written as 0xAC 0x02.
    void PutVarint(uint64_t v) {
        for (; v >= 0x80; v >>= 7) *FAt++ = static_cast<char>((v & 0x7F) | 0x80);
        *FAt++ = static_cast<char>(v);
    }
    void Fixed(int tag, int wireType, const void* v, std::size_t size) {
        Key(tag, wireType);
        std::memcpy(FAt, v, size);
        FAt += size;
    }

    char* FAt;
};

}  // namespace

// Appends the record to `out` and keeps what is already there. The text comes from the parameter,
// not from the MessageText member. Data and MessageData are left out when empty; the other fields
// are always written, even when empty or zero.
void TLogMessageProtocol::EncodeTo(std::string& out, std::string_view messageText) const {
    using W = TFieldWriter;
    const uint32_t level = ZigZag(Level), format = ZigZag(DataFormat);
    // Mirrors the writes below term by term: each 5 is a key and four bytes, each 9 a key and
    // eight. A field added, removed or made conditional must change in both places, since the
    // writer would otherwise run past the buffer or leave zero bytes at its end.
    const std::size_t size = W::LengthSize(messageText.size()) + W::VarintFieldSize(level) + 5 + 5 +
                             W::LengthSize(AppName.size()) + 9 + W::VarintFieldSize(format) +
                             (Data.empty() ? 0 : W::LengthSize(Data.size())) +
                             W::LengthSize(LogClass.size()) + 9 +
                             (MessageData.empty() ? 0 : W::LengthSize(MessageData.size()));
    const std::size_t start = out.size();
    out.resize(start + size);
    // The address is taken after the resize, which may have moved the buffer.
    W w(out.data() + start);
    w.Length(1, messageText.data(), messageText.size());
    w.Varint(2, level);
    w.Fixed32(3, ProcessId);
    w.Fixed32(4, ThreadId);
    w.Length(5, AppName.data(), AppName.size());
    w.Double(6, TimeStamp);
    w.Varint(7, format);
    if (!Data.empty()) w.Length(8, Data.data(), Data.size());
    w.Length(9, LogClass.data(), LogClass.size());
    w.Double(10, ClientID);
    if (!MessageData.empty()) w.Length(11, MessageData.data(), MessageData.size());
    ZAssert(w.At() == out.data() + out.size(), "a log message encoded to its computed size");
}

std::string TLogMessageProtocol::Encode() const {
    std::string out;
    // The 64 allows for everything but the contents: eleven keys, 24 bytes of fixed-width values,
    // at most 10 for the two varints and three for each of the five lengths make 60. Longer
    // lengths cost at most another allocation.
    out.reserve(64 + MessageText.size() + AppName.size() + Data.size() + LogClass.size() +
                MessageData.size());
    EncodeTo(out);
    return out;
}

void TLogMessageProtocol::Decode(std::string_view bytes) {
    *this = TLogMessageProtocol();
    // Each case checks the wire type, assigns, and yields true through the comma operator, so that
    // a value of zero still counts as taken. When a field occurs twice, the last one wins.
    ForEachField(bytes, [this](pbf_reader& r) {
        switch (r.tag()) {
            case 1:
                return Is(r, kLength) && (MessageText = r.get_string(), true);
            case 2:
                return Is(r, kVarint) && (Level = r.get_sint32(), true);
            case 3:
                return Is(r, kFixed32) && (ProcessId = r.get_fixed32(), true);
            case 4:
                return Is(r, kFixed32) && (ThreadId = r.get_fixed32(), true);
            case 5:
                return Is(r, kLength) && (AppName = r.get_string(), true);
            case 6:
                return Is(r, kFixed64) && (TimeStamp = r.get_double(), true);
            case 7:
                return Is(r, kVarint) && (DataFormat = r.get_sint32(), true);
            case 8:
                return Is(r, kLength) && (Data = ToBytes(r.get_view()), true);
            case 9:
                return Is(r, kLength) && (LogClass = r.get_string(), true);
            case 10:
                return Is(r, kFixed64) && (ClientID = r.get_double(), true);
            case 11:
                return Is(r, kLength) && (MessageData = ToBytes(r.get_view()), true);
            default:
                return false;
        }
    });
}

// ---- TLogCommandProtocol ---------------------------------------------------------------------

std::string TLogCommandProtocol::Encode() const {
    std::string out;
    pbf_writer w(out);
    w.add_sint32(1, Command);
    AddBytes(w, 2, Args);
    return out;
}

void TLogCommandProtocol::Decode(std::string_view bytes) {
    *this = TLogCommandProtocol();
    ForEachField(bytes, [this](pbf_reader& r) {
        switch (r.tag()) {
            case 1:
                return Is(r, kVarint) && (Command = r.get_sint32(), true);
            case 2:
                return Is(r, kLength) && (Args = ToBytes(r.get_view()), true);
            default:
                return false;
        }
    });
}

// ---- THandleArray ----------------------------------------------------------------------------

std::string THandleArray::Encode() const {
    std::string out;
    pbf_writer w(out);
    // All handles share one key and one length: 1 and 300 become 0x0A 0x03 0x01 0xAC 0x02.
    if (!Handles.empty()) w.add_packed_uint64(1, Handles.begin(), Handles.end());
    return out;
}

void THandleArray::Decode(std::string_view bytes) {
    *this = THandleArray();
    ForEachField(bytes, [this](pbf_reader& r) {
        if (r.tag() != 1) return false;
        if (Is(r, kLength)) {
            // Appends rather than assigns, so that several packed runs and single elements add up
            // in the order they arrive.
            for (uint64_t h : r.get_packed_uint64()) Handles.push_back(h);
            return true;
        }
        if (Is(r, kVarint)) {  // an unpacked element is read as well
            Handles.push_back(r.get_uint64());
            return true;
        }
        return false;
    });
}

// ---- TLogLiveWatchesProtocol -----------------------------------------------------------------

std::string TLogLiveWatchesProtocol::Encode() const {
    std::string out;
    pbf_writer w(out);
    for (const TLiveWatch& watch : Watches) {
        // The sub-writer writes into the string of `w` and fills in its length when it is
        // destroyed at the end of the pass. Until then nothing may be written through `w`.
        pbf_writer sub(w, 1);
        sub.add_string(1, watch.Name);
        sub.add_string(2, watch.Value);
        sub.add_uint32(3, static_cast<uint32_t>(watch.ValueAlign));
    }
    return out;
}

void TLogLiveWatchesProtocol::Decode(std::string_view bytes) {
    *this = TLogLiveWatchesProtocol();
    ForEachField(bytes, [this](pbf_reader& r) {
        if (r.tag() != 1 || !Is(r, kLength)) return false;
        auto view = r.get_view();
        TLiveWatch watch;
        ForEachField(std::string_view(view.data(), view.size()), [&watch](pbf_reader& f) {
            switch (f.tag()) {
                case 1:
                    return Is(f, kLength) && (watch.Name = f.get_string(), true);
                case 2:
                    return Is(f, kLength) && (watch.Value = f.get_string(), true);
                case 3:
                    return Is(f, kVarint) &&
                           (watch.ValueAlign = static_cast<TWatchAlign>(f.get_uint32()), true);
                default:
                    return false;
            }
        });
        // Reached only once the whole nested message has decoded, so a broken watch is never added
        // half filled.
        Watches.push_back(std::move(watch));
        return true;
    });
}

// ---- TLogMemoryUsageProtocol -----------------------------------------------------------------

std::string TLogMemoryUsageProtocol::Encode() const {
    std::string out;
    pbf_writer w(out);
    for (const TEntry& entry : Entries) {
        // Three levels of writers share one string, and each must be closed before its parent
        // writes again. The scopes see to that: `i` ends with each instance, and `e` ends before
        // the allocated bytes are added.
        pbf_writer e(w, 1);
        e.add_string(1, entry.ClassName);
        e.add_uint64(2, entry.ClassHandle);
        e.add_sint32(3, entry.InstanceCount);
        for (const TInstance& instance : entry.Instances) {
            pbf_writer i(e, 4);
            i.add_string(1, instance.Caption);
        }
    }
    w.add_sint64(2, AllocatedBytes);
    return out;
}

void TLogMemoryUsageProtocol::Decode(std::string_view bytes) {
    *this = TLogMemoryUsageProtocol();
    ForEachField(bytes, [this](pbf_reader& r) {
        if (r.tag() == 2) return Is(r, kVarint) && (AllocatedBytes = r.get_sint64(), true);
        if (r.tag() != 1 || !Is(r, kLength)) return false;
        auto view = r.get_view();
        TEntry entry;
        // The inner call has a reader of its own, limited to this entry's bytes, so a wrong length
        // inside an entry cannot read into the next one.
        ForEachField(std::string_view(view.data(), view.size()), [&entry](pbf_reader& f) {
            switch (f.tag()) {
                case 1:
                    return Is(f, kLength) && (entry.ClassName = f.get_string(), true);
                case 2:
                    return Is(f, kVarint) && (entry.ClassHandle = f.get_uint64(), true);
                case 3:
                    return Is(f, kVarint) && (entry.InstanceCount = f.get_sint32(), true);
                case 4: {
                    if (!Is(f, kLength)) return false;
                    auto iv = f.get_view();
                    TInstance instance;
                    ForEachField(std::string_view(iv.data(), iv.size()), [&instance](pbf_reader& g) {
                        return g.tag() == 1 && Is(g, kLength) && (instance.Caption = g.get_string(), true);
                    });
                    // An instance without a caption is kept too, so the list has one element for
                    // each one sent.
                    entry.Instances.push_back(std::move(instance));
                    return true;
                }
                default:
                    return false;
            }
        });
        Entries.push_back(std::move(entry));
        return true;
    });
}
