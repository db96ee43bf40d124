// A log client for the viewer's tests and benchmark: a process that logs through the transport
// facade, as the harness does.
//
//   trak_viewer_test_client ENDPOINT SERVICE COUNT [--text T] [--level N] [--class C]
//                           [--object JSON] [--seconds S] [--paced] [--stay MS]
//
// Sends COUNT records "T i" (i from 1; T is "record" by default; with --exact the text alone), or as
// many as it can for S seconds (--seconds); with --object each carries the JSON text as its object
// dump. With --paced (and --seconds) it waits while 10,000 records are queued, so that it sends as
// fast as the viewer takes them and its full queue drops none. With --every-kind it first sends one
// record of every kind a client sends (each level, a text of several lines, a string list, a memory
// block, an object dump, a timer). Then it stays connected for MS milliseconds (answering requests:
// its live watches "requests", which counts the watch requests, "service" and "load"; its
// information text; custom commands answered with "echo: " and the command), flushes and ends. It
// prints the number of records it handed to the transport.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/main_thread.h"
#include "core/message_bus.h"
#include "transport/cloud_log.h"
#include "transport/zlib_stream.h"

namespace {

// One record of every kind a client sends, with the class tag tKinds.
long SendEveryKind(const std::string& service) {
    const char* const kClass = "tKinds";
    const char* const levels[] = {"an info", "an fyi", "a warning", "an error", "entered Run", "left Run"};
    for (int level = 0; level < 6; ++level)
        CloudLog::Send(levels[level], static_cast<TLogLevel>(level), service, LOG_FORMAT_NONE, TBytes(),
                       kClass, TBytes());
    CloudLog::Send("three lines\nsecond line\nthird line", TLogLevel::Info, service, LOG_FORMAT_NONE,
                   TBytes(), kClass, TBytes());
    const std::string list = "alpha,\"b c\",gamma";
    CloudLog::Send("a list", TLogLevel::Info, service, LOG_FORMAT_TSTRINGS, TBytes(list.begin(), list.end()),
                   kClass, TBytes());
    const TBytes block = {0x00, 0x01, 0x41, 0x42, 0xff};
    CloudLog::Send("a block", TLogLevel::Info, service, LOG_FORMAT_MEMORY, block, kClass, TBytes());
    const std::string object =
        R"({"ClassName":"TBowl","Name":"bowl","Fruits":[{"ClassName":"TApple","Weight":120},)"
        R"({"ClassName":"TPear","Weight":95}],"Full":true})";
    CloudLog::Send("bowl", TLogLevel::Info, service, LOG_FORMAT_OBJECT, ZCompress(object), kClass, TBytes());
    CloudLog::Send("Timer Started [load]", TLogLevel::Info, service, LOG_FORMAT_NONE, TBytes(), kClass,
                   TBytes());
    CloudLog::Send("TIMER ENDED [load] ms: 1503.00 s: 1.00 m: 0.00", TLogLevel::Info, service,
                   LOG_FORMAT_NONE, TBytes(), kClass, TBytes());
    return 12;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ENDPOINT SERVICE COUNT [options]\n", argv[0]);
        return 64;
    }
    const std::string endpoint = argv[1];
    const std::string service = argv[2];
    const long count = std::stol(argv[3]);
    std::string text = "record", logClass, object;
    int level = 0;
    double seconds = 0;
    int stayMs = 0;
    bool exact = false, everyKind = false, paced = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exact" || arg == "--every-kind" || arg == "--paced") {
            (arg == "--exact" ? exact : arg == "--paced" ? paced : everyKind) = true;
            continue;
        }
        if (i + 1 >= argc) return 64;
        const std::string value = argv[++i];
        if (arg == "--text")
            text = value;
        else if (arg == "--level")
            level = std::stoi(value);
        else if (arg == "--class")
            logClass = value;
        else if (arg == "--object")
            object = value;
        else if (arg == "--seconds")
            seconds = std::stod(value);
        else if (arg == "--stay")
            stayMs = std::stoi(value);
        else
            return 64;
    }
    TMainThreadDispatcher::Instance();  // this thread answers the live-watch requests
    CloudLog::SetLogLevel(TLogLevel::Info);
    int watchRequests = 0;  // main thread only
    TMessageManager::DefaultManager().SubscribeToMessage<TLiveWatchesMessage>(
        [&](TObject*, TLiveWatchesMessage& message) {
            message.Add("requests", ++watchRequests, TWatchAlign::Right);
            message.Add("service", service);
            message.Add("load", 0.25 * watchRequests, 2, TWatchAlign::Right);
        });
    SetLoggerInfoStr("exe=trak_viewer_test_client\r\nservice=" + service + "\r\n");
    CloudLog::Connect(endpoint, service);
    if (TCloudLogger* logger = CloudLog::FLogger())
        logger->SetonQr9Cmd(tCommandInEvent(
            [](TObject*, const std::string& command, std::string& reply) { reply = "echo: " + command; }));
    const TBytes data = object.empty() ? TBytes() : ZCompress(object);
    const int32_t format = object.empty() ? LOG_FORMAT_NONE : LOG_FORMAT_OBJECT;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long sent = everyKind ? SendEveryKind(service) : 0;
    constexpr std::size_t kPacedQueue = 10000;
    TCloudLogger* const pacedBy = paced ? CloudLog::FLogger() : nullptr;
    for (long i = 1; seconds > 0 ? std::chrono::steady_clock::now() < end : i <= count; ++i) {
        // (until the end of the burst: a viewer gone for good takes nothing more)
        while (pacedBy && pacedBy->QueuedMessages() >= kPacedQueue && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        CloudLog::Send(exact ? text : text + " " + std::to_string(i), static_cast<TLogLevel>(level), service,
                       format, data, logClass, TBytes());
        ++sent;
    }
    const auto stayUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(stayMs);
    while (std::chrono::steady_clock::now() < stayUntil) {
        TMainThreadDispatcher::Instance().ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Disconnecting drops what the engine has not sent yet: first wait until it is connected and
    // has sent everything.
    const auto flushBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (TCloudLogger* logger = CloudLog::FLogger(); logger && std::chrono::steady_clock::now() < flushBy;) {
        if (logger->State() == TZMQState::Connected && logger->QueuedMessages() == 0) break;
        TMainThreadDispatcher::Instance().ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What the engine handed to ZeroMQ may still sit in the socket's buffer; the client's end closes
    // it, so give it a moment on the wire first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloudLog::Disconnect();
    std::printf("%ld\n", sent);
    return 0;
}
