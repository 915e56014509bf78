#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "MeasureFile.h"

class QLabel;
class QPushButton;
class QWidget;

// Measure: the reference level from the tone at the head of the input. The
// file is read on a thread of its own while the window keeps painting and
// listening goes on; the click returns with the level set.

namespace q7 {

class TLevelMeasure final : public QObject {
  Q_OBJECT

 public:
  // Builds MeasureButton and MeasureLabel in Panel; the window places them.
  explicit TLevelMeasure(QWidget* Panel);

  QPushButton* Button() const { return MeasureButton; }
  QLabel* Label() const { return MeasureLabel; }

  // The input to measure; empty when there is none.
  void SetInput(const QString& Path) { FPath = Path; }
  void SetEnabled(bool Enabled);
  void Clear();
  void Click();

  // A tone was found: the level in tenths of a dB.
  std::function<void(int Tenths)> OnLevel;

 private:
  QString FPath;
  QPushButton* MeasureButton = nullptr;
  QLabel* MeasureLabel = nullptr;
};

// The file measured on another thread, the caller's events (but the user's
// input) served meanwhile.
TMeasureResult MeasureInBackground(const std::string& Path);

}  // namespace q7
