#include <gtest/gtest.h>

#include "SessionFixtures.h"
#include "app/AppDelegate.h"

namespace ratemark {
namespace {

using namespace testing;

TEST(AppDelegate, TimerSamplesOnTheMainQueueAndIsScheduledOnce) {
    CleanSessionState clean;
    // Fixture counters: the first read counts (there is no earlier one); later
    // reads see no ticks pass and add nothing, so the list shows each tick's effect.
    ScopedHostSources host(std::make_shared<FakeHostSources>((hostFixtures() / "desktop").string()));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.cpuLoadTimerActive());

    delegate.setCpuLoadTimerStatus(true);
    delegate.setCpuLoadTimerStatus(true);  // a valid timer exists: no second one
    EXPECT_TRUE(delegate.cpuLoadTimerActive());
    auto& list = ProgramGlobalVars::sharedInstance().cpuLoadList;
    ASSERT_TRUE(waitFor([&] { return !list.get().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(list.get().size(), 1u);
    const double sample = list.get().front();
    EXPECT_GT(sample, 0.0);
    EXPECT_LE(sample, 100.0);

    delegate.setCpuLoadTimerStatus(false);
    EXPECT_FALSE(delegate.cpuLoadTimerActive());
    delegate.setCpuLoadTimerStatus(true);  // can be started again
    EXPECT_TRUE(delegate.cpuLoadTimerActive());
}

TEST(AppDelegate, UnreadableCountersAddNothing) {
    CleanSessionState clean;
    TempDir empty;
    ScopedHostSources host(std::make_shared<FakeHostSources>(empty.str()));
    AppDelegate delegate;
    EXPECT_FALSE(delegate.updateCpuInfo().has_value());
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().cpuLoadList.get().empty());
}

}  // namespace
}  // namespace ratemark
