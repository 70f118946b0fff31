#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include "net/AsyncSocketDelegate.h"
#include "net/HostResolver.h"
#include "net/InterfaceMatcher.h"
#include "net/SocketError.h"
#include "net/SocketEventOutbox.h"
#include "net/SocketReadBuffer.h"
#include "platform/DispatchSerialQueue.h"

namespace ratemark {

class AsyncSocket;

// The state and work of one AsyncSocket, kept apart from the owner's handle so
// that pending handlers can hold it while the handle is released. Everything
// below "socket queue only" runs on queue().
class AsyncSocketCore : public std::enable_shared_from_this<AsyncSocketCore> {
public:
    using Bytes = std::vector<std::uint8_t>;

    AsyncSocketCore(std::weak_ptr<AsyncSocketDelegate> delegate, dispatch::QueuePtr delegateQueue);
    ~AsyncSocketCore();

    dispatch::SerialQueue& queue() { return *queue_; }
    void setOwner(std::weak_ptr<AsyncSocket> owner) { owner_ = std::move(owner); }

    // Any thread.
    void setDelegate(std::weak_ptr<AsyncSocketDelegate> delegate);
    void setDelegateQueue(dispatch::QueuePtr queue);
    std::atomic<std::int32_t> defaultSendBufferSize{0};     // 0 = system size
    std::atomic<std::int32_t> defaultReceiveBufferSize{0};  // 0 = system size
    std::atomic<std::int32_t> sendLowWaterMark{0};          // unsent bytes held; 0 = system's
    std::atomic<bool> ipv4Enabled{true};
    std::atomic<bool> ipv6Enabled{true};
    std::atomic<bool> preferIPv6{false};
    // The other family only when the host has no address of the preferred one.
    std::atomic<bool> singleFamily{false};
    std::atomic<double> alternateAddressDelay{0.3};  // s

    // Socket queue only.
    bool connect(const std::string& host, std::uint16_t port, const std::string* interface,
                 double timeout, std::optional<SocketError>& error);
    bool isConnected() const { return connected_; }
    void disconnect();
    void releaseClose();  // the owner is gone: close, disconnect callback without socket
    void enqueueWrite(std::shared_ptr<const Bytes> data, double timeout, std::int64_t tag);
    void enqueueRead(std::size_t length, double timeout, std::int64_t tag);

    // Any thread, on a live socket. Completes a length read at once from bytes
    // already buffered when nothing is queued before it, posting the callback
    // without a trip through the socket queue. Otherwise reserves the read's
    // place in line and returns false: the caller must then post enqueueRead.
    bool readBufferedOrReserve(std::size_t length, std::int64_t tag);
    void refreshBufferSizes();
    void applySendLowWaterMark();
    std::optional<std::uint64_t> bytesAcknowledged() const;
    int socket4FD() const;
    int socket6FD() const;

private:
    // A descriptor shared by the socket and a connect call still blocked in it;
    // closed when both have let go, so the number cannot be reused under the call.
    struct Descriptor {
        int fd = -1;
        explicit Descriptor(int f) : fd(f) {}
        ~Descriptor();
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
    };
    using DescriptorPtr = std::shared_ptr<Descriptor>;

    // The bytes of a read collect in readBuffer_ until it can be served whole.
    struct ReadRequest {
        std::size_t length = 0;  // wanted; 0 = whatever is available
        double timeout = -1;     // s; negative = none
        std::int64_t tag = 0;
    };
    struct WriteRequest {
        std::shared_ptr<const Bytes> data;  // the caller's bytes, not copied
        std::size_t done = 0;               // bytes handed to the system
        double timeout = -1;
        std::int64_t tag = 0;
    };

    static std::chrono::steady_clock::duration duration(double seconds);

    // Posts `callback(delegate, socket)` to the delegate queue.
    void notify(std::function<void(AsyncSocketDelegate&, AsyncSocket*)> callback);
    // Addresses `event` to the delegate and adds it to the outbox; true when
    // the caller must call outbox_->post() once it holds no lock of the socket.
    [[nodiscard]] bool addEvent(SocketEventOutbox::Event event);

    void lookupDone(std::uint64_t attempt, Resolution resolution);
    bool openSocket(const SocketAddress& remote, DescriptorPtr& slot);
    // SO_BINDTODEVICE to interface_.device; a refusal is reported, not fatal.
    void bindToDevice(int fd);
    void startConnect(std::uint64_t attempt, int family);
    void connectDone(std::uint64_t attempt, DescriptorPtr descriptor, int errorNumber);
    void didConnect(const DescriptorPtr& descriptor);
    static void countConnection();

    void doRead();
    std::size_t readAheadLimit() const { return readAheadBlocks() * readBuffer_.blockSize(); }
    void refill();  // resumes reading ahead, asked for by the caller's shortcut
    // Under readMutex_: an end of stream or an error was met ahead of buffered
    // bytes; it waits for them, and nothing more is read until they are taken.
    bool endMetAhead() const { return endOfStreamSeen_ || deferredReadError_ != 0; }
    // Under readMutex_; the return value is addEvent's.
    [[nodiscard]] bool completeRead(const ReadRequest& request, std::size_t count);
    void waitReadable();
    void readReady(std::uint64_t attempt, const std::error_code& ec);
    void checkIdleReadable();

    void doWrite();
    void waitWritable();

    void startTimer(asio::steady_timer& timer, std::uint64_t& sequence, double seconds,
                    AsyncSocketErrorCode code);
    void closeWithError(std::optional<SocketError> error);

    std::shared_ptr<dispatch::SerialQueue> queue_;  // "AsyncSocket"
    std::weak_ptr<AsyncSocket> owner_;              // the handle passed to callbacks
    mutable std::mutex delegateMutex_;
    std::weak_ptr<AsyncSocketDelegate> delegate_;
    dispatch::QueuePtr delegateQueue_;

    // State flags.
    bool started_ = false;    // a connect was accepted
    bool connected_ = false;
    bool readWaiting_ = false;   // a wait for readability is outstanding
    bool readPaused_ = false;    // data arrived while no read was queued: stop watching
    bool writeWaiting_ = false;  // a wait for writability is outstanding
    std::uint64_t attempt_ = 0;  // bumped at every connect and close; stale handlers compare it

    std::string host_;
    std::uint16_t port_ = 0;
    bool viaInterface_ = false;
    InterfaceAddresses interface_;   // local addresses and device to bind to
    bool deviceRefusalReported_ = false;  // once per connect: both families' sockets may be refused
    std::optional<SocketAddress> remote4_, remote6_;
    DescriptorPtr socket4_, socket6_;
    asio::posix::stream_descriptor stream_;  // the connected descriptor, for readiness waits

    // The read side, shared with readBufferedOrReserve on the caller's thread.
    // Callbacks of reads are posted under it so that they keep the stream's order.
    std::mutex readMutex_;
    bool readable_ = false;           // connected and not closed: reads may complete
    std::size_t pendingReads_ = 0;    // reads posted to the socket queue, not yet queued
    bool refillPosted_ = false;       // refill() is on its way
    // The socket queue reads whatever arrives, up to readAheadLimit() bytes
    // buffered, so that a fast sender never waits for the reader's round trips.
    bool readingAhead_ = false;
    bool endOfStreamSeen_ = false;    // by a read ahead; reported when the buffer runs dry
    int deferredReadError_ = 0;       // errno met by a read ahead, reported when the buffer runs dry
    std::deque<ReadRequest> readQueue_;
    std::optional<ReadRequest> currentRead_;
    // Bytes received beyond what the current read needed, served to the next
    // requests first. Reading ahead saves a system call for most chunks.
    // Four blocks keep one fast sender from outrunning the reader; the pool
    // keeps as many spare, so that a busy stream allocates none. Many open
    // connections share a budget instead, at least one block each: 24
    // streams would otherwise hold 48 MB between them.
    static constexpr std::size_t kReadAheadBlocks = 4;
    static constexpr std::size_t kReadAheadBudgetBlocks = 64;
    // Blocks each connection may read ahead and keep spare, for the
    // connections open now.
    static std::size_t readAheadBlocks();
    std::size_t spareBlocksSet_ = kReadAheadBlocks;  // under readMutex_
    SocketReadBuffer readBuffer_{256 * 1024, kReadAheadBlocks};

    std::deque<WriteRequest> writeQueue_;
    std::optional<WriteRequest> currentWrite_;
    // Every callback leaves through it, in the order the events happened.
    std::shared_ptr<SocketEventOutbox> outbox_ = std::make_shared<SocketEventOutbox>();

    asio::steady_timer connectTimer_, alternateTimer_, readTimer_, writeTimer_;
    std::uint64_t connectTimerSeq_ = 0, alternateTimerSeq_ = 0, readTimerSeq_ = 0, writeTimerSeq_ = 0;
};

}  // namespace ratemark
