#include "log/logger_transport.h"

#include <atomic>

#include "transport/cloud_log.h"
#include "transport/cloud_logger.h"
#include "transport/object_description.h"
#include "transport/zlib_stream.h"

namespace trak_transport {

namespace {

// Set by Connect (or when the facade turns out to have a client someone else asked for), cleared by
// Disconnect. A message racing with Disconnect may still reach the facade, which then connects
// again to the endpoint asked for last; never to one nobody asked for.
std::atomic<bool> gConnectionAsked{false};

// Tells the facade's sent-message hook about a message that goes nowhere.
void TellSentHook(const std::string& message, TLogLevel level, const std::string& service, int32_t dataFormat,
                  const TBytes& data) {
    if (const TLogSendEvent sent = CloudLog::OnSend()) sent(message, level, service, dataFormat, data);
}

}  // namespace

void Connect(const std::string& broker, const std::string& service) {
    gConnectionAsked.store(true, std::memory_order_release);
    CloudLog::Connect(broker, service);
}

void Disconnect() {
    // Cleared before, so that messages logged while the facade lets its client go (it flushes
    // first) go nowhere, and after, in case one of them saw that client and set it again.
    gConnectionAsked.store(false, std::memory_order_release);
    CloudLog::Disconnect();
    gConnectionAsked.store(false, std::memory_order_release);
}

bool ConnectionAsked() {
    if (gConnectionAsked.load(std::memory_order_acquire)) return true;
    // Connected through the facade itself: its client exists only when someone sent through it.
    if (CloudLog::FLogger() == nullptr) return false;
    gConnectionAsked.store(true, std::memory_order_release);
    return true;
}

void SetLogLevel(TLogLevel level) {
    CloudLog::SetLogLevel(level);
}

TLogLevel LogLevel() {
    return CloudLog::LogLevel();
}

double GetClientID() {
    return CloudLog::GetClientID();
}

bool HasLogger() {
    return CloudLog::FLogger() != nullptr;
}

TZMQState LoggerState() {
    TZMQState state = TZMQState::Idle;
    CloudLog::GetState(state);
    return state;
}

void Send(const std::string& message, TLogLevel level, const std::string& service, int32_t dataFormat,
          const TBytes& data, const std::string& logClass) {
    if (ConnectionAsked())
        CloudLog::Send(message, level, service, dataFormat, data, logClass, TBytes());
    else
        TellSentHook(message, level, service, dataFormat, data);
}

void SendObject(const std::string& message, TObject* object, bool everyMember, int32_t maxNesting,
                TLogLevel level, const std::string& logClass) {
    const TMemberVisibility visibility = everyMember ? mvPrivate : mvPublished;
    if (ConnectionAsked()) {
        CloudLog::Send(message, static_cast<const TObject*>(object), visibility, maxNesting, level,
                       std::string(), logClass, TBytes());
        return;
    }
    // What the facade's filtered object send would hand on.
    if (!object || level < CloudLog::LogLevel() || !CloudLog::OnSend()) return;
    const std::string description = DescribeObject(object, visibility, maxNesting);
    TellSentHook(message, level, std::string(), LOG_FORMAT_OBJECT,
                 description.empty() ? TBytes() : ZCompress(description));
}

void SetOnSend(TSentHook hook) {
    if (!hook) {
        CloudLog::SetOnSend(TLogSendEvent());
        return;
    }
    CloudLog::SetOnSend(TLogSendEvent(std::move(hook)));
}

void SetOnLoggerCreate(TLoggerCreateHook hook) {
    if (!hook) {
        CloudLog::SetonLoggerCreate(TLoggerCreateEvent());
        return;
    }
    CloudLog::SetonLoggerCreate(TLoggerCreateEvent(std::move(hook)));
}

void SetOnQr9Cmd(TCloudLogger* logger, TCommandHook hook) {
    if (!logger) return;
    logger->SetonQr9Cmd(hook ? tCommandInEvent(std::move(hook)) : tCommandInEvent());
}

void SetLoggerInfoStr(const std::string& text) {
    ::SetLoggerInfoStr(text);
}

}  // namespace trak_transport
