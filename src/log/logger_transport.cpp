#include "log/logger_transport.h"

#include "transport/cloud_log.h"
#include "transport/cloud_logger.h"

namespace trak_transport {

void Connect(const std::string& broker, const std::string& service) {
    CloudLog::Connect(broker, service);
}

void Disconnect() {
    CloudLog::Disconnect();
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
    CloudLog::Send(message, level, service, dataFormat, data, logClass, TBytes());
}

void SendObject(const std::string& message, TObject* object, bool everyMember, int32_t maxNesting,
                TLogLevel level, const std::string& logClass) {
    CloudLog::Send(message, static_cast<const TObject*>(object), everyMember ? mvPrivate : mvPublished,
                   maxNesting, level, std::string(), logClass, TBytes());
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
