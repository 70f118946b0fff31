/*
 * Checks IcmpEcho's failure paths without any network: failed resolution, sending without an open
 * socket, and a delegate that has already been released. Each test drives an echo on a local
 * io_context and reads the outcome from an IcmpEchoRecorder or from the echo's own fields.
 */
#include "probes/IcmpEcho.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>

#include "IcmpEchoRecorder.h"

namespace ratemark {
namespace {

TEST(IcmpEcho, ResolutionFailuresReachTheDelegate) {
    struct Case {
        const char* name;
        std::string host;
        bool ignoreResolve;
        int addressStyle;
        std::error_code want;
    };
    const Case cases[] = {
        {"not an IPv4 literal", "::1", true, 0, IcmpResolveError::hostNotFound},
        {"empty name", "", false, 0, IcmpResolveError::hostNotFound},
        {"IPv4 literal, IPv6 only", "127.0.0.1", false, 2, IcmpResolveError::hostNotFound},
        {"IPv6 literal, IPv4 only", "::1", false, 1, IcmpResolveError::hostNotFound},
    };
    // Each case gets a fresh loop, recorder and echo, so one case's events cannot leak into the
    // next.
    for (const auto& c : cases) {
        asio::io_context loop;
        // The resolver answers from its own thread; keep the loop waiting for it.
        auto work = asio::make_work_guard(loop);
        auto recorder = std::make_shared<testing::IcmpEchoRecorder>(loop);
        auto echo = IcmpEcho::create(loop, c.host, 500, 0, c.ignoreResolve);
        echo->addressStyle = c.addressStyle;
        echo->delegate = recorder;
        echo->start();
        loop.run_for(std::chrono::seconds(5));
        EXPECT_EQ(recorder->events, std::vector<std::string>{"fail"}) << c.name;
        EXPECT_EQ(recorder->error, c.want) << c.name;
        // A failed resolve leaves hostAddress empty.
        EXPECT_TRUE(echo->hostAddress.empty()) << c.name;
    }
}

TEST(IcmpEcho, SendingWithoutSocketReportsBadDescriptorAndCounts) {
    asio::io_context loop;
    auto recorder = std::make_shared<testing::IcmpEchoRecorder>(loop);
    auto echo = IcmpEcho::create(loop, "127.0.0.1", 500, 0, true);
    echo->delegate = recorder;
    echo->nextSequenceNumber = 65535;
    // Without start there is no socket, yet the send still uses sequence 65535 and wraps the
    // counter to 0.
    echo->sendPingWithData();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"send failed 65535"});
    EXPECT_EQ(recorder->error, std::errc::bad_file_descriptor);
    EXPECT_EQ(echo->nextSequenceNumber, 0);
    EXPECT_TRUE(echo->nextSequenceNumberHasWrapped);
}

TEST(IcmpEcho, ReleasedDelegateIsNotCalled) {
    asio::io_context loop;
    auto echo = IcmpEcho::create(loop, "", 500, 0, false);
    {
        auto recorder = std::make_shared<testing::IcmpEchoRecorder>(loop);
        echo->delegate = recorder;
    }
    echo->start();
    loop.run_for(std::chrono::milliseconds(500));
    echo->sendPingWithData();  // nobody to tell; must not crash
    // The counter still advances by one, though no delegate is told.
    EXPECT_EQ(echo->nextSequenceNumber, 1);
}

}  // namespace
}  // namespace ratemark
