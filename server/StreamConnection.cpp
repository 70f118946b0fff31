/*
 * Serves one stream-port connection as a chain of asynchronous reads, writes and timers, each
 * keeping the object alive through shared_from_this. The first line, at most 64 bytes, chooses
 * download (endless writes from the hub's shared buffer), upload (reads counted and discarded), or
 * probe (a configured answer while reading on). In silent mode it skips the line and only
 * discards. One watchdog timer enforces the first-line and idle deadlines. closeNow ends the
 * connection, and the destructor, once the last handler lets go, deregisters from the hub and logs
 * a summary.
 */
#include "StreamConnection.h"

#include <algorithm>

#include "StreamHub.h"

namespace ratemark::server {

namespace {

// This sink size applies only to uploads. Probe and silent connections use 4096 bytes because they
// expect little or no data.
constexpr std::size_t kSinkBytes = 512 * 1024;

// The request number is the client's read chunk size; we do not use it but
// insist on a sane decimal so that garbage is refused.
bool isChunkNumber(std::string_view s) {
    // Accepts 1 to 8 digits without a leading zero, so "0" and "0128" are refused and "65536" is
    // accepted.
    if (s.empty() || s.size() > 8 || s.front() == '0') return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string endpointText(const asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return "?";
    auto address = ep.address();
    // A v4-mapped IPv6 peer is shown as plain IPv4. Real IPv6 addresses are bracketed, as in
    // "[::1]:5000".
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(ep.port());
}

// Log-safe excerpt of bytes a client sent.
std::string printable(std::string_view raw) {
    std::string out;
    for (char c : raw.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '.';
    return out;
}

const char* roleName(int role) {
    static const char* names[] = {"none", "download", "upload", "probe", "silent"};
    // This indexes by Role's numeric value, so the order must match the Role enum: None, Download,
    // Upload, Probe, Silent.
    return names[role];
}

}  // namespace

StreamConnection::Request StreamConnection::classify(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "Z") return Request::Probe;
    constexpr std::string_view down = "DOWNLOADTCP|", up = "UPLOADTCP|";
    // For example, "DOWNLOADTCP|65536" is a download, while "DOWNLOADTCP|" or "UPLOADTCP|x" is
    // Invalid.
    if (line.substr(0, down.size()) == down && isChunkNumber(line.substr(down.size())))
        return Request::Download;
    if (line.substr(0, up.size()) == up && isChunkNumber(line.substr(up.size())))
        return Request::Upload;
    return Request::Invalid;
}

StreamConnection::StreamConnection(asio::ip::tcp::socket socket, std::shared_ptr<StreamHub> hub)
    : socket_(std::move(socket)),
      hub_(std::move(hub)),
      watchdog_(socket_.get_executor()),
      answerTimer_(socket_.get_executor()),
      peer_(endpointText(socket_)),
      started_(std::chrono::steady_clock::now()),
      lastActivity_(started_),
      progressTicks_(started_.time_since_epoch().count()) {}

void StreamConnection::touch() {
    lastActivity_ = std::chrono::steady_clock::now();
    // lastActivity_ is used only on this connection's own handlers. The atomic copy serves
    // lastProgress, which other threads read.
    progressTicks_.store(lastActivity_.time_since_epoch().count(), std::memory_order_relaxed);
}

StreamConnection::~StreamConnection() {
    // This runs only after closeNow and once every pending handler has released its shared
    // pointer, so the summary reports final byte counts.
    hub_->remove(this);
    if (hub_->log().enabled()) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        hub_->log().line(
            "stream " + peer_ + " " + roleName(static_cast<int>(role_)) +
            " sent=" + std::to_string(bytesSent_) + " received=" + std::to_string(bytesReceived_) +
            " ms=" + std::to_string(ms.count()) + " end=" + (reason_.empty() ? "closed" : reason_));
    }
}

void StreamConnection::start() {
    if (hub_->config().silent) {
        role_ = Role::Silent;
        // In silent mode the role is set at once, so the watchdog enforces the idle deadline
        // instead of the first-line one.
        armWatchdog(started_ + hub_->config().idleTimeout);
        discard();
        return;
    }
    armWatchdog(started_ + hub_->config().firstLineTimeout);
    readLine();
}

void StreamConnection::requestClose(std::string reason) {
    // Posting moves the close onto the connection's executor so it never races its own handlers.
    // shared_from_this keeps the object alive until the close runs.
    asio::post(socket_.get_executor(),
               [self = shared_from_this(), reason = std::move(reason)] { self->closeNow(reason); });
}

void StreamConnection::readLine() {
    // Each read appends after the bytes already held, into the room left in the 64-byte buffer.
    socket_.async_read_some(asio::buffer(line_.data() + lineLength_, line_.size() - lineLength_),
                            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                self->onLineRead(ec, n);
                            });
}

void StreamConnection::onLineRead(const asio::error_code& ec, std::size_t n) {
    if (closed_) return;
    if (ec) {
        hub_->badRequests.fetch_add(1, std::memory_order_relaxed);
        closeNow(ec == asio::error::eof ? "closed before a request line" : "error " + ec.message());
        return;
    }
    bytesReceived_ += n;
    touch();
    std::size_t searchFrom = lineLength_;
    lineLength_ += n;
    auto begin = line_.begin();
    // The search starts at the new bytes only, since earlier ones were already checked for a line
    // feed.
    auto newline = std::find(begin + searchFrom, begin + lineLength_, '\n');
    if (newline == begin + lineLength_) {
        // A full buffer without a line feed closes the connection. With room left, it reads again.
        if (lineLength_ < line_.size()) {
            readLine();
            return;
        }
        hub_->badRequests.fetch_add(1, std::memory_order_relaxed);
        closeNow("request line over 64 bytes");
        return;
    }
    std::size_t lineBytes = static_cast<std::size_t>(newline - begin);
    // The bytes after the line feed are passed on; for example, 30 bytes held with the line feed
    // at index 20 leave 9 extra bytes.
    handleLine(std::string_view(line_.data(), lineBytes), lineLength_ - lineBytes - 1);
}

void StreamConnection::handleLine(std::string_view line, std::size_t extraBytes) {
    // Once a line has arrived the connection no longer counts as waiting for a request, whatever
    // its verdict.
    awaitingRequest_.store(false, std::memory_order_relaxed);
    switch (classify(line)) {
        case Request::Download:
            role_ = Role::Download;
            startDownload();
            return;
        case Request::Upload:
            role_ = Role::Upload;
            // Payload that arrived with the request line already counts.
            hub_->uploadBytes.fetch_add(extraBytes, std::memory_order_relaxed);
            discard();
            return;
        case Request::Probe:
            role_ = Role::Probe;
            startProbe();
            return;
        case Request::Invalid:
            break;
    }
    hub_->badRequests.fetch_add(1, std::memory_order_relaxed);
    closeNow("bad request line \"" + printable(line) + "\"");
}

void StreamConnection::startDownload() {
    bytesSent_ = 0;
    writeDownload();
}

void StreamConnection::writeDownload() {
    const auto& buffer = hub_->downloadBuffer();
    std::size_t n = buffer.size();
    if (auto limit = hub_->config().closeAfterBytes) {
        // Test behaviour: once the limit is reached, the send side is shut down so the client sees
        // an orderly end, then the connection closes.
        if (bytesSent_ >= *limit) {
            // Test behaviour: a server that ends the stream by itself.
            asio::error_code ignored;
            socket_.shutdown(asio::socket_base::shutdown_send, ignored);
            closeNow("closed after " + std::to_string(*limit) + " bytes");
            return;
        }
        // The last write is shortened to what the limit allows; for example, a limit of 100000
        // with a 262144-byte buffer sends at most 100000 in the first write.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *limit - bytesSent_));
    }
    // The shared buffer is never written after start-up, so every connection
    // sends from it directly: no copy and no allocation per write.
    socket_.async_write_some(
        asio::buffer(buffer.data(), n),
        [self = shared_from_this()](const asio::error_code& ec, std::size_t sent) {
            self->onWritten(ec, sent);
        });
}

void StreamConnection::onWritten(const asio::error_code& ec, std::size_t n) {
    if (closed_) return;
    if (ec) {
        endOnError(ec);
        return;
    }
    // async_write_some may send less than asked, so only the reported count is added before the
    // next write.
    bytesSent_ += n;
    hub_->downloadBytes.fetch_add(n, std::memory_order_relaxed);
    touch();
    writeDownload();
}

void StreamConnection::startProbe() {
    // The answer is kept in a member because async_write reads it after this function returns.
    answer_ = hub_->config().probeAnswer + "\n";
    auto delay = hub_->config().probeDelay;
    if (delay.count() > 0) {
        answerTimer_.expires_after(delay);
        answerTimer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            // A cancelled timer, as happens in closeNow, completes with an error, so no answer is
            // written after a close.
            if (!ec && !self->closed_) self->writeProbeAnswer();
        });
    } else {
        writeProbeAnswer();
    }
    // Keep reading meanwhile so that the client's close is seen at once.
    discard();
}

void StreamConnection::writeProbeAnswer() {
    asio::async_write(socket_, asio::buffer(answer_),
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                          if (self->closed_) return;
                          if (ec) {
                              self->endOnError(ec);
                              return;
                          }
                          self->bytesSent_ += n;
                          self->touch();
                          self->hub_->probesAnswered.fetch_add(1, std::memory_order_relaxed);
                      });
}

void StreamConnection::discard() {
    if (!sink_) {
        // The buffer size is fixed by the role at first use and allocated once, then reused for
        // every later read.
        sinkSize_ = role_ == Role::Upload ? kSinkBytes : 4096;
        sink_ = std::make_unique<char[]>(sinkSize_);
    }
    socket_.async_read_some(asio::buffer(sink_.get(), sinkSize_),
                            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                self->onDiscardRead(ec, n);
                            });
}

void StreamConnection::onDiscardRead(const asio::error_code& ec, std::size_t n) {
    if (closed_) return;
    if (ec) {
        endOnError(ec);
        return;
    }
    bytesReceived_ += n;
    // Only uploads feed the hub's upload total; probe and silent reads count just toward this
    // connection.
    if (role_ == Role::Upload) hub_->uploadBytes.fetch_add(n, std::memory_order_relaxed);
    touch();
    discard();
}

void StreamConnection::armWatchdog(std::chrono::steady_clock::time_point at) {
    watchdog_.expires_at(at);
    watchdog_.async_wait(
        [self = shared_from_this()](const asio::error_code& ec) { self->onWatchdog(ec); });
}

// One timer per connection serves both deadlines; it is re-armed lazily from
// the last activity instead of being reset on every completion.
void StreamConnection::onWatchdog(const asio::error_code& ec) {
    // Both closeNow's cancel and an expiry after a close are ignored here.
    if (ec || closed_) return;
    auto now = std::chrono::steady_clock::now();
    if (role_ == Role::None) {
        hub_->badRequests.fetch_add(1, std::memory_order_relaxed);
        closeNow("no request line in time");
        return;
    }
    // The timer fires first at the first-line deadline. If a line came in time, it is re-armed to
    // lastActivity_ plus idleTimeout. If that point has already passed, the connection closes.
    auto due = lastActivity_ + hub_->config().idleTimeout;
    if (now >= due) {
        hub_->idleClosed.fetch_add(1, std::memory_order_relaxed);
        closeNow("idle time-out");
        return;
    }
    armWatchdog(due);
}

void StreamConnection::endOnError(const asio::error_code& ec) {
    bool peerClosed = ec == asio::error::eof || ec == asio::error::connection_reset ||
                      ec == asio::error::broken_pipe;
    // EOF, reset and broken pipe are logged as a normal client close; other errors keep their
    // message.
    closeNow(peerClosed ? "client closed" : "error " + ec.message());
}

void StreamConnection::closeNow(std::string_view reason) {
    // Repeated calls keep the first reason. Cancelling both timers makes their pending handlers
    // run with an error and return.
    if (closed_) return;
    closed_ = true;
    reason_ = reason;
    asio::error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
    watchdog_.cancel();
    answerTimer_.cancel();
}

}  // namespace ratemark::server
