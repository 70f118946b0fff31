// Gauge, graph, round button and progress line geometry, checked without any widget.
#include "ui/GaugeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "state/ProgramGlobalVars.h"

namespace ratemark::ui {
namespace {

constexpr double kEps = 1e-9;

void expectPoint(GPoint got, GPoint want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

TEST(GaugeGeometry, UnitMarginRadiusAndCentre) {
    struct Case {
        double w, h;
        int u;
        double m, r, r1, r4;
    };
    const Case cases[] = {
        {300, 300, 12, 54, 96, 105, 135},  // 8u/10 = 9.6 truncates to 9
        {250, 200, 10, 45, 80, 88, 113},
        {310, 300, 12, 55, 100, 109, 139},  // W/10 keeps its fraction: 31
        {900, 900, 36, 162, 288, 316, 406},
    };
    for (const auto& c : cases) {
        const GaugeGeometry geo(c.w, c.h);
        const std::string what = "W=" + std::to_string(c.w);
        EXPECT_EQ(geo.unit(), c.u) << what;
        EXPECT_NEAR(geo.margin(), c.m, kEps) << what;
        EXPECT_NEAR(geo.radius(), c.r, kEps) << what;
        EXPECT_NEAR(geo.tickRadius(), c.r1, kEps) << what;
        EXPECT_NEAR(geo.labelRadius(), c.r4, kEps) << what;
        // Horizontally centred, 3/7 of the height above the bottom.
        expectPoint(geo.centre(), {c.w / 2, c.h * 3 / 7}, what);
    }
}

TEST(GaugeGeometry, TicksTurnNavyOnlyOnceTheArcHasPassedThem) {
    const GaugeGeometry geo(300, 300);
    // The speed the monitor hands over for 75 Mb/s.
    const float angle = static_cast<float>(ProgramGlobalVars::getSpeedAngle(75000));
    ASSERT_FLOAT_EQ(angle, 45.0f);
    const auto ticks = geo.ticks(angle);
    ASSERT_EQ(ticks.size(), 41u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const GaugeTick& t = ticks[i];
        EXPECT_EQ(t.g, static_cast<int>(6 * i));
        EXPECT_NE(t.g, 45);
        EXPECT_EQ(t.tone, t.g <= 42 ? TickTone::navy : TickTone::steel) << "g=" << t.g;
    }

    // A tick exactly at the arc's end has not been passed.
    const auto at48 = geo.ticks(48.0f);
    EXPECT_EQ(at48[7].tone, TickTone::navy);   // g = 42
    EXPECT_EQ(at48[8].tone, TickTone::steel);  // g = 48
    for (const auto& t : geo.ticks(0.0f)) EXPECT_EQ(t.tone, TickTone::steel) << t.g;
    // The full scale leaves only the last tick (g = 240 = the angle) steel.
    const auto full = geo.ticks(240.0f);
    EXPECT_EQ(full[39].tone, TickTone::navy);
    EXPECT_EQ(full[40].tone, TickTone::steel);
    // An undefined angle shows as zero rather than lighting every tick.
    for (const auto& t : geo.ticks(std::numeric_limits<float>::quiet_NaN()))
        EXPECT_EQ(t.tone, TickTone::steel) << t.g;
}

TEST(GaugeGeometry, TickLengthsWidthsAndDirections) {
    const GaugeGeometry geo(300, 300);  // u = 12, r1 = 105
    const GPoint c = geo.centre();
    const auto ticks = geo.ticks(0.0f);
    // g = 120 points straight up: major, u long, u/5 wide.
    const GaugeTick& top = ticks[20];
    EXPECT_TRUE(top.major);
    expectPoint(top.line.from, {c.x, c.y + 105}, "top from");
    expectPoint(top.line.to, {c.x, c.y + 117}, "top to");
    EXPECT_EQ(top.line.width, 2);
    // g = 6 (drawing angle 204): minor, u/2 long, u/10 wide.
    const GaugeTick& minor = ticks[1];
    EXPECT_FALSE(minor.major);
    const double a = 204 * M_PI / 180;
    expectPoint(minor.line.from, {c.x + 105 * std::cos(a), c.y + 105 * std::sin(a)}, "minor from");
    expectPoint(minor.line.to, {c.x + 111 * std::cos(a), c.y + 111 * std::sin(a)}, "minor to");
    EXPECT_EQ(minor.line.width, 1);
    int majors = 0;
    for (const auto& t : ticks) majors += t.major ? 1 : 0;
    EXPECT_EQ(majors, 9);
}

TEST(GaugeGeometry, ArcGrowsClockwiseFromTheLowerLeft) {
    const GaugeGeometry geo(300, 300);  // R = 96
    const GPoint c = geo.centre();
    struct Case {
        float angle;
        double sweep;
        GPoint end;
    };
    const double half = 96 * std::sqrt(3.0) / 2;
    const Case cases[] = {
        {0.0f, 0, {c.x - half, c.y - 48}},  // nothing drawn
        {120.0f, 120, {c.x, c.y + 96}},     // top
        {240.0f, 240, {c.x + half, c.y - 48}},
        {300.0f, 240, {c.x + half, c.y - 48}},  // beyond the scale stops at its end
        {-5.0f, 0, {c.x - half, c.y - 48}},
        {std::numeric_limits<float>::quiet_NaN(), 0, {c.x - half, c.y - 48}},
    };
    for (const auto& k : cases) {
        const GaugeArc arc = geo.arc(k.angle);
        const std::string what = "angle " + std::to_string(k.angle);
        EXPECT_NEAR(arc.startAngle, 210, kEps) << what;
        EXPECT_NEAR(arc.sweep, k.sweep, kEps) << what;
        EXPECT_NEAR(arc.radius, 96, kEps) << what;
        EXPECT_EQ(arc.width, 8) << what;  // 2u/3
        expectPoint(arc.end, k.end, what);
    }
}

TEST(GaugeGeometry, LabelAnchorsAndOffsets) {
    const GaugeGeometry geo(300, 300);  // r4 = 135
    const auto labels = geo.labels();
    ASSERT_EQ(labels.size(), 9u);
    const char* texts[] = {"0", "50", "100", "250", "500", "1000", "1500", "2000", "2500"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].text, texts[i]);
        EXPECT_EQ(labels[i].g, static_cast<int>(30 * i));
        expectPoint(labels[i].anchor, geo.pointAt(30.0 * i, 135), texts[i]);
    }
    // "50" sits at the far left, level with the centre.
    expectPoint(labels[1].anchor, {geo.centre().x - 135, geo.centre().y}, "50 anchor");

    // Lower-left text origin for a 20 x 12 label: anchor moved by (-dx, +dy).
    struct Case {
        std::size_t index;
        double ox, oy;  // origin minus anchor
    };
    const Case cases[] = {
        {0, 10, -6},   {1, 0, -5.25},   {2, -10, -10}, {5, -10, -10},
        {6, -10, -10}, {7, -10, -5.25}, {8, -10, -6},
    };
    for (const auto& k : cases) {
        const GaugeLabel& l = labels[k.index];
        const GPoint o = GaugeGeometry::labelOrigin(l, 20, 12);
        expectPoint(o, {l.anchor.x + k.ox, l.anchor.y + k.oy}, std::string(l.text));
    }
    EXPECT_NEAR(geo.labelFontSize(), 10, kEps);
}

TEST(GaugeGeometry, ProgressLineAndMiddleTexts) {
    const GaugeGeometry geo(300, 300);  // r1 = 105, u = 12
    const GPoint c = geo.centre();
    const double y = c.y - 0.40674 * 105;
    const GLine track = geo.progressTrack();
    expectPoint(track.from, {c.x - 52.5, y}, "track from");
    expectPoint(track.to, {c.x + 52.5, y}, "track to");
    EXPECT_EQ(track.width, 2);  // u/6

    const std::pair<int, double> fills[] = {
        {0, c.x - 52.5},   {50, c.x},
        {100, c.x + 52.5}, {130, c.x + 52.5},  // an overrunning phase stays on its track
        {-10, c.x - 52.5},
    };
    for (const auto& [percent, endX] : fills) {
        const GLine fill = geo.progressFill(percent);
        expectPoint(fill.from, track.from, "fill from");
        expectPoint(fill.to, {endX, y}, "fill to " + std::to_string(percent));
    }

    EXPECT_NEAR(geo.valueFontSize(GaugeGeometry::kModeTesting), 30, kEps);
    EXPECT_NEAR(geo.valueFontSize(GaugeGeometry::kModeWaiting), 10, kEps);
    EXPECT_NEAR(geo.unitFontSize(), 12, kEps);
    expectPoint(geo.valueOrigin(40, 20), {c.x - 20, c.y - 10}, "value");
    expectPoint(geo.unitOrigin(30), {c.x - 15, c.y - 0.29237 * 105}, "unit");
}

TEST(GaugeGeometry, GraphBars) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<double> heights;  // tops of the drawn bars, in order
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"scaled to the largest", {1, 2, 4}, {15, 30, 60}},
        {"all zero: no height", {0, 0, 0}, {0, 0, 0}},
        {"negative and undefined draw nothing", {-3, nan, 2}, {0, 0, 60}},
        {"one sample fills the height", {0.25}, {60}},
    };
    for (const auto& c : cases) {
        const auto bars = GaugeGeometry::graphBars(300, 60, c.values);
        ASSERT_EQ(bars.size(), c.heights.size()) << c.what;
        for (std::size_t k = 0; k < bars.size(); ++k) {
            EXPECT_NEAR(bars[k].x, 5 + 10.0 * k, kEps) << c.what;  // p/2 + k*p, p = 10
            EXPECT_EQ(bars[k].y0, 0) << c.what;
            EXPECT_NEAR(bars[k].y1, c.heights[k], kEps) << c.what << " bar " << k;
            EXPECT_EQ(bars[k].width, 5) << c.what;  // W/60
        }
    }

    // No samples: 30 stubs two units high.
    const auto stubs = GaugeGeometry::graphBars(300, 60, {});
    ASSERT_EQ(stubs.size(), 30u);
    EXPECT_NEAR(stubs[29].x, 295, kEps);
    for (const auto& b : stubs) EXPECT_EQ(b.y1, 2);

    // The 31st sample stays out of the picture (but still sets the scale).
    std::vector<double> many(30, 1.0);
    many.push_back(2.0);
    const auto bars = GaugeGeometry::graphBars(300, 60, many);
    ASSERT_EQ(bars.size(), 30u);
    EXPECT_NEAR(bars[29].y1, 30, kEps);

    // Odd pitch: p = 11 for W = 340, p/2 truncates to 5; width 340/60 -> 5.
    const auto odd = GaugeGeometry::graphBars(340, 60, {1, 1});
    EXPECT_NEAR(odd[1].x, 16, kEps);
    EXPECT_EQ(odd[1].width, 5);
}

TEST(GaugeGeometry, CircleButton) {
    struct Case {
        double w, h;
        int chars;
        double stroke, radius, font;
    };
    const Case cases[] = {
        {120, 120, 5, 6, 57, 18},    // "START"
        {120, 120, 7, 6, 57, 18},    // up to seven characters: 3t
        {120, 120, 8, 6, 57, 15},    // eight: 2.5t
        {110, 110, 8, 5, 53, 12.5},  // t/2 truncates: 55 - 2
        {200, 100, 0, 5, 48, 15},    // the circle follows the height
    };
    for (const auto& c : cases) {
        const auto l = GaugeGeometry::circleButton(c.w, c.h, c.chars);
        const std::string what = std::to_string(c.h) + "/" + std::to_string(c.chars);
        EXPECT_EQ(l.stroke, c.stroke) << what;
        EXPECT_NEAR(l.radius, c.radius, kEps) << what;
        EXPECT_NEAR(l.fontSize, c.font, kEps) << what;
        expectPoint(l.centre, {c.w / 2, c.h / 2}, what);
    }
    EXPECT_TRUE(GaugeGeometry::circleButtonTextFits(119.5, 120));
    EXPECT_FALSE(GaugeGeometry::circleButtonTextFits(120, 120));
    expectPoint(GaugeGeometry::circleButtonTextOrigin(120, 20), {0, 50}, "band");
}

TEST(GaugeGeometry, ThickProgressLine) {
    struct Case {
        int progress;
        double fillEnd;
    };
    const Case cases[] = {{0, -5}, {50, 145}, {100, 295}};
    for (const auto& c : cases) {
        const auto l = GaugeGeometry::progressLine(300, 10.7, c.progress);
        expectPoint(l.track.from, {5, 5.35}, "track");
        expectPoint(l.track.to, {295, 5.35}, "track");
        EXPECT_EQ(l.track.width, 10);  // integer part of H
        expectPoint(l.fill.from, {5, 5.35}, "fill");
        expectPoint(l.fill.to, {c.fillEnd, 5.35}, "fill " + std::to_string(c.progress));
        EXPECT_EQ(l.fill.width, 10);
    }
}

}  // namespace
}  // namespace ratemark::ui
