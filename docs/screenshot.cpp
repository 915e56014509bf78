// Renders the main window while listening, the reference level measured from
// the tone at the head of the file, into a PNG for the README.
// Usage: q7screenshot OUTPUT.png [WIDTHxHEIGHT]  (runs on the offscreen
// platform); the window is fitted to a screen of that many logical pixels,
// e.g. QT_SCALE_FACTOR=2 q7screenshot docs/screenshot-200.png 640x376 for a
// 1280x800 screen at 200 %.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <utility>

#include "FixedDialogs.h"
#include "Main.h"
#include "OverviewWidget.h"

namespace {

constexpr int kRate = 44100;
constexpr int kToneSeconds = 4;
constexpr int kSeconds = 40;
constexpr double kListenFrom = 17.0;

void PutLE16(QByteArray& b, std::uint16_t v) {
  b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
}
void PutLE32(QByteArray& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A stereo 16-bit file: a 1 kHz reference tone at -14 dB, then programme
// whose four bands swell and fade at different rates.
QByteArray ExampleWav() {
  QByteArray data;
  std::uint32_t noise = 1;
  for (int i = 0; i < kRate * kSeconds; ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (i < kRate * kToneSeconds) {
      const double v = std::pow(10.0, -14.0 / 20.0) * std::sin(2 * std::numbers::pi * 1000 * t);
      const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
      PutLE16(data, s);
      PutLE16(data, s);
      continue;
    }
    noise = noise * 1664525u + 1013904223u;
    const double n = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
    const auto swell = [t](double hz) {
      return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * hz * t);
    };
    const double bands = 0.30 * swell(0.23) * std::sin(2 * std::numbers::pi * 110 * t) +
                         0.20 * swell(0.37) * std::sin(2 * std::numbers::pi * 880 * t) +
                         0.08 * swell(0.51) * std::sin(2 * std::numbers::pi * 3300 * t) + 0.05 * n;
    const double l = bands;
    const double r = 0.7 * bands + 0.15 * swell(0.7) * std::sin(2 * std::numbers::pi * 6000 * t);
    PutLE16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(l * 32767))));
    PutLE16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(r * 32767))));
  }
  QByteArray w("RIFF");
  PutLE32(w, static_cast<std::uint32_t>(36 + data.size()));
  w += "WAVEfmt ";
  PutLE32(w, 16);
  PutLE16(w, 1);
  PutLE16(w, 2);
  PutLE32(w, kRate);
  PutLE32(w, kRate * 4);
  PutLE16(w, 4);
  PutLE16(w, 16);
  w += "data";
  PutLE32(w, static_cast<std::uint32_t>(data.size()));
  return w + data;
}

// A sound device that takes what it is given and plays nothing.
class TSilentOutput final : public q7::TAudioOutput {
 public:
  QIODevice* Source = nullptr;
  QString Unavailable() const override { return {}; }
  QString Start(QIODevice* S, int) override {
    Source = S;
    return {};
  }
  void Stop() override { Source = nullptr; }
  std::chrono::milliseconds Latency() const override { return std::chrono::milliseconds(100); }
};

void Wait(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QSize screen;
  if (argc == 3) {
    const QList<QByteArray> wh = QByteArray(argv[2]).split('x');
    if (wh.size() == 2) screen = QSize(wh[0].toInt(), wh[1].toInt());
  }
  if (argc < 2 || argc > 3 || (argc == 3 && screen.isEmpty())) {
    std::fprintf(stderr, "usage: q7screenshot OUTPUT.png [WIDTHxHEIGHT]\n");
    return 2;
  }
  const QString png = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir dir;
  const QString in = dir.filePath(QStringLiteral("concert_2019-05-04.wav"));
  QFile f(in);
  if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(ExampleWav()) < 0) return 1;
  f.close();

  q7::TForm1 form;
  form.SetDialogs(std::make_unique<q7::TFixedDialogs>(
      in, dir.filePath(QStringLiteral("concert_2019-05-04_dec.wav"))));
  auto output = std::make_unique<TSilentOutput>();
  TSilentOutput* device = output.get();
  form.SetAudioOutput(std::move(output));
  // The window at its opening size, unless a screen is given.
  if (!screen.isEmpty()) form.FitToScreen(QRect(QPoint(0, 0), screen), QMargins(4, 32, 4, 4));
  form.show();
  form.FileOpenInExecute();
  // The overview filled in, input and decoded, before the picture is taken.
  if (const auto* overview = form.findChild<q7::TOverviewWidget*>())
    for (int i = 0; i < 400 && (overview->Busy() || !overview->Overview().Decoded); ++i) Wait(25);
  form.FileOpenOutExecute();
  form.MeasureButtonClick();
  form.findChild<QSlider*>(QStringLiteral("PositionSlider"))
      ->setValue(static_cast<int>(kListenFrom * 10));
  form.PlayButtonClick();
  if (device->Source == nullptr) return 1;
  // A second and a half heard, so the meters show the listening gains.
  for (int i = 0; i < 15; ++i) {
    device->Source->read(kRate / 10 * 8);
    Wait(60);
  }
  // Where the window is too short for the overview, scrolled down to it.
  if (auto* scroller = form.findChild<QScrollArea*>(QStringLiteral("PanelScroller")))
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
  Wait(100);
  const bool saved = form.grab().save(png);
  form.PlayButtonClick();
  if (!saved) {
    std::fprintf(stderr, "q7screenshot: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
