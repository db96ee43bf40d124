// Process entry: without a display, how to run the program instead (nothing starts, nothing
// connects); otherwise the units' start steps, then the main sequence (the application, the
// logger's connection to the broker host setting and its first message, the window, the message
// loop), then the units' stop steps in reverse order.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/display_check.h"
#include "app/harness_application.h"
#include "app/startup.h"
#include "core/platform.h"
#include "log/logger_module.h"

int main(int argc, char** argv) {
    const std::string advice =
        NoDisplayAdvice([](const char* name) { return std::getenv(name); }, GetExeDir());
    if (!advice.empty()) {
        std::fputs(advice.c_str(), stderr);
        return 1;
    }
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
