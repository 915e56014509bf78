/*
 * Feeds stereo float frames from a TListenPlayer to a Qt audio sink that runs on one shared,
 * long-lived thread. TListenDevice turns the player's Read into a QIODevice that never ends.
 * TQtAudioOutput builds and tears down the sink on that thread through blocking queued calls. It
 * moves the source there on Start and back on Stop. TQtSoundOutput owns that device for the core
 * and converts texts to std::string. Each Start first stops any running stream, and Stop runs
 * before the device is destroyed.
 */
#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <span>
#include <utility>

namespace q7 {

namespace {

// Bytes per frame: two channels of one float each, so 8 bytes where a float is 4.
constexpr qint64 kFrameBytes = 2 * sizeof(float);

// NoError maps to an empty text, which callers read as success.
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

// The thread every sink lives on. One for the program's life: the audio
// layer keeps objects on the thread a sink was first made on, and a thread
// that has ended would leave them deaf to the server going away.
QThread* AudioThread() {
  // A function-local static, so the thread is created and started once, on first use, even if
  // several threads call at once.
  static QThread* thread = [] {
    auto* t = new QThread();
    t->setObjectName(QStringLiteral("q7 audio"));
    t->start();
    // Runs when the application object is destroyed; the static pointer is still set then, so the
    // thread is quit, joined and deleted there.
    qAddPostRoutine([] {
      QThread* const self = AudioThread();
      self->quit();
      self->wait();
      delete self;
    });
    return t;
  }();
  return thread;
}

}  // namespace

// ---------------------------------------------------------------- device

TListenDevice::TListenDevice(TListenPlayer& Player) : FPlayer(Player) {}

qint64 TListenDevice::bytesAvailable() const {
  // There is always more: sound, then silence.
  return QIODevice::bytesAvailable() + 1024 * kFrameBytes;
}

// maxSize is rounded down to whole frames. For example, 100 bytes gives 12 frames, 24 floats and a
// return of 96; a negative size gives 0.
qint64 TListenDevice::readData(char* data, const qint64 maxSize) {
  const auto frames = static_cast<std::size_t>(std::max<qint64>(maxSize, 0) / kFrameBytes);
  FPlayer.Read(std::span<float>(reinterpret_cast<float*>(data), frames * 2));
  return static_cast<qint64>(frames) * kFrameBytes;
}

// ---------------------------------------------------------------- Qt output

TQtAudioOutput::TQtAudioOutput(QByteArray DeviceId, QObject* parent)
    : QObject(parent), FDeviceId(std::move(DeviceId)), FDevices(new QMediaDevices(this)), FThread(AudioThread()) {
  connect(FDevices, &QMediaDevices::audioOutputsChanged, this, [this] {
    if (OnDevicesChanged) OnDevicesChanged();
  });
  // Created without a parent, because Qt cannot move an object with a parent to another thread;
  // the destructor frees it with deleteLater.
  FContext = new QObject();
  FContext->moveToThread(FThread);
  // The sink's pulls must never wait behind ordinary work.
  QMetaObject::invokeMethod(FContext, [] { RaiseThreadPriority(); }, Qt::QueuedConnection);
}

// Stop must come first, while FContext still exists, since Stop dispatches its work to it.
TQtAudioOutput::~TQtAudioOutput() {
  Stop();
  FContext->deleteLater();
}

// An id no longer among the outputs yields a null device, which Unavailable and Start report as no
// device.
QAudioDevice TQtAudioOutput::Device() const {
  if (FDeviceId.isEmpty()) return QMediaDevices::defaultAudioOutput();
  for (const QAudioDevice& d : QMediaDevices::audioOutputs())
    if (d.id() == FDeviceId) return d;
  return {};
}

QString TQtAudioOutput::Unavailable() const {
  if (Device().isNull())
    return QStringLiteral("No audio output device was found.");
  return {};
}

QString TQtAudioOutput::Start(QIODevice* Source, const int SampleRate) {
  Stop();
  const QAudioDevice device = Device();
  if (device.isNull()) return Unavailable();
  QAudioFormat format;
  format.setSampleRate(SampleRate);
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Float);
  if (!device.isFormatSupported(format))
    return QStringLiteral("The audio device \"%1\" cannot play %2 Hz.")
        .arg(device.description())
        .arg(SampleRate);
  // kBuffer as bytes for this format: at 48000 Hz, 120 ms of stereo floats is 48000 × 0.12 × 8 =
  // 46080 bytes.
  const auto bytes =
      static_cast<qsizetype>(format.bytesForDuration(static_cast<qint64>(kBuffer.count()) * 1000));
  FSource = Source;
  Source->moveToThread(FThread);
  QString error;
  // The blocking call lets the lambda capture device, format and error by reference, since this
  // thread waits for it; Qt deadlocks if it is made from FThread itself.
  QMetaObject::invokeMethod(
      FContext,
      [&] {
        FSink = new QAudioSink(device, format, FContext);
        FSink->setBufferSize(bytes);
        connect(FSink, &QAudioSink::stateChanged, FContext, [this] { StateChanged(); });
        FSink->start(Source);
        if (FSink->error() != QAudio::NoError) error = ErrorText(FSink->error());
      },
      Qt::BlockingQueuedConnection);
  // A sink that failed to start is torn down through Stop, which also moves the source back.
  if (!error.isEmpty()) {
    Stop();
    return error;
  }
  // The client library's thread that answers the sound server.
  RaiseThreadsNamed("threaded-ml");
  return {};
}

// Underruns are ignored, since the device goes on with silence; only other errors end playback.
void TQtAudioOutput::StateChanged() {
  if (FSink == nullptr || FSink->error() == QAudio::NoError || FSink->error() == QAudio::UnderrunError)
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
  if (FSink == nullptr) return;
  QThread* home = thread();
  const auto stop = [this, home] {
    FSink->disconnect(FContext);
    FSink->stop();
    delete FSink;
    // Back to the window's thread, where its owner deletes it.
    if (FSource != nullptr) FSource->moveToThread(home);
  };
  // When already on FThread the teardown runs directly, because a blocking queued call to its own
  // thread would deadlock.
  if (QThread::currentThread() == FThread)
    stop();
  else
    QMetaObject::invokeMethod(FContext, stop, Qt::BlockingQueuedConnection);
  FSink = nullptr;
  FSource = nullptr;
}

std::chrono::milliseconds TQtAudioOutput::Latency() const {
  // Measured against the server's monitor: decoding runs about the sink's
  // buffer ahead of what is heard.
  return kBuffer;
}

// ---------------------------------------------------------------- core's device

TQtSoundOutput::TQtSoundOutput(std::unique_ptr<TAudioOutput> Output)
    : FOutput(Output ? std::move(Output) : std::make_unique<TQtAudioOutput>()) {
  FOutput->OnDevicesChanged = [this] {
    if (OnDevicesChanged) OnDevicesChanged();
  };
  FOutput->OnError = [this](const QString& Text) {
    if (OnError) OnError(Text.toStdString());
  };
}

TQtSoundOutput::~TQtSoundOutput() { Stop(); }

std::string TQtSoundOutput::Unavailable() const { return FOutput->Unavailable().toStdString(); }

// The old stream is stopped before a new device replaces it, and the device is opened before the
// sink reads it; on failure it is dropped.
std::string TQtSoundOutput::Start(TListenPlayer& Player, const std::uint32_t SampleRate) {
  Stop();
  FDevice = std::make_unique<TListenDevice>(Player);
  FDevice->open(QIODevice::ReadOnly);
  const QString error = FOutput->Start(FDevice.get(), static_cast<int>(SampleRate));
  if (!error.isEmpty()) FDevice.reset();
  return error.toStdString();
}

// The output stops before the device is destroyed, so the sink never reads from a freed device.
void TQtSoundOutput::Stop() {
  if (!FDevice) return;
  FOutput->Stop();
  FDevice.reset();
}

}  // namespace q7
