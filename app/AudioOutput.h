#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ListenPlayer.h"
#include "SoundOutput.h"

class QAudioDevice;
class QAudioSink;
class QMediaDevices;
class QThread;

// The sound device as the window uses it, behind a seam so that tests run
// without an audio server.

namespace q7 {

// The listening player's ring as a never-ending stream for the sound device:
// reading only copies out of the ring, silence where it has nothing. A device
// that reaches its end makes the audio layer start draining the stream with
// a pending operation that refers to the sink; stopping and destroying the
// sink before that drain has completed (about the device's latency later)
// lets the audio layer's thread call into a destroyed sink. The window stops
// the stream itself once the silence has covered that latency, so the last
// frames are heard and no drain is ever pending.
class TListenDevice final : public QIODevice {
  Q_OBJECT

 public:
  explicit TListenDevice(TListenPlayer& Player);

  bool isSequential() const override { return true; }
  bool atEnd() const override { return false; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  TListenPlayer& FPlayer;
};

class TAudioOutput {
 public:
  virtual ~TAudioOutput() = default;
  // Empty while a device is there; otherwise why listening is not possible.
  virtual QString Unavailable() const = 0;
  // Starts pulling stereo float frames at SampleRate from Source, which has
  // no parent and may be moved to the output's own thread until Stop; an
  // empty text on success, else what went wrong.
  virtual QString Start(QIODevice* Source, int SampleRate) = 0;
  virtual void Stop() = 0;
  // How long a frame handed to the output takes until it is heard.
  virtual std::chrono::milliseconds Latency() const = 0;

  // A device error during play; the output has stopped.
  std::function<void(const QString&)> OnError;
  // Devices came or went; Unavailable may say something else now.
  std::function<void()> OnDevicesChanged;
};

// The default audio output of the desktop through Qt Multimedia. The sink
// lives on a thread of its own, so that a busy window never keeps it
// waiting.
class TQtAudioOutput final : public QObject, public TAudioOutput {
  Q_OBJECT

 public:
  // Small enough that a new reference level is heard within about 100 ms
  // (70 ms measured against the server's monitor), large enough that a
  // machine busy on every core plays 192 kHz without a gap (80 ms did not).
  // (With 60 ms or less the sink of Qt 6.4 on PulseAudio never fills the
  // server's pre-buffer and plays nothing.)
  static constexpr std::chrono::milliseconds kBuffer{120};

  // DeviceId names one of the desktop's outputs; empty for the default.
  explicit TQtAudioOutput(QByteArray DeviceId = {}, QObject* parent = nullptr);
  ~TQtAudioOutput() override;

  QString Unavailable() const override;
  QString Start(QIODevice* Source, int SampleRate) override;
  void Stop() override;
  std::chrono::milliseconds Latency() const override;

 private:
  void StateChanged();

  QAudioDevice Device() const;

  QByteArray FDeviceId;
  QMediaDevices* FDevices = nullptr;
  QThread* FThread = nullptr;
  QObject* FContext = nullptr;  // lives on FThread, as the sink does
  QAudioSink* FSink = nullptr;
  QIODevice* FSource = nullptr;
};

// A Qt audio output as the window core's sound device: the ring is read
// through a TListenDevice.
class TQtSoundOutput final : public TSoundOutput {
 public:
  // The desktop's default output for nullptr.
  explicit TQtSoundOutput(std::unique_ptr<TAudioOutput> Output);
  ~TQtSoundOutput() override;

  std::string Unavailable() const override;
  std::string Start(TListenPlayer& Player, std::uint32_t SampleRate) override;
  void Stop() override;
  std::chrono::milliseconds Latency() const override { return FOutput->Latency(); }
  TAudioOutput& Output() const { return *FOutput; }

 private:
  std::unique_ptr<TAudioOutput> FOutput;
  std::unique_ptr<TListenDevice> FDevice;
};

}  // namespace q7
