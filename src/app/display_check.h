// Whether the window program has a display to open its window on. Qt ends a program that has none
// with an abort; the window program asks first and, without one, tells the user how to run it
// before it starts or connects anything.
#pragma once

#include <functional>
#include <string>

// Reads an environment variable: its value, or nullptr when it is not set.
using TEnvironment = std::function<const char*(const char* name)>;

// Empty when the window can open: DISPLAY or WAYLAND_DISPLAY names a display, or QT_QPA_PLATFORM
// chooses a platform (offscreen needs none). Otherwise the advice to print, lines ending in "\n":
// run it under a virtual display ("xvfb-run -a make run"), or run the scenarios without a window
// (`kjdemo all`, from exeDir, the folder of the program).
std::string NoDisplayAdvice(const TEnvironment& environment, const std::string& exeDir);
