// Where the JSON reader and writer report the errors they survive (a full name that cannot be
// shortened). The process-wide logger installs itself here; until then reports go nowhere.
#pragma once

#include <string>

// context: the label of the failing step ("ChopFullName", "KJSONReader.ChopName");
// message: the message of the error that was caught.
using TJsonErrorReport = void (*)(const std::string& context, const std::string& message);

// Installs the report function (nullptr for none) and returns the one installed before.
// Safe to call from any thread.
TJsonErrorReport SetJsonErrorReport(TJsonErrorReport report);

// Hands an error to the installed report function, if any.
void ReportJsonError(const std::string& context, const std::string& message);
