// Frames and messages: order, storage growth, typed reads, iteration, envelopes, the hash.
#include <gtest/gtest.h>

#include <cstring>

#include "transport/murmur_hash.h"
#include "transport/zmq_error.h"
#include "transport/zmq_message.h"

namespace {

// Walks the frames with First and Next, so the message keeps its frames but its iteration position
// moves; call First again before any further walk.
std::vector<std::string> WireOrder(TZMessage& m) {
    std::vector<std::string> out;
    for (TZFrame* f = m.First(); f != nullptr; f = m.Next()) out.push_back(f->AsString());
    return out;
}

// The one-buffer form of the hash, written independently of the streaming one.
uint32_t ReferenceMurmur2A(const std::string& s) {
    constexpr uint32_t m = 0x5BD1E995;
    // One round scrambles the word k on its own and then folds it into the state h. The products
    // wrap modulo 2^32, which is part of the hash, so the types must stay uint32_t.
    auto mix = [](uint32_t& h, uint32_t k) {
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    };
    uint32_t h = 0;
    std::size_t len = s.size();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (len >= 4) {
        uint32_t k;
        // Copied rather than read through a cast pointer, because the text may start at an address
        // not aligned to 4 bytes.
        std::memcpy(&k, p, 4);
        mix(h, k);
        p += 4;
        len -= 4;
    }
    // The last 0 to 3 bytes are gathered low byte first: for "abcdefg" the loop takes "abcd" and t
    // becomes 'e' | 'f' << 8 | 'g' << 16. The cases fall through on purpose, each adding its own
    // byte.
    uint32_t t = 0;
    switch (len) {
        case 3:
            t ^= uint32_t(p[2]) << 16;
            [[fallthrough]];
        case 2:
            t ^= uint32_t(p[1]) << 8;
            [[fallthrough]];
        case 1:
            t ^= p[0];
    }
    // The tail is mixed in even when it is empty (t is 0), and the length after it. Without the
    // length, "a" and "a" followed by a zero byte would hash alike, since both give t = 0x61.
    mix(h, t);
    mix(h, static_cast<uint32_t>(s.size()));
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

}  // namespace

TEST(MurmurHash2A, StreamingEqualsOneBufferForEverySplit) {
    const std::string text = "The quick brown fox jumps over the lazy dog!";
    for (std::size_t len = 0; len <= text.size(); ++len) {
        std::string s = text.substr(0, len);
        uint32_t expected = ReferenceMurmur2A(s);
        ASSERT_EQ(TMurmurHash2A::Hash(s.data(), s.size()), expected) << len;
        // Each text is cut into three pieces at a and b, empty pieces included. The middle piece
        // has length 0, 3, 6, 9 and so on, which reaches every remainder modulo 4, so bytes left
        // over from one Add must be carried correctly into the next.
        for (std::size_t a = 0; a <= len; ++a) {
            for (std::size_t b = a; b <= len; b += 3) {
                TMurmurHash2A h;
                h.Add(s.data(), a);
                h.Add(s.data() + a, b - a);
                h.Add(s.data() + b, len - b);
                ASSERT_EQ(h.End(), expected) << len << " split " << a << "," << b;
            }
        }
    }
}

TEST(ZMessage, PushPutsInFrontAndPopTakesTheFirst) {
    TZMessage m;
    m.PushString("A");
    m.PushString("B");
    EXPECT_EQ(WireOrder(m), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(m.PopString(), "B");
    EXPECT_EQ(m.PopString(), "A");
    EXPECT_TRUE(m.IsEmpty());
}

TEST(ZMessage, ManyFramesSurvivePushAndPopInOrder) {
    for (int n : {8, 9, 12, 13, 17, 40}) {
        TZMessage m;
        // Each push goes in front, so the last number, n - 1, ends up first and the pops below
        // count down to 0.
        for (int i = 0; i < n; ++i) m.PushInteger(i);
        ASSERT_EQ(m.FrameCount(), n);
        // Cloned before the pops: the copy must still hold all n frames after the original has
        // been emptied.
        auto clone = m.Clone();
        for (int i = n - 1; i >= 0; --i) ASSERT_EQ(m.PopInteger(), i) << n;
        EXPECT_TRUE(m.IsEmpty());
        ASSERT_EQ(clone->FrameCount(), n);
        EXPECT_EQ(clone->PeekInteger(), n - 1);
    }
}

TEST(ZMessage, TypedPushAndPopRoundTrip) {
    TZMessage m;
    // The second argument is the frame's size in bytes, and the read at the end has to name the
    // same size.
    m.PushEnum(0x05, 1);
    m.PushDouble(-2.5);
    m.PushSingle(1.25f);
    m.PushInteger(-7);
    m.PushBytes({1, 2, 3});
    m.PushString("");
    m.PushEmptyFrame();
    // Two zero-length frames are in front now, the empty frame and then the empty string. PopBytes
    // takes the first and PopString the second.
    EXPECT_EQ(m.Peek()->GetSize(), 0u);
    EXPECT_EQ(m.PopBytes(), TBytes());
    EXPECT_EQ(m.PopString(), "");
    // Peeking leaves the frame in place, so the same three bytes are read again as hex and need a
    // Pop of their own.
    EXPECT_EQ(m.PeekBytes(), (TBytes{1, 2, 3}));
    EXPECT_EQ(m.Peek()->ToHexString(), "010203");
    m.Pop();
    EXPECT_EQ(m.PeekInteger(), -7);
    EXPECT_EQ(m.PopInteger(), -7);
    EXPECT_EQ(m.PopSingle(), 1.25f);
    EXPECT_EQ(m.PopDouble(), -2.5);
    EXPECT_EQ(m.PeekEnum(1), 5u);
    EXPECT_EQ(m.PopEnum(1), 5u);
}

TEST(ZMessage, WrongFrameSizesRaiseButIntegerReadZeroExtends) {
    const char* unexpected = "Unexpected frame in ZMQ message.";
    struct Case {
        const char* name;
        std::size_t size;
        std::function<void(TZMessage&)> read;
    };
    std::vector<Case> cases = {
        {"PopInteger on 3 bytes", 3, [](TZMessage& m) { m.PopInteger(); }},
        {"PopInteger on 5 bytes", 5, [](TZMessage& m) { m.PopInteger(); }},
        {"PopSingle on 8 bytes", 8, [](TZMessage& m) { m.PopSingle(); }},
        {"PopDouble on 4 bytes", 4, [](TZMessage& m) { m.PopDouble(); }},
        {"PopEnum(1) on 2 bytes", 2, [](TZMessage& m) { m.PopEnum(1); }},
        {"PeekInteger on 2 bytes", 2, [](TZMessage& m) { m.PeekInteger(); }},
        {"AsInteger on 5 bytes", 5, [](TZMessage& m) { m.Peek()->AsInteger(); }},
        {"AsDouble on 7 bytes", 7, [](TZMessage& m) { m.Peek()->AsDouble(); }},
    };
    for (const Case& c : cases) {
        TZMessage m;
        std::string bytes(c.size, '\xAB');
        m.PushString(bytes);
        try {
            c.read(m);
            // Records the failure without ending the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << " did not raise";
        } catch (const EZMQError& e) {
            EXPECT_STREQ(e.what(), unexpected) << c.name;
        }
    }
    TZMessage m;
    // AsInteger accepts fewer than 4 bytes and fills the upper ones with zeros: 01 02 83 reads as
    // 0x00830201. The top bit of 0x83 is set, so a sign-extending read would give a negative
    // number here. PeekInteger and PopInteger refuse short frames, as the table shows.
    m.PushMemory("\x01\x02\x83", 3);
    EXPECT_EQ(m.Peek()->AsInteger(), 0x830201);
}

TEST(ZMessage, EmptyMessageReadsGiveZeroValues) {
    TZMessage m;
    // Reading from an empty message does not raise. A caller that must tell a missing frame from
    // an empty or zero one has to check IsEmpty or Peek first.
    EXPECT_EQ(m.Pop(), nullptr);
    EXPECT_EQ(m.Peek(), nullptr);
    EXPECT_EQ(m.PopString(), "");
    EXPECT_EQ(m.PopBytes(), TBytes());
    EXPECT_EQ(m.PopInteger(), 0);
    EXPECT_EQ(m.PopDouble(), 0.0);
    EXPECT_EQ(m.PopEnum(1), 0u);
    EXPECT_EQ(m.First(), nullptr);
    EXPECT_EQ(m.Next(), nullptr);
    EXPECT_EQ(m.Unwrap(), nullptr);
}

TEST(ZMessage, IterationStartsAtTheFirstFrameAndEnds) {
    TZMessage m;
    m.PushString("c");
    m.PushString("b");
    m.PushString("a");
    EXPECT_EQ(m.Next()->AsString(), "a");  // Next before First starts at the first frame
    EXPECT_EQ(m.Next()->AsString(), "b");
    EXPECT_EQ(m.Next()->AsString(), "c");
    EXPECT_EQ(m.Next(), nullptr);
    EXPECT_EQ(m.Next(), nullptr);
    EXPECT_EQ(m.First()->AsString(), "a");
}

TEST(ZMessage, UnwrapTakesTheEnvelopeAndAnEmptyDelimiter) {
    struct Case {
        std::vector<std::string> wire;
        std::vector<std::string> rest;
    };
    std::vector<Case> cases = {
        {{"id", "", "x", "y"}, {"x", "y"}},
        {{"id", "x"}, {"x"}},
        {{"id", ""}, {}},
    };
    for (const Case& c : cases) {
        TZMessage m;
        // Pushed from the last frame to the first, because each push goes in front; the message
        // then has the order written in the table.
        for (auto it = c.wire.rbegin(); it != c.wire.rend(); ++it) m.PushString(*it);
        auto envelope = m.Unwrap();
        ASSERT_NE(envelope, nullptr);
        EXPECT_EQ(envelope->AsString(), "id");
        EXPECT_EQ(WireOrder(m), c.rest);
    }
    // With a single frame there is nothing behind the envelope, and Unwrap asserts. That differs
    // from the wholly empty message, for which it returns null.
    TZMessage one;
    one.PushString("id");
    EXPECT_THROW(one.Unwrap(), EZMQAssertion);
}

TEST(ZFrame, CopiesComparesAndRendersHex) {
    // The length is passed explicitly because the content starts with a zero byte, where a C
    // string would end.
    TZFrame a("\x00\xFF\x10", 3);
    auto b = a.Clone();
    EXPECT_TRUE(a.Equals(b.get()));
    EXPECT_FALSE(a.Equals(nullptr));
    TZFrame c("\x00\xFF", 2);
    EXPECT_FALSE(a.Equals(&c));
    EXPECT_EQ(a.ToHexString(), "00FF10");
    EXPECT_EQ(TZFrame().ToHexString(), "");
    // A negative size gives an empty frame, while an empty TBytes is refused by the next line.
    EXPECT_EQ(TZFrame("x", -1).GetSize(), 0u);
    EXPECT_THROW(TZFrame(TBytes{}), EZMQAssertion);
    std::unique_ptr<TZFrame> none;
    TZMessage m;
    EXPECT_THROW(m.Push(none), EZMQAssertion);
}

TEST(ZMessage, ContentHashCoversTheFramesInWireOrder) {
    TZMessage m;
    m.PushString("def");
    m.PushString("abc");
    // Frame boundaries leave no trace in the hash: "abc" followed by "def" hashes as "abcdef".
    // Passing true leaves out the first frame, so only "def" counts.
    EXPECT_EQ(m.ContentHash(false), ReferenceMurmur2A("abcdef"));
    EXPECT_EQ(m.ContentHash(true), ReferenceMurmur2A("def"));
}
