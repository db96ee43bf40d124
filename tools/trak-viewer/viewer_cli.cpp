/*
 * Turns words into viewer settings and requests, along two paths that share ParseViewerRequest.
 * ParseViewerOptions reads the command line, stores at most one request for later, and returns
 * false with a message at the first mistake. RunViewerCommand reads a typed line and sends its
 * request through the broker at once. There false means the user wants to leave, so mistakes are
 * written to the output and the result is still true.
 */
#include "viewer_cli.h"

#include <sstream>

#include "transport/zlib_stream.h"
#include "viewer_broker.h"

// The defaults quoted here are plain text and have to be kept in step with the settings they
// describe.
const char* const kViewerUsage =
    "usage: trak-viewer [--console] [--bind ADDRESS] [--port N]\n"
    "                   [--request memory|watches|command:<text>|info|alive]\n"
    "                   [--timeout ms] [--db FILE | --no-store] [--keep-days N] [--max-mb N]\n"
    "                   [--forward syslog+tcp://HOST:PORT] [--gone-after s] [--reply-timeout ms]\n"
    "       trak-viewer query --help\n"
    "  --console        stay in the terminal when a display is present (the window is the default)\n"
    "  --bind ADDRESS   where the broker listens: 127.0.0.1 (the default), an interface address,\n"
    "                   * for every IPv4 interface, :: for every interface\n"
    "  --db FILE        where the records are kept (default $XDG_DATA_HOME/trak-viewer/records.db)\n"
    "  --no-store       keep nothing\n"
    "  --keep-days N    delete records older than N days; --max-mb N: the oldest go past N MB\n"
    "  --forward URL    hand every record on as RFC 5424 syslog over TCP (octet-counted frames)\n"
    "  --gone-after s   a client silent this long counts as gone (300)\n"
    "  --reply-timeout ms  a request without a reply in this time is reported (5000)\n";

namespace {

const char* const kHelp =
    "commands:\n"
    "  list               the clients heard from (the most recent ones), connected or gone\n"
    "  memory [n]         memory usage of client n (default: the first connected client)\n"
    "  watches [n]        live watches\n"
    "  cmd <text> [n]     a custom command (for example: cmd init)\n"
    "  info [n]           the client's information text\n"
    "  alive [n]          alive check\n"
    "  help               this text\n"
    "  quit               end the viewer\n";

// Takes one to nine digits and nothing else, so signs and spaces fail. The largest value,
// 999999999, fits a 32-bit long, which means stol can't throw here. On failure `out` is left
// alone.
bool ParseNumber(const std::string& s, long& out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::stol(s);
    return true;
}

// Filters characters without checking the form: "a b" is refused for its space, while "1.2.3"
// passes and is left for the bind to judge. The set covers host names, IPv6 with brackets or a
// zone, and the * wildcard.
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

// Gone clients are listed as well, because they stay in the table until newer ones push them out.
void ListClients(const TViewerBroker& broker, std::ostream& out) {
    const std::vector<TViewerClient> clients = broker.Clients();
    if (clients.empty()) out << "no clients heard yet\n";
    for (const TViewerClient& c : clients)
        out << "  " << c.Number << ": " << c.AppName << "[" << c.ProcessId << "] service {" << c.Service
            << "}, " << c.Messages << " messages, " << (c.Connected ? "connected" : "gone") << "\n";
}

// The options that take a number: the name, the field, the smallest and largest value.
struct TNumberOption {
    const char* Name;
    // A pointer to member lets one piece of parsing code fill whichever field the row names.
    int TViewerOptions::*Field;
    long Min, Max;
    // Completes the error message, as in: bad port "0".
    const char* What;
};
// A maximum must fit an int, because the parsed value is cast to one, and must have no more than
// nine digits, because ParseNumber refuses longer input. A new numeric option needs a row here and
// no change to the parsing loop.
const TNumberOption kNumberOptions[] = {
    {"--port", &TViewerOptions::Port, 1, 65535, "port"},
    {"--timeout", &TViewerOptions::TimeoutMs, 0, 999999999, "timeout"},
    {"--keep-days", &TViewerOptions::KeepDays, 0, 100000, "number of days"},
    {"--max-mb", &TViewerOptions::MaxMb, 0, 100000000, "size"},
    {"--gone-after", &TViewerOptions::GoneAfterS, 1, 100000000, "time"},
    {"--reply-timeout", &TViewerOptions::ReplyTimeoutMs, 1, 999999999, "timeout"},
};

}  // namespace

// Only the custom command uses `text`, which it compresses into the arguments; for the rest it is
// ignored, and a caller that minds stray text has to check for it. An unknown name leaves `out`
// unchanged.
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

// Moves `i` onto the value, so the caller's loop goes on with the option after it. The next word
// is taken whatever it looks like, even if it starts with dashes or is empty; judging it is left
// to the caller.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, std::string& value,
                     std::string& error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

// Options read before a mistake stay set, so `options` is complete only when the result is true.
// An option given twice keeps its last value. --help doesn't end the parsing: a mistake after it
// still fails.
bool ParseViewerOptions(const std::vector<std::string>& args, TViewerOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            continue;
        }
        if (arg == "--console") {
            options.Console = true;
            continue;
        }
        if (arg == "--no-store") {
            options.NoStore = true;
            continue;
        }
        const TNumberOption* number = nullptr;
        for (const TNumberOption& o : kNumberOptions)
            if (arg == o.Name) number = &o;
        // Checked before a value is taken, so a lone "--verbose" is reported as unknown and not as
        // lacking a value.
        if (!number && arg != "--request" && arg != "--bind" && arg != "--db" && arg != "--forward") {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        std::string value;
        if (!TakeOptionValue(args, i, value, error)) return false;
        long n = 0;
        if (number) {
            // ParseNumber comes first because the range checks read the `n` it sets.
            if (!ParseNumber(value, n) || n < number->Min || n > number->Max) {
                error = std::string("bad ") + number->What + " \"" + value + "\"";
                return false;
            }
            options.*(number->Field) = static_cast<int>(n);
        } else if (arg == "--bind") {
            if (!ValidAddress(value)) {
                error = "bad address \"" + value + "\"";
                return false;
            }
            // "*" is ZeroMQ's own way to name every IPv4 interface, so both spellings lead to the
            // same endpoint.
            options.BindAddress = value == "0.0.0.0" ? "*" : value;
        } else if (arg == "--db") {
            if (value.empty()) {
                error = "--db needs a file name";
                return false;
            }
            options.StorePath = value;
        } else if (arg == "--forward") {
            options.Forward = value;
        } else {
            // Splits at the first colon, so later ones belong to the text: "command:a:b" sends
            // "a:b". Without a colon the whole value is the name and the text is empty.
            const std::size_t colon = value.find(':');
            const std::string name = value.substr(0, colon);
            const std::string text = colon == std::string::npos ? "" : value.substr(colon + 1);
            // ParseViewerRequest knows cmd as well, for typed commands, so it has to be excluded
            // here by hand.
            if (name == "cmd" || !ParseViewerRequest(name, text, options.Request)) {
                error = "unknown request \"" + value + "\"";
                return false;
            }
            options.Scripted = true;
        }
    }
    // Tested after the loop, so the order of the two options doesn't matter.
    if (options.NoStore && !options.StorePath.empty()) {
        error = "--db and --no-store exclude each other";
        return false;
    }
    return true;
}

bool RunViewerCommand(TViewerBroker& broker, const std::string& line, std::ostream& out) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Splits at white space, so runs of spaces in a command's text shrink to one when the words
    // are joined again below.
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
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // The client: the last word when it is a number (for cmd only after a text); every other
    // request takes nothing else, so any other word there names a client that does not exist.
    std::string clientWord;
    long n = 0;
    // "cmd init 2" sends "init" to client 2. "cmd 5" sends the text "5", because a single word is
    // the text even when it is a number. "cmd init now" ends in no number, so both words are text
    // and the client is chosen below.
    if (!rest.empty() && (verb != "cmd" || rest.size() > 1) &&
        (verb != "cmd" || ParseNumber(rest.back(), n))) {
        clientWord = rest.back();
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
    // Whatever is left after the client word was taken off is one word too many: "info 1 2" still
    // holds the 1.
    if (verb != "cmd" && !text.empty()) {
        out << verb << " takes only a client number\n";
        return true;
    }
    // 0 can stand for "none chosen" because client numbers start at 1.
    uint64_t client = 0;
    if (!clientWord.empty()) {
        // Words that aren't numbers and the number 0 end here; a number that merely belongs to
        // nobody goes on to the broker.
        if (!ParseNumber(clientWord, n) || n < 1) {
            out << "no such client \"" << clientWord << "\"; try list\n";
            return true;
        }
        client = static_cast<uint64_t>(n);
    } else {
        // Clients() is sorted by number, so the default is the lowest-numbered connected client,
        // not the one heard last.
        for (const TViewerClient& c : broker.Clients())
            if (c.Connected) {
                client = c.Number;
                break;
            }
        if (client == 0) {
            out << "no such client: none is connected; try list\n";
            return true;
        }
    }
    // The broker has the last word on whether the client exists and is connected. Success prints
    // nothing here: the reply comes later, through Poll, and is printed by the broker.
    switch (broker.Request(client, request.Command, request.Args)) {
        case TRequestResult::Sent:
            break;
        case TRequestResult::NoSuchClient:
            out << "no such client " << client << "; try list\n";
            break;
        case TRequestResult::Failed:
            out << "the request to client " << client << " could not be sent\n";
            break;
    }
    return true;
}
