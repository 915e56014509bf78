#include "LevelMeasure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <string_view>
#include <thread>

namespace q7 {

namespace {

constexpr const char* kMeasuring = "measuring...";
constexpr const char* kNoTone = "No steady tone of 2 s or more in the first five minutes";

}  // namespace

TMeasureResult MeasureInBackground(const std::string& Path) {
  TMeasureResult result;
  QEventLoop loop;
  std::thread worker([&] {
    result = MeasureFile(Path);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  return result;
}

TLevelMeasure::TLevelMeasure(QWidget* Panel) : QObject(Panel) {
  MeasureButton = new QPushButton(QStringLiteral("&Measure"), Panel);
  MeasureButton->setObjectName(QStringLiteral("MeasureButton"));
  MeasureButton->setToolTip(
      QStringLiteral("Set the reference level from the tone at the head of the input"));
  MeasureButton->setEnabled(false);
  connect(MeasureButton, &QPushButton::clicked, this, [this] { Click(); });
  MeasureLabel = new QLabel(QString::fromLatin1(kNoTone), Panel);
  MeasureLabel->setObjectName(QStringLiteral("MeasureLabel"));
  MeasureLabel->setTextFormat(Qt::PlainText);
  MeasureLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TLevelMeasure::SetEnabled(const bool Enabled) {
  MeasureButton->setEnabled(Enabled && !FPath.isEmpty());
}

void TLevelMeasure::Clear() { MeasureLabel->clear(); }

void TLevelMeasure::Click() {
  if (!MeasureButton->isEnabled()) return;
  // One measurement at a time: the button waits for this one.
  MeasureButton->setEnabled(false);
  MeasureLabel->setText(QString::fromLatin1(kMeasuring));
  const QString path = FPath;
  const TMeasureResult r = MeasureInBackground(QFile::encodeName(path).toStdString());
  MeasureButton->setEnabled(FPath == path && !FPath.isEmpty());
  if (r.Error) {
    const std::string_view t = MessageText(*r.Error);
    MeasureLabel->setText(QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) + path);
  } else if (!r.Tone) {
    MeasureLabel->setText(QString::fromLatin1(kNoTone));
  } else {
    // A level the bar cannot show stays in the text only, never clamped.
    if (OnLevel && r.Tone->InRange())
      OnLevel(static_cast<int>(std::lround(r.Tone->LevelDb * 10.0)));
    MeasureLabel->setText(QString::fromStdString(ToneSummary(*r.Tone)));
  }
}

}  // namespace q7
