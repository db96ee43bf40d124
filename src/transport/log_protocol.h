// The records exchanged with the log broker, their Protocol Buffers encoding, the data-format and
// command codes.
//
// Encoding: fields in field-number order; integers, enumerations, doubles and strings are always
// written (an empty string as length 0); byte arrays, packed handle arrays and repeated records only
// when not empty. Decoding resets the record first, skips fields it does not know (or whose wire
// type does not fit), and raises EProtocolBufferError on the group wire types ("Unsupported wire
// type in protocol buffer") and on a truncated or otherwise broken encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/zmq_frame.h"

// The transport's log levels. Levels 4 and 5 travel in the same field but are not members.
enum class TLogLevel : int32_t { Info = 0, FYI = 1, Warning = 2, Error = 3 };
inline constexpr int32_t LOG_LEVEL_ENTER_METHOD = 4;
inline constexpr int32_t LOG_LEVEL_EXIT_METHOD = 5;

// How the viewer aligns a live watch's value.
enum class TWatchAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

// What the Data of a log message holds. The negative codes double as the broker's command codes.
inline constexpr int32_t LOG_FORMAT_NONE = 0;
inline constexpr int32_t LOG_FORMAT_TSTRINGS = 1;
inline constexpr int32_t LOG_FORMAT_MEMORY = 2;
inline constexpr int32_t LOG_FORMAT_OBJECT = 3;
inline constexpr int32_t LOG_FORMAT_CONNECTED = -1;
inline constexpr int32_t LOG_FORMAT_MEMORY_USAGE = -2;
inline constexpr int32_t LOG_FORMAT_LIVE_WATCHES = -3;
inline constexpr int32_t LOG_FORMAT_QR9 = -4;
inline constexpr int32_t LOG_FORMAT_REQINIT = -5;
inline constexpr int32_t LOG_FORMAT_ALIVE = -6;
// The custom command of the broker.
inline constexpr int32_t QR9CMD = LOG_FORMAT_QR9;

// One log message, or one reply to a broker request.
struct TLogMessageProtocol {
    std::string MessageText;  // 1
    int32_t Level = 0;        // 2, sint32
    uint32_t ProcessId = 0;   // 3, fixed32
    uint32_t ThreadId = 0;    // 4, fixed32
    std::string AppName;      // 5
    double TimeStamp = 0;     // 6, days since 1899-12-30, local time
    int32_t DataFormat = 0;   // 7, sint32
    TBytes Data;              // 8, only when not empty
    std::string LogClass;     // 9
    double ClientID = 0;      // 10
    TBytes MessageData;       // 11, only when not empty

    std::string Encode() const;
    void EncodeTo(std::string& out) const { EncodeTo(out, MessageText); }
    // The same with `messageText` in place of MessageText.
    void EncodeTo(std::string& out, std::string_view messageText) const;
    void Decode(std::string_view bytes);
};

// One request of the broker.
struct TLogCommandProtocol {
    int32_t Command = 0;  // 1, sint32
    TBytes Args;          // 2, only when not empty

    std::string Encode() const;
    void Decode(std::string_view bytes);
};

// The class handles a memory-usage request asks about.
struct THandleArray {
    std::vector<uint64_t> Handles;  // 1, packed uint64

    std::string Encode() const;
    void Decode(std::string_view bytes);
};

struct TLiveWatch {
    std::string Name;                            // 1
    std::string Value;                           // 2
    TWatchAlign ValueAlign = TWatchAlign::Left;  // 3, varint of the ordinal

    bool operator==(const TLiveWatch&) const = default;
};

struct TLogLiveWatchesProtocol {
    std::vector<TLiveWatch> Watches;  // 1, repeated

    std::string Encode() const;
    void Decode(std::string_view bytes);
};

struct TLogMemoryUsageProtocol {
    struct TInstance {
        std::string Caption;  // 1
    };
    struct TEntry {
        std::string ClassName;             // 1
        uint64_t ClassHandle = 0;          // 2, uint64
        int32_t InstanceCount = 0;         // 3, sint32
        std::vector<TInstance> Instances;  // 4, repeated
    };
    std::vector<TEntry> Entries;  // 1, repeated
    int64_t AllocatedBytes = 0;   // 2, sint64

    std::string Encode() const;
    void Decode(std::string_view bytes);
};
