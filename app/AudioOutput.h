#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ListenSource.h"

class QAudioSink;
class QMediaDevices;

// The sound device as the window uses it, behind a seam so that tests run
// without an audio server.

namespace q7 {

// Pulls the listen source's frames as a never-ending stream: after the last
// frame it gives silence, so that the device never reaches its end. A device
// that reaches its end makes the audio layer start draining the stream with
// a pending operation that refers to the sink; stopping and destroying the
// sink before that drain has completed (about the device's latency later)
// lets the audio layer's thread call into a destroyed sink. The window stops
// the stream itself once the silence has covered that latency, so the last
// frames are heard and no drain is ever pending.
class TListenDevice final : public QIODevice {
  Q_OBJECT

 public:
  TListenDevice(TListenSource& Source, QObject* parent);

  bool isSequential() const override { return true; }
  bool atEnd() const override { return false; }
  qint64 bytesAvailable() const override;
  // Frames of silence given after the last frame so far.
  std::uint64_t SilenceFrames() const { return FSilenceFrames; }

  // The band control voltages after a frame handed out, kept for the last
  // stretch so that the meters can show what is being heard rather than
  // what was decoded last.
  struct TGains {
    std::uint64_t Frame = 0;
    std::array<double, 8> Volts{};
  };
  // The latest gains at or before Frame (the oldest kept when none is).
  const TGains& GainsAt(std::uint64_t Frame) const;
  // After the source jumped: forget the gains before it.
  void Restart();

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  void KeepGains();

  TListenSource& FSource;
  std::uint64_t FSilenceFrames = 0;
  static constexpr std::size_t kKeptGains = 64;
  std::array<TGains, kKeptGains> FGains{};
  std::size_t FGainsNext = 0;  // where the next entry goes
  std::size_t FGainsCount = 0;
};

class TAudioOutput {
 public:
  virtual ~TAudioOutput() = default;
  // Empty while a device is there; otherwise why listening is not possible.
  virtual QString Unavailable() const = 0;
  // Starts pulling stereo float frames at SampleRate from Source; an empty
  // text on success, else what went wrong.
  virtual QString Start(QIODevice* Source, int SampleRate) = 0;
  virtual void Stop() = 0;
  // How long a frame handed to the output takes until it is heard.
  virtual std::chrono::milliseconds Latency() const = 0;

  // A device error during play; the output has stopped.
  std::function<void(const QString&)> OnError;
  // Devices came or went; Unavailable may say something else now.
  std::function<void()> OnDevicesChanged;
};

// The default audio output of the desktop through Qt Multimedia.
class TQtAudioOutput final : public QObject, public TAudioOutput {
  Q_OBJECT

 public:
  // Small enough that a new reference level is heard within 100 ms. (With
  // 60 ms or less the sink of Qt 6.4 on PulseAudio never fills the
  // server's pre-buffer and plays nothing.)
  static constexpr std::chrono::milliseconds kBuffer{80};

  explicit TQtAudioOutput(QObject* parent = nullptr);
  ~TQtAudioOutput() override;

  QString Unavailable() const override;
  QString Start(QIODevice* Source, int SampleRate) override;
  void Stop() override;
  std::chrono::milliseconds Latency() const override;

 private:
  void StateChanged();

  QMediaDevices* FDevices = nullptr;
  std::unique_ptr<QAudioSink> FSink;
};

}  // namespace q7
