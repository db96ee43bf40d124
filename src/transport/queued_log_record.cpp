#include "transport/queued_log_record.h"

#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/date_time.h"
#include "transport/murmur_hash.h"
#include "transport/record_memory.h"

static_assert(sizeof(TQueuedLogRecord) <= TRecordMemory::SlotBytes, "a record fits a slot");

void* TQueuedLogRecord::operator new(std::size_t size) {
    TRecordMemory& memory = TRecordMemory::Instance();
    if (void* slot = memory.Take()) return slot;
    // The engine is late with more: a fresh slot (its memory faulted in now) rather than the heap,
    // whose growth changes the process's memory map and so waits while the engine faults memory in.
    if (void* slot = memory.TakeFresh()) return slot;
    return ::operator new(size);
}

void TQueuedLogRecord::operator delete(void* p) {
    TRecordMemory& memory = TRecordMemory::Instance();
    if (memory.Owns(p))
        memory.Give(p);
    else
        ::operator delete(p);
}

void TQueuedLogRecord::SetMessageText(std::string_view text) {
    if (text.size() <= InlineText) {
        std::copy(text.begin(), text.end(), FInline);
        FInlineSize = static_cast<uint32_t>(text.size());
        if (!Record.MessageText.empty()) Record.MessageText.clear();
    } else {
        Record.MessageText.assign(text);
        FInlineSize = kNotInline;
    }
}

std::string_view TQueuedLogRecord::MessageText() const {
    return FInlineSize == kNotInline ? std::string_view(Record.MessageText)
                                     : std::string_view(FInline, FInlineSize);
}

TQueuedLogRecord::TQueuedLogRecord(const TLogClientFacts& facts, std::string service, TSystemTime at)
    : FFacts(facts), FService(std::move(service)), FAt(at) {}

void TQueuedLogRecord::Reset(std::string_view service, TSystemTime at) {
    FService.assign(service);
    FAt = at;
    FInlineSize = kNotInline;
}

void TQueuedLogRecord::Prefetch() const {
    if (FInlineSize == kNotInline) __builtin_prefetch(Record.MessageText.data());
    __builtin_prefetch(FService.data());
    if (!Record.Data.empty()) __builtin_prefetch(Record.Data.data());
    if (!Record.LogClass.empty()) __builtin_prefetch(Record.LogClass.data());
}

bool TQueuedLogRecord::WorthReusing() const {
    constexpr std::size_t kLarge = 4096;
    return Record.MessageText.capacity() <= kLarge && Record.Data.capacity() <= kLarge &&
           Record.MessageData.capacity() <= kLarge && Record.LogClass.capacity() <= kLarge &&
           FService.capacity() <= kLarge;
}

double TQueuedLogRecord::LocalTimeStamp(TSystemTime at) {
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    // Records sent in a burst share their millisecond: its value is worked out once per thread, and
    // the broken-down local time of one second once per thread and second.
    thread_local int64_t lastMs = -1;
    thread_local double lastValue = 0;
    if (ms == lastMs) return lastValue;
    const int64_t seconds = ms / 1000;
    thread_local int64_t lastSeconds = -1;
    thread_local std::tm tm{};
    if (seconds != lastSeconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        localtime_r(&t, &tm);
        lastSeconds = seconds;
    }
    lastValue = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                               static_cast<int>(ms % 1000));
    lastMs = ms;
    return lastValue;
}

namespace {

// Sends one part without waiting; false when ZeroMQ did not take it.
bool SendPart(void* socket, const void* data, std::size_t size, bool more) {
    return zmq_send(socket, data, size, ZMQ_DONTWAIT | (more ? ZMQ_SNDMORE : 0)) >= 0;
}

}  // namespace

TZSendResult TQueuedLogRecord::TrySend(void* socket, TZSocketType socketType) {
    Record.AppName = FFacts.AppName;
    Record.ProcessId = FFacts.ProcessId;
    Record.TimeStamp = LocalTimeStamp(FAt);
    // The command, the service and the record side by side in one buffer: encoded in place, hashed
    // in one pass, and sent as three frames. The delimiter is empty and adds nothing to the hash,
    // whether or not the socket counts it.
    thread_local std::string wire;
    wire.clear();
    wire.push_back(static_cast<char>(TZMQCommand::ClientMessage));
    wire.append(FService);
    Record.EncodeTo(wire, MessageText());
    const uint32_t h = TMurmurHash2A::Hash(wire.data(), wire.size());
    uint8_t hashBytes[4] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                            static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 24)};
    const char* command = wire.data();
    const char* service = command + 1;
    const char* encoded = service + FService.size();
    const std::size_t encodedSize = wire.size() - 1 - FService.size();

    const bool delimiter = socketType == TZSocketType::Dealer || socketType == TZSocketType::Router;
    const void* first = delimiter ? static_cast<const void*>("") : static_cast<const void*>(command);
    const std::size_t firstSize = delimiter ? 0 : 1;
    if (!SendPart(socket, first, firstSize, true))
        return zmq_errno() == EAGAIN ? TZSendResult::Busy : TZSendResult::Failed;
    // ZeroMQ takes the rest of a multi-part message once it has taken its first part.
    bool ok = true;
    if (delimiter) ok = SendPart(socket, command, 1, true);
    ok = ok && SendPart(socket, service, FService.size(), true);
    ok = ok && SendPart(socket, encoded, encodedSize, true);
    ok = ok && SendPart(socket, hashBytes, 4, false);
    FWireBytes = firstSize + (delimiter ? 1 : 0) + wire.size() - 1 + 4;
    return ok ? TZSendResult::Sent : TZSendResult::Failed;
}
