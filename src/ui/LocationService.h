#pragma once

class QGeoPositionInfo;

namespace ratemark {
class LogWindow;
}

namespace ratemark::ui {

// The user's position for the result report, one fix at a time through the
// platform's default position source.
class LocationService {
  public:
    LocationService() = delete;

    // Asks for one fix. No source, an error or a time-out is ignored: the
    // position stays as it was (unknown until a first fix). `logWindow` (may be
    // null) mirrors the certification-log line if it is still open then.
    static void requestOneFix(LogWindow* logWindow = nullptr);

    // Stores a fix in the shared state and logs "geolocation lat: ..." to the
    // certification log. Values the fix lacks keep their "unknown" sentinels;
    // an invalid coordinate is ignored (false).
    static bool applyFix(const QGeoPositionInfo& info, LogWindow* logWindow = nullptr);
};

}  // namespace ratemark::ui
