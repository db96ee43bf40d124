// trak-viewer: the log broker and viewer. Binds a ROUTER socket (tcp://*:7337 by default), prints
// what clients send, and sends them requests: interactively from standard input, or once from the
// command line for scripts.
//
//   trak-viewer [--port N] [--request memory|watches|command:<text>|info|alive] [--timeout ms]
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "transport/log_protocol.h"
#include "transport/zlib_stream.h"
#include "viewer_broker.h"

namespace {

struct TRequest {
    int32_t Command = 0;
    TBytes Args;
};

const char* kUsage =
    "usage: trak-viewer [--port N] [--request memory|watches|command:<text>|info|alive] [--timeout ms]\n";

const char* kHelp =
    "commands:\n"
    "  list               the clients heard so far\n"
    "  memory [n]         memory usage of client n (default 1)\n"
    "  watches [n]        live watches\n"
    "  cmd <text> [n]     a custom command (for example: cmd init)\n"
    "  info [n]           the client's information text\n"
    "  alive [n]          alive check\n"
    "  help               this text\n"
    "  quit               end the viewer\n";

// A request by name; false for an unknown one.
bool ParseRequest(const std::string& name, const std::string& text, TRequest& out) {
    if (name == "memory")
        out = {LOG_FORMAT_MEMORY_USAGE, {}};
    else if (name == "watches")
        out = {LOG_FORMAT_LIVE_WATCHES, {}};
    else if (name == "info")
        out = {LOG_FORMAT_REQINIT, {}};
    else if (name == "alive")
        out = {LOG_FORMAT_ALIVE, {}};
    else if (name == "command" || name == "cmd")
        out = {LOG_FORMAT_QR9, ZCompress(text)};
    else
        return false;
    return true;
}

bool ParseNumber(const std::string& s, long& out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::stol(s);
    return true;
}

// Sends one request to the first client heard, prints the reply and returns the exit code.
int RunRequest(TViewerBroker& broker, const TRequest& request, int timeoutMs) {
    bool sent = false;
    bool answered = false;
    broker.OnRecord = [&](std::size_t client, const TLogMessageProtocol& record) {
        if (client == 0 && sent && record.DataFormat == request.Command) answered = true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!answered) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::cerr << (sent ? "no reply within the timeout\n" : "no client heard within the timeout\n");
            return 2;
        }
        bool stdinReady;
        broker.Poll(static_cast<int>(std::min<long>(left.count(), 50)), false, stdinReady);
        if (!sent && !broker.Clients().empty()) {
            sent = broker.Request(0, request.Command, request.Args);
            if (!sent) {
                std::cerr << "the request could not be sent\n";
                return 2;
            }
        }
    }
    return 0;
}

void ListClients(const TViewerBroker& broker) {
    if (broker.Clients().empty()) std::cout << "no clients heard yet\n";
    for (std::size_t i = 0; i < broker.Clients().size(); ++i) {
        const TViewerClient& c = broker.Clients()[i];
        std::cout << "  " << (i + 1) << ": " << c.AppName << "[" << c.ProcessId << "] service {" << c.Service
                  << "}, " << c.Messages << " messages\n";
    }
}

// One line of standard input; false when the viewer should end.
bool RunCommand(TViewerBroker& broker, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return true;
    const std::string& verb = words[0];
    if (verb == "quit" || verb == "exit") return false;
    if (verb == "help") {
        std::cout << kHelp;
        return true;
    }
    if (verb == "list") {
        ListClients(broker);
        return true;
    }
    long client = 1;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    long n;
    if (!rest.empty() && (verb != "cmd" || rest.size() > 1) && ParseNumber(rest.back(), n)) {
        client = n;
        rest.pop_back();
    }
    std::string text;
    for (const std::string& w : rest) text += (text.empty() ? "" : " ") + w;
    TRequest request;
    if (!ParseRequest(verb, text, request)) {
        std::cout << "unknown command \"" << verb << "\"; try help\n";
        return true;
    }
    if (verb == "cmd" && text.empty()) {
        std::cout << "cmd needs a text\n";
        return true;
    }
    if (client < 1 || !broker.Request(static_cast<std::size_t>(client - 1), request.Command, request.Args))
        std::cout << "no client " << client << "; try list\n";
    return true;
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
        if (!RunCommand(broker, line)) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 7337;
    int timeoutMs = 10000;
    bool scripted = false;
    TRequest request;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                std::exit(64);
            }
            return argv[++i];
        };
        long number;
        if (arg == "--port") {
            if (!ParseNumber(value(), number) || number < 1 || number > 65535) {
                std::cerr << "bad port\n" << kUsage;
                return 64;
            }
            port = static_cast<int>(number);
        } else if (arg == "--timeout") {
            if (!ParseNumber(value(), number)) {
                std::cerr << "bad timeout\n" << kUsage;
                return 64;
            }
            timeoutMs = static_cast<int>(number);
        } else if (arg == "--request") {
            std::string r = value();
            std::string name = r.substr(0, r.find(':'));
            std::string text = r.find(':') == std::string::npos ? "" : r.substr(r.find(':') + 1);
            if (!ParseRequest(name, text, request) || name == "cmd") {
                std::cerr << "unknown request \"" << r << "\"\n" << kUsage;
                return 64;
            }
            scripted = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "unknown option \"" << arg << "\"\n" << kUsage;
            return 64;
        }
    }

    TViewerBroker broker(std::cout);
    std::string endpoint = "tcp://*:" + std::to_string(port);
    if (broker.Bind(endpoint) < 0) {
        std::cerr << "cannot bind " << endpoint << "\n";
        return 1;
    }
    std::cout << "listening on " << endpoint << std::endl;
    return scripted ? RunRequest(broker, request, timeoutMs) : RunInteractive(broker);
}
