#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <span>

namespace q7 {

namespace {

constexpr qint64 kFrameBytes = TListenSource::OutputChannels * sizeof(float);

QString ErrorText(const QAudio::Error Error) {
  switch (Error) {
    case QAudio::OpenError: return QStringLiteral("The audio device cannot be opened.");
    case QAudio::IOError: return QStringLiteral("The audio device failed while playing.");
    case QAudio::UnderrunError: return QStringLiteral("The audio stream ran dry.");
    case QAudio::FatalError: return QStringLiteral("The audio device is no longer usable.");
    case QAudio::NoError: break;
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------- device

TListenDevice::TListenDevice(TListenSource& Source, QObject* parent)
    : QIODevice(parent), FSource(Source) {}

qint64 TListenDevice::bytesAvailable() const {
  // There is always more: sound, then silence.
  return QIODevice::bytesAvailable() + 1024 * kFrameBytes;
}

qint64 TListenDevice::readData(char* data, const qint64 maxSize) {
  const auto frames = static_cast<std::size_t>(std::max<qint64>(maxSize, 0) / kFrameBytes);
  const std::span<float> out(reinterpret_cast<float*>(data),
                             frames * TListenSource::OutputChannels);
  const std::size_t n = FSource.Render(out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n * TListenSource::OutputChannels), out.end(),
            0.0f);
  if (n < frames) FSilenceFrames += frames - n;
  if (n > 0) KeepGains();
  return static_cast<qint64>(frames) * kFrameBytes;
}

void TListenDevice::KeepGains() {
  const TQ7Calc* d = FSource.Decoder();
  if (d == nullptr) return;
  TGains& g = FGains[FGainsNext];
  g.Frame = FSource.Position();
  for (std::size_t b = 0; b < g.Volts.size(); ++b) g.Volts[b] = d->Controls[b].GetControlVoltage();
  FGainsNext = (FGainsNext + 1) % kKeptGains;
  FGainsCount = std::min(FGainsCount + 1, kKeptGains);
}

void TListenDevice::Restart() {
  FGainsCount = 0;
  FSilenceFrames = 0;
  KeepGains();
}

const TListenDevice::TGains& TListenDevice::GainsAt(const std::uint64_t Frame) const {
  static const TGains kNone{};
  if (FGainsCount == 0) return kNone;
  // Newest first.
  const std::size_t oldest = (FGainsNext + kKeptGains - FGainsCount) % kKeptGains;
  for (std::size_t i = 1; i <= FGainsCount; ++i) {
    const TGains& g = FGains[(FGainsNext + kKeptGains - i) % kKeptGains];
    if (g.Frame <= Frame) return g;
  }
  return FGains[oldest];
}

// ---------------------------------------------------------------- Qt output

TQtAudioOutput::TQtAudioOutput(QObject* parent)
    : QObject(parent), FDevices(new QMediaDevices(this)) {
  connect(FDevices, &QMediaDevices::audioOutputsChanged, this, [this] {
    if (OnDevicesChanged) OnDevicesChanged();
  });
}

TQtAudioOutput::~TQtAudioOutput() { Stop(); }

QString TQtAudioOutput::Unavailable() const {
  if (QMediaDevices::defaultAudioOutput().isNull())
    return QStringLiteral("No audio output device was found.");
  return {};
}

QString TQtAudioOutput::Start(QIODevice* Source, const int SampleRate) {
  Stop();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return Unavailable();
  QAudioFormat format;
  format.setSampleRate(SampleRate);
  format.setChannelCount(static_cast<int>(TListenSource::OutputChannels));
  format.setSampleFormat(QAudioFormat::Float);
  if (!device.isFormatSupported(format))
    return QStringLiteral("The audio device \"%1\" cannot play %2 Hz.")
        .arg(device.description())
        .arg(SampleRate);
  FSink = std::make_unique<QAudioSink>(device, format);
  FSink->setBufferSize(
      static_cast<qsizetype>(format.bytesForDuration(static_cast<qint64>(kBuffer.count()) * 1000)));
  connect(FSink.get(), &QAudioSink::stateChanged, this, [this] { StateChanged(); });
  FSink->start(Source);
  if (FSink->error() != QAudio::NoError) {
    const QString text = ErrorText(FSink->error());
    Stop();
    return text;
  }
  return {};
}

void TQtAudioOutput::StateChanged() {
  if (!FSink || FSink->error() == QAudio::NoError || FSink->error() == QAudio::UnderrunError)
    return;
  const QString text = ErrorText(FSink->error());
  // Not here: the sink is the sender of this signal.
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        Stop();
        if (OnError) OnError(text);
      },
      Qt::QueuedConnection);
}

void TQtAudioOutput::Stop() {
  if (!FSink) return;
  FSink->disconnect(this);
  FSink->stop();
  FSink.reset();
}

std::chrono::milliseconds TQtAudioOutput::Latency() const {
  // Measured against the server's monitor: decoding runs about the sink's
  // buffer ahead of what is heard.
  return kBuffer;
}

}  // namespace q7
