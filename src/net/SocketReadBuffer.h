#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ratemark {

// Bytes received ahead of the reads that take them. They are kept in large
// blocks so that one system call serves many reads, and a completed read hands
// out a view of its block instead of a copy. Blocks come back to a small pool
// once the last view of them is gone, so a busy connection allocates nothing.
//
// Not thread-safe; the owner guards it. Views may be held and read on any
// thread: the bytes they show are never written again while they exist.
class SocketReadBuffer {
public:
    // Taken bytes.
    struct Slice {
        std::shared_ptr<const std::uint8_t[]> block;  // keeps the bytes alive
        const std::uint8_t* data = nullptr;           // first byte, inside block
        std::size_t size = 0;                         // byte count

        std::span<const std::uint8_t> bytes() const { return {data, size}; }
    };

    // `blockSize`: the usual block size, also the room a read-ahead asks for.
    // `spareBlocks`: how many unused blocks of that size are kept for reuse.
    explicit SocketReadBuffer(std::size_t blockSize = 256 * 1024, std::size_t spareBlocks = 4);

    std::size_t size() const { return end_ - start_; }  // buffered bytes
    std::size_t blockSize() const { return blockSize_; }

    // The first `count` buffered bytes (at most size()), as a view.
    Slice take(std::size_t count);

    // Room for at least `minimum` bytes right after the buffered ones. When the
    // current block has less, the buffered bytes move to the front of a fresh
    // block (never one that a view still shows). Fill it, then commit().
    std::span<std::uint8_t> prepare(std::size_t minimum);
    // Marks `count` bytes of the room from prepare() as received.
    void commit(std::size_t count);

    // Drops the buffered bytes; views taken earlier stay valid.
    void clear();

private:
    class Pool;

    std::size_t blockSize_;
    std::shared_ptr<Pool> pool_;
    std::shared_ptr<std::uint8_t[]> block_;  // null until the first prepare()
    std::size_t capacity_ = 0;               // bytes in block_
    std::size_t start_ = 0, end_ = 0;        // the buffered bytes in block_
};

}  // namespace ratemark
