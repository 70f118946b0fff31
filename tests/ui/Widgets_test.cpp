// The gauge, graph, round button and progress line rendered into images and
// sampled at points their geometry fixes; the bundled images.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>
#include <fstream>
#include <string>

#include "fixtures.h"
#include "ui/CircleButton.h"
#include "ui/CustomProgressIndicator.h"
#include "ui/GaugeGeometry.h"
#include "ui/Images.h"
#include "ui/SpeedGraph.h"
#include "ui/SpeedIndicator.h"

namespace ratemark::ui {
namespace {

// Colours the widgets are expected to paint. Navy is the round button's and the progress bar's
// default foreground, ice the bar's default background.
const QColor kWhite(255, 255, 255);
const QColor kNavy(15, 44, 108);
const QColor kSteel(65, 114, 160);
const QColor kIce(185, 233, 250);

// The widget at `size` painted over `under`, as a child widget paints over its
// parent (no window background of its own).
QImage renderAt(QWidget& widget, QSize size, const QColor& under = Qt::white) {
    // Resizes before rendering so the widget paints at the target size. DrawWindowBackground is
    // not passed, so only the widget's own painting covers the `under` fill.
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(under);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Gauge and graph must bring their own white page.
const QColor kUnder(200, 0, 200);

// Pixel under a lower-left-origin point of the geometry.
QColor sample(const QImage& image, GPoint p) {
    // Geometry points count y up from the bottom, image rows count down from the top. In a 60-high
    // image, p.y = 1 gives floor(60 - 1) = 59, the bottom row.
    const int x = static_cast<int>(std::floor(p.x));
    const int y = static_cast<int>(std::floor(image.height() - p.y));
    return image.pixelColor(x, y);
}

::testing::AssertionResult near(const QColor& got, const QColor& want, int tolerance = 6) {
    // Takes the largest difference over red, green and blue and ignores alpha. The default slack
    // of 6 absorbs antialiasing at stroke edges.
    const int d = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                            std::abs(got.blue() - want.blue())});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.red() << "," << got.green() << "," << got.blue() << ") want ("
           << want.red() << "," << want.green() << "," << want.blue() << ")";
}

// Rows of `image` between x0 and x1 holding any pixel darker than near-white.
int inkRows(const QImage& image, int x0, int x1, int y0, int y1) {
    // Counts rows, not pixels: the inner loop breaks at the first dark pixel, so each row adds at
    // most one.
    int rows = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// Big enough that every stroke is several pixels wide (u = 36).
constexpr int kGauge = 900;

// Renders the gauge over magenta at needle angle 45 in testing mode, with progress 50 and value
// text set.
TEST(SpeedIndicatorWidget, TicksArcAndProgressAtAngle45) {
    SpeedIndicator gauge;
    gauge.setSpeedAngle(45.0f);
    gauge.setMode(SpeedIndicator::MODE_TESTING());
    gauge.setProgress(50);
    gauge.setValueText(QStringLiteral("75.00"));
    gauge.setUnitText(QStringLiteral("Mb/s"));
    const QImage img = renderAt(gauge, {kGauge, kGauge}, kUnder);
    const GaugeGeometry geo(kGauge, kGauge);

    // Mid-length of each tick, on its axis.
    for (const GaugeTick& t : geo.ticks(45.0f)) {
        // The distance from the centre to the middle of each tick is tickRadius plus half its
        // length. Major ticks are one unit long, minor ones half a unit, so a major tick is probed
        // at tickRadius + 18 when the unit is 36.
        const double mid = (geo.tickRadius() * 2 + (t.major ? geo.unit() : geo.unit() / 2)) / 2;
        // Ticks up to g = 42 must be navy and later ones steel.
        EXPECT_TRUE(near(sample(img, geo.pointAt(t.g, mid)), t.g <= 42 ? kNavy : kSteel))
            << "tick g=" << t.g;
    }
    // The arc stops at 45: navy just before, the white page just after (no track).
    EXPECT_TRUE(near(sample(img, geo.pointAt(1, geo.radius())), kNavy));
    EXPECT_TRUE(near(sample(img, geo.pointAt(43, geo.radius())), kNavy));
    EXPECT_TRUE(near(sample(img, geo.pointAt(47, geo.radius())), kWhite));
    EXPECT_TRUE(near(sample(img, geo.pointAt(200, geo.radius())), kWhite));

    // Progress line: navy up to half its length, ice after.
    const GLine track = geo.progressTrack();
    // Both probes lie on the horizontal track. A quarter of the way along is inside the filled
    // half at progress 50, three quarters is past it.
    const double y = track.from.y;
    const double len = track.to.x - track.from.x;
    EXPECT_TRUE(near(sample(img, {track.from.x + 0.25 * len, y}), kNavy));
    EXPECT_TRUE(near(sample(img, {track.from.x + 0.75 * len, y}), kIce));

    // The white background shows in the corners.
    EXPECT_TRUE(near(img.pixelColor(2, 2), kWhite));
    // White corners rather than magenta show that the gauge fills its own background.
    EXPECT_TRUE(near(img.pixelColor(kGauge - 3, kGauge - 3), kWhite));
}

TEST(SpeedIndicatorWidget, ModesDecideWhatTheMiddleShows) {
    const GaugeGeometry geo(kGauge, kGauge);
    // The centre in image pixels, with y flipped the same way as in sample.
    const GPoint c = geo.centre();
    const int cx = static_cast<int>(c.x);
    const int cy = kGauge - static_cast<int>(c.y);
    const GLine track = geo.progressTrack();
    const GPoint onTrack{(track.from.x + track.to.x) / 2, track.from.y};

    struct Case {
        int mode;
        bool text;
        bool progressLine;
    };
    // Mode -1 is the value before any setMode. Mode 7 is one the gauge does not recognise, and it
    // must show neither text nor the progress line.
    const Case cases[] = {
        {-1, false, false},  // the initial mode: nothing in the middle
        {SpeedIndicator::MODE_WAITING(), true, false},
        {SpeedIndicator::MODE_TESTING(), true, true},
        {7, false, false},
    };
    for (const auto& k : cases) {
        SpeedIndicator gauge;
        gauge.setValueText(QStringLiteral("8888"));
        // For -1 setMode is skipped, so modeValue must report the constructed default.
        if (k.mode != -1) gauge.setMode(k.mode);
        EXPECT_EQ(gauge.modeValue(), k.mode);
        const QImage img = renderAt(gauge, {kGauge, kGauge}, kUnder);
        // Any ink in this 80 by 120 box around the centre means the value text was drawn.
        const int rows = inkRows(img, cx - 40, cx + 40, cy - 60, cy + 60);
        EXPECT_EQ(rows > 0, k.text) << "mode " << k.mode;
        // At progress 0 the drawn line is all ice. Where no line is drawn, the gauge's white page
        // shows through.
        EXPECT_TRUE(near(sample(img, onTrack), k.progressLine ? kIce : kWhite)) << k.mode;
    }

    // The testing value text is three times the waiting one.
    SpeedIndicator waiting;
    waiting.setValueText(QStringLiteral("8888"));
    waiting.setMode(SpeedIndicator::MODE_WAITING());
    SpeedIndicator testing;
    testing.setValueText(QStringLiteral("8888"));
    testing.setMode(SpeedIndicator::MODE_TESTING());
    // Text height is measured as rows of ink in a wider box. The check asks for more than twice
    // the waiting height, leaving slack below the threefold size.
    const int small =
        inkRows(renderAt(waiting, {kGauge, kGauge}), cx - 150, cx + 150, cy - 80, cy + 80);
    const int large =
        inkRows(renderAt(testing, {kGauge, kGauge}), cx - 150, cx + 150, cy - 80, cy + 80);
    EXPECT_GT(large, 2 * small);
}

TEST(SpeedGraphWidget, BarHeights) {
    const int w = 300, h = 60;  // pitch 10, bars 5 wide at x = 5, 15, ...
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<std::pair<GPoint, QColor>> probes;
    };
    // With no values, stubs run along the bottom row. All-zero values draw nothing. Otherwise bars
    // scale to the largest value in a 60-high graph: 4 reaches near the top (navy at 58), 2 about
    // half (navy 28, white 32), 1 about a quarter (navy 13, white 17). Nothing is drawn at x = 35.
    const Case cases[] = {
        {"no samples: stubs", {}, {{{5, 1}, kNavy}, {{295, 1}, kNavy}, {{5, 4}, kWhite}}},
        {"all zero: nothing", {0, 0}, {{{5, 1}, kWhite}, {{15, 1}, kWhite}}},
        {"scaled to the largest",
         {1, 2, 4},
         {{{5, 13}, kNavy},
          {{5, 17}, kWhite},
          {{15, 28}, kNavy},
          {{15, 32}, kWhite},
          {{25, 58}, kNavy},
          {{35, 1}, kWhite}}},
    };
    for (const auto& c : cases) {
        SpeedGraph graph;
        for (double v : c.values) graph.addValue(v);
        const QImage img = renderAt(graph, {w, h}, kUnder);
        for (const auto& [at, want] : c.probes)
            EXPECT_TRUE(near(sample(img, at), want)) << c.what << " at " << at.x << "," << at.y;
    }
}

TEST(SpeedGraphWidget, ThirtyFirstSampleKeptButNotDrawnAndClearEmpties) {
    SpeedGraph graph;
    // All 31 values are stored even though only 30 bars fit the drawing.
    for (int i = 0; i < 31; ++i) graph.addValue(1.0);
    ASSERT_EQ(graph.values().size(), 31u);
    // 310 wide leaves room for a 31st bar at x = 305 if one were drawn.
    const QImage img = renderAt(graph, {310, 60}, kUnder);
    // The 30th bar at x = 295 is drawn, and the 31st slot at x = 305 stays white.
    EXPECT_TRUE(near(sample(img, {295, 30}), kNavy));
    EXPECT_TRUE(near(sample(img, {305, 30}), kWhite));

    // clearView empties the stored values, and an empty graph draws the bottom stubs again.
    graph.clearView();
    EXPECT_TRUE(graph.values().empty());
    EXPECT_TRUE(near(sample(renderAt(graph, {300, 60}), {5, 1}), kNavy));  // stubs again
}

TEST(CircleButtonWidget, CircleTextAndHover) {
    CircleButton button;
    button.setButtonText(QStringLiteral("START"));
    EXPECT_EQ(button.actText(), QStringLiteral("START"));
    EXPECT_EQ(button.actColor(), kNavy);
    const QSize size(120, 120);  // t = 6, radius 57
    QImage img = renderAt(button, size);
    // The ring is 6 thick with radius 57 around the centre (60, 60). Probes 3 px in from the
    // bottom and right edges fall on it, while (60, 20) lies inside and stays white.
    EXPECT_TRUE(near(sample(img, {60, 3}), kNavy));    // bottom of the ring
    EXPECT_TRUE(near(sample(img, {117, 60}), kNavy));  // right of the ring
    EXPECT_TRUE(near(sample(img, {60, 20}), kWhite));  // interior is not filled
    EXPECT_GT(inkRows(img, 15, 105, 40, 80), 0);       // the text

    QEnterEvent enter(QPointF(60, 60), QPointF(60, 60), QPointF(60, 60));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isMouseIn());
    // Entering switches the current colour to a lighter navy at alpha 230 and a pointing-hand
    // cursor.
    EXPECT_EQ(button.actColor(), QColor(27, 69, 139, 230));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    img = renderAt(button, size);
    // Hover colour at alpha 230 over white.
    const auto blend = [](int c) { return (c * 230 + 255 * 25) / 255; };
    // Alpha 230 over white gives c·230/255 + 25 per channel. For red 27: (6210 + 6375) / 255 = 49.
    EXPECT_TRUE(near(sample(img, {60, 3}), QColor(blend(27), blend(69), blend(139)), 8));

    // Recolouring under the mouse shows at once; the exit colour waits.
    button.setMouseEnterColor(QColor(200, 0, 0));
    button.setMouseExitColor(QColor(0, 0, 200));
    EXPECT_EQ(button.actColor(), QColor(200, 0, 0));
    button.setMouseExitColor(kNavy);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isMouseIn());
    EXPECT_EQ(button.actColor(), kNavy);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);

    // With the cursor disabled, entering leaves the arrow cursor.
    button.setCursorEnabled(false);
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);

    // A cursor of its own wins over the whole button, in or out.
    button.setButtonCursor(QCursor(Qt::CrossCursor));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.cursor().shape(), Qt::CrossCursor);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.cursor().shape(), Qt::CrossCursor);
}

TEST(CircleButtonWidget, FocusRingIsTheBoundsRectangle) {
    // Focus needs a shown, active window, so the button lives in one, and waitFor pumps events
    // until focus actually arrives.
    QWidget window;
    window.resize(200, 200);
    auto* button = new CircleButton(&window);
    button->setGeometry(40, 40, 120, 120);
    window.show();
    window.activateWindow();
    button->setFocus();
    ASSERT_TRUE(ratemark::testing::waitFor([&] {
        QApplication::processEvents();
        return button->hasFocus();
    }));
    // The expected ring colour is the palette's highlight colour.
    const QColor ring = button->palette().color(QPalette::Highlight);
    // Corners of the bounds, clear of the circle.
    const QImage img = renderAt(*button, {120, 120});
    // These points hug the edges of the 120-pixel bounds but lie outside the circle. (1, 10) is
    // about 77 px from the centre, beyond the ring's outer radius of 60.
    for (const GPoint at : {GPoint{1, 10}, GPoint{10, 118.5}, GPoint{118.5, 110}})
        EXPECT_TRUE(near(sample(img, at), ring)) << at.x << "," << at.y;

    button->clearFocus();
    // Without focus the same corner point is back to white.
    EXPECT_TRUE(near(sample(renderAt(*button, {120, 120}), {1, 10}), kWhite));
}

TEST(CircleButtonWidget, EightCharactersUseTheSmallerFontAndTooWideTextIsLeftOut) {
    const QSize size(200, 120);  // t = 6: 18 px up to 7 characters, 15 px from 8
    const auto rows = [&](const char* text) {
        CircleButton button;
        button.setButtonText(QString::fromLatin1(text));
        return inkRows(renderAt(button, size), 50, 150, 40, 80);
    };
    // The same text at 7 and 8 characters compares the two font sizes. The height ratio must be
    // 1.2 ± 0.15.
    const int seven = rows("HHHHHHH");
    const int eight = rows("HHHHHHHH");
    ASSERT_GT(seven, 0);
    ASSERT_GT(eight, 0);
    EXPECT_LT(eight, seven);
    // Capitals are about 0.7 em: 18 px gives ~13 rows, 15 px ~11.
    EXPECT_NEAR(static_cast<double>(seven) / eight, 18.0 / 15.0, 0.15);

    // Thirty W's do not fit across the button, so no text is drawn at all and no row has ink.
    EXPECT_EQ(rows("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), 0);
}

TEST(CircleButtonWidget, ClickedByMouseAndSpaceBar) {
    CircleButton button;
    button.resize(120, 120);
    // StrongFocus lets the keyboard reach the button. A space press and release give one click,
    // and a left press and release inside give another.
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&button, &press);
    QApplication::sendEvent(&button, &release);
    EXPECT_EQ(clicks, 1);

    const QPointF at(60, 60);
    QMouseEvent down(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&button, &down);
    QApplication::sendEvent(&button, &up);
    EXPECT_EQ(clicks, 2);
}

// Counts paint events of the watched widget.
class PaintCounter final : public QObject {
  public:
    int paints = 0;

  protected:
    // Returning false only counts paint events; every event still reaches the widget.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Values 101 and -1 leave the progress at 50 but must still trigger a repaint. At 50 on a 300-wide
// bar, x = 100 is navy and x = 200 ice. At 100 the fill reaches x = 290, and at 0 only the
// background shows.
TEST(CustomProgressIndicatorWidget, FillsAndIgnoresOutOfRangeValuesButRepaints) {
    CustomProgressIndicator bar;
    EXPECT_EQ(bar.progress(), 0);
    EXPECT_EQ(bar.bgColor(), kIce);
    EXPECT_EQ(bar.barColor(), kNavy);
    bar.setProgressValue(50);
    QImage img = renderAt(bar, {300, 12});
    EXPECT_TRUE(near(sample(img, {100, 6}), kNavy));
    EXPECT_TRUE(near(sample(img, {200, 6}), kIce));

    // The bar is shown so that real paint events happen for the filter to count.
    bar.show();
    PaintCounter counter;
    bar.installEventFilter(&counter);
    ASSERT_TRUE(ratemark::testing::waitFor([&] {
        QApplication::processEvents();
        return bar.isVisible();
    }));
    for (int value : {101, -1}) {
        // Reset before each value, so the repaint waited for belongs to that value.
        counter.paints = 0;
        bar.setProgressValue(value);
        EXPECT_EQ(bar.progress(), 50) << value;
        EXPECT_TRUE(ratemark::testing::waitFor([&] {
            QApplication::processEvents();
            return counter.paints > 0;
        })) << "no repaint after "
            << value;
    }
    bar.removeEventFilter(&counter);
    bar.hide();

    // Hidden again: render paints into the image without the widget being shown.
    bar.setProgressValue(100);
    bar.setProgressBarColor(QColor(200, 0, 0));
    bar.setProgressBgColor(QColor(0, 200, 0));
    img = renderAt(bar, {300, 12});
    EXPECT_TRUE(near(sample(img, {290, 6}), QColor(200, 0, 0)));
    bar.setProgressValue(0);
    img = renderAt(bar, {300, 12});
    EXPECT_TRUE(near(sample(img, {150, 6}), QColor(0, 200, 0)));
}

// Every bundled name must load as an icon and as a pixmap of exactly the requested 48 by 48.
TEST(Images, BundledImagesLoad) {
    for (const char* name : {"url_icon", "close_btn", "minimize_btn", "debug_btn", "hint_good",
                             "hint_bad", "logo_small", "logo_large", "ratemark", "details"}) {
        EXPECT_FALSE(uiIcon(name).isNull()) << name;
        EXPECT_FALSE(uiIcon(name).pixmap(32, 32).isNull()) << name;
        const QPixmap pixmap = uiPixmap(name, QSize(48, 48));
        ASSERT_FALSE(pixmap.isNull()) << name;
        EXPECT_EQ(pixmap.size(), QSize(48, 48)) << name;
    }
    // The check mark's disc is navy in its middle... away from the mark itself.
    const QImage good = uiPixmap("hint_good", QSize(48, 48)).toImage();
    EXPECT_TRUE(near(good.pixelColor(24, 6), kNavy));
}

// RATEMARK_RESOURCES points at a folder holding only an unparsable SVG. Even close_btn, which
// loaded in the previous test, is then null. Empty names, names with a path, a null name and an
// empty size all give null too.
TEST(Images, MissingOrBrokenImagesGiveNullNotACrash) {
    ratemark::testing::TempDir dir;
    std::filesystem::create_directories(dir / "images");
    std::ofstream(dir / "images" / "broken.svg") << "<svg this is not";
    ratemark::testing::ScopedEnv resources("RATEMARK_RESOURCES", dir.str());
    for (const char* name : {"close_btn", "broken", "", "../images/broken", "no/such"}) {
        EXPECT_TRUE(uiIcon(name).isNull()) << name;
        EXPECT_TRUE(uiPixmap(name, QSize(16, 16)).isNull()) << name;
    }
    EXPECT_TRUE(uiIcon(nullptr).isNull());
    EXPECT_TRUE(uiPixmap("broken", QSize()).isNull());
}

}  // namespace
}  // namespace ratemark::ui
