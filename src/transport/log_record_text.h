// Readable text of the log records a client sends: one line per message and the payload laid out by
// its data format. Used by the log viewer; never raises for what a client may send (a payload that
// cannot be decoded is described in one line).
#pragma once

#include <string>
#include <vector>

#include "transport/log_protocol.h"

// "Info", "FYI", "Warning", "Error", "Enter", "Exit", or "Level n".
std::string LogLevelName(int32_t level);
// "LOG_FORMAT_OBJECT" and so on, or "format n".
std::string DataFormatName(int32_t format);
// The text with control characters and bytes that are not UTF-8 shown as \xNN.
std::string PrintableText(const std::string& text);

// time, level, application, process id, class tag, service, the first line of the text:
// "2026-12-15 10:24:57.123 Warning  app[4242] <tFoo> {svc} the text"
std::string FormatLogLine(const TLogMessageProtocol& record, const std::string& service);
// The lines of the text after its first (CR LF, CR or LF end a line), each indented by `indent`.
std::vector<std::string> FormatMoreTextLines(const TLogMessageProtocol& record,
                                             const std::string& indent = "    ");
// The whole record as it is shown: FormatLogLine, the further lines of the text, then the payload.
std::vector<std::string> FormatRecord(const TLogMessageProtocol& record, const std::string& service,
                                      const std::string& indent = "    ");
// The payload lines, each indented by `indent`; none for a message without payload.
std::vector<std::string> FormatPayload(const TLogMessageProtocol& record, const std::string& indent = "    ");

// The parts of the payload formats, usable on their own.
std::vector<std::string> HexDump(const TBytes& bytes);
std::vector<std::string> LiveWatchTable(const TLogLiveWatchesProtocol& watches);
