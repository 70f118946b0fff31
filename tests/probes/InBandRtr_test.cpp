#include "probes/InBandRtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fixtures.h"

namespace ratemark {
namespace {

TEST(InBandRtr, PercentRoundsHalfAwayFromZeroInSinglePrecision) {
    struct Case {
        std::int64_t resent, traffic;
        double want;
    };
    for (auto c : {Case{3, 1000, 0}, Case{5, 1000, 1}, Case{5, 0, 0}, Case{5, -3, 0}, Case{1, 3, 33},
                   Case{2, 3, 67}, Case{15, 1000, 2}, Case{1000, 1000, 100}, Case{-5, 1000, -1}}) {
        InBandRtr rtr(0, 4);
        rtr.currentRtr = c.resent;
        rtr.currentTr = c.traffic;
        EXPECT_EQ(rtr.getRtrPercent(), c.want) << c.resent << "/" << c.traffic;
    }
}

// Counters that move on demand; the interface ID comes from the shared conditions record.
struct FakeCounters {
    std::atomic<std::int64_t> resent{100}, sent{5000}, received{9000};
    FakeCounters() {
        InBandRtr::setCounters({[this](const std::string&) { return resent.load(); },
                                [this](const std::string&) { return sent.load(); },
                                [this](const std::string&) { return received.load(); }});
    }
    ~FakeCounters() { InBandRtr::setCounters({}); }
};

TEST(InBandRtr, BaselinesFollowTheMode) {
    FakeCounters counters;
    InBandRtr download(1, 4), upload(2, 6), other(3, 4);
    EXPECT_EQ(download.startTr, 9000);
    EXPECT_EQ(upload.startTr, 5000);
    EXPECT_EQ(other.startTr, 0);
    EXPECT_EQ(upload.firstHostIpVersion, 6);
    counters.resent = 110;
    counters.sent = 5100;
    upload.reset();
    EXPECT_EQ(upload.startRtr, 110);
    EXPECT_EQ(upload.startTr, 5100);
}

TEST(InBandRtr, RunFollowsCountersUntilStopped) {
    FakeCounters counters;
    auto rtr = std::make_shared<InBandRtr>(1, 4);
    EXPECT_FALSE(InBandRtr::globalStopFlag());
    rtr->startTest();
    // The thread takes its own baselines first.
    ASSERT_TRUE(testing::waitFor([&] { return rtr->startRtr == 100; }));
    counters.resent = 103;
    counters.received = 10000;
    EXPECT_TRUE(testing::waitFor([&] { return rtr->currentTr == 1000 && rtr->currentRtr == 3; }));
    EXPECT_EQ(rtr->getRtrPercent(), 0);
    counters.resent = 105;
    EXPECT_TRUE(testing::waitFor([&] { return rtr->currentRtr == 5; }));
    EXPECT_EQ(rtr->getRtrPercent(), 1);
    InBandRtr::setFlag(true);
    // Once stopped the figures stay as they were.
    std::weak_ptr<InBandRtr> gone = rtr;
    rtr.reset();
    EXPECT_TRUE(testing::waitFor([&] { return gone.expired(); }));
}

TEST(InBandRtr, ReleasingTheProbeStopsAndJoinsItsThread) {
    // The counter dies right after the probe; a sampling thread left running
    // would read it after it is gone (AddressSanitizer) or keep counting reads.
    std::atomic<int> reads{0};
    auto counter = std::make_unique<std::atomic<std::int64_t>>(100);
    auto read = [&reads, c = counter.get()](const std::string&) {
        ++reads;
        return c->load();
    };
    InBandRtr::setCounters({read, read, read});
    auto rtr = std::make_shared<InBandRtr>(1, 4);
    rtr->startTest();
    ASSERT_TRUE(testing::waitFor([&] { return reads.load() >= 6; }));
    EXPECT_FALSE(InBandRtr::globalStopFlag());  // only the owner's release ends it
    rtr.reset();
    counter.reset();
    const int seen = reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reads.load(), seen);
    InBandRtr::setCounters({});
}

}  // namespace
}  // namespace ratemark
