#pragma once

#include <string_view>

namespace ratemark::server {

// One line per event on stderr, time-stamped in UTC. Lines from many threads
// never interleave.
class ServerLog {
  public:
    explicit ServerLog(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    void line(std::string_view text) const;

  private:
    bool enabled_;
};

}  // namespace ratemark::server
