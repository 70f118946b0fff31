#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/DispatchQueue.h"
#include "platform/JobGroup.h"

namespace ratemark::dispatch {

// The global concurrent queue: jobs run in parallel on worker threads that are
// started as needed, so that blocking work (name resolution, a connect call that
// waits for the peer) never starves other jobs. Idle workers end after a while.
class GlobalPool final : public Queue {
public:
    explicit GlobalPool(std::size_t maxThreads = 128,
                        std::chrono::milliseconds idleTimeout = std::chrono::seconds(5));
    ~GlobalPool() override;  // shutdown(), then joins every worker

    void async(Job job) override;
    bool isCurrent() const override;

    // Refuses new jobs, drops queued ones and waits up to `deadline` for running
    // jobs. A worker still blocked after it is joined when the pool is destroyed
    // (the process-wide pool never is: such a worker ends with the process).
    void shutdown(std::chrono::milliseconds deadline);

    std::size_t threadCount() const;

protected:
    bool acceptsJobs() const override;

private:
    void work();

    const std::size_t maxThreads_;
    const std::chrono::milliseconds idleTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // workers wait here for jobs
    std::condition_variable drained_;  // shutdown waits here for workers
    std::deque<Job> jobs_;
    std::size_t threads_ = 0;  // workers alive
    std::size_t idle_ = 0;     // workers waiting for a job
    bool stopping_ = false;
    JobGroup workers_;  // last: joined before the state the workers use goes
};

}  // namespace ratemark::dispatch
