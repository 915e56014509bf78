#pragma once

#include <QObject>
#include <QString>

#include "WindowCore.h"

class QLabel;
class QPushButton;
class QWidget;

// Measure: the button and the label of the reference level measured from
// the tone at the head of the input; where the input holds none, the button
// offers Estimate, the level from the programme. The core works on a worker
// while the window keeps painting and listening goes on.

namespace q7 {

class TLevelMeasure final : public QObject {
  Q_OBJECT

 public:
  // Builds MeasureButton and MeasureLabel in Panel; the window places them.
  TLevelMeasure(QWidget* Panel, TWindowCore& Core);

  QPushButton* Button() const { return MeasureButton; }
  QLabel* Label() const { return MeasureLabel; }

  // Offered when the core can measure now.
  void Update();
  void Clear();
  void Click();
  // The core's answer.
  void Show(const TMeasureOutcome& Outcome);

 private:
  TWindowCore& FCore;
  QPushButton* MeasureButton = nullptr;
  QLabel* MeasureLabel = nullptr;
};

}  // namespace q7
