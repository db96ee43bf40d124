#include "transport/cloud_logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>

#include "core/date_time.h"
#include "core/main_thread.h"
#include "core/message_bus.h"
#include "core/platform.h"
#include "core/reflection.h"
#include "transport/cloud_log.h"
#include "transport/zlib_stream.h"

K_REFLECT(TCloudLogger) {}

// ---- unit-wide values ------------------------------------------------------------------------

namespace {

std::mutex& UnitLock() {
    static std::mutex lock;
    return lock;
}
std::string& InfoText() {
    static std::string text;
    return text;
}
std::vector<std::string>& DebugLines() {
    static std::vector<std::string> lines;
    return lines;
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

TCloudLogger::TCloudLogger(const TZMQTimings& ATimings)
    : TZMQClientProtocol(ATimings),
      FAppName(GetExeName()),
      FProcessId(static_cast<uint32_t>(GetProcessId())) {
    fClientID = static_cast<double>(Now()) + FProcessId;
}

TCloudLogger::~TCloudLogger() {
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
    Connect(ABroker, "", TZSocketType::Dealer);
}

tCommandInEvent TCloudLogger::onQr9Cmd() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FonQr9Cmd;
}

void TCloudLogger::SetonQr9Cmd(tCommandInEvent handler) {
    std::lock_guard<std::mutex> lock(FLock);
    FonQr9Cmd = std::move(handler);
}

void TCloudLogger::Send(const std::string& AService, const std::string& AMessageText, TLogLevel ALevel,
                        int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
                        const TBytes& AMessageData) {
    TLogMessageProtocol record;
    record.MessageText = AMessageText;
    record.Level = static_cast<int32_t>(ALevel);
    record.ProcessId = FProcessId;
    record.ThreadId = CurrentThreadId();
    record.AppName = FAppName;
    record.TimeStamp = Now();
    record.DataFormat = ADataFormat;
    record.Data = AData;
    record.LogClass = ALogClass;
    record.ClientID = fClientID;
    record.MessageData = AMessageData;
    auto message = std::make_unique<TZMessage>();
    message->PushProtocolBuffer(record);
    TZMQClientProtocol::Send(AService.empty() ? CloudLog::Service() : AService, message);
    if (trakDebugMode) {
        std::lock_guard<std::mutex> lock(UnitLock());
        DebugLines().push_back(AMessageText);
    }
}

void TCloudLogger::DoRecv(TZMQCommand, TZMessage& AMessage, const TZFrame*) {
    std::string service = AMessage.PopString();
    try {
        TLogCommandProtocol command;
        if (!AMessage.PopProtocolBuffer(command)) return;  // no record: dropped
        bool reply = false;
        TBytes data = Answer(command, reply);
        if (reply) Send(service, "", TLogLevel::Error, command.Command, data, "", TBytes());
    } catch (const std::exception& e) {
        LogMessage(std::string("Error! Request dropped [") + e.what() + "]");
    }
}

TBytes TCloudLogger::Answer(const TLogCommandProtocol& ACommand, bool& AReply) {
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
            return CollectLiveWatches();
        case LOG_FORMAT_MEMORY_USAGE:
            return MemoryUsage(ACommand.Args);
        default:
            AReply = false;
            return TBytes();
    }
}

TBytes TCloudLogger::CollectLiveWatches() {
    TLiveWatchesMessage message;
    bool ran = TMainThreadDispatcher::Instance().Synchronize(
        [this, &message] { TMessageManager::DefaultManager().SendMessage(this, message); },
        FLiveWatchTimeout.load());
    if (!ran) LogMessage("Error! Live watches not collected: the main thread did not answer");
    TLogLiveWatchesProtocol protocol;
    protocol.Watches = message.GetWatches();
    std::string bytes = protocol.Encode();
    return TBytes(bytes.begin(), bytes.end());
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
    Send("", std::to_string(count) + " log messages were dropped while the broker was away",
         TLogLevel::Warning, LOG_FORMAT_NONE, TBytes(), "", TBytes());
}
