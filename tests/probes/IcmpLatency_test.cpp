// Round-trip parsing and reduction: what the system tools print, the median, the pinger.
#include <gtest/gtest.h>

#include <string>

#include "host/DeviceInfoHelper.h"
#include "probes/HostIcmpPinger.h"
#include "probes/ToolOutputParser.h"

namespace ratemark {
namespace {

TEST(IcmpToolOutput, IntegerValueReadsLeadingDigitsOnly) {
    // Reads an optional sign and the leading digits, stopping at the first non-digit: no digits
    // give 0, and too many digits saturate at INT64_MAX.
    for (auto [text, want] : {std::pair<const char*, std::int64_t>{"12.345", 12}, {"  -7x", -7}, {"+3", 3},
                              {"abc", 0}, {"", 0}, {"0.045", 0}, {"99999999999999999999", INT64_MAX}}) {
        EXPECT_EQ(ToolOutputParser::integerValue(text), want) << text;
    }
}

TEST(IcmpToolOutput, PingTimeFromReplyLine) {
    const std::string reply =
        "PING 198.18.2.2 (198.18.2.2) 32(60) bytes of data.\n"
        "40 bytes from 198.18.2.2: icmp_seq=1 ttl=63 time=12.345 ms\n\n"
        "--- 198.18.2.2 ping statistics ---\n"
        "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
        "rtt min/avg/max/mdev = 12.345/12.345/12.345/0.000 ms\n";
    const std::string lost =
        "PING 198.18.2.9 (198.18.2.9) 32(60) bytes of data.\n\n"
        "--- 198.18.2.9 ping statistics ---\n"
        "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n";
    // The number after time= and before " ms" is truncated to whole milliseconds: 12.345 gives 12,
    // 0.045 gives 0. A missing value, a missing unit or a unit that comes first gives -1.
    for (auto [output, want] : {std::pair<std::string, std::int64_t>{reply, 12},
                                {"64 bytes from ::1: icmp_seq=1 ttl=64 time=0.045 ms\n", 0},
                                {"time=250 ms", 250},
                                {lost, -1},
                                {"", -1},
                                {"time=12.3\n", -1},          // no unit
                                {" ms before time=5 ms", -1}}) {  // unit before the value
        EXPECT_EQ(ToolOutputParser::pingTime(output), want) << output;
    }
}

TEST(IcmpToolOutput, Traceroute6TimeFromSecondDoubleBlankPiece) {
    // The time comes after the second double blank: "30  ::1  0.061 ms" gives 0, a "*" hop gives
    // -1, and an unreadable number gives 0, not -1.
    for (auto [output, want] : {std::pair<std::string, std::int64_t>{"30  ::1  0.061 ms\n", 0},
                                {" 30  2001:db8::1  23.456 ms\n", 23},
                                {"30  *\n", -1},
                                {"", -1},
                                {"30  2001:db8::1  x ms\n", 0}}) {
        EXPECT_EQ(ToolOutputParser::traceroute6Time(output), want) << output;
    }
}

TEST(IcmpLatency, MedianOfOddEvenSingleAndEmptyLists) {
    struct Case {
        std::vector<double> list;
        float want;
    };
    // Taken over the sorted values: {40,10,30,20} averages 20 and 30 into 25. Failures sort low,
    // so {12,-1,-1} gives -1, and an empty list gives 0.
    for (const auto& c : {Case{{30, 10, 20}, 20}, Case{{40, 10, 30, 20}, 25}, Case{{7}, 7}, Case{{}, 0},
                          Case{{12, -1, -1}, -1}, Case{{3, 4}, 3.5f}}) {
        EXPECT_FLOAT_EQ(DeviceInfoHelper::median(c.list), c.want) << c.list.size();
    }
}

TEST(IcmpLatency, PingerRttIsTruncatedMedianWithFailuresCounted) {
    struct Case {
        std::vector<std::int64_t> samples;
        std::int64_t want;
    };
    // getRTT truncates the median: {10,13} gives 11.5, so 11; {12,14,-1} sorts to -1,12,14, so 12;
    // {-1,-2} gives -1.5, so -1; empty gives 0.
    for (const auto& c : {Case{{12, -1, -1}, -1}, Case{{12, 14, -1}, 12}, Case{{}, 0}, Case{{10, 13}, 11},
                          Case{{-1, -2}, -1}}) {
        HostIcmpPinger pinger(std::string("198.18.0.1"), 500);
        // set replaces the samples wholesale, so getRTT sees exactly these.
        pinger.latencyList.set(c.samples);
        EXPECT_EQ(pinger.getRTT(), c.want) << c.samples.size();
    }
}

TEST(IcmpLatency, PingerWithoutHostRecordsFailuresWithoutSending) {
    // A missing host leaves the name empty, and each ping records -1 without sending.
    HostIcmpPinger pinger(std::nullopt, 500);
    EXPECT_EQ(pinger.host, "");
    pinger.ping();
    pinger.ping();
    EXPECT_EQ(pinger.latencyList.get(), (std::vector<std::int64_t>{-1, -1}));
    EXPECT_EQ(pinger.getRTT(), -1);
}

TEST(IcmpLatency, OptionLikeHostIsRefusedBeforeAnyTool) {
    // A host starting with "-", or an empty one, gets -1 before any tool runs.
    EXPECT_EQ(DeviceInfoHelper::pingIPAddress("-f", 100, 32), -1);
    EXPECT_EQ(DeviceInfoHelper::pingIPAddress("", 100, 32), -1);
}

}  // namespace
}  // namespace ratemark
