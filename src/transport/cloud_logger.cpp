#include "transport/cloud_logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <typeinfo>

#include "core/date_time.h"
#include "core/main_thread.h"
#include "core/message_bus.h"
#include "core/platform.h"
#include "core/reflection.h"
#include "transport/cloud_log.h"
#include "transport/record_memory.h"
#include "transport/send_clock.h"
#include "transport/zlib_stream.h"

K_REFLECT(TCloudLogger) {}

// ---- unit-wide values ------------------------------------------------------------------------

namespace {

// Never destroyed: an engine thread may read them while the process exits.
std::mutex& UnitLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::string& InfoText() {
    static auto* text = new std::string;
    return *text;
}
std::vector<std::string>& DebugLines() {
    static auto* lines = new std::vector<std::string>;
    return *lines;
}

// The facade's default service, as this thread last read it: read again only after it changed.
const std::string& DefaultService() {
    thread_local uint64_t version = 0;
    thread_local std::string text;
    const uint64_t current = CloudLog::ServiceVersion();
    if (current != version) {
        text = CloudLog::Service();
        version = current;
    }
    return text;
}

uint32_t CurrentThreadId() {
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

TBytes Utf8(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

}  // namespace

std::atomic<bool> trakDebugMode{false};

std::string LoggerInfoStr() {
    std::lock_guard<std::mutex> lock(UnitLock());
    return InfoText();
}

void SetLoggerInfoStr(const std::string& text) {
    std::lock_guard<std::mutex> lock(UnitLock());
    InfoText() = text;
}

std::vector<std::string> TrakLog() {
    std::lock_guard<std::mutex> lock(UnitLock());
    return DebugLines();
}

void ClearTrakLog() {
    std::lock_guard<std::mutex> lock(UnitLock());
    DebugLines().clear();
}

// ---- TLiveWatchesMessage -----------------------------------------------------------------------

void TLiveWatchesMessage::Add(const std::string& AName, const std::string& AValue, TWatchAlign AAlign) {
    FWatches.push_back({AName, AValue, AAlign});
}

void TLiveWatchesMessage::Add(const std::string& AName, double AValue, int ADecimals, TWatchAlign AAlign) {
    char buf[512];
    auto r =
        std::to_chars(buf, buf + sizeof buf, AValue, std::chars_format::fixed, ADecimals < 0 ? 0 : ADecimals);
    Add(AName, r.ec == std::errc() ? std::string(buf, r.ptr) : std::string(), AAlign);
}

// ---- TCloudLogger ------------------------------------------------------------------------------

// The client as steps on the main thread reach it: nullptr once it is being destroyed. Lock is held
// while a step uses the client, so the client waits for a running step before it goes.
struct TCloudLoggerToken {
    std::mutex Lock;
    TCloudLogger* Client = nullptr;
};

// One live-watch request: taken up by the main thread, or answered empty by the engine when the
// main thread did not take it up in time, whichever comes first.
struct TLiveWatchRequest {
    enum : int { Waiting = 0, Taken = 1, Expired = 2 };
    std::atomic<int> Stage{Waiting};
    std::string Service;
    std::chrono::steady_clock::time_point Deadline;
};

namespace {

std::atomic<uint64_t>& ClientsMade() {
    static std::atomic<uint64_t> made{0};
    return made;
}

}  // namespace

TCloudLogger::TCloudLogger(const TZMQTimings& ATimings)
    : TZMQClientProtocol(ATimings),
      FFacts{GetExeName(), static_cast<uint32_t>(GetProcessId())},
      FSerial(ClientsMade().fetch_add(1) + 1),
      FToken(std::make_shared<TCloudLoggerToken>()) {
    fClientID = static_cast<double>(Now()) + FFacts.ProcessId;
    FToken->Client = this;
    // The records of a backlog that builds at once are made in memory already faulted in.
    TRecordMemory::Instance().Grow(SpareRecords);
}

TCloudLogger::~TCloudLogger() {
    Stop();
}

void TCloudLogger::Stop() {
    {
        std::lock_guard<std::mutex> lock(FToken->Lock);
        FToken->Client = nullptr;
    }
    StopThread();
}

std::string TCloudLogger::Broker() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FBroker;
}

void TCloudLogger::SetBroker(const std::string& ABroker) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (ABroker == FBroker) return;
        FBroker = ABroker;
    }
    RequestConnect(ABroker, "", TZSocketType::Dealer);
}

tCommandInEvent TCloudLogger::onQr9Cmd() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FonQr9Cmd;
}

void TCloudLogger::SetonQr9Cmd(tCommandInEvent handler) {
    std::lock_guard<std::mutex> lock(FLock);
    FonQr9Cmd = std::move(handler);
}

namespace {

// The message as a record this client may fill again (the queue holds only this client's records,
// besides messages of other kinds), or nullptr.
TQueuedLogRecord* Reusable(TZOutgoing& message) {
    if (typeid(message) != typeid(TQueuedLogRecord)) return nullptr;
    auto* record = static_cast<TQueuedLogRecord*>(&message);
    return record->WorthReusing() ? record : nullptr;
}

// The record a thread's last send dropped, kept for its next send (TCloudLogger::KeepForNextSend);
// released when the thread ends. Records of a client that has gone are only ever released.
struct TKeptRecord {
    uint64_t Client = 0;
    std::unique_ptr<TZOutgoing> Record;
};

TKeptRecord& KeptRecord() {
    thread_local TKeptRecord kept;
    return kept;
}

}  // namespace

std::unique_ptr<TQueuedLogRecord> TCloudLogger::TakeRecord() {
    TKeptRecord& kept = KeptRecord();
    if (kept.Record) {
        if (kept.Client == FSerial)
            return std::unique_ptr<TQueuedLogRecord>(static_cast<TQueuedLogRecord*>(kept.Record.release()));
        kept.Record.reset();  // another client's: its texts name that client
    }
    // The pooled records were last touched long ago, most likely by the engine: the one the next send
    // takes is loaded now, while this send goes on (the object and its text storage, allocated right
    // behind it).
    constexpr std::size_t kRecordBytes = 512;
    std::unique_ptr<TQueuedLogRecord> record = FPool.TryPop();
    if (record) FPool.PrefetchFront(0, kRecordBytes);
    return record;
}

std::size_t TCloudLogger::PooledRecords() const {
    return FPool.Size();
}

std::size_t TCloudLogger::PoolRoom() const {
    // The records in use at once are those the queue holds and the few on their way (in a sender's hands, in
    // the engine's hand-over): a pool of that size lets a burst that filled the queue come back whole, and be
    // followed by one that allocates nothing.
    const std::size_t most = MaxQueuedMessages() + InFlightRecords;
    const std::size_t size = FPool.Size();
    return size < most ? most - size : 0;
}

void TCloudLogger::Recycle(std::span<std::unique_ptr<TZOutgoing>> messages) {
    // The pool's size is read once for them all: its front is the senders' line, and reading it for
    // every record would pull that line over to this thread each time.
    std::size_t room = PoolRoom();
    for (std::unique_ptr<TZOutgoing>& message : messages) {
        if (room == 0) break;
        TQueuedLogRecord* record = Reusable(*message);
        if (!record) continue;
        std::unique_ptr<TQueuedLogRecord> kept(record);
        (void)message.release();
        if (!FPool.TryPush(kept)) {
            message.reset(kept.release());
            break;
        }
        --room;
    }
    if (!FPoolOverIdleSize.load(std::memory_order_relaxed) && FPool.Size() > KeptIdleRecords)
        FPoolOverIdleSize = true;
}

void TCloudLogger::DoSent(std::vector<std::unique_ptr<TZOutgoing>>& sent) {
    FLastSent = std::chrono::steady_clock::now();
    Recycle(sent);
}

void TCloudLogger::DoDropped(std::unique_ptr<TZOutgoing>& dropped) {
    Recycle({&dropped, 1});
}

void TCloudLogger::GrowRecordMemory() {
    TRecordMemory& memory = TRecordMemory::Instance();
    if (memory.Spare() < SpareRecords) memory.Grow(SpareRecords);
    if (FGrowAsked.load(std::memory_order_relaxed)) FGrowAsked.store(false, std::memory_order_relaxed);
}

void TCloudLogger::TrimPool(std::chrono::steady_clock::time_point now) {
    // Idle means nothing sent for a while and nothing waiting: a backlog the broker takes slowly keeps
    // its records.
    if (!FPoolOverIdleSize || now - FLastSent < FIdleTrimDelay.load() || QueuedMessages() > 0) return;
    FPoolOverIdleSize = false;
    // The oldest records pooled go first; the hot ones given back last stay.
    while (FPool.Size() > KeptIdleRecords && FPool.TryPop()) {
    }
    // What the backlog needed beyond the spare goes back to the system.
    TRecordMemory::Instance().Release(SpareRecords);
}

void TCloudLogger::KeepForNextSend(std::unique_ptr<TZOutgoing> dropped) {
    if (!Reusable(*dropped)) return;
    TKeptRecord& kept = KeptRecord();
    kept.Client = FSerial;
    kept.Record = std::move(dropped);
}

std::unique_ptr<TQueuedLogRecord> TCloudLogger::MakeRecord(const std::string& AService,
                                                           const std::string& AMessageText, TLogLevel ALevel,
                                                           int32_t ADataFormat, const TBytes& AData,
                                                           const std::string& ALogClass,
                                                           const TBytes& AMessageData) {
    const auto at = SendClockNow();
    const std::string& service = AService.empty() ? DefaultService() : AService;
    std::unique_ptr<TQueuedLogRecord> queued = TakeRecord();
    if (queued) {
        queued->Reset(service, at);
    } else {
        queued = std::make_unique<TQueuedLogRecord>(FFacts, service, at);
        // Half of the spare is gone: the engine makes more now, while the other half lasts.
        if (TRecordMemory::Instance().Spare() < SpareRecords / 2 &&
            !FGrowAsked.load(std::memory_order_relaxed) && !FGrowAsked.exchange(true))
            RequestIdlePass();
    }
    // Assigned, not replaced: a reused record keeps the storage of its texts.
    queued->SetMessageText(AMessageText);
    TLogMessageProtocol& record = queued->Record;
    record.Level = static_cast<int32_t>(ALevel);
    record.ThreadId = CurrentThreadId();
    record.DataFormat = ADataFormat;
    // Most records carry no payload: nothing to copy, and nothing to call.
    if (!AData.empty() || !record.Data.empty()) record.Data.assign(AData.begin(), AData.end());
    record.LogClass.assign(ALogClass);
    record.ClientID = fClientID.load(std::memory_order_relaxed);
    if (!AMessageData.empty() || !record.MessageData.empty())
        record.MessageData.assign(AMessageData.begin(), AMessageData.end());
    return queued;
}

void TCloudLogger::Send(const std::string& AService, const std::string& AMessageText, TLogLevel ALevel,
                        int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
                        const TBytes& AMessageData) {
    if (ADataFormat == LOG_FORMAT_CONNECTED) {
        // The announcement is made again whenever the connection is made again.
        std::lock_guard<std::mutex> lock(FLock);
        FAnnounced = true;
        FAnnouncedService = AService.empty() ? DefaultService() : AService;
        FAnnouncedText = AMessageText;
    }
    std::unique_ptr<TQueuedLogRecord> record =
        MakeRecord(AService, AMessageText, ALevel, ADataFormat, AData, ALogClass, AMessageData);
    if (ADataFormat == LOG_FORMAT_CONNECTED) {
        // Ahead of everything not yet sent, and never dropped by the bound: a backlog that
        // overflows before the connection is made must not take the broker's news of the client.
        EnqueueAnnouncement(std::move(record));
    } else if (std::unique_ptr<TZOutgoing> dropped = EnqueueKeepingDropped(std::move(record))) {
        KeepForNextSend(std::move(dropped));
    }
    if (trakDebugMode) {
        std::lock_guard<std::mutex> lock(UnitLock());
        DebugLines().push_back(AMessageText);
    }
}

void TCloudLogger::DoReconnected(uint64_t lossBound) {
    TZMQClientProtocol::DoReconnected(lossBound);
    std::string service;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FAnnounced) return;
        service = FAnnouncedService;
        text = FAnnouncedText;
    }
    // The new broker hears of the client first, then of what the break may have cost, then the
    // backlog follows.
    if (lossBound > 0)
        EnqueueFirst(MakeRecord(service, PossiblyLostText(lossBound), TLogLevel::Warning, LOG_FORMAT_NONE,
                                TBytes(), "", TBytes()));
    // An announcement not yet taken up says it already.
    if (!TakeUpAnnouncements(true))
        EnqueueFirst(
            MakeRecord(service, text, TLogLevel::Error, LOG_FORMAT_CONNECTED, TBytes(), "", TBytes()));
}

void TCloudLogger::DoRecv(TZMQCommand, TZMessage& AMessage, const TZFrame*) {
    std::string service = AMessage.PopString();
    try {
        TLogCommandProtocol command;
        if (!AMessage.PopProtocolBuffer(command)) return;  // no record: dropped
        bool reply = false;
        TBytes data = Answer(command, service, reply);
        if (reply) Send(service, "", TLogLevel::Error, command.Command, data, "", TBytes());
    } catch (const std::exception& e) {
        LogMessage(std::string("Error! Request dropped [") + e.what() + "]");
    } catch (...) {
        // Whatever a handler throws ends that request only.
        LogMessage("Error! Request dropped [unknown exception]");
    }
}

TBytes TCloudLogger::Answer(const TLogCommandProtocol& ACommand, const std::string& AService, bool& AReply) {
    AReply = true;
    switch (ACommand.Command) {
        case LOG_FORMAT_ALIVE:
            return Utf8("AllGood");
        case LOG_FORMAT_REQINIT:
            return Utf8(LoggerInfoStr());
        case LOG_FORMAT_QR9: {
            std::string text = ZDecompress(ACommand.Args);
            std::string reply = "All Good";
            tCommandInEvent handler = onQr9Cmd();
            if (handler) handler(this, text, reply);
            return ZCompress(reply);
        }
        case LOG_FORMAT_LIVE_WATCHES:
            AReply = false;  // answered later, from the main thread or by DoIdle
            StartLiveWatches(AService);
            return TBytes();
        case LOG_FORMAT_MEMORY_USAGE:
            return MemoryUsage(ACommand.Args);
        default:
            AReply = false;
            return TBytes();
    }
}

namespace {
TBytes EncodeWatches(std::vector<TLiveWatch> watches) {
    TLogLiveWatchesProtocol protocol;
    protocol.Watches = std::move(watches);
    std::string bytes = protocol.Encode();
    return TBytes(bytes.begin(), bytes.end());
}
}  // namespace

void TCloudLogger::StartLiveWatches(const std::string& AService) {
    auto request = std::make_shared<TLiveWatchRequest>();
    request->Service = AService;
    request->Deadline = std::chrono::steady_clock::now() + FLiveWatchTimeout.load();
    FWatchRequests.push_back(request);
    std::shared_ptr<TCloudLoggerToken> token = FToken;
    // The watches belong to the main thread: collected there, answered from there.
    TMainThreadDispatcher::Instance().Queue([token, request] {
        int expected = TLiveWatchRequest::Waiting;
        if (!request->Stage.compare_exchange_strong(expected, TLiveWatchRequest::Taken)) return;
        std::lock_guard<std::mutex> lock(token->Lock);
        if (!token->Client) return;
        TLiveWatchesMessage message;
        TMessageManager::DefaultManager().SendMessage(token->Client, message);
        token->Client->Send(request->Service, "", TLogLevel::Error, LOG_FORMAT_LIVE_WATCHES,
                            EncodeWatches(message.GetWatches()), "", TBytes());
    });
}

void TCloudLogger::DoIdle() {
    TZMQClientProtocol::DoIdle();
    GrowRecordMemory();
    if (FWatchRequests.empty() && !FPoolOverIdleSize) return;
    const auto now = std::chrono::steady_clock::now();
    TrimPool(now);
    std::erase_if(FWatchRequests, [this, now](const std::shared_ptr<TLiveWatchRequest>& request) {
        if (request->Stage != TLiveWatchRequest::Waiting) return true;
        if (now < request->Deadline) return false;
        int expected = TLiveWatchRequest::Waiting;
        if (!request->Stage.compare_exchange_strong(expected, TLiveWatchRequest::Expired)) return true;
        LogMessage("Error! Live watches not collected: the main thread did not answer");
        Send(request->Service, "", TLogLevel::Error, LOG_FORMAT_LIVE_WATCHES, EncodeWatches({}), "",
             TBytes());
        return true;
    });
}

TBytes TCloudLogger::MemoryUsage(const TBytes& AArgs) {
    THandleArray handles;
    if (!AArgs.empty())
        handles.Decode(std::string_view(reinterpret_cast<const char*>(AArgs.data()), AArgs.size()));
    TGetInstancesMessage message;
    message.SetClasses(std::move(handles.Handles));
    TMessageManager::DefaultManager().SendMessage(this, message);
    message.Protocol.AllocatedBytes = GetResidentSetSize();
    std::string bytes = message.Protocol.Encode();
    return TBytes(bytes.begin(), bytes.end());
}

void TCloudLogger::DoMessagesDropped(uint64_t count) {
    TZMQClientProtocol::DoMessagesDropped(count);
    Send("", std::to_string(count) + " messages dropped", TLogLevel::Warning, LOG_FORMAT_NONE, TBytes(), "",
         TBytes());
}
