// Process entry: the units' start steps, then the main sequence (the application, the logger's
// connection to the broker host setting and its first message, the window, the message loop), then
// the units' stop steps in reverse order.
#include <cstdio>
#include <exception>

#include "app/harness_application.h"
#include "app/startup.h"
#include "log/logger_module.h"

int main(int argc, char** argv) {
    int status = 0;
    try {
        RunUnitStartup();
        status = RunHarness(argc, argv, TrakBrokerHost(), 7337);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kjharness: %s\n", e.what());
        status = 1;
    }
    RunUnitShutdown();
    return status;
}
