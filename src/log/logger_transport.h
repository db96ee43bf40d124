// The logger's road to the transport facade: the few facade operations the loggers use, in one
// place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "transport/log_protocol.h"
#include "transport/zmq_shared.h"

class TObject;
class TCloudLogger;

namespace trak_transport {

void Connect(const std::string& broker, const std::string& service);
void Disconnect();
void SetLogLevel(TLogLevel level);
TLogLevel LogLevel();
double GetClientID();
// Whether a connection object exists, and its state (Idle when there is none).
bool HasLogger();
TZMQState LoggerState();

// The unfiltered send.
void Send(const std::string& message, TLogLevel level, const std::string& service, int32_t dataFormat,
          const TBytes& data, const std::string& logClass);
// The filtered object send: published members only unless `everyMember`.
void SendObject(const std::string& message, TObject* object, bool everyMember, int32_t maxNesting,
                TLogLevel level, const std::string& logClass);

// The transport's single sent-message slot.
using TSentHook = std::function<void(const std::string& message, TLogLevel level, const std::string& service,
                                     int32_t dataFormat, const TBytes& data)>;
void SetOnSend(TSentHook hook);
// The transport's single logger-creation slot.
using TLoggerCreateHook = std::function<void(TObject* sender, TCloudLogger* logger)>;
void SetOnLoggerCreate(TLoggerCreateHook hook);
// The custom-command handler of a connection object.
using TCommandHook = std::function<void(TObject* sender, const std::string& command, std::string& reply)>;
void SetOnQr9Cmd(TCloudLogger* logger, TCommandHook hook);

void SetLoggerInfoStr(const std::string& text);

}  // namespace trak_transport
