#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "ListenPlayer.h"
#include "ListenControl.h"
#include "WindowCore.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// The listening row of the window: Play/Stop, the position and the decoded /
// as recorded switch, over the core's listening.

namespace q7 {

class TListenPanel final : public QWidget {
  Q_OBJECT

 public:
  TListenPanel(QWidget* parent, TWindowCore& Core);

  // An accepted input of Frames frames at SampleRate, or none (Frames 0).
  void SetInput(std::uint64_t Frames, std::uint32_t SampleRate);
  // Play is offered or not (an input, a device, no run).
  void UpdatePlayButton();
  // What the core says of listening now.
  void Show(const TListenView& View);

  bool Listening() const { return FCore.Listening(); }
  const TListenPlayer& Player() const { return FCore.Listen().Player(); }

  void PlayButtonClick();
  void StopListening();
  void PositionSliderChange(int Tenths);
  // Moves the listening position as the slider does: while listening, a jump.
  void SetPosition(double Seconds);
  void SourceGroupClick(int ItemIndex);

 protected:
  // Designed places from the designed width on; one row that shares the
  // width below it.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPosition();
  std::uint64_t FrameOf(int Tenths) const;

  TWindowCore& FCore;
  std::uint32_t FRate = 0;

  QPushButton* PlayButton = nullptr;
  QSlider* PositionSlider = nullptr;
  QLabel* PositionLabel = nullptr;
  QButtonGroup* SourceGroup = nullptr;
};


}  // namespace q7
