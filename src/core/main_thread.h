// Runs steps on the user-interface (main) thread. Other threads hand steps over with Synchronize
// (and wait) or Queue (and go on); the main thread runs them when it calls ProcessPending. The GUI
// installs a wake-up function that makes its event loop call ProcessPending soon; tests and tools
// without an event loop call ProcessPending themselves. The main thread defaults to the thread that
// started the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/exception.h"

// ProcessPending called on a thread other than the main thread.
K_EXCEPTION(EThreadError, Exception);

class TMainThreadDispatcher {
  public:
    TMainThreadDispatcher();
    TMainThreadDispatcher(const TMainThreadDispatcher&) = delete;
    TMainThreadDispatcher& operator=(const TMainThreadDispatcher&) = delete;

    static TMainThreadDispatcher& Instance();

    void SetMainThread(std::thread::id id = std::this_thread::get_id());
    bool IsMainThread() const;

    // Called (outside any lock of the dispatcher) after a step has been handed over.
    void SetWakeup(std::function<void()> wake);

    // Runs step on the main thread and waits for it; on the main thread itself it runs at once.
    // Returns false when the step did not start within timeout: it is then withdrawn and never
    // runs. A step that has started is always waited for. The step's exception is rethrown here.
    bool Synchronize(std::function<void()> step,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

    // Hands a step over without waiting. Its exception escapes from ProcessPending.
    void Queue(std::function<void()> step);

    // On the main thread: runs the steps waiting when it is called, in the order they were handed
    // over, and returns how many ran. When a queued step throws, the exception escapes and the
    // steps behind it stay waiting. Raises EThreadError on any other thread.
    std::size_t ProcessPending();

    // Steps waiting to run.
    std::size_t PendingCount() const;

  private:
    struct Job {
        std::function<void()> step;
        bool waited = false;  // handed over by Synchronize: its caller collects the outcome
        bool started = false;
        bool finished = false;
        std::exception_ptr error;
    };

    void Enqueue(const std::shared_ptr<Job>& job);

    mutable std::mutex lock_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> pending_;
    std::thread::id mainThread_;
    std::function<void()> wake_;
};
