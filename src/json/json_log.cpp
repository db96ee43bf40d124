/*
 * Keeps the report function in one atomic pointer, loaded once per report so the pointer tested is
 * the one called.
 */
#include "json/json_log.h"

#include <atomic>

namespace {
std::atomic<TJsonErrorReport> gReport{nullptr};
}  // namespace

TJsonErrorReport SetJsonErrorReport(TJsonErrorReport report) {
    return gReport.exchange(report);
}

void ReportJsonError(const std::string& context, const std::string& message) {
    if (TJsonErrorReport report = gReport.load()) report(context, message);
}
