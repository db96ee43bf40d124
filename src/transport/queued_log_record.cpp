#include "transport/queued_log_record.h"

#include <zmq.h>

#include <cerrno>
#include <ctime>

#include "core/date_time.h"
#include "transport/murmur_hash.h"

TQueuedLogRecord::TQueuedLogRecord(const TLogClientFacts& facts, std::string service, TSystemTime at)
    : FFacts(facts), FService(std::move(service)), FAt(at) {}

void TQueuedLogRecord::Reset(std::string_view service, TSystemTime at) {
    FService.assign(service);
    FAt = at;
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
    const int64_t seconds = ms / 1000;
    // The broken-down local time of one second is worked out once per thread and second.
    thread_local int64_t lastSeconds = -1;
    thread_local std::tm tm{};
    if (seconds != lastSeconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        localtime_r(&t, &tm);
        lastSeconds = seconds;
    }
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          static_cast<int>(ms % 1000));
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
    thread_local std::string encoded;
    encoded.clear();
    Record.EncodeTo(encoded);

    const bool delimiter = socketType == TZSocketType::Dealer || socketType == TZSocketType::Router;
    const uint8_t command = static_cast<uint8_t>(TZMQCommand::ClientMessage);
    // The delimiter is empty and adds nothing to the hash, whether or not the socket counts it.
    TMurmurHash2A hash;
    hash.Add(&command, 1);
    hash.Add(FService.data(), FService.size());
    hash.Add(encoded.data(), encoded.size());
    const uint32_t h = hash.End();
    uint8_t hashBytes[4] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                            static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 24)};

    const void* first = delimiter ? static_cast<const void*>("") : static_cast<const void*>(&command);
    const std::size_t firstSize = delimiter ? 0 : 1;
    if (!SendPart(socket, first, firstSize, true))
        return zmq_errno() == EAGAIN ? TZSendResult::Busy : TZSendResult::Failed;
    // ZeroMQ takes the rest of a multi-part message once it has taken its first part.
    bool ok = true;
    if (delimiter) ok = SendPart(socket, &command, 1, true);
    ok = ok && SendPart(socket, FService.data(), FService.size(), true);
    ok = ok && SendPart(socket, encoded.data(), encoded.size(), true);
    ok = ok && SendPart(socket, hashBytes, 4, false);
    FWireBytes = firstSize + (delimiter ? 1 : 0) + FService.size() + encoded.size() + 4;
    return ok ? TZSendResult::Sent : TZSendResult::Failed;
}
