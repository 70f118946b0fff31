#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

namespace ratemark {

// Bytes received ahead of the reads that take them. They are kept in a chain of
// large blocks so that one system call serves many reads, more bytes can be
// added behind the buffered ones without moving them, and a read hands out a
// view of its block instead of a copy (only a read that spans two blocks is
// copied). Blocks come back to a small pool once the last view of them is gone,
// so a busy connection allocates next to nothing.
//
// Not thread-safe; the owner guards it. The room from prepare() may be filled
// without the guard while take() runs elsewhere: take() never touches it.
// Views may be held and read on any thread: the bytes they show are never
// written again while they exist.
class SocketReadBuffer {
public:
    // Taken bytes.
    struct Slice {
        std::shared_ptr<const std::uint8_t[]> block;  // keeps the bytes alive
        const std::uint8_t* data = nullptr;           // first byte, inside block
        std::size_t size = 0;                         // byte count

        std::span<const std::uint8_t> bytes() const { return {data, size}; }
    };

    // `blockSize`: the size of the blocks reads go into.
    // `spareBlocks`: how many unused blocks of that size are kept for reuse.
    explicit SocketReadBuffer(std::size_t blockSize = 256 * 1024, std::size_t spareBlocks = 2);

    std::size_t size() const { return size_; }  // buffered bytes
    std::size_t blockSize() const { return blockSize_; }

    // The first `count` buffered bytes (at most size()).
    Slice take(std::size_t count);

    // Room for at least `minimum` bytes behind the buffered ones: what is left
    // of the last block, or a fresh block when that is less. Fill it, then commit().
    std::span<std::uint8_t> prepare(std::size_t minimum);
    // Marks `count` bytes at the start of the room from prepare() as received.
    void commit(std::size_t count);

    // Drops the buffered bytes; views taken earlier stay valid.
    void clear();
    // How many unused blocks are kept; those beyond go back at once.
    void setSpareBlocks(std::size_t count);

private:
    class Pool;
    struct Block {
        std::shared_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t start = 0, end = 0;  // the buffered bytes in it
    };

    void dropTakenFront();

    std::size_t blockSize_;
    std::shared_ptr<Pool> pool_;
    std::deque<Block> blocks_;  // oldest first; only the last one is still filled
    std::size_t size_ = 0;
};

}  // namespace ratemark
