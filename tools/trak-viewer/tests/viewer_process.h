// Real processes for the viewer's tests: the viewer program and the test client, started with
// fork and exec, their output in files of a temporary folder.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A folder of its own under the system's temporary folder, removed at the end.
class TTempFolder {
  public:
    TTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trak-viewer-test-XXXXXX").string();
        FPath = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `done` every 20 ms for up to timeoutMs.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child process; standard input from /dev/null, standard output and error into `outputPath`.
class TChildProcess {
  public:
    TChildProcess(const std::vector<std::string>& argv, const std::string& outputPath, long fileSizeLimit = 0)
        : FOutput(outputPath) {
        // Everything the child needs is made before the fork: after it only system calls run.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        FPid = ::fork();
        if (FPid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (fileSizeLimit > 0) {
                ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
                rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~TChildProcess() {
        if (FPid > 0 && !FDone) {
            ::kill(FPid, SIGKILL);
            Wait();
        }
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    std::string Output() const { return ReadFile(FOutput); }
    void Signal(int signal) { ::kill(FPid, signal); }
    // The exit status (a signal number + 128 when killed); waits.
    int Wait() {
        if (FDone) return FStatus;
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FDone = true;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return FStatus;
    }
    bool Running() {
        if (FDone) return false;
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == 0) return true;
        FDone = true;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

  private:
    std::string FOutput;
    pid_t FPid = -1;
    bool FDone = false;
    int FStatus = 0;
};

// A loopback port that nothing listens on just now.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The viewer program in its console mode on a loopback port of its own, with the given further
// arguments.
class TViewerProcess {
  public:
    TViewerProcess(const TTempFolder& folder, const std::string& name, std::vector<std::string> args,
                   long fileSizeLimit = 0)
        : FProcess(
              [&] {
                  std::vector<std::string> argv = {TRAK_VIEWER_PROGRAM, "--console", "--port",
                                                   std::to_string(FreePort())};
                  argv.insert(argv.end(), args.begin(), args.end());
                  return argv;
              }(),
              folder / (name + ".out"), fileSizeLimit) {}

    // The endpoint it listens on, once it says so ("" when it did not within the time).
    std::string Endpoint() {
        std::string endpoint;
        WaitUntil([&] {
            const std::string out = FProcess.Output();
            const std::size_t at = out.find("listening on ");
            const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
            if (end == std::string::npos) return !FProcess.Running();
            endpoint = out.substr(at + 13, end - at - 13);
            return true;
        });
        return endpoint;
    }
    TChildProcess& Process() { return FProcess; }
    std::string Output() const { return FProcess.Output(); }

  private:
    TChildProcess FProcess;
};

// Runs the test client to its end; its exit status.
inline int RunTestClient(const TTempFolder& folder, const std::string& endpoint, const std::string& service,
                         long count, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {TRAK_VIEWER_TEST_CLIENT, endpoint, service, std::to_string(count)};
    argv.insert(argv.end(), more.begin(), more.end());
    TChildProcess client(argv, folder / ("client-" + service + ".out"));
    return client.Wait();
}

// "tcp://127.0.0.1:PORT" for the port of an endpoint the viewer reported.
inline std::string LoopbackEndpoint(const std::string& endpoint) {
    return "tcp://127.0.0.1:" + endpoint.substr(endpoint.rfind(':') + 1);
}
