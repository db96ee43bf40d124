#include "app/startup.h"

#include <mutex>

#include "log/logger_module.h"
#include "log/logger_transport.h"

namespace {

std::mutex gLock;
std::vector<const TUnitStep*> gStarted;

}  // namespace

const std::vector<TUnitStep>& UnitSteps() {
    static const std::vector<TUnitStep> steps = {
        // The transport facade takes its defaults when it is first used; at the end it releases its
        // connection, whose engine thread then stops.
        {2, "transport facade", nullptr, [] { trak_transport::Disconnect(); }},
        // The logging client: counters, device information, class loggers and configuration, the
        // watch thread and the process-wide logger.
        {10, "logging client", [] { StartLoggingClient(); }, [] { StopLoggingClient(); }},
    };
    return steps;
}

void RunUnitStartup() {
    for (const TUnitStep& step : UnitSteps()) {
        if (step.Start) step.Start();
        std::lock_guard<std::mutex> guard(gLock);
        gStarted.push_back(&step);
    }
}

void RunUnitShutdown() {
    std::vector<const TUnitStep*> started;
    {
        std::lock_guard<std::mutex> guard(gLock);
        started.swap(gStarted);
    }
    for (auto it = started.rbegin(); it != started.rend(); ++it)
        if ((*it)->Stop) (*it)->Stop();
}
