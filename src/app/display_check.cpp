/*
 * Builds the advice from the environment reader it is given, or returns an empty string when one
 * of the three variables has a value.
 */
#include "app/display_check.h"

namespace {

// A variable set to an empty text counts as not set.
bool IsSet(const TEnvironment& environment, const char* name) {
    const char* value = environment(name);
    return value && *value;
}

}  // namespace

std::string NoDisplayAdvice(const TEnvironment& environment, const std::string& exeDir) {
    if (IsSet(environment, "DISPLAY") || IsSet(environment, "WAYLAND_DISPLAY") ||
        IsSet(environment, "QT_QPA_PLATFORM"))
        return {};
    // An empty exeDir must not add the slash, or the commands would point at the root folder.
    const std::string folder = exeDir.empty() ? std::string() : exeDir + "/";
    return "kjharness: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
           "  Under a virtual display:        xvfb-run -a make run   (or: xvfb-run -a " +
           folder + "kjharness)\n  The scenarios without a window: " + folder +
           "kjdemo all   (each scenario's log and the memo afterwards)\n";
}
