// A log client for the viewer's tests and benchmark: a process that logs through the transport
// facade, as the harness does.
//
//   trak_viewer_test_client ENDPOINT SERVICE COUNT [--text T] [--level N] [--class C]
//                           [--object JSON] [--seconds S] [--stay MS]
//
// Sends COUNT records "T i" (i from 1; T is "record" by default; with --exact the text alone), or as
// many as it can for S seconds (--seconds); with --object each carries the JSON text as its object
// dump. Then it stays connected for MS milliseconds (answering requests), flushes and ends. It
// prints the number of records it handed to the transport.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/main_thread.h"
#include "transport/cloud_log.h"
#include "transport/zlib_stream.h"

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
    bool exact = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exact") {
            exact = true;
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
    CloudLog::Connect(endpoint, service);
    const TBytes data = object.empty() ? TBytes() : ZCompress(object);
    const int32_t format = object.empty() ? LOG_FORMAT_NONE : LOG_FORMAT_OBJECT;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long sent = 0;
    for (long i = 1; seconds > 0 ? std::chrono::steady_clock::now() < end : i <= count; ++i) {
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
