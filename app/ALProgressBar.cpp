#include "ALProgressBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPalette>

#include <cstdlib>
#include <string>

namespace q7 {

namespace {

// n / d rounded to the nearest integer, halves to the even neighbour; exact,
// so no binary fraction can tip a half either way.
std::int64_t RoundHalfEven(std::int64_t n, std::int64_t d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  std::int64_t q = n / d;
  std::int64_t r = n % d;
  if (r < 0) {  // floor division, so that 0 <= r < d
    r += d;
    --q;
  }
  if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
  return q;
}

// n / d (d > 0) rounded to the nearest integer, halves away from zero.
std::int64_t RoundHalfAway(const std::int64_t n, const std::int64_t d) {
  const std::int64_t q = (2 * std::llabs(n) + d) / (2 * d);
  return n < 0 ? -q : q;
}

// Fills (left, top, right, bottom), right and bottom exclusive; nothing when empty.
void FillLTRB(QPainter& p, const int l, const int t, const int r, const int b, const QColor& c) {
  if (r > l && b > t) p.fillRect(l, t, r - l, b - t, c);
}

// Tenths as fixed-point text with one decimal and at most three significant
// digits; beyond four integer digits the plain value is clearer than any
// rounding.
QString TenthsText(const std::int32_t Tenths, const QString& DecimalPoint) {
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(Tenths));
  std::int64_t whole = a / 10;
  std::int64_t tenth = a % 10;
  if (a >= 1000 && a < 10000) {
    whole = RoundHalfAway(a, 10);
    tenth = 0;
  }
  const QString sign = Tenths < 0 ? QStringLiteral("-") : QString();
  return sign + QString::number(static_cast<qlonglong>(whole)) + DecimalPoint +
         QString::number(static_cast<qlonglong>(tenth));
}

bool IsHorizontal(const TProgressDirection d) { return d == pdLeftToRight || d == pdRightToLeft; }

// BarColor1 sits at the end the bar grows from.
bool GrowsFromOrigin(const TProgressDirection d) {
  return d == pdLeftToRight || d == pdTopToBottom;
}

}  // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent), FTextFont(font()) {
  resize(200, 20);
}

QColor TALProgressBar::GradientColor(const QColor& StartColor, const QColor& EndColor,
                                     const int Index, const int Count) {
  if (Index < 1 || Index > Count)
    throw ERangeError("ColorIndex can't be less than 1 or greater than " + std::to_string(Count));
  const QColor s = StartColor.toRgb();
  const QColor e = EndColor.toRgb();
  const auto component = [&](const int from, const int to) {
    if (Count == 1) return from;
    const std::int64_t n = static_cast<std::int64_t>(Index - 1) * (to - from);
    return from + static_cast<int>(RoundHalfAway(n, Count - 1));
  };
  return QColor(component(s.red(), e.red()), component(s.green(), e.green()),
                component(s.blue(), e.blue()));
}

QColor TALProgressBar::BackgroundColor() const {
  return FBackgroundColor.value_or(palette().color(QPalette::Button));
}
QColor TALProgressBar::BorderColor1() const {
  return FBorderColor1.value_or(palette().color(QPalette::Dark));
}
QColor TALProgressBar::BorderColor2() const {
  return FBorderColor2.value_or(palette().color(QPalette::Light));
}

void TALProgressBar::SetBackgroundColor(const QColor& Value) { Store(FBackgroundColor, Value); }
void TALProgressBar::SetBarColor1(const QColor& Value) { Store(FBarColor1, Value); }
void TALProgressBar::SetBarColor2(const QColor& Value) { Store(FBarColor2, Value); }
void TALProgressBar::SetBarColor3(const QColor& Value) { Store(FBarColor3, Value); }
void TALProgressBar::SetBarColorStyle(const TBarColorStyle Value) { Store(FBarColorStyle, Value); }
void TALProgressBar::SetBorderColor1(const QColor& Value) { Store(FBorderColor1, Value); }
void TALProgressBar::SetBorderColor2(const QColor& Value) { Store(FBorderColor2, Value); }
void TALProgressBar::SetDirection(const TProgressDirection Value) { Store(FDirection, Value); }
void TALProgressBar::SetMax(const std::int32_t Value) { Store(FMax, Value); }
void TALProgressBar::SetMin(const std::int32_t Value) { Store(FMin, Value); }
void TALProgressBar::SetPercentage(const bool Value) { Store(FPercentage, Value); }
void TALProgressBar::SetDecimal(const bool Value) { Store(FDecimal, Value); }
void TALProgressBar::SetPosTextPrefix(const QString& Value) { Store(FPosTextPrefix, Value); }
void TALProgressBar::SetPosTextSuffix(const QString& Value) { Store(FPosTextSuffix, Value); }
void TALProgressBar::SetShowBorder(const bool Value) { Store(FShowBorder, Value); }
void TALProgressBar::SetShowPosText(const bool Value) { Store(FShowPosText, Value); }

void TALProgressBar::SetBarBitmap(const QImage& Value) {
  // The control keeps its own copy, detached from the caller's picture.
  Store(FBarBitmap, Value.copy());
}

void TALProgressBar::SetPosition(const std::int32_t Value) {
  if (Value == FPosition) return;
  const std::int32_t clamped = Value > FMax ? FMax : (Value < FMin ? FMin : Value);
  // A value clamped onto the position already shown changes nothing on screen.
  if (clamped == FPosition) return;
  FPosition = clamped;
  Paint(false);
}

std::int64_t TALProgressBar::FilledLength() const {
  const int travel = (IsHorizontal(FDirection) ? width() : height()) - 2 * Inset();
  if (travel <= 0 || FPosition <= FMin || FMax == FMin) return 0;
  const std::int64_t n = static_cast<std::int64_t>(travel) *
                         (static_cast<std::int64_t>(FPosition) - FMin);
  return RoundHalfEven(n, std::llabs(static_cast<std::int64_t>(FMax) - FMin));
}

QRect TALProgressBar::BackgroundRect() const {
  const int e = Inset();
  const int W = width();
  const int H = height();
  const int travel = (IsHorizontal(FDirection) ? W : H) - 2 * e;
  const std::int64_t unfilled = travel - FilledLength();
  if (unfilled <= 0) return {};
  const int R = static_cast<int>(unfilled);
  const auto ltrb = [](const int l, const int t, const int r, const int b) {
    return (r > l && b > t) ? QRect(l, t, r - l, b - t) : QRect();
  };
  switch (FDirection) {
    case pdLeftToRight: return ltrb(W - e - R, e, W - e, H - e);
    case pdRightToLeft: return ltrb(e, e, e + R, H - e);
    case pdTopToBottom: return ltrb(e, H - e - R, W - e, H - e);
    case pdBottomToTop: return ltrb(e, e, W - e, e + R);
  }
  return {};
}

QString TALProgressBar::NumberText() const {
  if (FPercentage) {
    // No share of a zero maximum exists; show no number rather than a false one.
    if (FMax == 0) return {};
    return QString::number(
        static_cast<qlonglong>(RoundHalfEven(static_cast<std::int64_t>(FPosition) * 100, FMax)));
  }
  if (FDecimal) return TenthsText(FPosition, locale().decimalPoint());
  return QString::number(FPosition);
}

QString TALProgressBar::PosText() const { return FPosTextPrefix + NumberText() + FPosTextSuffix; }

QImage TALProgressBar::ScreenImage() const {
  // Drawn in the widget's own coordinates but with the screen's pixels, so
  // the text stays crisp at high scaling.
  const qreal dpr = devicePixelRatioF();
  QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  return image;
}

bool TALProgressBar::FitsScreen(const QImage& Image) const {
  const qreal dpr = devicePixelRatioF();
  return Image.devicePixelRatio() == dpr && Image.size() == (QSizeF(size()) * dpr).toSize();
}

void TALProgressBar::Paint(const bool RebuildBar) {
  FComposed = false;
  // A moved position reuses the bar picture only if nothing else changed since.
  FRebuildBar = FRebuildBar || RebuildBar;
  update();
}

const QImage& TALProgressBar::OffscreenImage() const {
  Compose();
  return FOffscreenImage;
}

void TALProgressBar::Compose() const {
  // A size the composition has not seen yet needs a new picture, too.
  if (FComposed && FitsScreen(FOffscreenImage)) return;
  ++FPaintCount;
  if (!FitsScreen(FOffscreenImage)) FOffscreenImage = ScreenImage();
  FComposed = true;
  if (FOffscreenImage.isNull()) return;
  DrawBar(FRebuildBar);
  FRebuildBar = false;
  if (FShowBorder) DrawBorder();
  if (FShowPosText) DrawPosText();
}

void TALProgressBar::DrawBar(const bool Rebuild) const {
  // A picture of another size cannot be reused, whatever the caller says.
  const bool rebuild = Rebuild || !FitsScreen(FBarImage);
  if (!FBarBitmap.isNull()) {
    if (rebuild) TileBarBitmap();
  } else if (FBarColorStyle != cs1Color) {
    if (rebuild) MakeGradient();
  }

  QPainter p(&FOffscreenImage);
  if (FBarBitmap.isNull() && FBarColorStyle == cs1Color)
    p.fillRect(FOffscreenImage.rect(), FBarColor1);
  else
    p.drawImage(0, 0, FBarImage);
  const QRect background = BackgroundRect();
  if (!background.isEmpty()) p.fillRect(background, BackgroundColor());
}

void TALProgressBar::MakeGradient() const {
  ++FBarBuildCount;
  FBarImage = ScreenImage();
  const int W = width();
  const int H = height();
  const bool horizontal = IsHorizontal(FDirection);
  const int N = horizontal ? W : H;
  QPainter p(&FBarImage);
  const auto line = [&](const int at, const QColor& c) {
    if (horizontal)
      p.fillRect(at, 0, 1, H, c);
    else
      p.fillRect(0, at, W, 1, c);
  };
  // One part of n steps from colour a to colour b, starting at line 'first'.
  const auto part = [&](const int first, const int n, const QColor& a, const QColor& b) {
    for (int i = 1; i <= n; ++i) line(first + i - 1, GradientColor(a, b, i, n));
  };

  const bool origin = GrowsFromOrigin(FDirection);
  if (FBarColorStyle == cs2Colors) {
    part(0, N, origin ? FBarColor1 : FBarColor2, origin ? FBarColor2 : FBarColor1);
  } else {
    const int M = N / 2;
    part(0, M, origin ? FBarColor1 : FBarColor3, FBarColor2);
    part(M, N - M, FBarColor2, origin ? FBarColor3 : FBarColor1);
  }
}

void TALProgressBar::TileBarBitmap() const {
  ++FBarBuildCount;
  FBarImage = ScreenImage();
  // Under a picture with transparent parts the meter's background shows.
  FBarImage.fill(BackgroundColor());
  const int b = FBarBitmap.width();
  const int c = FBarBitmap.height();
  QPainter p(&FBarImage);
  for (int i = 0; i <= height() / c; ++i)
    for (int j = 0; j <= width() / b; ++j) p.drawImage(j * b, i * c, FBarBitmap);
}

void TALProgressBar::DrawBorder() const {
  const int W = width();
  const int H = height();
  QPainter p(&FOffscreenImage);
  // Two pen strokes each, end points excluded: top and left, then bottom and right.
  const QColor c1 = BorderColor1();
  FillLTRB(p, 0, 0, W, 1, c1);
  FillLTRB(p, 0, 0, 1, H, c1);
  const QColor c2 = BorderColor2();
  FillLTRB(p, 1, H - 1, W - 1, H, c2);
  FillLTRB(p, W - 1, 1, W, H, c2);
}

void TALProgressBar::DrawPosText() const {
  const QString text = PosText();
  QPainter p(&FOffscreenImage);
  p.setFont(FTextFont);
  const QFontMetrics fm = p.fontMetrics();
  const int x = width() / 2 - fm.horizontalAdvance(text) / 2;
  const int y = height() / 2 - fm.height() / 2;
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(x, y + fm.ascent(), text);
}

void TALProgressBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter(this).drawImage(0, 0, OffscreenImage());
}

void TALProgressBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Paint();
}

void TALProgressBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  switch (event->type()) {
    case QEvent::FontChange:
      FTextFont = font();
      Paint();
      break;
    case QEvent::PaletteChange:  // the system colours may have changed
    case QEvent::LocaleChange:   // the decimal separator may have changed
      Paint();
      break;
    default:
      break;
  }
}

}  // namespace q7
