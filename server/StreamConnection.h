#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ratemark::server {

class StreamHub;

// One accepted connection on a stream test port. Everything it does runs on
// the strand its socket was created with, so it needs no lock of its own.
// The first line decides the role: download source, upload sink or probe.
class StreamConnection : public std::enable_shared_from_this<StreamConnection> {
  public:
    StreamConnection(asio::ip::tcp::socket socket, std::shared_ptr<StreamHub> hub);
    ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    void start();
    // Thread-safe: closes the connection on its strand.
    void requestClose(std::string reason);

    // Read from any thread, for choosing whom to close when the caps are hit.
    std::chrono::steady_clock::time_point lastProgress() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(progressTicks_.load(std::memory_order_relaxed)));
    }
    std::chrono::steady_clock::time_point startedAt() const { return started_; }
    bool awaitingRequest() const { return awaitingRequest_.load(std::memory_order_relaxed); }

    // Longest accepted request line, line feed included.
    static constexpr std::size_t kMaxLineBytes = 64;

    enum class Request { Download, Upload, Probe, Invalid };
    // `line` without its line feed; a CR before it is allowed.
    static Request classify(std::string_view line);

  private:
    enum class Role { None, Download, Upload, Probe, Silent };

    void readLine();
    void onLineRead(const asio::error_code& ec, std::size_t n);
    void handleLine(std::string_view line, std::size_t extraBytes);
    void startDownload();
    void writeDownload();
    void onWritten(const asio::error_code& ec, std::size_t n);
    void startProbe();
    void writeProbeAnswer();
    void discard();
    void onDiscardRead(const asio::error_code& ec, std::size_t n);
    void armWatchdog(std::chrono::steady_clock::time_point at);
    void onWatchdog(const asio::error_code& ec);
    void closeNow(std::string_view reason);
    void endOnError(const asio::error_code& ec);
    void touch();

    asio::ip::tcp::socket socket_;
    std::shared_ptr<StreamHub> hub_;
    asio::steady_timer watchdog_;
    asio::steady_timer answerTimer_;
    std::string peer_;
    Role role_ = Role::None;
    bool closed_ = false;
    std::string reason_;
    std::array<char, kMaxLineBytes> line_{};
    std::size_t lineLength_ = 0;
    std::unique_ptr<char[]> sink_;  // upload / discard buffer, made only when needed
    std::size_t sinkSize_ = 0;
    std::string answer_;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastActivity_;
    std::atomic<std::chrono::steady_clock::rep> progressTicks_{0};
    std::atomic<bool> awaitingRequest_{true};
};

}  // namespace ratemark::server
