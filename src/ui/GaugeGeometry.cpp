/*
 * Computes the speed gauge's lengths and points from the view size alone, plus static layouts for
 * the graph, round button and thick progress line. The constructor derives u, m, R, r1 and the
 * centre once; pointAt turns a gauge angle into a point, and the ticks, labels and arc are built
 * on it.
 */
#include "ui/GaugeGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ratemark::ui {

namespace {

constexpr double kPi = std::numbers::pi;

// sin 24 and sin 17 as the gauge was laid out (four decimals, not exact).
constexpr double kProgressDrop = 0.40674;
constexpr double kUnitDrop = 0.29237;

// dxOfWidth and dyOfHeight are offsets in units of the label text's measured width and height,
// applied by labelOrigin.
struct LabelSpec {
    std::string_view text;
    double dxOfWidth;
    double dyOfHeight;
};

// Offsets that keep each label clear of its tick and of the arc.
constexpr LabelSpec kLabels[] = {
    {"0", -0.5, -0.5},         {"50", 0.0, -0.4375},     {"100", 0.5, -5.0 / 6.0},
    {"250", 0.5, -5.0 / 6.0},  {"500", 0.5, -5.0 / 6.0}, {"1000", 0.5, -5.0 / 6.0},
    {"1500", 0.5, -5.0 / 6.0}, {"2000", 0.5, -0.4375},   {"2500", 0.5, -0.5},
};

// A speed sample as the graph can draw it: no negative or undefined heights.
double drawable(double v) {
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

}  // namespace

GaugeGeometry::GaugeGeometry(double width, double height) : w_(width), h_(height) {
    // With W = 500 and H = 350: u = 20, m = 90, R = 160, r1 = 160 + 16 = 176 and the centre is
    // (250, 150).
    u_ = static_cast<int>(w_ / 25.0);
    m_ = w_ / 10.0 + 2 * u_;
    r_ = (w_ - 2 * m_) / 2.0;
    r1_ = r_ + (8 * u_) / 10;
    c_ = {m_ + r_, h_ / 2.0 - h_ / 14.0};
}

double GaugeGeometry::clampAngle(double g) {
    // A negated comparison, so that NaN, which fails every comparison, lands on 0 instead of
    // passing through min.
    if (!(g > 0.0)) return 0.0;  // also NaN
    return std::min(g, 240.0);
}

GPoint GaugeGeometry::pointAt(double g, double radius) const {
    const double a = drawingAngle(g) * kPi / 180.0;
    return {c_.x + radius * std::cos(a), c_.y + radius * std::sin(a)};
}

GaugeArc GaugeGeometry::arc(float speedAngleValue) const {
    GaugeArc a;
    a.centre = c_;
    a.radius = r_;
    a.sweep = clampAngle(speedAngleValue);
    a.width = (2 * u_) / 3;
    a.end = pointAt(a.sweep, r_);
    return a;
}

std::vector<GaugeTick> GaugeGeometry::ticks(float speedAngleValue) const {
    const double shown = clampAngle(speedAngleValue);
    std::vector<GaugeTick> out;
    out.reserve(41);
    for (int g = 0; g <= 240; g += 6) {
        GaugeTick t;
        t.g = g;
        t.major = g % 30 == 0;
        // A tick exactly at the shown angle stays steel, so a zero speed leaves all 41 ticks
        // steel.
        t.tone = shown <= g ? TickTone::steel : TickTone::navy;
        const double r2 = t.major ? r1_ + u_ : r1_ + u_ / 2;
        // With u = 20 a major tick is 20 long and 4 wide, a minor one 10 long and 2 wide.
        t.line = {pointAt(g, r1_), pointAt(g, r2), static_cast<double>(t.major ? u_ / 5 : u_ / 10)};
        out.push_back(t);
    }
    return out;
}

std::vector<GaugeLabel> GaugeGeometry::labels() const {
    std::vector<GaugeLabel> out;
    out.reserve(std::size(kLabels));
    int g = 0;
    for (const LabelSpec& spec : kLabels) {
        out.push_back({spec.text, g, pointAt(g, labelRadius()), spec.dxOfWidth, spec.dyOfHeight});
        g += 30;
    }
    return out;
}

GPoint GaugeGeometry::labelOrigin(const GaugeLabel& label, double w, double h) {
    // dx = 0.5 centres the text horizontally on the anchor, dx = -0.5 starts it half a width to
    // the right; a negative dy drops it below the anchor.
    return {label.anchor.x - label.dxOfWidth * w, label.anchor.y + label.dyOfHeight * h};
}

GLine GaugeGeometry::progressTrack() const {
    const double y = c_.y - kProgressDrop * r1_;
    return {{c_.x - r1_ / 2, y}, {c_.x + r1_ / 2, y}, static_cast<double>(u_ / 6)};
}

GLine GaugeGeometry::progressFill(int progressValue) const {
    GLine line = progressTrack();
    const double percent = std::clamp(progressValue, 0, 100);
    // The fill's length is r1 times the percentage, the track's full length, so with r1 = 176 at
    // 50% it ends 88 past the start.
    line.to.x = line.from.x + r1_ * percent / 100.0;
    return line;
}

double GaugeGeometry::valueFontSize(int mode) const {
    return mode == kModeTesting ? h_ / 10.0 : h_ / 30.0;
}

GPoint GaugeGeometry::valueOrigin(double w, double h) const {
    return {c_.x - w / 2, c_.y - h / 2};
}

GPoint GaugeGeometry::unitOrigin(double w) const {
    return {c_.x - w / 2, c_.y - kUnitDrop * r1_};
}

std::vector<GraphBar> GaugeGeometry::graphBars(double width, double height,
                                               const std::vector<double>& values) {
    const int p = static_cast<int>(width / 30.0);
    const double lineWidth = static_cast<int>(width / 60.0);
    // Width 300 gives a pitch of 10 and bars at x = 5, 15, ... 295.
    const auto x = [p](int k) { return static_cast<double>(p / 2 + k * p); };
    std::vector<GraphBar> out;
    if (values.empty()) {
        for (int k = 0; k < 30; ++k) out.push_back({x(k), 0, 2, lineWidth});
        return out;
    }
    double top = 0;
    for (double v : values) top = std::max(top, drawable(v));
    // When no sample is drawable, top becomes 1 so the division below yields zero-height bars
    // instead of dividing by zero.
    if (top == 0) top = 1;
    // Only the first 30 samples are drawn, but the tallest drawable sample of all sets the full
    // height.
    const int shown = static_cast<int>(std::min<std::size_t>(values.size(), 30));
    for (int k = 0; k < shown; ++k) {
        out.push_back(
            {x(k), 0, height * drawable(values[static_cast<std::size_t>(k)]) / top, lineWidth});
    }
    return out;
}

CircleButtonLayout GaugeGeometry::circleButton(double width, double height, int textLength) {
    CircleButtonLayout l;
    const int t = static_cast<int>(height / 20.0);
    l.stroke = t;
    l.centre = {width / 2, height / 2};
    // Height 100 gives t = 5 and radius 50 - 2 = 48, as t/2 truncates; the font is 15 up to 7
    // characters, else 12.5.
    l.radius = height / 2 - t / 2;
    l.fontSize = textLength <= 7 ? 3.0 * t : 2.5 * t;
    return l;
}

ProgressLineLayout GaugeGeometry::progressLine(double width, double height, int progress) {
    const double y = height / 2;
    const double lineWidth = static_cast<int>(height);
    ProgressLineLayout l;
    l.track = {{5, y}, {width - 5, y}, lineWidth};
    l.fill = {{5, y}, {width * progress / 100.0 - 5, y}, lineWidth};
    return l;
}

}  // namespace ratemark::ui
