// The log records on the byte level: what is written, what is left out, and what decoding refuses.
#include <gtest/gtest.h>

#include "transport/log_protocol.h"
#include "transport/zmq_error.h"
#include "transport/zmq_message.h"

namespace {

// Takes ints rather than chars so that values above 0x7F can stand in the braces without a
// narrowing error. Building byte by byte also keeps embedded zeros, which a C string literal would
// end at.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// The bytes of the field with the given key (tag << 3 | wire type) and what follows it, found by
// walking the encoding of a log message whose fixed-width fields are known.
bool HasKey(const std::string& enc, uint8_t key) {
    // Payloads are stepped over, not searched, so a length or number that happens to equal the key
    // cannot match. One byte is read per key, which covers field numbers up to 15.
    std::size_t i = 0;
    while (i < enc.size()) {
        uint8_t k = static_cast<uint8_t>(enc[i++]);
        if (k == key) return true;
        switch (k & 7) {
            case 0:
                // A varint goes on while the high bit is set; the byte with a clear high bit is
                // its last and is consumed too.
                while (static_cast<uint8_t>(enc[i++]) & 0x80) {
                }
                break;
            case 1:
                i += 8;
                break;
            case 5:
                i += 4;
                break;
            case 2:
                // One length byte plus the payload: with 0x0A 0x00 only the length is passed.
                // Lengths from 128 up take two bytes and would put the walk out of step.
                i += 1 + static_cast<uint8_t>(enc[i]);
                break;  // short lengths only
        }
    }
    return false;
}

}  // namespace

TEST(LogProtocolEncoding, ZeroRecordWritesEveryScalarButNoEmptyBytes) {
    TLogMessageProtocol m;
    std::string enc = m.Encode();
    // Nine fields in 38 bytes. The keys jump from 0x38 to 0x4A and end with 0x51: fields 8 (Data)
    // and 11 (MessageData) are missing, while empty strings still write a zero length.
    std::string expected = Bytes({0x0A, 0x00, 0x10, 0x00, 0x1D, 0, 0, 0, 0, 0x25, 0, 0, 0,
                                  0,    0x2A, 0x00, 0x31, 0,    0, 0, 0, 0, 0,    0, 0, 0x38,
                                  0x00, 0x4A, 0x00, 0x51, 0,    0, 0, 0, 0, 0,    0, 0});
    EXPECT_EQ(enc, expected);
}

// Every field at once, with lengths and values that take more than one varint byte: the exact bytes
// the broker reads (and those a record appended after other bytes adds).
TEST(LogProtocolEncoding, FullRecordHasItsExactBytes) {
    TLogMessageProtocol m;
    // 202 bytes in all, as the last character takes two in UTF-8. The length is 0xCA 0x01: the low
    // seven bits 0x4A with the continuation bit, then 1.
    m.MessageText = std::string(200, 'x') + "\xC3\xBC";
    // Zig-zag maps a negative n to 2|n| - 1, so -70 becomes 139, written as 0x8B 0x01.
    m.Level = -70;
    m.ProcessId = 0xFEDCBA98u;
    m.ThreadId = 77;
    m.AppName = "app";
    m.TimeStamp = 46372.5123456789;
    m.DataFormat = LOG_FORMAT_REQINIT;
    // 130 bytes need the two-byte length 0x82 0x01; 0x5A is 'Z', which the expected text uses.
    m.Data = TBytes(130, 0x5A);
    m.LogClass = "TCls";
    m.ClientID = -1.25e10;
    m.MessageData = {1, 2, 3};
    const std::string expected =
        Bytes({0x0A, 0xCA, 0x01}) + std::string(200, 'x') + "\xC3\xBC" + Bytes({0x10, 0x8B, 0x01}) +
        Bytes({0x1D, 0x98, 0xBA, 0xDC, 0xFE}) + Bytes({0x25, 0x4D, 0, 0, 0}) + Bytes({0x2A, 0x03}) + "app" +
        Bytes({0x31, 0xE4, 0xC3, 0x22, 0x65, 0x90, 0xA4, 0xE6, 0x40}) + Bytes({0x38, 0x09}) +
        Bytes({0x42, 0x82, 0x01}) + std::string(130, 'Z') + Bytes({0x4A, 0x04}) + "TCls" +
        Bytes({0x51, 0, 0, 0, 0xE8, 0x76, 0x48, 0x07, 0xC2}) + Bytes({0x5A, 0x03, 1, 2, 3});
    EXPECT_EQ(m.Encode(), expected);
    // EncodeTo must keep what the string already holds, and the bytes it adds must not depend on
    // their offset.
    std::string appended = "head";
    m.EncodeTo(appended);
    EXPECT_EQ(appended, "head" + expected);
}

TEST(LogProtocolEncoding, FieldsTakeTheirWireForms) {
    struct Case {
        const char* name;
        std::function<void(TLogMessageProtocol&)> set;
        std::string fragment;
    };
    // Each fragment is a key followed by its payload. Signed values are zig-zagged: 5 gives 10 and
    // -6 gives 11, whereas ProcessId is four plain bytes, lowest first.
    std::vector<Case> cases = {
        {"Level 5 as zig-zag 10", [](auto& m) { m.Level = 5; }, Bytes({0x10, 0x0A})},
        {"Level 3", [](auto& m) { m.Level = 3; }, Bytes({0x10, 0x06})},
        {"DataFormat -1 as 1", [](auto& m) { m.DataFormat = LOG_FORMAT_CONNECTED; }, Bytes({0x38, 0x01})},
        {"DataFormat -6 as 11", [](auto& m) { m.DataFormat = LOG_FORMAT_ALIVE; }, Bytes({0x38, 0x0B})},
        {"DataFormat 3 as 6", [](auto& m) { m.DataFormat = LOG_FORMAT_OBJECT; }, Bytes({0x38, 0x06})},
        {"ProcessId fixed32 little-endian", [](auto& m) { m.ProcessId = 0x01020304; },
         Bytes({0x1D, 0x04, 0x03, 0x02, 0x01})},
        {"text length-delimited", [](auto& m) { m.MessageText = "hi"; }, Bytes({0x0A, 0x02, 'h', 'i'})},
        {"Data present", [](auto& m) { m.Data = {7}; }, Bytes({0x42, 0x01, 0x07})},
        {"MessageData present",
         [](auto& m) {
             m.MessageData = {8, 9};
         },
         Bytes({0x5A, 0x02, 0x08, 0x09})},
        {"TimeStamp double", [](auto& m) { m.TimeStamp = 1.0; }, Bytes({0x31, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so a field set by an earlier one cannot supply the
        // fragment.
        TLogMessageProtocol m;
        c.set(m);
        std::string enc = m.Encode();
        // Searched anywhere in the encoding, because the scalars left at zero are written around
        // the field under test.
        EXPECT_NE(enc.find(c.fragment), std::string::npos) << c.name;
        TLogMessageProtocol back;
        back.Decode(enc);
        // Comparing the second encoding with the first checks all the fields at once, including
        // those the case left alone.
        EXPECT_EQ(back.Encode(), enc) << c.name;
    }
    TLogMessageProtocol empty;
    EXPECT_FALSE(HasKey(empty.Encode(), 0x42));  // no Data field
    EXPECT_FALSE(HasKey(empty.Encode(), 0x5A));  // no MessageData field
    EXPECT_TRUE(HasKey(empty.Encode(), 0x0A));   // MessageText present with length 0
}

TEST(LogProtocolEncoding, EveryRecordRoundTrips) {
    TLogMessageProtocol m;
    m.MessageText = "Grüße";
    m.Level = LOG_LEVEL_EXIT_METHOD;
    m.ProcessId = 4242;
    m.ThreadId = 17;
    m.AppName = "app";
    m.TimeStamp = 46000.5;
    m.DataFormat = LOG_FORMAT_MEMORY;
    // A zero byte and 255 show that the data is neither cut at a null nor changed by sign.
    m.Data = {0, 1, 255};
    m.LogClass = "tFoo";
    // The sum 50242.5 is exact in a double, so plain equality holds after the round trip.
    m.ClientID = 46000.5 + 4242;
    m.MessageData = {9};
    TLogMessageProtocol mb;
    mb.Decode(m.Encode());
    EXPECT_EQ(mb.MessageText, m.MessageText);
    EXPECT_EQ(mb.Level, m.Level);
    EXPECT_EQ(mb.ProcessId, m.ProcessId);
    EXPECT_EQ(mb.ThreadId, m.ThreadId);
    EXPECT_EQ(mb.AppName, m.AppName);
    EXPECT_EQ(mb.TimeStamp, m.TimeStamp);
    EXPECT_EQ(mb.DataFormat, m.DataFormat);
    EXPECT_EQ(mb.Data, m.Data);
    EXPECT_EQ(mb.LogClass, m.LogClass);
    EXPECT_EQ(mb.ClientID, m.ClientID);
    EXPECT_EQ(mb.MessageData, m.MessageData);

    TLogMemoryUsageProtocol u;
    u.Entries.push_back({"TFoo", 0xFFFFFFFFFFFFFFFFull, -3, {{"a"}, {""}}});
    // An entry with nothing but defaults must still arrive as an entry; the size check of 2 below
    // depends on it.
    u.Entries.push_back({"", 0, 0, {}});
    u.AllocatedBytes = -1;
    TLogMemoryUsageProtocol ub;
    ub.Decode(u.Encode());
    ASSERT_EQ(ub.Entries.size(), 2u);
    EXPECT_EQ(ub.Entries[0].ClassName, "TFoo");
    EXPECT_EQ(ub.Entries[0].ClassHandle, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(ub.Entries[0].InstanceCount, -3);
    // Two instances although the second caption is empty: an empty nested record counts as an
    // element.
    ASSERT_EQ(ub.Entries[0].Instances.size(), 2u);
    EXPECT_EQ(ub.Entries[0].Instances[0].Caption, "a");
    EXPECT_EQ(ub.AllocatedBytes, -1);

    TLogLiveWatchesProtocol w;
    w.Watches = {{"a", "1", TWatchAlign::Right}, {"", "", TWatchAlign::Left}};
    TLogLiveWatchesProtocol wb;
    wb.Decode(w.Encode());
    EXPECT_EQ(wb.Watches, w.Watches);

    THandleArray h;
    h.Handles = {1, 300, 0};
    // One key and one length of 4 cover all the values: 1, then 300 as 0xAC 0x02, then 0, which is
    // written even though it is zero.
    EXPECT_EQ(h.Encode(), Bytes({0x0A, 0x04, 0x01, 0xAC, 0x02, 0x00}));  // packed
    THandleArray hb;
    hb.Decode(h.Encode());
    EXPECT_EQ(hb.Handles, h.Handles);
    EXPECT_EQ(THandleArray().Encode(), "");
    EXPECT_EQ(TLogLiveWatchesProtocol().Encode(), "");  // no Watches field at all
}

TEST(LogProtocolDecoding, ResetsSkipsUnknownFieldsAndRefusesGroups) {
    TLogCommandProtocol c;
    c.Command = 9;
    c.Args = {1};
    // The record is filled beforehand to show that Decode clears it: Args is not in these bytes
    // and must end up empty. Zig-zag 3 is -2.
    c.Decode(Bytes({0x08, 0x03}));  // Command -2, no Args
    EXPECT_EQ(c.Command, -2);
    EXPECT_TRUE(c.Args.empty());

    // unknown fields of every skippable wire type around a known one
    std::string unknown = Bytes({0x78, 0x96, 0x01,                      // 15 varint
                                 0x7D, 1,    2,    3,   4,              // 15 fixed32
                                 0x79, 1,    2,    3,   4, 5, 6, 7, 8,  // 15 fixed64
                                 0x7A, 0x02, 'x',  'y',                 // 15 length-delimited
                                 0x08, 0x0B,                            // Command -6
                                 0x10, 0x05,                            // Args with a wrong wire type
                                 0x12, 0x01, 0x2A});                    // Args
    // Each skip must be exact: one byte out of step and the value 0x0B would be read as a
    // start-group key. A known field with the wrong wire type is skipped, not refused, and the
    // later Args still counts.
    c.Decode(unknown);
    EXPECT_EQ(c.Command, -6);
    EXPECT_EQ(c.Args, TBytes{0x2A});

    struct Case {
        const char* name;
        std::string bytes;
        // Null where only the exception type matters, not its text.
        const char* message;
    };
    // The end group follows a valid Command, so a good start does not save the record. The
    // truncated length promises five bytes and has one; the truncated varint ends on a byte with
    // its continuation bit set.
    std::vector<Case> cases = {
        {"start group", Bytes({0x0B}), "Unsupported wire type in protocol buffer"},
        {"end group", Bytes({0x08, 0x01, 0x0C}), "Unsupported wire type in protocol buffer"},
        {"truncated length", Bytes({0x12, 0x05, 0x01}), nullptr},
        {"truncated varint", Bytes({0x08, 0x80}), nullptr},
        {"field number 0", Bytes({0x00, 0x01}), nullptr},
    };
    for (const Case& t : cases) {
        try {
            TLogCommandProtocol r;
            r.Decode(t.bytes);
            ADD_FAILURE() << t.name << " decoded";
        } catch (const EProtocolBufferError& e) {
            if (t.message) {
                EXPECT_STREQ(e.what(), t.message) << t.name;
            }
        }
    }
    // a group inside a nested record fails the whole decoding
    TLogLiveWatchesProtocol w;
    // The outer field is well formed, with length 1; only its content, 0x1B, is a start-group key,
    // so the error has to come out of the nested decoding.
    EXPECT_THROW(w.Decode(Bytes({0x0A, 0x01, 0x1B})), EProtocolBufferError);
}

TEST(LogProtocolFrames, MessagesCarryRecordsInFrames) {
    TZMessage m;
    TLogCommandProtocol c;
    // Popping from an empty message reports false instead of throwing.
    EXPECT_FALSE(m.PopProtocolBuffer(c));
    c.Command = LOG_FORMAT_ALIVE;
    m.PushProtocolBuffer(c);
    TLogCommandProtocol peeked;
    // Peeking must leave the frame in place, or the pop below would find nothing.
    ASSERT_TRUE(m.PeekProtocolBuffer(peeked));
    EXPECT_EQ(peeked.Command, LOG_FORMAT_ALIVE);
    TLogCommandProtocol popped;
    ASSERT_TRUE(m.PopProtocolBuffer(popped));
    EXPECT_EQ(popped.Command, LOG_FORMAT_ALIVE);
    // The pop takes away everything the push added.
    EXPECT_TRUE(m.IsEmpty());
}
