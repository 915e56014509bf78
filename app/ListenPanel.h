#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "AudioOutput.h"
#include "ListenPlayer.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// The listening row of the window: Play/Stop, the position, the decoded /
// as recorded switch, and the player behind them. The window tells it which
// input may be heard, the level and whether a run owns the input; it tells
// the window what to show on the meters and what went wrong.

namespace q7 {

class TListenPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit TListenPanel(QWidget* parent);
  ~TListenPanel() override;

  // The sound device listening plays through; the desktop's for nullptr.
  void SetAudioOutput(std::unique_ptr<TAudioOutput> Output);
  // An accepted input of Frames frames at SampleRate, or none (empty path).
  void SetInput(const QString& Path, std::uint64_t Frames, std::uint32_t SampleRate);
  // While a run owns the input, listening waits.
  void SetRunning(bool Running);
  void SetLevel(double dB);
  double Level() const { return FLevelDb; }

  bool Listening() const { return FListening; }
  const TListenPlayer& Player() const { return FPlayer; }

  void PlayButtonClick();
  void StartListening();
  void StopListening();
  void PositionSliderChange(int Tenths);
  // Moves the listening position as the slider does: while listening, a jump.
  void SetPosition(double Seconds);
  void SourceGroupClick(int ItemIndex);

  // Something the user must read.
  std::function<void(const QString&)> OnMessage;
  // Listening started on an input of Channels channels.
  std::function<void(std::uint32_t Channels)> OnStarted;
  // The gains of what is being heard.
  std::function<void(const TListenPlayer::TVolts&, std::uint32_t Channels)> OnGains;
  // Where listening is heard, 0..1 of the input; below 0 once it stops.
  std::function<void(double Fraction)> OnHeard;

 protected:
  // Designed places from the designed width on; one row that shares the
  // width below it.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Tick();
  void UpdatePlayButton();
  void ShowPosition();
  std::uint64_t FrameOf(int Tenths) const;

  std::unique_ptr<TAudioOutput> FAudio;
  TListenPlayer FPlayer;
  std::unique_ptr<TListenDevice> FDevice;
  QTimer* FTimer = nullptr;
  QString FPath;
  std::uint32_t FRate = 0;
  double FLevelDb = -10.0;
  bool FListening = false;
  bool FRunning = false;

  QPushButton* PlayButton = nullptr;
  QSlider* PositionSlider = nullptr;
  QLabel* PositionLabel = nullptr;
  QButtonGroup* SourceGroup = nullptr;
};

// "1:05.3": minutes, seconds and tenths (hours when needed) of Tenths.
QString TenthsClockText(std::int64_t Tenths);

}  // namespace q7
