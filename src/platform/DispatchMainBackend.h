#pragma once

#include "platform/DispatchQueue.h"

namespace ratemark::dispatch {

// What runs the main queue: our own loop thread (MainLoop) in the command-line
// program, the server and the tests; the desktop event loop in the window
// application. It runs posted jobs one at a time in posting order.
class MainQueueBackend {
public:
    virtual ~MainQueueBackend() = default;
    virtual void post(Job job) = 0;
    virtual bool isCurrent() const = 0;
    // False once it no longer runs jobs (stopped).
    virtual bool isRunning() const = 0;
};

}  // namespace ratemark::dispatch
