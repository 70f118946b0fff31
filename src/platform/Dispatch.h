#pragma once

// The dispatch layer: the main queue, serial queues, the global concurrent
// pool and delayed jobs. Start-up is lazy and happens once; shutdown() ends it
// at process end (front ends call it before returning from main; an exit hook
// calls it otherwise).

#include <chrono>
#include <memory>
#include <string>

#include <asio/io_context.hpp>

#include "platform/DispatchMainBackend.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSerialQueue.h"

namespace ratemark::dispatch {

class MainLoop;

// The main queue. Until a backend is installed, the first use starts a
// MainLoop of our own.
QueuePtr main();

// The global concurrent queue for blocking work.
QueuePtr global();

// A new serial queue on one of the I/O threads, taken in turn.
std::shared_ptr<SerialQueue> makeSerialQueue(std::string label);

// Runs `job` on `queue` once `delay` has passed.
void after(std::chrono::steady_clock::duration delay, QueuePtr queue, Job job);

// Installs what runs the main queue (the desktop event loop). Jobs already
// posted to the previous backend stay there.
void setMainBackend(std::shared_ptr<MainQueueBackend> backend);

// Installs and starts a loop thread of our own as the main queue and returns it
// (the existing one when it is already ours).
std::shared_ptr<MainLoop> useOwnMainLoop();

// The context behind timers (the first I/O thread's).
asio::io_context& ioContext();
// How many I/O threads there are, each with a context of its own.
unsigned ioThreadCount();

// Drains the main queue (when it is our own loop) within `drainFor`, stops the
// I/O threads and the global pool. Afterwards posted jobs are dropped and
// Queue::sync runs inline. Safe to call more than once.
void shutdown(std::chrono::milliseconds drainFor = std::chrono::seconds(2));
bool isShutDown();

}  // namespace ratemark::dispatch
