/*
 * Accepts and reads HTTP connections on one asio thread, and answers them on a fixed pool of
 * worker threads. The io thread enforces connection counts per peer group and in total, and
 * gathers a full request head and body under time and size limits. It then queues the request text
 * to Workers. A worker runs serve_ with a SocketAnswerStream that writes straight to the socket,
 * then posts back to the io thread to wait for the next request or close. Requests that break a
 * limit are answered by refuse() on the io thread. open_ and perPeer_ are touched only on the io
 * thread. stop() closes the acceptor and idle connections there, then lets the workers finish.
 */
#include "HttpFront.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <future>

#include "PeerAddress.h"

namespace ratemark::server {

namespace {

using Clock = std::chrono::steady_clock;

// `lower` must already be lowercase. Only `a` is folded, so "Content-Length" matches
// "content-length".
bool equalsLower(std::string_view a, std::string_view lower) {
    return a.size() == lower.size() &&
           std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == y;
           });
}

// Strips spaces and tabs only, from both ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The request bytes already read, and the socket for the answer.
class SocketAnswerStream : public httplib::Stream {
  public:
    // The deadline is fixed here, so the whole answer must be written within answerTimeout of the
    // stream's creation.
    SocketAnswerStream(std::string request, int fd, std::string ip, int port,
                       const HttpFront::Limits& limits)
        : request_(std::move(request)),
          fd_(fd),
          ip_(std::move(ip)),
          port_(port),
          writeTimeout_(limits.writeTimeout),
          deadline_(Clock::now() + limits.answerTimeout) {}

    bool failed() const { return failed_; }

    // The router sees only the request already buffered. No further bytes are read from the socket
    // through this stream.
    bool is_readable() const override { return position_ < request_.size(); }
    bool is_writable() const override { return !failed_; }
    ssize_t read(char* ptr, std::size_t size) override {
        std::size_t n = std::min(size, request_.size() - position_);
        std::copy_n(request_.data() + position_, n, ptr);
        position_ += n;
        return static_cast<ssize_t>(n);
    }
    // Non-blocking send loop. On EAGAIN it polls for writability for at most min(time left,
    // writeTimeout): with 10 s left and a 2 s writeTimeout, each wait is at most 2 s. MSG_NOSIGNAL
    // keeps a closed peer from raising SIGPIPE.
    ssize_t write(const char* ptr, std::size_t size) override {
        std::size_t done = 0;
        while (!failed_ && done < size) {
            ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                                  Clock::now());
                auto wait = std::min(left, writeTimeout_);
                pollfd p{fd_, POLLOUT, 0};
                // A poll that times out or errors, or no time left, falls through to failure.
                if (wait.count() > 0 && ::poll(&p, 1, static_cast<int>(wait.count())) > 0) continue;
            }
            failed_ = true;  // gone, or too slow a reader: never hold a worker for long
        }
        // Reports either the whole size or -1, never a partial count.
        return failed_ ? -1 : static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = ip_;
        port = port_;
    }
    // Reads the local address with getsockname and formats it through an asio endpoint. ip stays
    // empty and port 0 if that fails.
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
        asio::ip::tcp::endpoint ep;
        if (length > ep.capacity()) return;
        std::memcpy(ep.data(), &a, length);
        ep.resize(length);
        ip = ep.address().to_string();
        port = ep.port();
    }
    int socket() const override { return fd_; }

  private:
    std::string request_;
    std::size_t position_ = 0;
    int fd_;
    std::string ip_;
    int port_;
    std::chrono::milliseconds writeTimeout_;
    Clock::time_point deadline_;
    bool failed_ = false;
};

}  // namespace

// A fixed set of threads and a bounded queue of complete requests.
class HttpFront::Workers {
  public:
    // At least one thread runs even when zero are asked for.
    Workers(std::size_t threads, std::size_t queueLength) : queueLength_(queueLength) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
            threads_.emplace_back([this] { run(); });
    }
    ~Workers() { shutdown(); }

    // Never blocks. It refuses when the queue holds queueLength jobs or shutdown has begun.
    bool tryPost(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || jobs_.size() >= queueLength_) return false;
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }
    // Runs what is queued, then ends the threads.
    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

  private:
    // A thread leaves only when stopping and the queue is empty, so shutdown() still runs every
    // job already queued.
    void run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::size_t queueLength_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// Lives on the io thread. Its pending handlers hold shared_ptrs to it, so it ends once it is
// closed and those handlers have run.
class HttpFront::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(HttpFront& front, asio::ip::tcp::socket socket, std::string peer)
        : front_(front), socket_(std::move(socket)), timer_(socket_.get_executor()), peer_(std::move(peer)) {
        asio::error_code ec;
        auto remote = socket_.remote_endpoint(ec);
        if (!ec) {
            ip_ = remote.address().to_string();
            port_ = remote.port();
        }
        // Non-blocking mode is needed because the worker's send waits with poll rather than
        // blocking.
        socket_.non_blocking(true, ec);
    }

    const std::string& peer() const { return peer_; }

    void start() { awaitRequest(); }

    // Safe to call more than once. Cancelling the timer and closing the socket end all pending
    // handlers with an error.
    void close() {
        if (closed_) return;
        closed_ = true;
        asio::error_code ignored;
        timer_.cancel();
        socket_.shutdown(asio::socket_base::shutdown_both, ignored);
        socket_.close(ignored);
    }
    bool serving() const { return serving_; }

  private:
    // A request must be complete within the time-out counted from the
    // connection's start or the end of the previous answer, however the
    // bytes trickle in.
    void awaitRequest() {
        timer_.expires_after(front_.limits_.requestTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            // ec is set when the timer is cancelled or re-armed, for example by dispatch().
            if (ec || self->closed_ || self->serving_) return;
            // An idle keep-alive connection ending is ordinary; say nothing then.
            if (!self->in_.empty() || self->requests_ == 0) {
                self->front_.timedOut.fetch_add(1, std::memory_order_relaxed);
                self->front_.log_.line("api " + self->peer_ +
                                       " closed: request not complete in time");
            }
            self->front_.closeConnection(*self);
        });
        // The search state is reset, but in_ may already hold a pipelined request, so parsing runs
        // before any new read.
        headEnd_ = std::string::npos;
        searched_ = 0;
        parse();
    }

    void read() {
        socket_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                    if (self->closed_) return;
                                    if (ec) {
                                        self->front_.closeConnection(*self);
                                        return;
                                    }
                                    self->in_.append(self->chunk_.data(), n);
                                    self->parse();
                                });
    }

    // Works in two phases: find and check the head once, then wait until headEnd_ + bodyLength_
    // bytes are buffered.
    void parse() {
        const auto& limits = front_.limits_;
        if (headEnd_ == std::string::npos) {
            auto at = in_.find("\r\n\r\n", searched_);
            if (at == std::string::npos) {
                if (in_.size() > limits.maxHeadBytes) return refuse(431, "request head too long");
                // The last three bytes are searched again so that a "\r\n\r\n" split across reads
                // is still found. With 100 bytes buffered, the next search starts at 97.
                searched_ = in_.size() < 3 ? 0 : in_.size() - 3;
                return read();
            }
            headEnd_ = at + 4;
            // The limit covers the head including its blank line.
            if (headEnd_ > limits.maxHeadBytes) return refuse(431, "request head too long");
            std::optional<std::uint64_t> length;
            bool expectContinue = false;
            std::string_view head(in_.data(), headEnd_);
            // Skips the request line.
            std::size_t lineStart = head.find("\r\n") + 2;
            // Stops before the empty line that ends the head.
            while (lineStart < headEnd_ - 2) {
                std::size_t lineEnd = head.find("\r\n", lineStart);
                std::string_view line = head.substr(lineStart, lineEnd - lineStart);
                lineStart = lineEnd + 2;
                auto colon = line.find(':');
                if (colon == std::string_view::npos) continue;  // the router answers 400
                auto name = line.substr(0, colon);
                auto value = trim(line.substr(colon + 1));
                // Any Transfer-Encoding is refused, so a body's length is always known before it
                // is read.
                if (equalsLower(name, "transfer-encoding"))
                    return refuse(411, "a body needs a Content-Length");
                if (equalsLower(name, "expect")) expectContinue = equalsLower(value, "100-continue");
                if (equalsLower(name, "content-length")) {
                    std::uint64_t v = 0;
                    // At most 15 digits, so v stays below 10^15 and cannot overflow 64 bits.
                    bool digits = !value.empty() && value.size() <= 15 &&
                                  std::all_of(value.begin(), value.end(),
                                              [](char c) { return c >= '0' && c <= '9'; });
                    for (char c : value) v = v * 10 + static_cast<std::uint64_t>(c - '0');
                    // A repeated Content-Length must give the same value.
                    if (!digits || (length && *length != v))
                        return refuse(400, "bad Content-Length");
                    length = v;
                }
            }
            bodyLength_ = length.value_or(0);
            if (bodyLength_ > limits.maxBodyBytes) return refuse(413, "request body over 1 MiB");
            // 100 Continue is sent only while the body is still missing. parse() then resumes with
            // headEnd_ already set.
            if (expectContinue && in_.size() < headEnd_ + bodyLength_) {
                auto text = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
                asio::async_write(socket_, asio::buffer(*text),
                                  [self = shared_from_this(), text](const asio::error_code& ec,
                                                                    std::size_t) {
                                      if (self->closed_) return;
                                      if (ec) return self->front_.closeConnection(*self);
                                      self->parse();
                                  });
                return;
            }
        }
        if (in_.size() < headEnd_ + bodyLength_) return read();
        dispatch();
    }

    // Takes exactly one request off in_ and leaves any pipelined bytes behind. serving_ and the
    // cancelled timer keep the time-out from closing the connection while a worker answers.
    void dispatch() {
        std::size_t total = headEnd_ + bodyLength_;
        std::string request = in_.substr(0, total);
        in_.erase(0, total);
        serving_ = true;
        timer_.cancel();
        ++requests_;
        // Reaching maxRequestsPerConnection makes this answer the connection's last.
        bool closeAfter = requests_ >= front_.limits_.maxRequestsPerConnection;
        auto self = shared_from_this();
        // Runs on a worker. It writes through the raw socket descriptor, outside asio, while the
        // io thread has no read pending on this connection.
        auto job = [self, request = std::move(request), closeAfter]() mutable {
            SocketAnswerStream stream(std::move(request), self->socket_.native_handle(), self->ip_,
                                      self->port_, self->front_.limits_);
            bool closed = false;
            bool ok = false;
            try {
                ok = self->front_.serve_(stream, closeAfter, closed);
            } catch (...) {
            }
            // The connection is kept only if the router succeeded, nothing asked to close, and
            // every byte was written.
            bool keep = ok && !closed && !closeAfter && !stream.failed();
            // Goes back to the io thread, because the Connection's state has no lock.
            asio::post(self->socket_.get_executor(), [self, keep] {
                self->serving_ = false;
                if (self->closed_) return;
                if (!keep || self->front_.stopping_) return self->front_.closeConnection(*self);
                self->awaitRequest();
            });
        };
        // A full queue gets a 503 from the io thread without involving a worker.
        if (!front_.workers_->tryPost(std::move(job))) {
            serving_ = false;
            front_.busy.fetch_add(1, std::memory_order_relaxed);
            refuse(503, "server busy, try again");
        }
    }

    // Answers from here without involving a worker, then closes.
    void refuse(int status, const std::string& why) {
        front_.log_.line("api " + peer_ + " refused " + std::to_string(status) + ": " + why);
        // Each `why` passed here is a fixed text without quotes, so it is placed in the JSON
        // unescaped.
        std::string body = R"({"status":"ERROR","error":")" + why + "\"}";
        // Any status not listed, in practice 503, is given the reason "Service Unavailable".
        const char* reason = status == 400   ? "Bad Request"
                             : status == 411 ? "Length Required"
                             : status == 413 ? "Payload Too Large"
                             : status == 431 ? "Request Header Fields Too Large"
                                             : "Service Unavailable";
        auto text = std::make_shared<std::string>(
            "HTTP/1.1 " + std::to_string(status) + " " + reason +
            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
        serving_ = true;  // the timer below replaces the request deadline
        // The whole answer must be written within writeTimeout, or the connection is closed.
        timer_.expires_after(front_.limits_.writeTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->front_.closeConnection(*self);
        });
        asio::async_write(socket_, asio::buffer(*text),
                          [self = shared_from_this(), text](const asio::error_code& ec, std::size_t) {
                              if (ec || self->closed_) return self->front_.closeConnection(*self);
                              // Closing with unread bytes would reset the
                              // connection and could destroy the answer on
                              // its way; read a little more first.
                              asio::error_code ignored;
                              self->socket_.shutdown(asio::socket_base::shutdown_send, ignored);
                              self->timer_.expires_after(std::chrono::seconds(2));
                              self->timer_.async_wait([self](const asio::error_code& e) {
                                  if (!e) self->front_.closeConnection(*self);
                              });
                              // Discards at most twice the largest request. With a 1 MiB body
                              // limit that is 2 * (1048576 + 65536) = 2228224 bytes. The
                              // connection closes on end of input, an error, the budget, or the
                              // 2-second timer.
                              self->drain(2 * (self->front_.limits_.maxBodyBytes + 65536));
                          });
    }

    void drain(std::size_t budget) {
        socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this(), budget](
                                                          const asio::error_code& ec, std::size_t n) {
            if (self->closed_) return;
            if (ec || n >= budget) return self->front_.closeConnection(*self);
            self->drain(budget - n);
        });
    }

    HttpFront& front_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::string peer_;
    std::string ip_;
    int port_ = 0;
    std::array<char, 16 * 1024> chunk_{};
    std::string in_;
    std::size_t headEnd_ = std::string::npos;
    std::size_t searched_ = 0;
    std::uint64_t bodyLength_ = 0;
    std::size_t requests_ = 0;
    bool serving_ = false;
    bool closed_ = false;
};

HttpFront::HttpFront(Limits limits, Serve serve, const ServerLog& log)
    : limits_(limits), serve_(std::move(serve)), log_(log), acceptor_(io_), retry_(io_) {}

HttpFront::~HttpFront() {
    stop();
}

// host must be a numeric address. The unspecified IPv6 address with v6_only off also accepts IPv4
// peers as ::ffff: addresses. With port 0, port_ holds the port the system chose.
bool HttpFront::start(const std::string& host, std::uint16_t port, std::string& error) {
    asio::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "not a numeric address: " + host;
        return false;
    }
    asio::ip::tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && address.is_v6() && address.is_unspecified())
        acceptor_.set_option(asio::ip::v6_only(false), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        asio::error_code ignored;
        acceptor_.close(ignored);
        return false;
    }
    port_ = acceptor_.local_endpoint().port();
    workers_ = std::make_unique<Workers>(limits_.workers, limits_.queueLength);
    // The work guard keeps io_.run() from returning while no handler is pending.
    work_.emplace(io_.get_executor());
    accept();
    thread_ = std::thread([this] { io_.run(); });
    return true;
}

void HttpFront::accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        // A closed acceptor ends the accept loop.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors or similar: back off instead of spinning.
            log_.line("api accept error: " + ec.message());
            // After the 50 ms back-off, accepting resumes.
            retry_.expires_after(std::chrono::milliseconds(50));
            retry_.async_wait([this](const asio::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        asio::error_code endpointError;
        auto remote = socket.remote_endpoint(endpointError);
        // Peers are counted by group, and every peer whose address cannot be read shares the group
        // "?".
        std::string peer = endpointError ? std::string("?") : peerGroup(remote.address());
        // operator[] inserts a count of 0 for a new group. A refusal erases it again so the map
        // does not grow.
        auto& count = perPeer_[peer];
        if (count >= limits_.maxPerPeer || open_.size() >= limits_.maxConnections) {
            if (count == 0) perPeer_.erase(peer);
            refusedConnections.fetch_add(1, std::memory_order_relaxed);
            log_.line("api " + peer + " refused: too many connections");
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            ++count;
            auto c = std::make_shared<Connection>(*this, std::move(socket), peer);
            open_.emplace(c.get(), c);
            c->start();
        }
        // Re-arms accepting after every outcome.
        accept();
    });
}

// Only a connection still in open_ gives back its counts, so repeated calls decrement a group
// once. A group's entry is removed at zero.
void HttpFront::closeConnection(Connection& c) {
    auto it = open_.find(&c);
    if (it != open_.end()) {
        open_.erase(it);
        auto count = perPeer_.find(c.peer());
        if (count != perPeer_.end() && --count->second == 0) perPeer_.erase(count);
    }
    c.close();
}

// Runs on the io thread and waits for it, so stopping_ is set before the workers drain. Busy
// connections are left to their workers, whose completions then see stopping_ and close. Only
// after that are the io loop and the pool torn down.
void HttpFront::stop() {
    if (!thread_.joinable()) return;
    std::promise<void> done;
    asio::post(io_, [this, &done] {
        stopping_ = true;
        asio::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
        std::vector<std::shared_ptr<Connection>> idle;
        for (auto& [raw, weak] : open_)
            if (auto c = weak.lock(); c && !c->serving()) idle.push_back(std::move(c));
        for (auto& c : idle) closeConnection(*c);
        done.set_value();
    });
    done.get_future().wait();
    workers_->shutdown();  // answers in progress finish
    work_.reset();
    io_.stop();
    thread_.join();
    workers_.reset();
}

}  // namespace ratemark::server
