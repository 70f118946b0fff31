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
        return std::shared_ptr<std::uint8_t[]>(block, [pool](std::uint8_t* bytes) { pool->release(bytes); });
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
    const std::size_t spares_;
    std::mutex mutex_;
    std::vector<std::uint8_t*> free_;
};

SocketReadBuffer::SocketReadBuffer(std::size_t blockSize, std::size_t spareBlocks)
    : blockSize_(std::max<std::size_t>(blockSize, 1)),
      pool_(std::make_shared<Pool>(blockSize_, spareBlocks)) {}

SocketReadBuffer::Slice SocketReadBuffer::take(std::size_t count) {
    count = std::min(count, size());
    Slice slice{block_, block_ ? block_.get() + start_ : nullptr, count};
    start_ += count;
    return slice;
}

std::span<std::uint8_t> SocketReadBuffer::prepare(std::size_t minimum) {
    if (block_ && capacity_ - end_ >= minimum) return {block_.get() + end_, capacity_ - end_};
    // The old block may still be shown by views: never write to it again.
    const std::size_t buffered = size();
    const std::size_t capacity = std::max(blockSize_, buffered + minimum);
    std::shared_ptr<std::uint8_t[]> fresh = Pool::acquire(pool_, capacity);
    if (buffered > 0) std::memcpy(fresh.get(), block_.get() + start_, buffered);
    block_ = std::move(fresh);
    capacity_ = capacity;
    start_ = 0;
    end_ = buffered;
    return {block_.get() + end_, capacity_ - end_};
}

void SocketReadBuffer::commit(std::size_t count) { end_ = std::min(end_ + count, capacity_); }

void SocketReadBuffer::clear() {
    // The block goes back to the pool with its last view.
    block_.reset();
    capacity_ = start_ = end_ = 0;
}

}  // namespace ratemark
