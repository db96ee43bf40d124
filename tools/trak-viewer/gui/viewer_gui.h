// The viewer's window mode: what main() asks before it opens the window, and the window's run.
#pragma once

#include "viewer_cli.h"

// True when a window can be shown: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool ViewerDisplayPresent();
// Binds the broker, opens the store and shows the window until it is closed (or SIGINT/SIGTERM);
// the exit code (1 when the broker port cannot be bound, with the reason on standard error).
int RunViewerWindow(const char* program, const TViewerOptions& options);
