/*
 * Tests TALProgressBar through its off-screen image, which is composed on demand when asked for or
 * painted. It covers default and palette-following colours, the filled length and background
 * rectangle in each direction, position clamping, and when the picture is recomposed (PaintCount)
 * or the cached bar rebuilt (BarBuildCount). It also tests the gradient arithmetic and its range
 * errors, bitmap tiling, and the position text. The fixture sets up a 300 x 20 meter from -350 to
 * 350 tenths of a dB with two colours and no text, over a background colour that marks the
 * unfilled pixels.
 */
#include "ALProgressBar.h"

#include <QLocale>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace q7 {
namespace {

const QColor kBackground(10, 20, 30);

// Packs a QColor into the QRgb form that image pixels are compared in.
QRgb Rgb(const QColor& c) { return c.rgb(); }

// The band meter of the main window, with a background that no gradient
// step can produce.
struct ALProgressBarMeter : ::testing::Test {
  TALProgressBar bar;

  void SetUp() override {
    bar.resize(300, 20);
    bar.SetMin(-350);
    bar.SetMax(350);
    bar.SetDecimal(true);
    bar.SetPosTextSuffix(QStringLiteral(" dB"));
    bar.SetBarColorStyle(cs2Colors);
    bar.SetShowPosText(false);
    bar.SetBackgroundColor(kBackground);
  }

  // Asking for OffscreenImage composes any pending change first, so each read shows the current
  // state.
  QRgb Pixel(const int x, const int y) const { return bar.OffscreenImage().pixel(x, y); }
};

TEST(ALProgressBar, DefaultsFollowTheTableAndThePalette) {
  TALProgressBar bar;
  EXPECT_EQ(bar.size(), QSize(200, 20));
  EXPECT_EQ(bar.BarColor1(), QColor(0, 128, 0));
  EXPECT_EQ(bar.BarColor2(), QColor(255, 255, 0));
  EXPECT_EQ(bar.BarColor3(), QColor(255, 0, 0));
  EXPECT_EQ(bar.BarColorStyle(), cs3Colors);
  EXPECT_EQ(bar.Direction(), pdLeftToRight);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_FALSE(bar.Percentage());
  EXPECT_FALSE(bar.Decimal());
  EXPECT_TRUE(bar.ShowBorder());
  EXPECT_TRUE(bar.ShowPosText());
  EXPECT_TRUE(bar.PosTextPrefix().isEmpty());
  EXPECT_TRUE(bar.PosTextSuffix().isEmpty());
  EXPECT_TRUE(bar.BarBitmap().isNull());
  // Unset background and border colours follow the palette's Button, Dark and Light roles.
  EXPECT_EQ(bar.BackgroundColor(), bar.palette().color(QPalette::Button));
  EXPECT_EQ(bar.BorderColor1(), bar.palette().color(QPalette::Dark));
  EXPECT_EQ(bar.BorderColor2(), bar.palette().color(QPalette::Light));

  // Unset colours are system colours: they follow a new palette.
  QPalette pal = bar.palette();
  pal.setColor(QPalette::Button, QColor(200, 0, 200));
  bar.setPalette(pal);
  EXPECT_EQ(bar.BackgroundColor(), QColor(200, 0, 200));
  // At position 0 of 0..100 the pixel at x 198, just inside the right border of the 200-pixel bar,
  // is background.
  EXPECT_EQ(bar.OffscreenImage().pixel(198, 10), QColor(200, 0, 200).rgb());
}

struct RectCase {
  std::int32_t position;
  std::int64_t filled;
  QRect background;  // empty when the bar is full
};

TEST_F(ALProgressBarMeter, BackgroundRectangleAtTheEndsAndInTheMiddle) {
  // With a 1-pixel border the travel is 298 pixels (x 1..298); position 0 is 350 of 700, which
  // fills 149 pixels, so the background runs from x 150 to 298; -350 fills nothing and 350 fills
  // everything, leaving an empty rectangle.
  const std::vector<RectCase> cases = {
      {-350, 0, QRect(1, 1, 298, 18)},
      {0, 149, QRect(QPoint(150, 1), QPoint(298, 18))},
      {350, 298, QRect()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.FilledLength(), c.filled);
    EXPECT_EQ(bar.BackgroundRect(), c.background);
    for (int x = 1; x < 299; ++x) {
      const bool covered = c.background.contains(x, 10);
      const QRgb expected =
          covered ? kBackground.rgb()
                  : Rgb(TALProgressBar::GradientColor(bar.BarColor1(), bar.BarColor2(), x + 1, 300));
      ASSERT_EQ(Pixel(x, 10), expected) << "x " << x;
      // The inner top and bottom rows match, so each column is a single colour.
      ASSERT_EQ(Pixel(x, 1), Pixel(x, 18)) << "x " << x;
    }
  }
}

TEST_F(ALProgressBarMeter, BorderLinesFrameTheBar) {
  bar.SetBorderColor1(QColor(1, 1, 1));
  bar.SetBorderColor2(QColor(2, 2, 2));
  const QRgb c1 = QColor(1, 1, 1).rgb();
  const QRgb c2 = QColor(2, 2, 2).rgb();
  // BorderColor1 draws the whole top row and left column; BorderColor2 starts one pixel in along
  // the bottom and right, so the corners (0,19) and (299,0) stay BorderColor1.
  for (int x = 0; x < 300; ++x) EXPECT_EQ(Pixel(x, 0), c1) << x;
  for (int y = 0; y < 20; ++y) EXPECT_EQ(Pixel(0, y), c1) << y;
  for (int x = 1; x < 300; ++x) EXPECT_EQ(Pixel(x, 19), c2) << x;
  for (int y = 1; y < 20; ++y) EXPECT_EQ(Pixel(299, y), c2) << y;

  // Without the border the bar reaches the edges.
  bar.SetShowBorder(false);
  bar.SetPosition(350);
  // Without a border the two-colour gradient spans the full width: BarColor1 at the first pixel
  // and BarColor2 at the last.
  EXPECT_EQ(Pixel(0, 0), bar.BarColor1().rgb());
  EXPECT_EQ(Pixel(299, 19), bar.BarColor2().rgb());
}

// The picture is composed when it is painted (here: asked for), once for
// every change since the last paint.
TEST_F(ALProgressBarMeter, PositionIsClampedAndAnUnchangedPositionCostsNothing) {
  bar.SetPosition(0);
  bar.OffscreenImage();
  // The baseline is taken after a composition, so the counts below reflect only the steps that
  // follow.
  const int builds = bar.BarBuildCount();
  int paints = bar.PaintCount();

  bar.SetPosition(500);
  EXPECT_EQ(bar.Position(), 350);
  EXPECT_EQ(bar.PaintCount(), paints);  // a change composes nothing by itself
  bar.OffscreenImage();
  EXPECT_EQ(bar.PaintCount(), ++paints);
  EXPECT_TRUE(bar.BackgroundRect().isEmpty());

  bar.SetPosition(350);
  bar.OffscreenImage();
  // Setting the position already shown composes nothing, whether it is repeated as 350 or arrives
  // as 500 and is clamped to 350.
  EXPECT_EQ(bar.PaintCount(), paints);
  bar.SetPosition(500);  // clamps onto what is shown already
  bar.OffscreenImage();
  EXPECT_EQ(bar.PaintCount(), paints);

  bar.SetPosition(-1000);
  EXPECT_EQ(bar.Position(), -350);
  bar.OffscreenImage();
  EXPECT_EQ(bar.PaintCount(), ++paints);

  // Many moves between two paints cost one composition.
  for (std::int32_t p = -300; p <= 300; p += 100) bar.SetPosition(p);
  bar.OffscreenImage();
  EXPECT_EQ(bar.PaintCount(), ++paints);

  // Moving the bar reuses the cached picture.
  EXPECT_EQ(bar.BarBuildCount(), builds);
  // Any other property rebuilds it, also when the position moves as well.
  bar.SetBarColor2(QColor(0, 0, 255));
  bar.SetPosition(0);
  bar.OffscreenImage();
  EXPECT_EQ(bar.BarBuildCount(), builds + 1);
  EXPECT_EQ(Pixel(1, 10),
            TALProgressBar::GradientColor(bar.BarColor1(), QColor(0, 0, 255), 2, 300).rgb());
}

TEST_F(ALProgressBarMeter, LoweringMaxKeepsPositionAndDrawsTheBarFull) {
  bar.SetPosition(300);
  // SetMax does not clamp an existing position; 300 is 650 of a 450-wide range, about 430 pixels,
  // and the picture is drawn as a full bar with no background.
  bar.SetMax(100);
  EXPECT_EQ(bar.Position(), 300);
  EXPECT_GT(bar.FilledLength(), 298);
  EXPECT_TRUE(bar.BackgroundRect().isEmpty());
  for (int x = 1; x < 299; ++x) ASSERT_NE(Pixel(x, 10), kBackground.rgb()) << x;

  // Writing the same value again changes nothing; a new value is clamped.
  const int paints = bar.PaintCount();
  bar.SetPosition(300);
  EXPECT_EQ(bar.Position(), 300);
  bar.OffscreenImage();
  EXPECT_EQ(bar.PaintCount(), paints);
  // Only a new value is clamped, and it is clamped to the current Max of 100.
  bar.SetPosition(301);
  EXPECT_EQ(bar.Position(), 100);
}

TEST_F(ALProgressBarMeter, EmptyRangeOrPositionAtMinDrawsNoBar) {
  bar.SetPosition(-200);
  bar.SetMin(-100);  // Position now below Min, not re-clamped
  EXPECT_EQ(bar.Position(), -200);
  // A position below Min gives a zero length, never a negative one.
  EXPECT_EQ(bar.FilledLength(), 0);
  bar.SetMin(0);
  // With Min equal to Max the bar has no length, and the whole inner area is background.
  bar.SetMax(0);
  bar.SetPosition(0);
  EXPECT_EQ(bar.FilledLength(), 0);
  EXPECT_EQ(bar.BackgroundRect(), QRect(1, 1, 298, 18));
  EXPECT_EQ(Pixel(1, 10), kBackground.rgb());
}

TEST(ALProgressBar, FilledLengthRoundsHalvesToEven) {
  TALProgressBar bar;
  // Max 4 over 10 pixels of travel makes each step 2.5 pixels wide.
  bar.resize(12, 10);  // travel 10 inside the border
  bar.SetMax(4);
  const std::vector<std::pair<std::int32_t, std::int64_t>> cases = {
      {1, 2}, {3, 8}, {2, 5}, {4, 10}};  // 2.5, 7.5, 5, 10
  for (const auto& [position, filled] : cases) {
    bar.SetPosition(position);
    EXPECT_EQ(bar.FilledLength(), filled) << position;
  }
  // Extreme 32-bit limits must not overflow.
  bar.SetMin(INT32_MIN);
  bar.SetMax(INT32_MAX);
  bar.SetPosition(INT32_MAX);
  // Max - Min here is about 4.29e9, more than a 32-bit value can hold, yet the full position still
  // yields the whole 10-pixel travel.
  EXPECT_EQ(bar.FilledLength(), 10);
}

struct DirectionCase {
  TProgressDirection direction;
  QRect background;  // 40 x 30 with border, position half-way
  QPoint start;      // first pixel of the bar without border
};

TEST(ALProgressBar, EachDirectionCoversItsOwnEndAndStartsWithBarColor1) {
  // In a 40 x 30 bar the travel is 38 pixels across and 28 down, so position 5 of 10 fills 19 or
  // 14 of them; the background takes the rest at the far end of each direction.
  const std::vector<DirectionCase> cases = {
      {pdLeftToRight, QRect(QPoint(20, 1), QPoint(38, 28)), QPoint(0, 15)},
      {pdRightToLeft, QRect(QPoint(1, 1), QPoint(19, 28)), QPoint(39, 15)},
      {pdTopToBottom, QRect(QPoint(1, 15), QPoint(38, 28)), QPoint(20, 0)},
      {pdBottomToTop, QRect(QPoint(1, 1), QPoint(38, 14)), QPoint(20, 29)},
  };
  for (const auto style : {cs2Colors, cs3Colors}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.direction));
      TALProgressBar bar;
      bar.resize(40, 30);
      bar.SetShowPosText(false);
      bar.SetBackgroundColor(kBackground);
      bar.SetBarColorStyle(style);
      bar.SetMax(10);
      bar.SetDirection(c.direction);
      bar.SetPosition(5);
      EXPECT_EQ(bar.BackgroundRect(), c.background);
      const QImage& img = bar.OffscreenImage();
      for (int y = 1; y < 29; ++y)
        for (int x = 1; x < 39; ++x)
          ASSERT_EQ(img.pixel(x, y) == kBackground.rgb(), c.background.contains(x, y))
              << x << "," << y;

      bar.SetShowBorder(false);
      bar.SetPosition(10);
      // At full position the first pixel in the direction of travel is BarColor1 for both styles;
      // at zero it is background.
      EXPECT_EQ(bar.OffscreenImage().pixel(c.start), bar.BarColor1().rgb());
      bar.SetPosition(0);
      EXPECT_EQ(bar.OffscreenImage().pixel(c.start), kBackground.rgb());
    }
  }
}

TEST(ALProgressBar, GradientColorEndsAndRounding) {
  const QColor a(0, 128, 0);
  const QColor b(255, 255, 0);
  // Step 1 gives the first colour and step count gives the last; a single step gives the first.
  EXPECT_EQ(TALProgressBar::GradientColor(a, b, 1, 300), a);
  EXPECT_EQ(TALProgressBar::GradientColor(a, b, 300, 300), b);
  EXPECT_EQ(TALProgressBar::GradientColor(a, b, 1, 1), a);
  // Halves go away from zero, upwards and downwards.
  EXPECT_EQ(TALProgressBar::GradientColor(QColor(0, 1, 0), QColor(1, 0, 0), 2, 3),
            QColor(1, 0, 0));
  // 1 + 3 * 254 / 4 = 191.5 -> 192; 255 - 3 * 255 / 4 = 63.75 -> 64 (green falls)
  EXPECT_EQ(TALProgressBar::GradientColor(QColor(1, 255, 0), QColor(255, 0, 0), 4, 5),
            QColor(192, 64, 0));
}

TEST(ALProgressBar, GradientColorRejectsAnIndexOutsideTheRange) {
  // Index 0, an index past the count, and a zero count each raise an ERangeError whose message
  // names the count.
  for (const auto& [index, count] : std::vector<std::pair<int, int>>{{0, 5}, {6, 5}, {1, 0}}) {
    try {
      TALProgressBar::GradientColor(Qt::black, Qt::white, index, count);
      ADD_FAILURE() << "no error for " << index << " of " << count;
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()),
                "ColorIndex can't be less than 1 or greater than " + std::to_string(count));
    }
  }
  // A negative index is also rejected, and the error is caught as std::out_of_range.
  EXPECT_THROW(TALProgressBar::GradientColor(Qt::black, Qt::white, -1, 3), std::out_of_range);
}

TEST(ALProgressBar, GradientsOfOneToThreePixels) {
  for (const int width : {1, 2, 3}) {
    for (const auto style : {cs2Colors, cs3Colors}) {
      TALProgressBar bar;
      bar.resize(width, 4);
      bar.SetShowBorder(false);
      bar.SetShowPosText(false);
      bar.SetBarColorStyle(style);
      bar.SetPosition(100);
      const QRgb first = bar.OffscreenImage().pixel(0, 0);
      // One step of three colours is the middle colour; anything wider starts with BarColor1.
      const QColor expected = (style == cs3Colors && width == 1) ? bar.BarColor2() : bar.BarColor1();
      EXPECT_EQ(first, expected.rgb()) << width << " px, style " << style;
    }
  }
}

TEST(ALProgressBar, ThreeColourGradientSplitsAtHalfTheWidth) {
  TALProgressBar bar;
  // 301 steps split into the first 150 (x 0..149), running from BarColor1 to BarColor2, and the
  // last 151 (x 150..300), running from BarColor2 to BarColor3.
  bar.resize(301, 5);
  bar.SetShowBorder(false);
  bar.SetShowPosText(false);
  bar.SetPosition(100);
  const QImage& img = bar.OffscreenImage();
  EXPECT_EQ(img.pixel(0, 2), bar.BarColor1().rgb());
  EXPECT_EQ(img.pixel(149, 2), bar.BarColor2().rgb());  // end of the first 150 steps
  EXPECT_EQ(img.pixel(150, 2), bar.BarColor2().rgb());  // start of the last 151
  EXPECT_EQ(img.pixel(300, 2), bar.BarColor3().rgb());

  bar.SetDirection(pdRightToLeft);
  EXPECT_EQ(bar.OffscreenImage().pixel(0, 2), bar.BarColor3().rgb());
  // img refers to the bar's own image, so after the recomposition above it shows the reversed
  // picture.
  EXPECT_EQ(img.pixel(300, 2), bar.BarColor1().rgb());

  // With cs1Color the whole bar is BarColor1, with no gradient.
  bar.SetBarColorStyle(cs1Color);
  for (const int x : {0, 150, 300})
    EXPECT_EQ(bar.OffscreenImage().pixel(x, 2), bar.BarColor1().rgb());
}

TEST(ALProgressBar, BarBitmapIsTiledInsteadOfTheColoursAndAnEmptyOneRestoresThem) {
  TALProgressBar bar;
  bar.resize(7, 5);
  bar.SetShowBorder(false);
  bar.SetShowPosText(false);
  bar.SetPosition(100);

  QImage tile(2, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) tile.setPixel(x, y, qRgb(10 * x, 20 * y, 7));
  for (const auto style : {cs1Color, cs2Colors, cs3Colors}) {
    bar.SetBarColorStyle(style);
    bar.SetBarBitmap(tile);
    // Changing the caller's tile after SetBarBitmap must not show up in the bar.
    tile.setPixel(0, 0, qRgb(99, 99, 99));  // the control holds its own copy
    const QImage& img = bar.OffscreenImage();
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        ASSERT_EQ(img.pixel(x, y), qRgb(10 * (x % 2), 20 * (y % 3), 7)) << x << "," << y;
    // Restores the tile's first pixel to its pattern value before the next style.
    tile.setPixel(0, 0, qRgb(0, 0, 7));

    // A null image removes the bitmap, and the colours come back.
    bar.SetBarBitmap(QImage());
    EXPECT_TRUE(bar.BarBitmap().isNull());
    EXPECT_EQ(bar.OffscreenImage().pixel(0, 0), bar.BarColor1().rgb());
  }
}

struct TextCase {
  bool percentage;
  bool decimal;
  std::int32_t min;
  std::int32_t max;
  std::int32_t position;
  const char* prefix;
  const char* suffix;
  const char* text;
};

TEST(ALProgressBar, PositionTextFormats) {
  const std::vector<TextCase> cases = {
      {false, true, -350, 350, -123, "", " dB", "-12.3 dB"},
      {false, true, -350, 350, 5, "", " dB", "0.5 dB"},
      {false, true, -350, 350, 0, "", " dB", "0.0 dB"},
      {false, true, -350, 350, -5, "", " dB", "-0.5 dB"},
      {false, true, -350, 350, -350, "", " dB", "-35.0 dB"},
      {false, true, 0, 99999, 1234, "", "", "123.0"},  // three significant digits
      {false, true, 0, 99999, 12345, "", "", "1234.5"},
      {true, false, 0, 8, 1, "", "", "12"},            // 12.5 to even
      {true, false, 0, 8, 3, "", " %", "38 %"},        // 37.5 to even
      {true, false, -5, 8, 3, "", "", "38"},           // Min plays no part
      {true, false, -10, 0, -5, "<", ">", "<>"},       // no share of a zero maximum
      {true, true, 0, 8, 3, "", "", "38"},             // percentage comes first
      {false, false, 0, 100, 42, "at ", "!", "at 42!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TALProgressBar bar;
    // The C locale fixes '.' as the decimal separator whatever the system locale is.
    bar.setLocale(QLocale::c());
    bar.SetPercentage(c.percentage);
    bar.SetDecimal(c.decimal);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    bar.SetPosTextPrefix(QString::fromUtf8(c.prefix));
    bar.SetPosTextSuffix(QString::fromUtf8(c.suffix));
    EXPECT_EQ(bar.PosText().toStdString(), c.text);
  }
}

TEST(ALProgressBar, DecimalTextUsesTheLocaleSeparator) {
  TALProgressBar bar;
  // The German locale turns the separator into a comma.
  bar.setLocale(QLocale(QLocale::German, QLocale::Germany));
  bar.SetDecimal(true);
  bar.SetMin(-350);
  bar.SetPosition(-123);
  EXPECT_EQ(bar.PosText(), QStringLiteral("-12,3"));
}

TEST_F(ALProgressBarMeter, TextIsDrawnCentredInTheWidgetsFont) {
  bar.SetPosition(-350);
  // Copied, because the image OffscreenImage returns is recomposed once the text is turned on.
  const QImage plain = bar.OffscreenImage().copy();
  // Leftmost and rightmost columns the text changed.
  const auto textSpan = [&] {
    const QImage& text = bar.OffscreenImage();
    // The span starts inverted (300 > -1), so if nothing changed the ASSERT_LE below fails.
    int left = 300, right = -1;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 300; ++x)
        if (text.pixel(x, y) != plain.pixel(x, y)) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return std::pair{left, right};
  };

  bar.SetShowPosText(true);
  const auto [left, right] = textSpan();
  ASSERT_LE(left, right) << "no text drawn";
  // The changed columns must be centred within 6 pixels of the bar's middle at x 150.
  EXPECT_NEAR((left + right) / 2.0, 150, 6);

  QFont big = bar.font();
  big.setPixelSize(17);
  const int paints = bar.PaintCount();
  bar.setFont(big);
  const auto [bigLeft, bigRight] = textSpan();
  // A font change alone triggers a recomposition, and the larger text covers a wider span.
  EXPECT_GT(bar.PaintCount(), paints);
  EXPECT_GT(bigRight - bigLeft, right - left);
  EXPECT_NEAR((bigLeft + bigRight) / 2.0, 150, 6);
}

TEST_F(ALProgressBarMeter, TheScreenShowsTheComposedPicture) {
  bar.SetShowPosText(true);
  bar.SetPosition(123);
  const int paints = bar.PaintCount();
  // grab runs one real paint into a pixmap; converting to RGB32 gives an image that can be
  // compared with the off-screen one.
  const QImage shown = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The paint composed the picture of the changes, once.
  EXPECT_EQ(bar.PaintCount(), paints + 1);
  ASSERT_EQ(shown.size(), bar.OffscreenImage().size());
  EXPECT_EQ(shown, bar.OffscreenImage());
  // Reading the off-screen image after that paint composes nothing more.
  EXPECT_EQ(bar.PaintCount(), paints + 1);
}

}  // namespace
}  // namespace q7
