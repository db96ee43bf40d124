#include "app/startup.h"

#include <mutex>

#include "ajo/annotation_processor.h"
#include "app/notion_types.h"
#include "kjson/application_object.h"
#include "kjson/kj_globals.h"
#include "kjson/kj_ops.h"
#include "log/logger_module.h"
#include "log/logger_transport.h"
#include "persistence/persistence.h"

namespace {

std::mutex gLock;
std::vector<const TUnitStep*> gStarted;

}  // namespace

const std::vector<TUnitStep>& UnitSteps() {
    static const std::vector<TUnitStep> steps = {
        // The transport facade takes its defaults when it is first used; at the end it releases its
        // connection, whose engine thread then stops.
        {2, "transport facade", nullptr, [] { trak_transport::Disconnect(); }},
        // The annotation processor aJ and its converter registry ajcList.
        {5, "annotation processor", [] { StartAnnotationProcessor(); }, nullptr},
        // The persistence engine's class-type key.
        {6, "persistence engine", [] { KPersistence::ClassTypeVariable = "$type"; }, nullptr},
        // The library's settings: made with logging on, which it logs, then logging off.
        {7, "persistence settings", [] { kjGlobals->setlog(false); }, nullptr},
        // The operations registry; a second settings object takes the switches as they now stand.
        {8, "operations registry",
         [] {
             CreateKjSON();
             SetKjGlobals(std::make_unique<tKJGlobalSettings>());
         },
         nullptr},
        // The list of application objects.
        {9, "application objects", [] { (void)GetAOList(); }, nullptr},
        // The logging client: counters, device information, class loggers and configuration, the
        // watch thread and the process-wide logger.
        {10, "logging client", [] { StartLoggingClient(); }, [] { StopLoggingClient(); }},
        // The Notion record classes, by name, so that readers can make them.
        {11, "Notion records", [] { RegisterNotionClasses(); }, nullptr},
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
