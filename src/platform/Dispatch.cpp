#include "platform/Dispatch.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>

#include "platform/DispatchGlobalPool.h"
#include "platform/DispatchMainLoop.h"

namespace ratemark::dispatch {

namespace {

std::atomic<bool> shutDown{false};

// The main queue forwards to whichever backend is installed at posting time.
class MainQueue final : public Queue {
public:
    MainQueue() : Queue("main") {}

    void async(Job job) override {
        if (auto backend = current()) backend->post(std::move(job));
    }
    bool isCurrent() const override {
        auto backend = current();
        return backend && backend->isCurrent();
    }
    void install(std::shared_ptr<MainQueueBackend> backend) {
        std::unique_lock lock(mutex_);
        backend_.swap(backend);
    }
    std::shared_ptr<MainQueueBackend> installed() const {
        std::shared_lock lock(mutex_);
        return backend_;
    }

protected:
    bool acceptsJobs() const override {
        auto backend = current();
        return backend && backend->isRunning();
    }

private:
    std::shared_ptr<MainQueueBackend> current() const;

    // Read at every post from every thread: posters share the lock.
    mutable std::shared_mutex mutex_;
    std::shared_ptr<MainQueueBackend> backend_;
};

// One I/O thread with a context of its own. A serial queue lives on one shard
// for its whole life, so its jobs, readiness events and timers never hop
// between threads, and no thread is woken to run another's handler.
struct Shard {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
};

// Everything the layer runs on. Created once and never destroyed: a pool worker
// stuck past shutdown's deadline and late handlers may still touch it while the
// process exits.
struct Runtime {
    std::vector<std::unique_ptr<Shard>> shards;
    std::atomic<std::size_t> nextShard{0};
    std::shared_ptr<GlobalPool> pool = std::make_shared<GlobalPool>();
    std::shared_ptr<MainQueue> mainQueue = std::make_shared<MainQueue>();
    std::mutex mutex;  // guards shutdown against lazy loop start
};

Runtime* runtimeInstance = nullptr;
std::once_flag runtimeOnce;

void exitHook() { shutdown(); }

Runtime& runtime() {
    std::call_once(runtimeOnce, [] {
        runtimeInstance = new Runtime();
        const unsigned threads = ioThreadCount();
        for (unsigned i = 0; i < threads; ++i) {
            auto shard = std::make_unique<Shard>();
            shard->thread = std::thread([io = &shard->io] {
                ::pthread_setname_np(::pthread_self(), "ratemark-io");  // for top and perf
                io->run();
            });
            runtimeInstance->shards.push_back(std::move(shard));
        }
        std::atexit(exitHook);
    });
    return *runtimeInstance;
}

std::shared_ptr<MainQueueBackend> MainQueue::current() const {
    if (auto backend = installed(); backend || shutDown.load()) return backend;
    useOwnMainLoop();
    return installed();
}

}  // namespace

QueuePtr main() { return runtime().mainQueue; }

QueuePtr global() { return runtime().pool; }

std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) {
    Runtime& rt = runtime();
    const std::size_t shard = rt.nextShard.fetch_add(1, std::memory_order_relaxed) % rt.shards.size();
    return std::make_shared<SerialQueue>(std::move(label), rt.shards[shard]->io);
}

void after(std::chrono::steady_clock::duration delay, QueuePtr queue, Job job) {
    if (!queue || shutDown.load()) return;
    auto timer = std::make_shared<asio::steady_timer>(ioContext(), delay);
    timer->async_wait([timer, queue = std::move(queue), job = std::move(job)](
                          const std::error_code& ec) mutable {
        if (ec) return;
        queue->async(std::move(job));
    });
}

void setMainBackend(std::shared_ptr<MainQueueBackend> backend) {
    runtime().mainQueue->install(std::move(backend));
}

std::shared_ptr<MainLoop> useOwnMainLoop() {
    Runtime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    auto installed = rt.mainQueue->installed();
    if (auto own = std::dynamic_pointer_cast<MainLoop>(installed)) {
        if (own->isRunning()) return own;
    }
    auto loop = std::make_shared<MainLoop>();
    if (shutDown.load()) return loop;  // never started: posts are dropped
    loop->start();
    rt.mainQueue->install(loop);
    return loop;
}

asio::io_context& ioContext() { return runtime().shards.front()->io; }

// Two at least, so that connections are read on both cores of a small machine.
unsigned ioThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

void shutdown(std::chrono::milliseconds drainFor) {
    if (!runtimeInstance) return;
    Runtime& rt = *runtimeInstance;
    std::shared_ptr<MainQueueBackend> backend;
    {
        std::lock_guard lock(rt.mutex);
        if (shutDown.exchange(true)) return;
        backend = rt.mainQueue->installed();
    }
    if (auto own = std::dynamic_pointer_cast<MainLoop>(backend)) own->stop(drainFor);
    rt.pool->shutdown(std::chrono::milliseconds(500));
    for (auto& shard : rt.shards) {
        shard->work.reset();
        shard->io.stop();
    }
    for (auto& shard : rt.shards) {
        // Shut down from a handler of this shard (exit() in a job runs the hook
        // here): this thread is the owner and cannot join itself; it is the one
        // taking the process down, so nothing outlives it.
        if (shard->thread.get_id() == std::this_thread::get_id()) shard->thread.detach();
        else if (shard->thread.joinable()) shard->thread.join();
    }
}

bool isShutDown() { return shutDown.load(); }

}  // namespace ratemark::dispatch
