/*
 * Exercises DelayQueue through push, popDue, nextDue, size, queuedBytes and stats. A queue is
 * built from a delay and a byte cap, and the tests that pass 0 as the cap accept every push. Times
 * are plain integers in the delay's unit. The cases check release exactly one delay after arrival
 * in FIFO order, that pushed bytes are copied, tail drops at the cap with their statistics, and
 * that an earlier timestamp never overtakes a queued packet.
 */
#include "DelayQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace ratemark {
namespace {

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill) {
    return std::vector<std::uint8_t>(n, fill);
}

TEST(DelayQueue, ReleasesEachPacketExactlyOneDelayAfterArrivalInOrder) {
    // With a delay of 10'000, pushes at 1'000, 1'500 and 4'000 fall due at 11'000, 11'500 and
    // 14'000.
    DelayQueue queue(10'000, 0);
    ASSERT_TRUE(queue.push(bytes(100, 1), 1'000));
    ASSERT_TRUE(queue.push(bytes(200, 2), 1'500));
    ASSERT_TRUE(queue.push(bytes(300, 3), 4'000));
    // nextDue reports the head's due time while packets wait.
    EXPECT_EQ(queue.nextDue(), 11'000);

    EXPECT_FALSE(queue.popDue(10'999));  // one nanosecond early: held
    auto first = queue.popDue(11'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, bytes(100, 1));
    EXPECT_FALSE(queue.popDue(11'499));
    EXPECT_EQ(queue.nextDue(), 11'500);

    // A late reader gets every due packet, oldest first, and nothing early.
    auto second = queue.popDue(20'000);
    auto third = queue.popDue(20'000);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->bytes, bytes(200, 2));
    EXPECT_EQ(third->due, 14'000);
    EXPECT_EQ(third->bytes, bytes(300, 3));
    // Once drained, the queue yields nothing at any time, nextDue is empty, and bytesOut totals
    // 100 + 200 + 300 = 600.
    EXPECT_FALSE(queue.popDue(1'000'000));
    EXPECT_FALSE(queue.nextDue());
    EXPECT_EQ(queue.queuedBytes(), 0u);
    EXPECT_EQ(queue.stats().bytesOut, 600u);
}

TEST(DelayQueue, ZeroDelayPassesStraightThroughAndKeepsACopy) {
    DelayQueue queue(0, 0);
    auto packet = bytes(64, 7);
    ASSERT_TRUE(queue.push(packet, 500));
    // Overwriting the caller's vector after push must not change the output, so push has to store
    // its own copy.
    packet.assign(64, 0);  // the reader's buffer is reused for the next packet
    auto out = queue.popDue(500);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, bytes(64, 7));
}

TEST(DelayQueue, ByteCapDropsAtTheTailAndAdmitsAgainOnceRoomIsFreed) {
    // With a cap of 1'000, the first two pushes (600 + 400) fill it exactly. The next two pushes
    // (1 and 500 bytes) are refused: 2 drops, 501 bytes. Once the 600-byte packet leaves, 400
    // bytes are queued and 500 fit again. packetsIn counts only the 3 admitted packets, and
    // peakBytes stays 1'000 because 400 + 500 = 900.
    DelayQueue queue(1'000, 1'000);
    EXPECT_TRUE(queue.push(bytes(600, 1), 0));
    EXPECT_TRUE(queue.push(bytes(400, 2), 10));  // exactly at the cap
    EXPECT_FALSE(queue.push(bytes(1, 3), 20));   // one byte over
    EXPECT_FALSE(queue.push(bytes(500, 4), 30));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.queuedBytes(), 1'000u);

    ASSERT_TRUE(queue.popDue(1'000));  // 600 bytes leave
    EXPECT_TRUE(queue.push(bytes(500, 5), 1'001));
    EXPECT_EQ(queue.popDue(1'010)->bytes, bytes(400, 2));  // order kept across the drops
    // Pushed at 1'001 with a delay of 1'000, it falls due at 2'001.
    EXPECT_EQ(queue.popDue(2'001)->bytes, bytes(500, 5));

    const auto& s = queue.stats();
    EXPECT_EQ(s.packetsIn, 3u);
    EXPECT_EQ(s.packetsDropped, 2u);
    EXPECT_EQ(s.bytesDropped, 501u);
    EXPECT_EQ(s.peakBytes, 1'000u);
    EXPECT_EQ(s.packetsOut, 3u);
}

TEST(DelayQueue, ATimestampThatGoesBackwardsNeverReordersPackets) {
    DelayQueue queue(100, 0);
    queue.push(bytes(1, 1), 1'000);
    // Pushed at 900, this packet alone would fall due at 1'000, before the first packet's 1'100.
    // The test expects it released only at 1'100, after the first packet.
    queue.push(bytes(1, 2), 900);  // would be due before the first
    EXPECT_FALSE(queue.popDue(1'099));
    EXPECT_EQ(queue.popDue(1'100)->bytes, bytes(1, 1));
    EXPECT_EQ(queue.popDue(1'100)->bytes, bytes(1, 2));
}

}  // namespace
}  // namespace ratemark
