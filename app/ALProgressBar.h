#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <stdexcept>

// A bar meter: shows Position between Min and Max as a gradient or a tiled
// picture, with an optional sunken border and a centred position text.
// A change only asks for a repaint; the picture is composed in OffscreenImage
// when it is painted (or asked for) and copied to the screen in one go, so
// that many changes between two paints cost one composition. The bar picture
// is cached in BarImage so that moving the position never recomputes the
// gradient.

namespace q7 {

enum TProgressDirection : int { pdLeftToRight, pdRightToLeft, pdBottomToTop, pdTopToBottom };

enum TBarColorStyle : int { cs1Color, cs2Colors, cs3Colors };

// The meter's one error of its own: a gradient step outside 1 to Count.
class ERangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class TALProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit TALProgressBar(QWidget* parent = nullptr);

  // Colour of step Index (1 to Count) of a gradient from StartColor to
  // EndColor; components rounded half away from zero.
  static QColor GradientColor(const QColor& StartColor, const QColor& EndColor, int Index, int Count);

  // Colours left unset follow the widget's palette, as system colours do.
  QColor BackgroundColor() const;
  void SetBackgroundColor(const QColor& Value);
  const QImage& BarBitmap() const { return FBarBitmap; }
  void SetBarBitmap(const QImage& Value);
  QColor BarColor1() const { return FBarColor1; }
  void SetBarColor1(const QColor& Value);
  QColor BarColor2() const { return FBarColor2; }
  void SetBarColor2(const QColor& Value);
  QColor BarColor3() const { return FBarColor3; }
  void SetBarColor3(const QColor& Value);
  TBarColorStyle BarColorStyle() const { return FBarColorStyle; }
  void SetBarColorStyle(TBarColorStyle Value);
  QColor BorderColor1() const;
  void SetBorderColor1(const QColor& Value);
  QColor BorderColor2() const;
  void SetBorderColor2(const QColor& Value);
  TProgressDirection Direction() const { return FDirection; }
  void SetDirection(TProgressDirection Value);
  std::int32_t Max() const { return FMax; }
  void SetMax(std::int32_t Value);
  std::int32_t Min() const { return FMin; }
  void SetMin(std::int32_t Value);
  bool Percentage() const { return FPercentage; }
  void SetPercentage(bool Value);
  bool Decimal() const { return FDecimal; }
  void SetDecimal(bool Value);
  std::int32_t Position() const { return FPosition; }
  void SetPosition(std::int32_t Value);
  QString PosTextPrefix() const { return FPosTextPrefix; }
  void SetPosTextPrefix(const QString& Value);
  QString PosTextSuffix() const { return FPosTextSuffix; }
  void SetPosTextSuffix(const QString& Value);
  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value);
  bool ShowPosText() const { return FShowPosText; }
  void SetShowPosText(bool Value);

  // The text DrawPosText draws: prefix, number, suffix.
  QString PosText() const;
  // The filled length along the travel, in pixels.
  std::int64_t FilledLength() const;
  // The part of the travel covered with BackgroundColor (may be empty).
  QRect BackgroundRect() const;

  // The picture of the current state, exactly what the screen receives;
  // composed here if a change has not been painted yet.
  const QImage& OffscreenImage() const;
  const QImage& BarImage() const { return FBarImage; }
  // How often a picture was composed, and how often the bar picture was
  // rebuilt for it: lets callers see that nothing is redone needlessly.
  int PaintCount() const { return FPaintCount; }
  int BarBuildCount() const { return FBarBuildCount; }

  QSize sizeHint() const override { return {200, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Marks the picture out of date and asks for a repaint; RebuildBar also
  // the bar picture.
  void Paint(bool RebuildBar = true);
  // Composes OffscreenImage if it is out of date.
  void Compose() const;
  void DrawBar(bool Rebuild) const;
  void MakeGradient() const;
  void TileBarBitmap() const;
  void DrawBorder() const;
  void DrawPosText() const;
  QString NumberText() const;
  // A picture of the widget's size at the screen's device pixel ratio.
  QImage ScreenImage() const;
  bool FitsScreen(const QImage& Image) const;
  int Inset() const { return FShowBorder ? 1 : 0; }

  // Stores Value into Field and repaints; the shape shared by the setters.
  template <typename T, typename U>
  void Store(T& Field, const U& Value) {
    Field = Value;
    Paint();
  }

  std::optional<QColor> FBackgroundColor;
  QImage FBarBitmap;
  QColor FBarColor1{0, 128, 0};
  QColor FBarColor2{255, 255, 0};
  QColor FBarColor3{255, 0, 0};
  TBarColorStyle FBarColorStyle = cs3Colors;
  std::optional<QColor> FBorderColor1;
  std::optional<QColor> FBorderColor2;
  TProgressDirection FDirection = pdLeftToRight;
  std::int32_t FMax = 100;
  std::int32_t FMin = 0;
  bool FPercentage = false;
  bool FDecimal = false;
  std::int32_t FPosition = 0;
  QString FPosTextPrefix;
  QString FPosTextSuffix;
  bool FShowBorder = true;
  bool FShowPosText = true;

  // The composition cache: filled on demand, also by const readers.
  mutable QImage FOffscreenImage;
  mutable QImage FBarImage;
  QFont FTextFont;
  mutable bool FComposed = false;
  mutable bool FRebuildBar = true;
  mutable int FPaintCount = 0;
  mutable int FBarBuildCount = 0;
};

}  // namespace q7
