/*
 * Logs which ICMP path the echoes use, but only when it differs from the last one noted. note
 * keeps the last path under a mutex, then hands the fixed line for that path to the sink set by
 * setSink, or to LogStore when no sink is set. rearm forgets the last path, so the next note logs
 * again.
 */
#include "probes/EchoPathNotice.h"

#include <mutex>

#include "state/LogStore.h"

namespace ratemark {

namespace {

std::mutex mutex;
EchoPathNotice::Path lastPath = EchoPathNotice::Path::none;
EchoPathNotice::Sink sink;

}  // namespace

// The fixed log line for each path; none has no line.
std::string EchoPathNotice::text(Path path) {
    switch (path) {
        case Path::datagramSocket:
            return "Pomiar ICMP: gniazdo datagramowe ICMP (bez uprawnień administratora)";
        case Path::rawSocket:
            return "Pomiar ICMP: surowe gniazdo ICMP";
        case Path::systemTool:
            return "Pomiar ICMP: systemowe narzędzie ping (brak dostępu do gniazda ICMP)";
        case Path::none:
            break;
    }
    return "";
}

void EchoPathNotice::note(Path path) {
    Sink target;
    {
        std::lock_guard lock(mutex);
        // Repeats and none log nothing. For example, noting raw, raw, datagram gives two lines.
        if (path == lastPath || path == Path::none) return;
        lastPath = path;
        // The sink is copied under the lock and called after it is released. A sink may therefore
        // call note or setSink without deadlocking on the same mutex.
        target = sink;
    }
    if (target)
        target(text(path));
    else
        LogStore::addTextToLog(nullptr, text(path));
}

void EchoPathNotice::rearm() {
    std::lock_guard lock(mutex);
    lastPath = Path::none;
}

void EchoPathNotice::setSink(Sink newSink) {
    std::lock_guard lock(mutex);
    sink = std::move(newSink);
}

}  // namespace ratemark
