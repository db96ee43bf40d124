/*
 * Runs the window mode from port to exit code. The session binds the broker port before a window
 * exists, so a failed bind ends the run with 1 and no window. The window then works on that
 * session inside Qt's event loop until it closes. SIGINT and SIGTERM only set a flag that a timer
 * polls, so they end in an ordinary close, which saves the window's settings.
 */
#include "gui/viewer_gui.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "gui/viewer_session.h"
#include "gui/viewer_window.h"

namespace {

volatile std::sig_atomic_t gWindowStop = 0;  // set by SIGINT and SIGTERM: the window closes

// Only sets the flag: Qt calls are not allowed inside a signal handler.
void OnWindowStopSignal(int) {
    gWindowStop = 1;
}

// A variable set to an empty string counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool ViewerDisplayPresent() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

int RunViewerWindow(const char* program, const TViewerOptions& options) {
    // QApplication keeps references to argc and argv, so both must live as long as app.
    int argc = 1;
    char* argv[] = {const_cast<char*>(program), nullptr};
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("trak");
    QCoreApplication::setApplicationName("trak-viewer");
    TViewerSession session(options);
    std::string error;
    if (!session.Bind(error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "listening on " << session.Endpoint() << std::endl;
    try {
        TViewerWindow window(session);
        window.show();
        std::signal(SIGINT, OnWindowStopSignal);
        std::signal(SIGTERM, OnWindowStopSignal);
        QTimer stopCheck;
        QObject::connect(&stopCheck, &QTimer::timeout, &window, [&] {
            if (gWindowStop) window.close();
        });
        stopCheck.start(200);
        QApplication::exec();
    } catch (const std::exception& e) {
        std::cerr << "trak-viewer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
