#include "platform/DispatchMainLoop.h"

#include <pthread.h>

namespace ratemark::dispatch {

MainLoop::~MainLoop() {
    stop();
    // Only when the last reference went in one of the loop's own jobs: the loop
    // thread is then the caller and cannot join itself.
    if (thread_.joinable()) thread_.detach();
}

void MainLoop::start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "ratemark-main");
        run();
    });
    threadId_ = thread_.get_id();
}

void MainLoop::stop(std::chrono::milliseconds drainFor) {
    std::deque<Job> dropped;  // destroyed unlocked: their captures may post
    {
        std::lock_guard lock(mutex_);
        if (!started_ || stopped_) {
            stopped_ = true;
            dropped.swap(jobs_);
            return;
        }
        if (!stopping_) {
            stopping_ = true;
            drainUntil_ = std::chrono::steady_clock::now() + drainFor;
        }
        wake_.notify_one();
    }
    if (std::this_thread::get_id() == threadId_) return;
    if (thread_.joinable()) thread_.join();
}

void MainLoop::post(Job job) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    // While draining, only the loop's own jobs may add work.
    if (stopping_ && std::this_thread::get_id() != threadId_) return;
    jobs_.push_back(std::move(job));
    // A loop that is awake finds the job without a signal. Signalling after the
    // unlock spares the woken loop a collision with this thread on the lock.
    const bool wake = sleeping_;
    sleeping_ = false;
    lock.unlock();
    if (wake) wake_.notify_one();
}

bool MainLoop::isCurrent() const { return std::this_thread::get_id() == threadId_; }

bool MainLoop::isRunning() const {
    std::lock_guard lock(mutex_);
    return started_ && !stopping_;
}

void MainLoop::run() {
    std::deque<Job> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_) {
            sleeping_ = true;
            wake_.wait(lock);
        }
        sleeping_ = false;
        if (jobs_.empty()) break;  // stopping and drained
        if (stopping_ && std::chrono::steady_clock::now() >= drainUntil_) break;
        batch.swap(jobs_);
        lock.unlock();
        // Taking the whole batch keeps the lock out of the way of posters.
        while (!batch.empty()) {
            Job job = std::move(batch.front());
            batch.pop_front();
            job();
        }
        lock.lock();
    }
    stopped_ = true;
    std::deque<Job> dropped;
    dropped.swap(jobs_);
    lock.unlock();
    dropped.clear();
}

}  // namespace ratemark::dispatch
