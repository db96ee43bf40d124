// Lets the process write files of at most a given size while it lives: a longer write fails with
// "File too large" (EFBIG), as on a full disk, and this works for root too. The limit covers every
// thread of the process; keep it to the few lines that must fail.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t bytes) {
        FOldHandler = signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  private:
    rlimit FOld{};
    sighandler_t FOldHandler;
};
