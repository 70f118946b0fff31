/*
 * A growable worker pool: async queues a job and either wakes an idle worker or starts a new one
 * up to maxThreads_, and each worker takes jobs until it sits idle past idleTimeout_ or the pool
 * stops. One mutex guards the job deque and the live and idle counts; wake_ rouses workers,
 * drained_ tells shutdown when the last worker has left.
 */
#include "platform/DispatchGlobalPool.h"

#include <thread>

namespace ratemark::dispatch {

namespace {
// Set in each worker thread so isCurrent recognises the pool's own threads without locking.
thread_local const GlobalPool* currentPool = nullptr;
}

GlobalPool::GlobalPool(std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : Queue("global"), maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleTimeout_(idleTimeout) {}

void GlobalPool::async(Job job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Enough sleepers for every queued job: a signal suffices and no thread is started.
    if (idle_ >= jobs_.size()) {
        wake_.notify_one();
        return;
    }
    if (threads_ < maxThreads_) {
        ++threads_;
        // threads_ is counted before the unlock so a concurrent async sees the worker as coming
        // and doesn't start another for the same job.
        lock.unlock();
        if (!workers_.start([this] { work(); })) {
            lock.lock();
            --threads_;
            // Start failed: the job stays queued and an idle worker, if there is one, is woken for
            // it.
            if (idle_ > 0) wake_.notify_one();
        }
    } else {
        wake_.notify_one();
    }
}

GlobalPool::~GlobalPool() {
    shutdown(std::chrono::milliseconds(0));
    workers_.join();
}

bool GlobalPool::isCurrent() const { return currentPool == this; }

bool GlobalPool::acceptsJobs() const {
    std::lock_guard lock(mutex_);
    return !stopping_;
}

std::size_t GlobalPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void GlobalPool::work() {
    currentPool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_) {
            ++idle_;
            // With a predicate, wait_for returns false only when the timeout passed with nothing
            // to do, which ends this worker.
            bool woke = wake_.wait_for(lock, idleTimeout_,
                                       [&] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woke) break;
        }
        // Stopping ends the worker even when jobs remain; shutdown has already moved them out.
        if (jobs_.empty() || stopping_) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // captured state dies outside the lock
        lock.lock();
    }
    --threads_;
    drained_.notify_all();
}

void GlobalPool::shutdown(std::chrono::milliseconds deadline) {
    // Dropped jobs are destroyed after the unlock, since their captures may call back into the
    // pool and take the lock.
    std::deque<Job> dropped;
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
    wake_.notify_all();
    drained_.wait_for(lock, deadline, [&] { return threads_ == 0; });
    lock.unlock();
    dropped.clear();
}

}  // namespace ratemark::dispatch
