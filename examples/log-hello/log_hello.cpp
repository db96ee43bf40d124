// Sends a few log messages to a log broker (trak-viewer, for instance) and ends; what is queued is
// flushed before the connection closes.
//   log-hello [HOST [PORT]]   (default localhost 7337)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/logger.h"

int main(int argc, char** argv) {
    const std::string host = argc > 1 ? argv[1] : "localhost";
    const int port = argc > 2 ? std::atoi(argv[2]) : 7337;

    trak->Init(host, "example", port);
    trak->Send("hello from log-hello");
    trak->Send("answer", 42, kNormal);  // "answer = 42"
    trak->Send("disk almost full", kWarn);
    trak->disConnect();  // waits until the queue has gone out (or its flush time has passed)
    std::printf("log-hello: sent 3 messages to %s:%d\n", host.c_str(), port);
    return 0;
}
