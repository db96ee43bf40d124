// The logger's road to the transport facade: the few facade operations the loggers use, in one
// place.
//
// Nothing reaches a broker unless the program asks for one: the facade makes its client (and the
// client connects, to the default endpoint when nobody named another) on the first message handed
// to it, so the loggers hand messages on only while a connection is asked for. Until then, and
// again after Disconnect, a message only tells the facade's sent-message hook (the same arguments
// it would be told after a real send), so that callbacks and captures see what the loggers log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "transport/log_protocol.h"
#include "transport/zmq_shared.h"

class TObject;
class TCloudLogger;

namespace trak_transport {

// Asks for a connection: the facade connects to `broker` under `service` and the loggers' messages
// go there from now on.
void Connect(const std::string& broker, const std::string& service);
// Gives the connection up (the facade releases its client); the loggers' messages go nowhere again.
void Disconnect();
// Whether the loggers' messages go to the facade: Connect was called since the last Disconnect, or
// the program connected the facade itself (CloudLog::Connect; noticed by the first message after
// it, and kept until Disconnect here).
bool ConnectionAsked();
void SetLogLevel(TLogLevel level);
TLogLevel LogLevel();
double GetClientID();
// Whether a connection object exists, and its state (Idle when there is none).
bool HasLogger();
TZMQState LoggerState();

// The unfiltered send; without a connection asked for, the sent-message hook alone is told.
void Send(const std::string& message, TLogLevel level, const std::string& service, int32_t dataFormat,
          const TBytes& data, const std::string& logClass);
// The filtered object send: published members only unless `everyMember`. Without a connection
// asked for, the sent-message hook alone is told (with the description the facade would send).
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
