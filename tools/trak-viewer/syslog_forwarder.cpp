/*
 * Turns received records into syslog messages and delivers them over TCP from a thread of its own.
 * Add formats and frames a record on the caller's thread and queues the finished bytes; Run takes
 * them in batches, connects when there is no socket, and sends with the lock released. FLock
 * guards the queue, the flags and the statistics, while the socket belongs to the writer thread
 * until the destructor has joined it. Frames that a broken connection did not take whole return to
 * the front of the queue, so their order is kept.
 */
#include "syslog_forwarder.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "transport/log_record_text.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBatchLimit = 1000;
constexpr auto kFirstPause = 200ms;
constexpr auto kLongestPause = 10s;
constexpr auto kStopGrace = 2s;
constexpr int kConnectTimeoutMs = 3000;

// Printable US-ASCII (33..126) only, at most `max` characters; "-" (the nil value) when empty.
std::string HeaderField(const std::string& value, std::size_t max) {
    std::string out;
    for (char c : value) {
        if (out.size() == max) break;
        const auto b = static_cast<unsigned char>(c);
        // Replaces instead of dropping, as a space would end the header field: "my app" becomes
        // "my_app", and a two-byte UTF-8 letter becomes two underscores.
        out += (b >= 33 && b <= 126) ? c : '_';
    }
    return out.empty() ? "-" : out;
}

// An SD-PARAM value: ", \ and ] escaped with a backslash.
std::string ParamValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '"' || c == '\\' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

// Checks the structure: the lead byte gives the length n, and n - 1 bytes of the form 10xxxxxx
// must follow. For C3 A9, C3 >> 5 is 6, so n is 2, and A9 & C0 is 80, which passes; a text cut off
// after C3 fails because i + n lies past the end.
bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string NumberText(double value) {
    char buf[40];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string OwnHostname() {
    // Zero-filled and passed one byte short, so the name is terminated even when it had to be cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "-";
    return HeaderField(name, 255);
}

}  // namespace

bool ParseForwardTarget(const std::string& url, TForwardTarget& target, std::string& error) {
    const std::string scheme = "syslog+tcp://";
    // Set up front so that each early return leaves a message; success clears it. The target is
    // written only when everything has passed.
    error = "bad forwarding address \"" + url + "\" (syslog+tcp://HOST:PORT)";
    if (url.rfind(scheme, 0) != 0) return false;
    const std::string rest = url.substr(scheme.size());
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:514"
    // splits into "[::1]" and "514", and the brackets are then removed.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = rest.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = rest.substr(colon + 1);
    int number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // Comparing `end` refuses trailing characters such as "514x"; an empty port already fails in
    // from_chars.
    if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) return false;
    if (host.find_first_of(" /") != std::string::npos) return false;
    target = {host, number};
    error.clear();
    return true;
}

// The kind decides first, and the level counts for log messages alone. Syslog numbers fall as
// urgency rises, so levels 3, 2 and 1 map to 3, 4 and 5; entering or leaving a method is debug
// output (7), and other levels are informational (6).
int SyslogSeverity(const TReceivedRecord& received) {
    switch (received.Kind) {
        case TRecordKind::Connect:
            return 5;
        case TRecordKind::Reply:
        case TRecordKind::Request:
            return 6;
        case TRecordKind::Log:
            break;
    }
    switch (received.Record.Level) {
        case 3:
            return 3;
        case 2:
            return 4;
        case 1:
            return 5;
        case LOG_LEVEL_ENTER_METHOD:
        case LOG_LEVEL_EXIT_METHOD:
            return 7;
        default:
            return 6;
    }
}

std::string FormatSyslogMessage(const TReceivedRecord& received, const std::string& hostname) {
    const TLogMessageProtocol& r = received.Record;
    // The priority is facility * 8 + severity with facility 1 (user-level), so a level 3 log
    // message starts with "<11>1".
    std::string m = "<" + std::to_string(8 + SyslogSeverity(received)) + ">1 " +
                    UtcTimeText(received.ReceivedMs) + " " + hostname + " " + HeaderField(r.AppName, 48) +
                    " " + std::to_string(r.ProcessId) + " " + RecordKindName(received.Kind) + " [trak@32473";
    auto param = [&m](const char* name, const std::string& value) {
        m += std::string(" ") + name + "=\"" + ParamValue(value) + "\"";
    };
    param("service", received.Service);
    param("class", r.LogClass);
    param("thread", std::to_string(r.ThreadId));
    param("client", NumberText(r.ClientID));
    param("client_no", std::to_string(received.ClientNumber));
    param("level", LogLevelName(r.Level));
    param("format", std::to_string(r.DataFormat));
    param("time", RecordTimeText(r.TimeStamp));
    m += "]";
    // The byte order mark declares the text as UTF-8, so other bytes go out without it. An empty
    // text adds nothing after the bracket.
    if (!r.MessageText.empty())
        m += IsUtf8(r.MessageText) ? " \xEF\xBB\xBF" + r.MessageText : " " + r.MessageText;
    return m;
}

// Puts the length in bytes in front ("abc" becomes "3 abc"), so a message may contain line breaks
// without ending early.
std::string FrameSyslogMessage(const std::string& message) {
    return std::to_string(message.size()) + " " + message;
}

TSyslogForwarder::TSyslogForwarder(const TForwardTarget& target, std::size_t queueLimit)
    : FTarget(target), FQueueLimit(queueLimit), FHostname(OwnHostname()) {
    // Started in the body, when all members that Run uses are initialized.
    FThread = std::thread([this] { Run(); });
}

TSyslogForwarder::~TSyslogForwarder() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Changed under the lock so that the writer cannot miss it between testing its condition
        // and going to sleep.
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    if (FSocket >= 0) ::close(FSocket);
}

bool TSyslogForwarder::Add(const TReceivedRecord& received) {
    // Formatted before taking the lock, so that callers and the writer do not wait for this work.
    std::string framed = FrameSyslogMessage(FormatSyslogMessage(received, FHostname));
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FQueue.size() >= FQueueLimit) {
            ++FStats.Dropped;
            return false;
        }
        FQueue.push_back(std::move(framed));
        ++FStats.Queued;
    }
    FWake.notify_one();
    return true;
}

TSyslogForwarderStats TSyslogForwarder::Stats() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FStats;
}

// FBusy covers frames that have left the queue but are still being sent. While the target is
// unreachable the queue stays filled, so this returns false after the timeout.
bool TSyslogForwarder::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    return FIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return FQueue.empty() && !FBusy; });
}

// Tries the resolved addresses in turn until one accepts, waiting up to kConnectTimeoutMs for
// each; `why` keeps the last reason. Must be called without FLock, which it takes itself to note
// the outcome.
bool TSyslogForwarder::Connect() {
    std::string why;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(FTarget.Port);
    const int rc = ::getaddrinfo(FTarget.Host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) why = ::gai_strerror(rc);
    for (addrinfo* a = found; a && FSocket < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Poll reports only that the attempt has ended; SO_ERROR then tells how, with 0
                // meaning connected.
                pollfd p{fd, POLLOUT, 0};
                socklen_t size = sizeof error;
                if (::poll(&p, 1, kConnectTimeoutMs) == 1)
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                else
                    error = ETIMEDOUT;
            }
        }
        if (error != 0) {
            why = std::strerror(error);
            ::close(fd);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval timeout{5, 0};  // a peer that takes nothing for this long counts as broken
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        FSocket = fd;
    }
    if (found) ::freeaddrinfo(found);
    std::lock_guard<std::mutex> lock(FLock);
    if (FSocket >= 0) {
        ++FStats.Connects;
        FStats.Connected = true;
        return true;
    }
    ++FStats.Errors;
    FStats.LastError = "cannot connect to " + FTarget.Host + ":" + port + ": " + why;
    return false;
}

// Call without FLock, which is taken here. The -1 makes Run connect again before its next batch.
void TSyslogForwarder::Disconnect(const std::string& why) {
    ::close(FSocket);
    FSocket = -1;
    std::lock_guard<std::mutex> lock(FLock);
    FStats.Connected = false;
    ++FStats.Errors;
    FStats.LastError =
        "connection to " + FTarget.Host + ":" + std::to_string(FTarget.Port) + " broken: " + why;
}

void TSyslogForwarder::Run() {
    auto pause = std::chrono::steady_clock::duration(kFirstPause);
    std::chrono::steady_clock::time_point stopBy{};
    std::deque<std::string> batch;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop) {
            // The grace period starts when the writer first sees FStop and is checked between
            // batches; an empty queue ends the loop at once.
            if (stopBy == std::chrono::steady_clock::time_point{})
                stopBy = std::chrono::steady_clock::now() + kStopGrace;
            if (FQueue.empty() || std::chrono::steady_clock::now() > stopBy) break;
        }
        FBusy = true;
        if (FSocket < 0) {
            lock.unlock();
            const bool connected = Connect();
            lock.lock();
            if (!connected) {
                FBusy = false;
                FIdle.notify_all();
                if (FStop) break;
                // Waits for FStop alone, so that newly added records do not cut the pause short.
                FWake.wait_for(lock, pause, [this] { return FStop; });
                // Successive failures wait 200, 400, 800, 1600, 3200 and 6400 ms, then 10 s each
                // time, until a connection succeeds.
                pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestPause);
                continue;
            }
            pause = kFirstPause;
        }
        // Limits what is moved under the lock: 2500 waiting frames go out as 1000, 1000 and 500.
        const std::size_t take = std::min(FQueue.size(), kBatchLimit);
        batch.assign(std::make_move_iterator(FQueue.begin()), std::make_move_iterator(FQueue.begin() + take));
        FQueue.erase(FQueue.begin(), FQueue.begin() + take);
        lock.unlock();

        std::size_t sent = 0;
        std::string broken;
        for (const std::string& frame : batch) {
            std::size_t done = 0;
            while (done < frame.size()) {
                // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE
                // that would end the process. A send may take only part of a frame, so `done`
                // marks where to go on.
                const ssize_t n = ::send(FSocket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    broken = n < 0 ? std::strerror(errno) : "closed";
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            if (!broken.empty()) break;
            ++sent;
        }
        if (!broken.empty()) Disconnect(broken);

        lock.lock();
        // If the fourth of 10 frames breaks off, `sent` is 3: three are counted, and the fourth to
        // tenth go back ahead of anything added meanwhile.
        FStats.Sent += sent;
        // What the broken connection did not take whole goes out again on the next one.
        FQueue.insert(FQueue.begin(),
                      std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(sent)),
                      std::make_move_iterator(batch.end()));
        batch.clear();
        FBusy = false;
        FIdle.notify_all();
    }
    FBusy = false;
    FIdle.notify_all();
}
