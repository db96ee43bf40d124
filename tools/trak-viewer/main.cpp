// trak-viewer: the log broker and viewer. Binds a ROUTER socket (tcp://127.0.0.1:7337 by default),
// prints what clients send, keeps it in its record store, hands it on to a syslog server when asked,
// and sends clients requests: interactively from standard input, or once from the command line for
// scripts. `trak-viewer query` reads the store. See viewer_cli.h and query_command.h for the options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "query_command.h"
#include "record_store.h"
#include "syslog_forwarder.h"
#include "viewer_broker.h"
#include "viewer_cli.h"

namespace {

volatile std::sig_atomic_t gStop = 0;  // set by SIGINT and SIGTERM: the viewer ends cleanly

void OnStopSignal(int) {
    gStop = 1;
}

// Where the records go besides the console, and what it has to say about them.
class TRecordSinks {
  public:
    TRecordSinks(const TViewerOptions& options, std::ostream& out) : FOut(out) {
        if (!options.NoStore) {
            TRecordStoreOptions store;
            store.Path = options.StorePath.empty() ? DefaultStorePath() : options.StorePath;
            store.CreateFolder = options.StorePath.empty();
            store.KeepDays = options.KeepDays;
            store.MaxBytes = static_cast<int64_t>(options.MaxMb) * 1024 * 1024;
            try {
                FStore = std::make_unique<TRecordStore>(store);
                FOut << "keeping records in " << store.Path << std::endl;
            } catch (const std::exception& e) {
                FOut << "! store: " << e.what() << "; records are shown but not kept" << std::endl;
            }
        }
        if (!options.Forward.empty()) {
            TForwardTarget target;
            std::string error;
            ParseForwardTarget(options.Forward, target, error);  // checked with the options
            FForwarder = std::make_unique<TSyslogForwarder>(target);
            FOut << "forwarding records to " << options.Forward << std::endl;
        }
    }

    void Add(const TReceivedRecord& received) {
        if (FStore) FStore->Add(MakeStoredRecord(received));
        if (FForwarder) FForwarder->Add(received);
    }

    // Reports new errors and drops, at most once a second.
    void Report() {
        const auto now = std::chrono::steady_clock::now();
        if (now - FLastReport < std::chrono::seconds(1)) return;
        FLastReport = now;
        if (FStore) {
            const TRecordStoreStats s = FStore->Stats();
            if (s.Errors != FStoreErrors)
                FOut << "! store: " << s.LastError << " (" << s.Failed << " records not stored so far)"
                     << std::endl;
            if (s.Dropped != FStoreDropped)
                FOut << "! store: " << s.Dropped << " records dropped so far (the disk is behind)"
                     << std::endl;
            FStoreErrors = s.Errors;
            FStoreDropped = s.Dropped;
        }
        if (FForwarder) {
            const TSyslogForwarderStats s = FForwarder->Stats();
            if (s.Errors != FForwardErrors) FOut << "! forward: " << s.LastError << std::endl;
            if (s.Dropped != FForwardDropped)
                FOut << "! forward: " << s.Dropped << " records dropped so far (the queue is full)"
                     << std::endl;
            FForwardErrors = s.Errors;
            FForwardDropped = s.Dropped;
        }
    }

    void Summary(const TViewerBroker& broker, std::ostream& out) {
        out << "bad messages skipped: " << broker.BadMessages();
        if (FStore) {
            FStore->WaitIdle(5000);
            const TRecordStoreStats s = FStore->Stats();
            out << "; stored " << s.Stored << ", dropped " << s.Dropped << ", failed " << s.Failed;
        }
        if (FForwarder) {
            const TSyslogForwarderStats s = FForwarder->Stats();
            out << "; forwarded " << s.Sent << ", dropped " << s.Dropped;
        }
        out << std::endl;
    }

  private:
    std::ostream& FOut;
    std::unique_ptr<TRecordStore> FStore;
    std::unique_ptr<TSyslogForwarder> FForwarder;
    std::chrono::steady_clock::time_point FLastReport{};
    uint64_t FStoreErrors = 0, FStoreDropped = 0, FForwardErrors = 0, FForwardDropped = 0;
};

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
