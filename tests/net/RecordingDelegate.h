/*
 * Records each AsyncSocketDelegate callback as a SocketEvent, tagged with whether it ran on the
 * main queue and whether it ran on the socket's own queue. Tests can then check both the payload
 * and the thread. Callbacks append under a mutex and notify a condition variable, while test
 * threads copy the list with events() or block in waitFor until a kind appears. flushMainQueue
 * drains the main queue by running a no-op synchronously.
 */
#pragma once

// A delegate that records every callback with the thread it arrived on.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/AsyncSocket.h"
#include "platform/Dispatch.h"

namespace ratemark::testing {

// Only the fields for the event's kind are filled in; the rest keep their defaults.
struct SocketEvent {
    enum Kind { Connect, Read, Write, Partial, Disconnect } kind = Connect;
    AsyncSocket* sock = nullptr;
    std::string host;                  // Connect
    std::uint16_t port = 0;            // Connect
    std::vector<std::uint8_t> data;    // Read
    std::size_t length = 0;            // Partial
    std::int64_t tag = 0;
    std::optional<SocketError> error;  // Disconnect
    // Both flags are set in record, from the thread the callback ran on.
    bool onMainQueue = false;
    bool onSocketQueue = false;
};

class RecordingDelegate final : public AsyncSocketDelegate {
public:
    // Runs before the event is stored and outside the lock, so it may call events() without
    // deadlock; waitFor cannot see the event until onEvent returns.
    std::function<void(AsyncSocket*, const SocketEvent&)> onEvent;  // runs on the delegate queue

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override {
        SocketEvent event;
        event.kind = SocketEvent::Connect;
        event.host = host;
        event.port = port;
        record(sock, std::move(event));
    }
    void didReadData(AsyncSocket* sock, std::span<const std::uint8_t> data, std::int64_t tag) override {
        SocketEvent event;
        event.kind = SocketEvent::Read;
        // The bytes are copied, so the record does not depend on the span's storage after the
        // callback returns.
        event.data.assign(data.begin(), data.end());
        event.tag = tag;
        record(sock, std::move(event));
    }
    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override {
        SocketEvent event;
        event.kind = SocketEvent::Write;
        event.tag = tag;
        record(sock, std::move(event));
    }
    void didWritePartialDataOfLength(AsyncSocket* sock, std::size_t length, std::int64_t tag) override {
        SocketEvent event;
        event.kind = SocketEvent::Partial;
        event.length = length;
        event.tag = tag;
        record(sock, std::move(event));
    }
    void socketDidDisconnect(AsyncSocket* sock, const std::optional<SocketError>& error) override {
        SocketEvent event;
        event.kind = SocketEvent::Disconnect;
        event.error = error;
        record(sock, std::move(event));
    }

    // Returns a copy, so callers inspect it without holding the lock while callbacks keep
    // arriving.
    std::vector<SocketEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits until an event of `kind` was recorded; true when it was.
    bool waitFor(SocketEvent::Kind kind, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        // The predicate rescans the whole list, so an event recorded before the call also
        // satisfies it. The result is false only on timeout.
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& event : events_) {
                if (event.kind == kind) return true;
            }
            return false;
        });
    }

private:
    void record(AsyncSocket* sock, SocketEvent event) {
        event.sock = sock;
        event.onMainQueue = dispatch::main()->isCurrent();
        // A null socket yields false instead of a dereference.
        event.onSocketQueue = sock && sock->isOnSocketQueue();
        if (onEvent) onEvent(sock, event);
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SocketEvent> events_;
};

// Runs everything already posted to the main queue.
inline void flushMainQueue() {
    // Returns only after the jobs posted before it have run, provided the main queue runs jobs in
    // order.
    dispatch::main()->sync([] {});
}

}  // namespace ratemark::testing
