// kjdemo: the harness's scenarios without a window. Runs one scenario, or all of them in order, and
// prints for each the memo text afterwards and every log line the scenario produced, object dumps
// laid out. Needs no display and no broker; with --broker it also connects to the log broker at
// ADDRESS (as the window does, service "test") and sends what it logs there.
//
//     kjdemo fruit        kjdemo all        kjdemo --broker tcp://127.0.0.1:7337 all        kjdemo --help
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/notion_memo.h"
#include "app/scenarios.h"
#include "app/startup.h"
#include "log/logger.h"
#include "transport/cloud_log.h"
#include "transport/log_record_text.h"

namespace {

struct TScenarioEntry {
    const char* name;
    const char* button;
    const char* about;
    void (TScenarios::*run)();
};

const TScenarioEntry kScenarios[] = {
    {"button1", "Button1", "two Notion database properties built by hand", &TScenarios::Button1Click},
    {"button2", "Button2", "the memo's Notion property descriptions read into a database",
     &TScenarios::Button2Click},
    {"fruit", "Fruit", "a new fruit bowl written into the memo as JSON", &TScenarios::Button3Click},
    {"fruit-read", "Fruit Read", "the memo read back into a spoilt bowl, the orange left out",
     &TScenarios::Button4Click},
    {"button5", "Button5", "the network card list written and read back", &TScenarios::Button5Click},
};

void Usage(FILE* out) {
    std::fprintf(
        out,
        "usage: kjdemo [--broker ADDRESS] SCENARIO | all | --help\n\n"
        "  --broker ADDRESS  also send the log to the log broker at ADDRESS: HOST, HOST:PORT or\n"
        "                    tcp://HOST:PORT (port 7337 when not given); without it nothing connects\n\n"
        "Scenarios (all runs them in this order):\n");
    for (const auto& s : kScenarios)
        std::fprintf(out, "  %-11s the \"%s\" button: %s\n", s.name, s.button, s.about);
}

struct TBrokerAddress {
    std::string Host;
    int32_t Port = 7337;
};

// HOST, HOST:PORT or tcp://HOST:PORT (a bracketed IPv6 host keeps its brackets); nothing when the
// text names no host or a port outside 1..65535.
std::optional<TBrokerAddress> ParseBrokerAddress(std::string text) {
    if (text.rfind("tcp://", 0) == 0) text.erase(0, 6);
    TBrokerAddress address;
    const auto colon = text.rfind(':');
    const auto bracket = text.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const std::string port = text.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        address.Port = std::stoi(port);
        if (address.Port < 1 || address.Port > 65535) return std::nullopt;
        text.erase(colon);
    }
    if (text.empty() || text.find_first_of(" /") != std::string::npos) return std::nullopt;
    address.Host = text;
    return address;
}

// The messages handed to the transport while a scenario runs, as the viewer would print them.
class TDemoLog {
  public:
    TDemoLog() {
        CloudLog::SetLogLevel(TLogLevel::Info);
        CloudLog::SetOnSend(TLogSendEvent([this](const std::string& text, TLogLevel level, const std::string&,
                                                 int32_t format, const TBytes& data) {
            TLogMessageProtocol record;
            record.MessageText = text;
            record.Level = static_cast<int32_t>(level);
            record.DataFormat = format;
            record.Data = data;
            std::lock_guard<std::mutex> guard(FLock);
            FLines.push_back(LogLevelName(record.Level) + "  " +
                             PrintableText(text.substr(0, text.find_first_of("\r\n"))));
            for (auto& line : FormatMoreTextLines(record)) FLines.push_back(line);
            for (auto& line : FormatPayload(record)) FLines.push_back(line);
        }));
    }
    ~TDemoLog() { CloudLog::SetOnSend(TLogSendEvent()); }
    TDemoLog(const TDemoLog&) = delete;
    TDemoLog& operator=(const TDemoLog&) = delete;
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(FLock);
        return std::exchange(FLines, {});
    }

  private:
    std::mutex FLock;
    std::vector<std::string> FLines;
};

void Run(const TScenarioEntry& s, TScenarios& scenarios, TStringMemo& memo, TDemoLog& log) {
    std::printf("==== %s: the \"%s\" button (%s)\n", s.name, s.button, s.about);
    (scenarios.*s.run)();
    std::printf("---- log\n");
    for (const std::string& line : log.Take()) std::printf("%s\n", line.c_str());
    std::printf("---- memo\n%s\n\n", memo.Text().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<TBrokerAddress> broker;
    if (args.size() >= 2 && args[0] == "--broker") {
        broker = ParseBrokerAddress(args[1]);
        if (!broker) {
            std::fprintf(stderr, "kjdemo: \"%s\" is not a broker address\n\n", args[1].c_str());
            Usage(stderr);
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1) {
        Usage(stderr);
        return 2;
    }
    const std::string what = args[0];
    if (what == "--help" || what == "-h") {
        Usage(stdout);
        return 0;
    }
    std::vector<const TScenarioEntry*> chosen;
    for (const auto& s : kScenarios)
        if (what == "all" || what == s.name) chosen.push_back(&s);
    if (chosen.empty()) {
        std::fprintf(stderr, "kjdemo: unknown scenario \"%s\"\n\n", what.c_str());
        Usage(stderr);
        return 2;
    }
    int status = 0;
    try {
        RunUnitStartup();
        TDemoLog log;
        // Only when asked: the information text goes first, as from the window.
        if (broker) trak->Init(broker->Host, "test", broker->Port);
        TStringMemo memo(InitialMemoText());
        TScenarios scenarios(memo, trakCFG("TForm5"));
        scenarios.Prepare();
        log.Take();  // what preparing logged
        for (const TScenarioEntry* s : chosen) Run(*s, scenarios, memo, log);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kjdemo: %s\n", e.what());
        status = 1;
    }
    RunUnitShutdown();
    return status;
}
