// Process entry: the units' start steps, then the main sequence (logger, first message, the
// application and its window, the message loop), then the units' stop steps in reverse order.
#include <cstdio>
#include <exception>

#include "app/harness_application.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "log/log_config.h"
#include "log/logger.h"
#include "log/logger_module.h"
#include "log/property_watch.h"

namespace {

int RunMainSequence(int& argc, char** argv) {
    trak->Init(TrakBrokerHost(), "test", 7337);
    trak->Send("Hello", kNormal);
    // Live watches are answered when the logger configuration asks for them.
    if (oLog->FWatchesEnabled) {
        trak->SetEnableWatches(true);
        wm->setenabled(true);
    }
    THarnessApplication app(argc, argv);
    TForm5 form;  // stored in Form5; a top-level window has its own button on the task bar
    form.show();
    return THarnessApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    try {
        RunUnitStartup();
        status = RunMainSequence(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kjharness: %s\n", e.what());
        status = 1;
    }
    RunUnitShutdown();
    return status;
}
