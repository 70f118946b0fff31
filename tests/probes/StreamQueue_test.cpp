// Streams must measure while the main queue (the window's event loop in the
// desktop application) is busy: nothing on their data path may wait for it.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "StreamServerFixture.h"
#include "fixtures.h"
#include "platform/Dispatch.h"
#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::StreamServerFixture;
using testing::waitFor;

// Keeps the main queue busy with one job until released (or destroyed).
class HeldMainQueue {
  public:
    HeldMainQueue() {
        dispatch::main()->async([state = state_] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, 5s, [this] { return state_->held; });
    }
    ~HeldMainQueue() { release(); }
    bool held() const {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

  private:
    // Shared with the job, which may still be unwinding when this object is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Direction {
    const char* name;
    std::function<std::shared_ptr<StreamTest>(const std::shared_ptr<ApiServerItem>&, int)> create;
    std::function<void(bool)> setFlag;
    std::function<std::int64_t()> counted;
    std::function<void()> sample;  // what the run job does before reading the counter
};

TEST(StreamQueues, StreamsConnectCountAndEndWhileTheMainQueueIsHeld) {
    const Direction directions[] = {
        {"download",
         [](const auto& server, int nr) { return DownloadTest::create(server, nr, false); },
         [](bool flag) { DownloadTest::setFlag(flag); },
         [] { return DownloadTest::getTestDataSize(); }, [] {}},
        {"upload",
         [](const auto& server, int nr) { return UploadTest::create(server, nr, 0, false); },
         [](bool flag) { UploadTest::setFlag(flag); }, [] { return UploadTest::getTestDataSize(); },
         [] { UploadTest::countAcknowledgedBytes(); }},
    };
    DownloadTest::setMaxTestTimeInSeconds(60);
    UploadTest::setMaxTestTimeInSeconds(60);
    for (const auto& d : directions) {
        SCOPED_TRACE(d.name);
        StreamServerFixture server;
        DownloadTest::cleanData();
        UploadTest::cleanData();
        HeldMainQueue main;
        ASSERT_TRUE(main.held());

        std::vector<std::shared_ptr<StreamTest>> streams;
        for (int i = 0; i < 3; ++i) {
            streams.push_back(d.create(server.record(), i));
            streams.back()->startTest();
        }
        EXPECT_TRUE(waitFor(
            [&] {
                d.sample();
                return d.counted() > 4 * 32768;
            },
            10s))
            << "counted " << d.counted();

        // The stop condition, seen at the next completion, ends them all.
        d.setFlag(true);
        for (auto& s : streams) EXPECT_TRUE(waitFor([&] { return !s->testStatus(); }, 5s));
        main.release();
        for (auto& s : streams) waitFor([&] { return !s->testStatus(); }, 5s);
    }
}

}  // namespace
}  // namespace ratemark
