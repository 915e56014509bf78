#include "LevelMeasure.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace q7 {

namespace {

constexpr const char* kMeasuring = "measuring...";
constexpr const char* kEstimating = "estimating from the programme...";
constexpr const char* kNoTone = "No steady tone of 2 s or more in the first five minutes";

}  // namespace

TLevelMeasure::TLevelMeasure(QWidget* Panel, TWindowCore& Core) : QObject(Panel), FCore(Core) {
  MeasureButton = new QPushButton(QStringLiteral("&Measure"), Panel);
  MeasureButton->setObjectName(QStringLiteral("MeasureButton"));
  MeasureButton->setToolTip(
      QStringLiteral("Set the reference level from the tone at the head of the input"));
  MeasureButton->setEnabled(false);
  connect(MeasureButton, &QPushButton::clicked, this, [this] { Click(); });
  // Sized for its longest text; the window places it.
  MeasureLabel = new QLabel(QString::fromLatin1(kNoTone), Panel);
  MeasureLabel->setObjectName(QStringLiteral("MeasureLabel"));
  MeasureLabel->setTextFormat(Qt::PlainText);
  MeasureLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TLevelMeasure::Update() {
  // Where the input holds no tone, the button offers the estimate instead.
  const bool estimate = FCore.CanEstimate();
  MeasureButton->setText(estimate ? QStringLiteral("&Estimate") : QStringLiteral("&Measure"));
  MeasureButton->setToolTip(
      estimate ? QStringLiteral("No tone: estimate the reference level from the programme")
               : QStringLiteral("Set the reference level from the tone at the head of the input"));
  MeasureButton->setEnabled(FCore.CanMeasure());
}

void TLevelMeasure::Clear() { MeasureLabel->clear(); }

void TLevelMeasure::Click() {
  // One measurement at a time: the button waits for this one.
  if (!MeasureButton->isEnabled()) return;
  const bool estimate = FCore.CanEstimate();
  if (!(estimate ? FCore.Estimate() : FCore.Measure())) return;
  MeasureLabel->setText(QString::fromLatin1(estimate ? kEstimating : kMeasuring));
  Update();
}

void TLevelMeasure::Show(const TMeasureOutcome& Outcome) {
  // The text may hold the input's name, in the bytes the file system has.
  MeasureLabel->setText(QFile::decodeName(QByteArray::fromStdString(Outcome.Text)));
  Update();
}

}  // namespace q7
