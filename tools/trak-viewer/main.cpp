// trak-viewer: the log broker and viewer. Binds a ROUTER socket (tcp://127.0.0.1:7337 by default),
// prints what clients send, and sends them requests: interactively from standard input, or once from
// the command line for scripts. See viewer_cli.h for the options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "viewer_broker.h"
#include "viewer_cli.h"

namespace {

// Sends one request to the first client heard, prints the reply and returns the exit code.
int RunRequest(TViewerBroker& broker, const TViewerRequest& request, int timeoutMs) {
    uint64_t target = 0;
    bool answered = false;
    broker.OnRecord = [&](uint64_t client, const TLogMessageProtocol& record) {
        if (target != 0 && client == target && record.DataFormat == request.Command) answered = true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!answered) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::cerr << (target ? "no reply within the timeout\n" : "no client heard within the timeout\n");
            return 2;
        }
        bool stdinReady;
        broker.Poll(static_cast<int>(std::min<long>(left.count(), 50)), false, stdinReady);
        if (target == 0 && broker.ClientCount() > 0) {
            target = broker.Clients().front().Number;
            if (!broker.Request(target, request.Command, request.Args)) {
                std::cerr << "the request could not be sent\n";
                return 2;
            }
        }
    }
    return 0;
}

int RunInteractive(TViewerBroker& broker) {
    std::cout << "type help for the commands" << std::endl;
    bool stdinOpen = true;
    for (;;) {
        bool stdinReady = false;
        broker.Poll(200, stdinOpen, stdinReady);
        if (!stdinReady) continue;
        std::string line;
        if (!std::getline(std::cin, line)) {
            stdinOpen = false;  // keep showing messages until interrupted
            continue;
        }
        if (!RunViewerCommand(broker, line, std::cout)) return 0;
        std::cout.flush();
    }
}

}  // namespace

int main(int argc, char** argv) {
    TViewerOptions options;
    std::string error;
    if (!ParseViewerOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << error << "\n" << kViewerUsage;
        return 64;
    }
    if (options.Help) {
        std::cout << kViewerUsage;
        return 0;
    }
    TViewerBroker broker(std::cout);
    const std::string endpoint = ViewerEndpoint(options.BindAddress, options.Port);
    if (broker.Bind(endpoint) < 0) {
        std::cerr << "cannot bind " << endpoint << "\n";
        return 1;
    }
    std::cout << "listening on " << endpoint << std::endl;
    return options.Scripted ? RunRequest(broker, options.Request, options.TimeoutMs) : RunInteractive(broker);
}
