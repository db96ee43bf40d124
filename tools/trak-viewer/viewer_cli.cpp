#include "viewer_cli.h"

#include <sstream>

#include "transport/zlib_stream.h"
#include "viewer_broker.h"

const char* const kViewerUsage =
    "usage: trak-viewer [--bind ADDRESS] [--port N] [--request memory|watches|command:<text>|info|alive]"
    " [--timeout ms]\n"
    "  --bind ADDRESS   where the broker listens: 127.0.0.1 (the default), an interface address,\n"
    "                   * for every IPv4 interface, :: for every interface\n";

namespace {

const char* const kHelp =
    "commands:\n"
    "  list               the clients heard from (the most recent ones)\n"
    "  memory [n]         memory usage of client n (default: the first in the list)\n"
    "  watches [n]        live watches\n"
    "  cmd <text> [n]     a custom command (for example: cmd init)\n"
    "  info [n]           the client's information text\n"
    "  alive [n]          alive check\n"
    "  help               this text\n"
    "  quit               end the viewer\n";

bool ParseNumber(const std::string& s, long& out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::stol(s);
    return true;
}

bool ValidAddress(const std::string& a) {
    if (a.empty()) return false;
    for (char c : a) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '.' || c == ':' || c == '-' || c == '*' || c == '[' || c == ']' || c == '%' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

void ListClients(const TViewerBroker& broker, std::ostream& out) {
    const std::vector<TViewerClient> clients = broker.Clients();
    if (clients.empty()) out << "no clients heard yet\n";
    for (const TViewerClient& c : clients)
        out << "  " << c.Number << ": " << c.AppName << "[" << c.ProcessId << "] service {" << c.Service
            << "}, " << c.Messages << " messages\n";
}

}  // namespace

bool ParseViewerRequest(const std::string& name, const std::string& text, TViewerRequest& out) {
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

std::string ViewerEndpoint(const std::string& address, int port) {
    const bool ipv6 = address.find(':') != std::string::npos && address.front() != '[';
    return "tcp://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

bool ParseViewerOptions(const std::vector<std::string>& args, TViewerOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            continue;
        }
        if (arg != "--port" && arg != "--timeout" && arg != "--request" && arg != "--bind") {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        long number = 0;
        if (arg == "--port") {
            if (!ParseNumber(value, number) || number < 1 || number > 65535) {
                error = "bad port \"" + value + "\"";
                return false;
            }
            options.Port = static_cast<int>(number);
        } else if (arg == "--timeout") {
            if (!ParseNumber(value, number)) {
                error = "bad timeout \"" + value + "\"";
                return false;
            }
            options.TimeoutMs = static_cast<int>(number);
        } else if (arg == "--bind") {
            if (!ValidAddress(value)) {
                error = "bad address \"" + value + "\"";
                return false;
            }
            options.BindAddress = value == "0.0.0.0" ? "*" : value;
        } else {
            const std::size_t colon = value.find(':');
            const std::string name = value.substr(0, colon);
            const std::string text = colon == std::string::npos ? "" : value.substr(colon + 1);
            if (name == "cmd" || !ParseViewerRequest(name, text, options.Request)) {
                error = "unknown request \"" + value + "\"";
                return false;
            }
            options.Scripted = true;
        }
    }
    return true;
}

bool RunViewerCommand(TViewerBroker& broker, const std::string& line, std::ostream& out) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return true;
    const std::string& verb = words[0];
    if (verb == "quit" || verb == "exit") return false;
    if (verb == "help") {
        out << kHelp;
        return true;
    }
    if (verb == "list") {
        ListClients(broker, out);
        return true;
    }
    const std::vector<TViewerClient> clients = broker.Clients();
    long client = clients.empty() ? 1 : static_cast<long>(clients.front().Number);
    std::vector<std::string> rest(words.begin() + 1, words.end());
    long n;
    if (!rest.empty() && (verb != "cmd" || rest.size() > 1) && ParseNumber(rest.back(), n)) {
        client = n;
        rest.pop_back();
    }
    std::string text;
    for (const std::string& w : rest) text += (text.empty() ? "" : " ") + w;
    TViewerRequest request;
    if (!ParseViewerRequest(verb, text, request)) {
        out << "unknown command \"" << verb << "\"; try help\n";
        return true;
    }
    if (verb == "cmd" && text.empty()) {
        out << "cmd needs a text\n";
        return true;
    }
    if (client < 1 || !broker.Request(static_cast<uint64_t>(client), request.Command, request.Args))
        out << "no client " << client << "; try list\n";
    return true;
}
