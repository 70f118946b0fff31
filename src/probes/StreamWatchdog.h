#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DispatchTimer.h"

namespace ratemark {

// Ends the streams of one class that no completion will end. Streams check
// their stop condition only when a read or write completes, so a server that
// goes silent, or a write that never finds room, would keep a stream and the
// phase's wait for it alive for good. The watchdog looks on the main queue a
// few times a second; once the class's condition has been false for two looks
// in a row it ends every stream still running. The extra look leaves a
// completion that is on its way the chance to end the stream the usual way.
class StreamWatchdog {
  public:
    // A stream as the watchdog sees it; both calls happen on the main queue.
    class Watched {
      public:
        virtual ~Watched() = default;
        virtual bool isRunning() const = 0;
        virtual void endStream() = 0;
    };

    // `shouldContinue` is the class's stop condition (true while streams go on).
    explicit StreamWatchdog(std::function<bool()> shouldContinue,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    StreamWatchdog(const StreamWatchdog&) = delete;
    StreamWatchdog& operator=(const StreamWatchdog&) = delete;

    // Any thread. The stream is held weakly: dropping it ends the watch.
    void watch(std::weak_ptr<Watched> stream);

  private:
    void tick();

    const std::function<bool()> shouldContinue_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Watched>> streams_;
    std::shared_ptr<dispatch::RepeatingTimer> timer_;  // runs only while streams are watched
    int stoppedLooks_ = 0;                             // consecutive looks with the condition false
};

}  // namespace ratemark
