/*
 * Draws a dB scale under a horizontal scroll bar whose values are tenths of a dB. For each whole
 * dB in the bar's range, TickX asks the bar's style where the knob's middle would stand at that
 * value, and paintEvent draws a tick there, longer and with its figure every 5 dB. The widget lets
 * mouse events pass to what lies under it.
 */
#include "LevelScale.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace q7 {

TLevelScale::TLevelScale(QScrollBar* Bar, QWidget* parent) : QWidget(parent), FBar(Bar) {
  setObjectName(QStringLiteral("LevelScale"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont f = font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1.0));
  setFont(f);
}

int TLevelScale::TickX(const int Tenths) const {
  QStyleOptionSlider o;
  o.initFrom(FBar);
  o.orientation = FBar->orientation();
  o.minimum = FBar->minimum();
  o.maximum = FBar->maximum();
  o.sliderPosition = o.sliderValue = FBar->value();
  o.singleStep = FBar->singleStep();
  o.pageStep = FBar->pageStep();
  o.upsideDown = FBar->invertedAppearance();
  const QRect groove = FBar->style()->subControlRect(QStyle::CC_ScrollBar, &o,
                                                     QStyle::SC_ScrollBarGroove, FBar);
  const QRect knob = FBar->style()->subControlRect(QStyle::CC_ScrollBar, &o,
                                                   QStyle::SC_ScrollBarSlider, FBar);
  const int span = std::max(groove.width() - knob.width(), 1);
  const int range = std::max(o.maximum - o.minimum, 1);
  // The knob's middle travels span pixels from groove.left() + knob/2; e.g. range -200..100, span
  // 270 and Tenths -50 give 150 * 270 / 300 = 135 pixels in.
  const int x = groove.left() + knob.width() / 2 + (Tenths - o.minimum) * span / range;
  // The point goes through global coordinates because the scale is a separate widget placed under
  // the bar.
  return mapFromGlobal(FBar->mapToGlobal(QPoint(x, 0))).x();
}

void TLevelScale::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                           QPalette::WindowText));
  const QFontMetrics fm = fontMetrics();
  for (int dB = FBar->minimum() / 10; dB <= FBar->maximum() / 10; ++dB) {
    const int x = TickX(dB * 10);
    const bool major = dB % 5 == 0;
    p.drawLine(x, 0, x, major ? 3 : 1);
    if (!major) continue;
    const QString t = QString::number(dB);
    const int w = fm.horizontalAdvance(t);
    p.drawText(std::clamp(x - w / 2, 0, width() - w), height() - fm.descent(), t);
  }
}

}  // namespace q7
