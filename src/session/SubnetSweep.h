#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace ratemark {

// Fills the neighbour table before it is read: every address of the
// interface's subnet gets a one-shot connection attempt, and the caller then
// lets the answers settle before it reads the table.
class SubnetSweep {
  public:
    SubnetSweep() = delete;

    using Starter = std::function<void(const std::string& address)>;
    using Waiter = std::function<void(std::chrono::milliseconds)>;

    // Starts one attempt per address (at most 1024, ascending, network address
    // included, broadcast excluded) without waiting; returns how many started.
    static std::size_t sweep(const std::string& address, const std::string& mask);
    // Blocks for `duration` so that neighbours can answer.
    static void settle(std::chrono::milliseconds duration);

    // Tests replace the attempt (no traffic) and the wait; an empty function
    // restores the real one. Each returns the previous function.
    static Starter setStarter(Starter starter);
    static Waiter setWaiter(Waiter waiter);
};

}  // namespace ratemark
