#pragma once

#include <QWidget>

class QScrollBar;

// The dB scale under the reference level bar: a tick for each dB, a longer
// one with its figure every 5 dB, each under the bar's knob position for
// that level.

namespace q7 {

class TLevelScale final : public QWidget {
  Q_OBJECT

 public:
  TLevelScale(QScrollBar* Bar, QWidget* parent);

  // Where, in this widget, the middle of the bar's knob stands at Tenths.
  int TickX(int Tenths) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QScrollBar* FBar;
};

}  // namespace q7
