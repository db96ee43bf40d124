// trak-viewer: the log broker and viewer. Binds a ROUTER socket (tcp://127.0.0.1:7337 by default),
// shows what clients send, keeps it in its record store, hands it on to a syslog server when asked,
// and sends clients requests. With a display (and built with Qt) it opens its window; otherwise, or
// with --console, it prints the records and takes requests from standard input, or once from the
// command line for scripts. `trak-viewer query` reads the store. See viewer_cli.h and
// query_command.h for the options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "query_command.h"
#include "record_sinks.h"
#include "syslog_forwarder.h"
#include "viewer_broker.h"
#include "viewer_cli.h"
#ifdef TRAK_VIEWER_GUI
#include "gui/viewer_gui.h"
#endif

namespace {

volatile std::sig_atomic_t gStop = 0;  // set by SIGINT and SIGTERM: the viewer ends cleanly

void OnStopSignal(int) {
    gStop = 1;
}

// Sends one request to the first client heard, prints the reply and returns the exit code.
int RunRequest(TViewerBroker& broker, TRecordSinks& sinks, const TViewerRequest& request, int timeoutMs) {
    uint64_t target = 0;
    bool answered = false;
    broker.OnRecord = [&](const TReceivedRecord& received) {
        sinks.Add(received);
        if (target != 0 && received.ClientNumber == target && received.Kind == TRecordKind::Reply &&
            received.Record.DataFormat == request.Command)
            answered = true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!answered && !gStop) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::cerr << (target ? "no reply within the timeout\n" : "no client heard within the timeout\n");
            return 2;
        }
        bool stdinReady;
        broker.Poll(static_cast<int>(std::min<long>(left.count(), 50)), false, stdinReady);
        sinks.Report();
        if (target == 0 && broker.ClientCount() > 0) {
            target = broker.Clients().front().Number;
            if (broker.Request(target, request.Command, request.Args) != TRequestResult::Sent) {
                std::cerr << "the request could not be sent\n";
                return 2;
            }
        }
    }
    return answered ? 0 : 2;
}

int RunInteractive(TViewerBroker& broker, TRecordSinks& sinks) {
    broker.OnRecord = [&](const TReceivedRecord& received) { sinks.Add(received); };
    std::cout << "type help for the commands" << std::endl;
    bool stdinOpen = true;
    while (!gStop) {
        bool stdinReady = false;
        broker.Poll(200, stdinOpen, stdinReady);
        sinks.Report();
        if (!stdinReady) continue;
        std::string line;
        if (!std::getline(std::cin, line)) {
            stdinOpen = false;  // keep showing messages until interrupted
            continue;
        }
        if (!RunViewerCommand(broker, line, std::cout)) return 0;
        std::cout.flush();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "query")
        return RunQueryCommand(std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr);
    TViewerOptions options;
    std::string error;
    TForwardTarget target;
    if (!ParseViewerOptions(args, options, error) ||
        (!options.Forward.empty() && !ParseForwardTarget(options.Forward, target, error))) {
        std::cerr << error << "\n" << kViewerUsage;
        return 64;
    }
    if (options.Help) {
        std::cout << kViewerUsage;
        return 0;
    }
    if (!options.Console && !options.Scripted) {
#ifdef TRAK_VIEWER_GUI
        if (ViewerDisplayPresent()) return RunViewerWindow(argv[0], options);
        std::cout << "no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset): running in the "
                     "console"
                  << std::endl;
#else
        std::cout << "built without the window: running in the console" << std::endl;
#endif
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    TViewerBrokerSettings settings;
    settings.GoneAfterMs = options.GoneAfterS * 1000;
    settings.ReplyTimeoutMs = options.ReplyTimeoutMs;
    TViewerBroker broker(std::cout, settings);
    const std::string endpoint = ViewerEndpoint(options.BindAddress, options.Port);
    if (broker.Bind(endpoint) < 0) {
        std::cerr << "cannot bind " << endpoint << ": " << broker.BindError() << "\n";
        return 1;
    }
    std::cout << "listening on " << broker.BoundEndpoint() << std::endl;
    TRecordSinks sinks(options, std::cout);
    const int rc = options.Scripted ? RunRequest(broker, sinks, options.Request, options.TimeoutMs)
                                    : RunInteractive(broker, sinks);
    broker.OnRecord = nullptr;
    sinks.Summary(broker, std::cout);
    return rc;
}
