// downloadfile against an HTTP server this test starts on a loopback port of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "kjson/json_serial.h"
#include "log/logger.h"
#include "temp_folder.h"

namespace {

// Answers each GET with the status and body registered for its path (404 for others), one
// connection at a time, until destroyed.
class TTinyHttpServer {
  public:
    // The socket is already listening when the thread starts, so a client may connect as soon as
    // the constructor returns, even before Serve reaches accept.
    explicit TTinyHttpServer(std::map<std::string, std::pair<int, std::string>> routes)
        : FRoutes(std::move(routes)) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so parallel runs do not collide. getsockname
        // then reads back the number chosen, which Url needs.
        addr.sin_port = 0;
        if (bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListen, 4) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // The thread must have ended before its members go, and a joinable std::thread may not be
    // destroyed. The shutdown wakes an accept that is blocked, which then fails and lets Serve
    // return, so that join can finish.
    ~TTinyHttpServer() {
        FStop = true;
        shutdown(FListen, SHUT_RDWR);
        close(FListen);
        FThread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

  private:
    void Serve() {
        while (!FStop) {
            const int conn = accept(FListen, nullptr, nullptr);
            if (conn < 0) return;
            std::string request;
            char buf[1024];
            // A request can arrive in several pieces, so they are collected up to the blank line
            // that ends the headers. A GET has no body to wait for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(conn, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            // In "GET /file.bin HTTP/1.1" the first space is at 3, so start is 4. The next space
            // is at 13, which gives 9 characters: "/file.bin".
            const size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            auto it = FRoutes.find(path);
            const int status = it == FRoutes.end() ? 404 : it->second.first;
            const std::string body = it == FRoutes.end() ? "not here" : it->second.second;
            // The length comes from body.size() and the parts are joined as std::string, so a zero
            // byte in the body is counted and sent like the others.
            const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                      " X\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            // With MSG_NOSIGNAL, a client that has already hung up causes an error result and not
            // a SIGPIPE that would end the test process.
            send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(conn);
        }
    }

    std::map<std::string, std::pair<int, std::string>> FRoutes;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TEST(JSerialDownload, StatusDecidesAndTheBodyIsWrittenAsItIs) {
    // The explicit length of 12 is 6 + 1 + 4 + 1 bytes. Without it the string would stop at the
    // zero byte and hold only "binary".
    const std::string payload("binary\0body\xff", 12);
    TTinyHttpServer server({{"/file.bin", {200, payload}}, {"/gone", {500, "oops"}}});
    TTempFolder tmp;
    TJSerial s;
    tLogTest* logger = tACH::trak(&s);
    // Message counts are compared only when this logger is enabled.
    const bool counts = logger->getenabled();

    struct Case {
        std::string url;
        bool ok;
        int64_t counted;  // a plain report counts once, an error twice
    } cases[] = {
        {server.Url("/file.bin"), true, 1},
        {server.Url("/missing"), false, 2},
        {server.Url("/gone"), false, 2},
    };
    for (const Case& c : cases) {
        // c is a reference into cases, so the subtraction gives its index: out0.bin, out1.bin,
        // out2.bin. Separate names keep the first download from hiding whether a failed one left a
        // file.
        const std::string fn = tmp.File("out" + std::to_string(&c - cases) + ".bin");
        const int64_t before = logger->Getmsgcount();
        EXPECT_EQ(s.downloadfile(c.url, fn), c.ok) << c.url;
        EXPECT_EQ(std::filesystem::exists(fn), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(TTempFolder::Read(fn), payload);
        }
        if (counts) {
            EXPECT_EQ(logger->Getmsgcount() - before, c.counted) << c.url;
        }
    }
}

TEST(JSerialDownload, RequestErrorsReportAndReturnFalse) {
    TTempFolder tmp;
    TJSerial s;
    int port;
    {
        // Starting and destroying a server yields a port that was free a moment ago. Url("") ends
        // right after the port, so cutting off the prefix leaves just the number.
        TTinyHttpServer closed({});
        port = std::stoi(closed.Url("").substr(std::string("http://127.0.0.1:").size()));
    }  // nothing listens there any more
    EXPECT_FALSE(s.downloadfile("http://127.0.0.1:" + std::to_string(port) + "/x", tmp.File("x")));
    EXPECT_FALSE(s.downloadfile("file:///etc/hostname", tmp.File("y")));  // only HTTP(S) is fetched
    EXPECT_FALSE(std::filesystem::exists(tmp.File("y")));
}

}  // namespace
