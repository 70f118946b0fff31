#include "ui/LocationService.h"

#include <QCoreApplication>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <cmath>
#include <cstdint>

#include "platform/CFormat.h"
#include "state/LogStore.h"
#include "state/LogWindow.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark::ui {

namespace {

// Long enough for a first fix, short enough that an unanswered request does
// not keep its source alive for long.
constexpr int kFixTimeoutMs = 30000;

// The attribute when the fix has it, else the "unknown" sentinel.
double attributeOr(const QGeoPositionInfo& info, QGeoPositionInfo::Attribute attribute,
                   double unknown) {
    if (!info.hasAttribute(attribute)) return unknown;
    const double value = info.attribute(attribute);
    return std::isfinite(value) ? value : unknown;
}

}  // namespace

void LocationService::requestOneFix(LogWindow* logWindow) {
    // Owned by the application, so that a request still pending at exit is
    // cleaned up with it.
    QGeoPositionInfoSource* source =
        QGeoPositionInfoSource::createDefaultSource(QCoreApplication::instance());
    if (source == nullptr) return;
    const std::uint64_t token = logWindow != nullptr ? logWindow->lifeToken() : 0;
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                     [source, logWindow, token](const QGeoPositionInfo& info) {
                         // The window may have closed while the fix was on its way.
                         applyFix(info, LogWindow::isAlive(logWindow, token) ? logWindow : nullptr);
                         source->deleteLater();
                     });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [source](QGeoPositionInfoSource::Error) { source->deleteLater(); });
    source->requestUpdate(kFixTimeoutMs);
}

bool LocationService::applyFix(const QGeoPositionInfo& info, LogWindow* logWindow) {
    const QGeoCoordinate coordinate = info.coordinate();
    if (!info.isValid() || !coordinate.isValid()) return false;

    auto& vars = ProgramGlobalVars::sharedInstance();
    const double altitude = std::isfinite(coordinate.altitude()) ? coordinate.altitude() : -1.0;
    const double accuracy = attributeOr(info, QGeoPositionInfo::HorizontalAccuracy, -1.0);
    const double speed = attributeOr(info, QGeoPositionInfo::GroundSpeed, -1.0);
    const double course = attributeOr(info, QGeoPositionInfo::Direction, 361.0);
    vars.userLat = coordinate.latitude();
    vars.userLon = coordinate.longitude();
    vars.userCoordinatesAccuracy = accuracy;
    vars.userAltitude = altitude;
    vars.userSpeed = speed;
    vars.userCourse = course;

    ratemark::LogStore::addTextToCertLog(
        logWindow, "geolocation lat: " + cfmt::f(coordinate.latitude()) +
                       ", lon: " + cfmt::f(coordinate.longitude()) + ", acc: " + cfmt::f(accuracy) +
                       ", alt: " + cfmt::f(altitude) + ", speed: " + cfmt::f(speed) +
                       ", course: " + cfmt::f(course));
    return true;
}

}  // namespace ratemark::ui
