#include "core/main_thread.h"

#include <algorithm>

namespace {

// Static initialisation runs on the thread that starts the process: remember it as the main thread.
const std::thread::id processMainThread = std::this_thread::get_id();

}  // namespace

// When the dispatcher is built by another unit's static initialisation, before processMainThread is
// set, that initialisation also runs on the starting thread.
TMainThreadDispatcher::TMainThreadDispatcher()
    : mainThread_(processMainThread == std::thread::id() ? std::this_thread::get_id() : processMainThread) {}

TMainThreadDispatcher& TMainThreadDispatcher::Instance() {
    static TMainThreadDispatcher dispatcher;
    return dispatcher;
}

void TMainThreadDispatcher::SetMainThread(std::thread::id id) {
    std::lock_guard<std::mutex> guard(lock_);
    mainThread_ = id;
}

bool TMainThreadDispatcher::IsMainThread() const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::this_thread::get_id() == mainThread_;
}

void TMainThreadDispatcher::SetWakeup(std::function<void()> wake) {
    std::lock_guard<std::mutex> guard(lock_);
    wake_ = std::move(wake);
}

void TMainThreadDispatcher::Enqueue(const std::shared_ptr<Job>& job) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.push_back(job);
        wake = wake_;
    }
    if (wake) wake();
}

bool TMainThreadDispatcher::Synchronize(std::function<void()> step, std::chrono::milliseconds timeout) {
    if (IsMainThread()) {
        step();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->step = std::move(step);
    job->waited = true;
    Enqueue(job);

    std::unique_lock<std::mutex> guard(lock_);
    auto started = [&] { return job->started; };
    // Durations beyond a day are taken as "wait for ever"; they would overflow the clock arithmetic.
    if (timeout >= std::chrono::hours(24)) {
        done_.wait(guard, started);
    } else if (!done_.wait_for(guard, std::max(timeout, std::chrono::milliseconds(0)), started)) {
        pending_.erase(std::remove(pending_.begin(), pending_.end(), job), pending_.end());
        return false;
    }
    done_.wait(guard, [&] { return job->finished; });
    if (job->error) std::rethrow_exception(job->error);
    return true;
}

void TMainThreadDispatcher::Queue(std::function<void()> step) {
    auto job = std::make_shared<Job>();
    job->step = std::move(step);
    Enqueue(job);
}

std::size_t TMainThreadDispatcher::ProcessPending() {
    std::size_t toRun;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (std::this_thread::get_id() != mainThread_)
            throw EThreadError("ProcessPending called from a thread that is not the main thread");
        // Steps handed over while these run wait for the next call, so a step that queues
        // another cannot keep this call busy for ever.
        toRun = pending_.size();
    }
    std::size_t ran = 0;
    for (; ran < toRun; ++ran) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (pending_.empty()) break;  // withdrawn meanwhile
            job = std::move(pending_.front());
            pending_.pop_front();
            job->started = true;
        }
        done_.notify_all();
        if (!job->waited) {
            job->step();  // an exception escapes to the caller of ProcessPending
            continue;
        }
        try {
            job->step();
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            job->finished = true;
        }
        done_.notify_all();
    }
    return ran;
}

std::size_t TMainThreadDispatcher::PendingCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pending_.size();
}
