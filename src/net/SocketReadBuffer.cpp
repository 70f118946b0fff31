/*
 * Keeps received bytes in a deque of blocks filled through prepare and commit, and hands them out
 * through take as shared views of those blocks. Blocks of the configured size come from a Pool.
 * The deleter on each block's shared pointer returns the block to the free list, or frees it once
 * spares_ blocks are kept. dropTakenFront trims fully read blocks from the front after take and
 * prepare, but keeps a partly filled last block so the next commit lands there.
 */
#include "net/SocketReadBuffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace ratemark {

// Unused blocks of the usual size. A block comes back here from whichever
// thread drops its last view, hence the lock.
class SocketReadBuffer::Pool {
public:
    Pool(std::size_t blockSize, std::size_t spares) : blockSize_(blockSize), spares_(spares) {}
    ~Pool() {
        for (std::uint8_t* block : free_) delete[] block;
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    static std::shared_ptr<std::uint8_t[]> acquire(const std::shared_ptr<Pool>& pool, std::size_t capacity) {
        // Blocks of any other size, from prepare calls asking for more than blockSize_, bypass the
        // pool and are freed normally.
        if (capacity != pool->blockSize_) return std::shared_ptr<std::uint8_t[]>(new std::uint8_t[capacity]);
        std::uint8_t* block = nullptr;
        {
            std::lock_guard lock(pool->mutex_);
            if (!pool->free_.empty()) {
                block = pool->free_.back();
                pool->free_.pop_back();
            }
        }
        // Not zero-filled: the system overwrites it.
        if (!block) block = new std::uint8_t[capacity];
        // The deleter holds the pool, so the pool outlives every block it handed out, even after
        // the buffer is gone.
        return std::shared_ptr<std::uint8_t[]>(block, [pool](std::uint8_t* bytes) { pool->release(bytes); });
    }

    void setSpares(std::size_t count) {
        std::lock_guard lock(mutex_);
        spares_ = count;
        while (free_.size() > spares_) {
            delete[] free_.back();
            free_.pop_back();
        }
    }

private:
    void release(std::uint8_t* block) {
        {
            std::lock_guard lock(mutex_);
            if (free_.size() < spares_) {
                free_.push_back(block);
                return;
            }
        }
        delete[] block;
    }

    const std::size_t blockSize_;
    std::size_t spares_;
    std::mutex mutex_;
    std::vector<std::uint8_t*> free_;
};

SocketReadBuffer::SocketReadBuffer(std::size_t blockSize, std::size_t spareBlocks)
    : blockSize_(std::max<std::size_t>(blockSize, 1)),
      pool_(std::make_shared<Pool>(blockSize_, spareBlocks)) {}

SocketReadBuffer::Slice SocketReadBuffer::take(std::size_t count) {
    count = std::min(count, size_);
    if (count == 0) return {};
    size_ -= count;
    Block& front = blocks_.front();
    // The bytes fit in the front block: the slice shares that block, so taking 100 of its 300
    // bytes just moves start by 100, with no copy.
    if (front.end - front.start >= count) {
        Slice slice{front.bytes, front.bytes.get() + front.start, count};
        front.start += count;
        dropTakenFront();
        return slice;
    }
    // Spans blocks: the one case that copies.
    std::shared_ptr<std::uint8_t[]> joined(new std::uint8_t[count]);
    for (std::size_t done = 0; done < count;) {
        Block& block = blocks_.front();
        const std::size_t part = std::min(block.end - block.start, count - done);
        std::memcpy(joined.get() + done, block.bytes.get() + block.start, part);
        block.start += part;
        done += part;
        dropTakenFront();
    }
    return {joined, joined.get(), count};
}

void SocketReadBuffer::dropTakenFront() {
    // The last block stays while it has room: the next bytes go there.
    while (!blocks_.empty()) {
        const Block& front = blocks_.front();
        if (front.start < front.end) return;
        // A drained single block that still has room stays, because commit writes only into the
        // last block.
        if (blocks_.size() == 1 && front.end < front.capacity) return;
        blocks_.pop_front();
    }
}

std::span<std::uint8_t> SocketReadBuffer::prepare(std::size_t minimum) {
    if (!blocks_.empty()) {
        Block& last = blocks_.back();
        // A minimum of 0 still needs one free byte, so a full last block gets a successor.
        if (last.capacity - last.end >= std::max<std::size_t>(minimum, 1)) {
            return {last.bytes.get() + last.end, last.capacity - last.end};
        }
    }
    const std::size_t capacity = std::max(blockSize_, minimum);
    blocks_.push_back(Block{Pool::acquire(pool_, capacity), capacity, 0, 0});
    // The old last block may be drained but was kept for its spare room; with a new block behind
    // it, it can go now.
    dropTakenFront();
    Block& fresh = blocks_.back();
    return {fresh.bytes.get(), fresh.capacity};
}

void SocketReadBuffer::commit(std::size_t count) {
    if (blocks_.empty()) return;
    Block& last = blocks_.back();
    // Counts past the room are clamped, so committing 500 bytes into 200 free bytes records 200.
    count = std::min(count, last.capacity - last.end);
    last.end += count;
    size_ += count;
}

void SocketReadBuffer::clear() {
    // The blocks go back to the pool with their last views.
    blocks_.clear();
    size_ = 0;
}

void SocketReadBuffer::setSpareBlocks(std::size_t count) {
    pool_->setSpares(count);
}

}  // namespace ratemark
