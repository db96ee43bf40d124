// TQueuedLogRecord: one log record as the caller hands it over, queued unencoded. The caller's thread
// only copies the values in; the engine thread fills in the time stamp's local form, encodes the
// record, frames it (delimiter, ClientMessage command, service, record) and hashes it as it puts it
// on the wire, so the bytes are those of a TZMessage built with PushProtocolBuffer and the client's
// Send.
//
//     auto record = std::make_unique<TQueuedLogRecord>(facts, "svc", std::chrono::system_clock::now());
//     record->Record.MessageText = "Hello";
//     engine.Enqueue(std::move(record));
//
// A record that has been sent can be filled again (Reset, then the fields): its texts keep their
// storage, so a client that reuses its records copies a message without allocating.
//
// Records are made in TRecordMemory, whose pages are faulted in ahead of use, and keep a message
// text of up to InlineText bytes in themselves (SetMessageText): a record made on a sender's thread
// touches no memory for the first time. Where no slot is ready, a record comes from the heap.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "transport/log_protocol.h"
#include "transport/zmq_protocol.h"

// What every record of one client carries and never changes: shared by the client and its records.
struct TLogClientFacts {
    std::string AppName;
    uint32_t ProcessId = 0;
};

class TQueuedLogRecord final : public TZOutgoing {
  public:
    using TSystemTime = std::chrono::system_clock::time_point;
    // The longest message text a record keeps in itself.
    static constexpr std::size_t InlineText = 128;

    // The record's AppName, ProcessId and TimeStamp are set from `facts` and `at` when it is sent.
    TQueuedLogRecord(const TLogClientFacts& facts, std::string service, TSystemTime at);

    TZSendResult TrySend(void* socket, TZSocketType socketType) override;
    // The texts' and payloads' storage.
    void Prefetch() const override;

    // Makes the record ready to be filled again for `service` at `at`; the fields keep their storage.
    void Reset(std::string_view service, TSystemTime at);
    // Whether the record is small enough to be kept for reuse (no large text or payload storage).
    bool WorthReusing() const;

    // The message text: SetMessageText keeps it in the record itself when it fits (Record.MessageText
    // is emptied then), else in Record.MessageText. Until then, and after Reset, the text is
    // Record.MessageText.
    void SetMessageText(std::string_view text);
    std::string_view MessageText() const;

    // Everything but AppName, ProcessId and TimeStamp is the caller's.
    TLogMessageProtocol Record;

    // A slot of TRecordMemory when one is ready, else the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    // Local time of `at` in days since 1899-12-30, to the millisecond, as Now() gives it.
    static double LocalTimeStamp(TSystemTime at);

  private:
    const TLogClientFacts& FFacts;  // outlives the record: the client's
    std::string FService;
    TSystemTime FAt;
    // The message text kept in the record: FInlineSize bytes of FInline, or none (kNotInline: the
    // text is Record.MessageText).
    static constexpr uint32_t kNotInline = ~uint32_t(0);
    uint32_t FInlineSize = kNotInline;
    char FInline[InlineText];
};
