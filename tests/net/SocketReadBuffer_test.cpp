#include "net/SocketReadBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ratemark {
namespace {

// The buffer sees the stream 0, 1, 2, ... (mod 256); a view taken at stream
// offset `at` must show exactly that run, however long it is kept.
void expectRun(const SocketReadBuffer::Slice& view, std::size_t at, std::size_t size) {
    ASSERT_EQ(view.size, size);
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(view.data[i], static_cast<std::uint8_t>(at + i)) << "byte " << i << " of the view at " << at;
    }
}

TEST(SocketReadBufferTest, ViewsKeepTheirBytesWhileLaterBytesArrive) {
    // Tiny blocks and one spare, so that nearly every step moves to a fresh
    // block and recycled blocks come back quickly.
    SocketReadBuffer buffer(64, 1);
    struct Kept {
        SocketReadBuffer::Slice view;
        std::size_t at;
    };
    std::vector<Kept> kept;
    std::size_t received = 0, taken = 0;
    for (int round = 0; round < 200; ++round) {
        // Now and then more room than a block holds.
        const std::size_t want = round % 7 == 0 ? 150 : 40;
        auto room = buffer.prepare(want);
        ASSERT_GE(room.size(), want);
        for (std::size_t i = 0; i < want; ++i) room[i] = static_cast<std::uint8_t>(received + i);
        buffer.commit(want);
        received += want;
        ASSERT_EQ(buffer.size(), received - taken);

        const std::size_t count = std::min<std::size_t>(buffer.size(), 23 + round % 31);
        SocketReadBuffer::Slice view = buffer.take(count);
        expectRun(view, taken, count);
        if (round % 3 == 0) kept.push_back({view, taken});  // the others die here and free their blocks
        taken += count;
    }
    for (const Kept& entry : kept) expectRun(entry.view, entry.at, entry.view.size);
}

TEST(SocketReadBufferTest, TakeIsBoundedByWhatIsBufferedAndClearDropsIt) {
    SocketReadBuffer buffer(64, 1);
    EXPECT_EQ(buffer.take(10).size, 0u);
    auto room = buffer.prepare(8);
    for (std::size_t i = 0; i < 8; ++i) room[i] = static_cast<std::uint8_t>(i);
    buffer.commit(8);
    SocketReadBuffer::Slice all = buffer.take(100);
    expectRun(all, 0, 8);
    EXPECT_EQ(buffer.size(), 0u);

    room = buffer.prepare(4);
    buffer.commit(4);
    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    expectRun(all, 0, 8);  // still valid after clear
}

}  // namespace
}  // namespace ratemark
