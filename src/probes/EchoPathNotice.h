#pragma once

#include <functional>
#include <string>

namespace ratemark {

// Tells the application log once which way the ICMP echoes go out (datagram socket, raw
// socket or the system ping), and again whenever that changes.
class EchoPathNotice {
  public:
    EchoPathNotice() = delete;

    enum class Path { none, datagramSocket, rawSocket, systemTool };

    static void note(Path path);
    // Makes the next note() log again (a new run).
    static void rearm();
    static std::string text(Path path);

    // Where the line goes; the application log by default. Tests replace it.
    using Sink = std::function<void(const std::string&)>;
    static void setSink(Sink sink);
};

}  // namespace ratemark
