#pragma once

// Geometry of the gauge, the speed graph, the round button and the thick
// progress line, kept free of Qt so that it can be checked number by number.
//
// Coordinates have their origin at the LOWER-LEFT corner of the view with y
// growing upwards; angles are degrees counter-clockwise from the +x axis. The
// widgets turn points into Qt's top-left space in one place (WidgetPaint).
// Divisions of whole quantities (the unit u, the stroke t, the pitch p)
// truncate; divisions of the view's width or height do not.

#include <string_view>
#include <vector>

namespace ratemark::ui {

// A colour: RGB and alpha, each out of 255.
struct Rgba {
    int r = 0;    // red
    int g = 0;    // green
    int b = 0;    // blue
    int a = 255;  // opacity
};

namespace palette {
inline constexpr Rgba navy{15, 44, 108, 255};    // arc, passed ticks, unit, fills, bars
inline constexpr Rgba steel{65, 114, 160, 255};  // ticks the arc has not reached
inline constexpr Rgba ice{185, 233, 250, 255};   // progress line background
inline constexpr Rgba hover{27, 69, 139, 230};   // round button under the mouse
inline constexpr Rgba black{0, 0, 0, 255};       // labels and the value text
}  // namespace palette

// A point in the lower-left-origin space.
struct GPoint {
    double x = 0;
    double y = 0;
};

// A straight stroke.
struct GLine {
    GPoint from;       // first end
    GPoint to;         // second end
    double width = 0;  // line width (0 = thinnest the device can draw)
};

enum class TickTone { navy, steel };

// One radial tick of the gauge.
struct GaugeTick {
    int g = 0;                        // gauge angle 0..240, step 6
    bool major = false;               // multiple of 30: longer, thicker, labelled
    TickTone tone = TickTone::steel;  // navy once the arc has passed it
    GLine line;                       // from radius r1 outwards
};

// One scale label at a major tick.
struct GaugeLabel {
    std::string_view text;  // "0", "50", ... "2500"
    int g = 0;              // gauge angle of its tick
    GPoint anchor;          // point at radius r4 on the tick's direction
    double dxOfWidth = 0;   // dx as a multiple of the text's width
    double dyOfHeight = 0;  // dy as a multiple of the text's height
};

// The speed arc: clockwise from `startAngle` by `sweep` degrees.
struct GaugeArc {
    GPoint centre;
    double radius = 0;
    double startAngle = 210;  // drawing angle of gauge angle 0
    double sweep = 0;         // degrees clockwise (>= 0); 0 draws nothing
    double width = 0;         // line width
    GPoint end;               // point where the arc stops
};

// One bar of the speed graph (a vertical stroke).
struct GraphBar {
    double x = 0;      // horizontal position of the stroke's axis
    double y0 = 0;     // bottom
    double y1 = 0;     // top
    double width = 0;  // line width
};

// The round button's circle and text size.
struct CircleButtonLayout {
    GPoint centre;
    double radius = 0;    // to the middle of the stroke
    double stroke = 0;    // t
    double fontSize = 0;  // 3t up to 7 characters, else 2.5t
};

// The thick progress line: the whole track, then the fill over it.
struct ProgressLineLayout {
    GLine track;  // background colour
    GLine fill;   // bar colour
};

// Geometry of the speed gauge for one view size.
class GaugeGeometry {
  public:
    static constexpr int kModeWaiting = 0;
    static constexpr int kModeTesting = 1;

    GaugeGeometry(double width, double height);

    double width() const { return w_; }
    double height() const { return h_; }
    // u: integer part of W / 25.
    int unit() const { return u_; }
    // m = W/10 + 2u
    double margin() const { return m_; }
    // R = (W - 2m) / 2
    double radius() const { return r_; }
    // r1 = R + 8u/10: where the ticks start.
    double tickRadius() const { return r1_; }
    // r4 = r1 + u + 3u/2: where the labels are anchored.
    double labelRadius() const { return r1_ + u_ + (3 * u_) / 2; }
    // Horizontally centred, 3/7 of the height above the bottom.
    GPoint centre() const { return c_; }

    // Drawing angle of gauge angle `g`: 0 at lower left, 120 on top, 240 lower right.
    static double drawingAngle(double g) { return 210.0 - g; }
    // `g` clamped to 0..240 (NaN gives 0): what the gauge can show.
    static double clampAngle(double g);
    // The point at `radius` from the centre in the direction of gauge angle `g`.
    GPoint pointAt(double g, double radius) const;

    GaugeArc arc(float speedAngleValue) const;
    // 41 ticks for g = 0, 6, ..., 240; steel where speedAngleValue <= g.
    std::vector<GaugeTick> ticks(float speedAngleValue) const;
    // 9 labels at the major ticks, with their offsets.
    std::vector<GaugeLabel> labels() const;
    // Lower-left origin of a label's text of measured size w x h.
    static GPoint labelOrigin(const GaugeLabel& label, double w, double h);
    double labelFontSize() const { return h_ / 30.0; }

    // Progress line of the testing mode: ice track and navy fill (percent
    // outside 0..100 is drawn as the nearest end).
    GLine progressTrack() const;
    GLine progressFill(int progressValue) const;

    // Value text: size H/10 when testing, H/30 when waiting; centred on the centre.
    double valueFontSize(int mode) const;
    GPoint valueOrigin(double w, double h) const;
    // Unit text: size H/25, centred, base at r1 * sin 17 below the centre.
    double unitFontSize() const { return h_ / 25.0; }
    GPoint unitOrigin(double w) const;

    // The bars of a graph view (30 stubs when `values` is empty).
    static std::vector<GraphBar> graphBars(double width, double height,
                                           const std::vector<double>& values);
    // Circle and font size of a round button showing `textLength` characters.
    static CircleButtonLayout circleButton(double width, double height, int textLength);
    // Whether a text of measured width `textWidth` is drawn in a view `width` wide.
    static bool circleButtonTextFits(double textWidth, double width) { return textWidth < width; }
    // Lower-left origin of the round button's text band (full width, text height).
    static GPoint circleButtonTextOrigin(double height, double textHeight) {
        return {0, height / 2 - textHeight / 2};
    }
    // Track and fill of the thick progress line at `progress` percent.
    static ProgressLineLayout progressLine(double width, double height, int progress);

  private:
    double w_;
    double h_;
    int u_;
    double m_;
    double r_;
    double r1_;
    GPoint c_;
};

}  // namespace ratemark::ui
