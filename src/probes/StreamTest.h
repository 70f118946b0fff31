#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/AsyncSocket.h"
#include "platform/DispatchSerialQueue.h"
#include "platform/WaitFlag.h"
#include "probes/StreamWatchdog.h"
#include "state/Guarded.h"

namespace ratemark {

class ApiServerItem;

// What a download and an upload stream share: their server record and
// connection, the start on a thread of its own, the request line once
// connected, and the ways a stream ends. A stream reads as running
// (`testStatus`) until it has ended, however it ends, since the phase waits for
// exactly that.
//
// Owned through shared_ptr by whoever started it (the run job keeps the list);
// the start thread holds it too while it runs. Releasing it closes the
// connection. Socket callbacks arrive on the stream's own serial queue, never
// on the main queue: a busy window must not hold back the bytes being counted.
// Whatever they touch that other threads read is atomic or guarded.
class StreamTest : public AsyncSocketDelegate,
                   public StreamWatchdog::Watched,
                   public std::enable_shared_from_this<StreamTest> {
  public:
    ~StreamTest() override;

    // Runs run() on the global queue and returns at once.
    void startTest();
    // Connects when the server is marked ICMP- and TCP-available and the
    // stream has what it needs; otherwise ends the stream.
    void run();
    void startSocketTest();
    void writeStartToSocket();

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override;
    void socketDidDisconnect(AsyncSocket* sock, const std::optional<SocketError>& error) override;
    void didNotBindToDevice(AsyncSocket* sock, const std::string& device, int errorNumber) override;

    bool testStatus() const { return testStatus_.load(); }
    void setTestStatus(bool value) { testStatus_ = value; }
    std::shared_ptr<ApiServerItem> host() const { return host_.get(); }
    // Keeps a copy of `server` (an empty record when null).
    void setHost(const std::shared_ptr<ApiServerItem>& server);
    std::int32_t testNumber() const { return testNumber_.load(); }
    void setTestNumber(std::int32_t value) { testNumber_ = value; }
    bool forceSecondInterface() const { return forceSecondInterface_.load(); }
    void setForceSecondInterface(bool value) { forceSecondInterface_ = value; }
    const std::shared_ptr<AsyncSocket>& socket() const { return socket_; }
    // Where the socket's callbacks run; per-stream state is touched there only.
    const std::shared_ptr<dispatch::SerialQueue>& queue() const { return queue_; }

  protected:
    // Tag of the request line's write.
    static constexpr std::int64_t kRequestTag = 1;

    // `kind` names the stream in its log lines ("download"); `requestLine` is
    // written once the connection stands.
    StreamTest(const char* kind, std::shared_ptr<const AsyncSocket::Bytes> requestLine);
    // Fills in a new stream and creates its connection; for create(), once the
    // stream is owned by a shared_ptr.
    void setUp(const std::shared_ptr<ApiServerItem>& server, std::int32_t nr, bool forceSecond);

    // What else the stream needs before it connects.
    virtual bool readyToStart() const { return true; }
    // The watchdog of the stream's class.
    virtual StreamWatchdog& watchdog() const = 0;

    // Just before the stream closes its connection itself.
    virtual void willClose() {}
    bool isRunning() const override { return testStatus(); }
    // From the watchdog's thread: the end is done on the stream's queue.
    void endStream() override;
    // Marks the stream ended and closes its connection.
    void finish();

    static void consoleLine(const std::string& line);
    std::size_t requestLineSize() const { return requestLine_->size(); }

    dispatch::WaitFlag testStatus_{true};           // true until the stream has ended; its end wakes waiters
    Guarded<std::shared_ptr<ApiServerItem>> host_;  // own copy of the server record
    std::atomic<std::int32_t> testNumber_{0};  // creator's stream number; printed in diagnostics
    std::atomic<bool> forceSecondInterface_{false};  // bind to the second interface regardless
    std::shared_ptr<dispatch::SerialQueue> queue_;   // callbacks' queue, one per stream
    std::shared_ptr<AsyncSocket> socket_;            // this stream's connection

  private:
    const char* kind_;
    std::shared_ptr<const AsyncSocket::Bytes> requestLine_;
};

// The bytes of a request line, made once per line.
std::shared_ptr<const AsyncSocket::Bytes> streamRequestLine(const std::string& text);

}  // namespace ratemark
