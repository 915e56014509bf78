/*
 * Builds and lays out the listening row: Play/Stop, a position slider in tenths of a second with
 * its time label, and the decoded / as recorded choice. Every user action goes on to the window
 * core. The core's answers come back through Show and UpdatePlayButton, which redraw the slider,
 * the time and the button. FRate, set by SetInput, converts between slider tenths and frames;
 * while it is 0, positions are neither followed nor set.
 */
#include "ListenPanel.h"

#include <QButtonGroup>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>


namespace q7 {

namespace {

constexpr const char* kPlay = "&Play";
constexpr const char* kStopPlaying = "Sto&p";
constexpr const char* kPlayTip = "Listen from the position at the current reference level (Space)";
constexpr const char* kPlayDuringRun = "Listening waits until the decode is done";

}  // namespace

TListenPanel::TListenPanel(QWidget* parent, TWindowCore& Core) : QWidget(parent), FCore(Core) {
  setObjectName(QStringLiteral("ListenPanel"));
  PlayButton = new QPushButton(QString::fromLatin1(kPlay), this);
  PlayButton->setObjectName(QStringLiteral("PlayButton"));
  PlayButton->setGeometry(40, 4, 60, 24);
  PlayButton->setEnabled(false);
  connect(PlayButton, &QPushButton::clicked, this, [this] { PlayButtonClick(); });

  PositionSlider = new QSlider(Qt::Horizontal, this);
  PositionSlider->setObjectName(QStringLiteral("PositionSlider"));
  PositionSlider->setToolTip(QStringLiteral("Where listening starts"));
  PositionSlider->setGeometry(104, 6, 420, 20);
  PositionSlider->setRange(0, 0);
  PositionSlider->setSingleStep(10);  // 1 s
  PositionSlider->setPageStep(100);   // 10 s
  PositionSlider->setEnabled(false);
  connect(PositionSlider, &QSlider::valueChanged, this, &TListenPanel::PositionSliderChange);
  // Values reported while the knob is held do not seek, and a release may bring no value change,
  // so the release itself sends the final position.
  connect(PositionSlider, &QSlider::sliderReleased, this,
          [this] { PositionSliderChange(PositionSlider->value()); });

  PositionLabel = new QLabel(this);
  PositionLabel->setObjectName(QStringLiteral("PositionLabel"));
  PositionLabel->setTextFormat(Qt::PlainText);
  // The label is sized once for the widest time text, then emptied until an input is set.
  PositionLabel->setText(QStringLiteral("0:00:00.0 / 0:00:00.0"));
  PositionLabel->setGeometry(530, 8, PositionLabel->sizeHint().width(),
                             PositionLabel->sizeHint().height());
  PositionLabel->clear();

  SourceGroup = new QButtonGroup(this);
  int left = 650;
  // Ids 0 and 1 are what SourceGroupClick maps to Decoded and Recorded.
  for (const auto& [id, name, text] :
       {std::tuple{0, "SourceDecoded", "decoded"}, {1, "SourceRecorded", "as recorded"}}) {
    auto* r = new QRadioButton(QString::fromLatin1(text), this);
    r->setObjectName(QString::fromLatin1(name));
    r->adjustSize();
    r->move(left, 6);
    left += r->width() + 12;
    SourceGroup->addButton(r, id);
  }
  SourceGroup->button(0)->setChecked(true);
  SourceGroup->button(0)->setToolTip(QStringLiteral("Hear the decoded signal"));
  SourceGroup->button(1)->setToolTip(QStringLiteral("Hear the input as it was recorded"));
  connect(SourceGroup, &QButtonGroup::idClicked, this, &TListenPanel::SourceGroupClick);

  // Space plays and stops from anywhere in the window but a text field,
  // which takes its own keys first.
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
  space->setContext(Qt::WindowShortcut);
  connect(space, &QShortcut::activated, this, [this] {
    // Space does nothing while Play is disabled, so it cannot start listening that the button
    // would refuse.
    if (PlayButton->isEnabled()) PlayButtonClick();
  });

  UpdatePlayButton();
}

void TListenPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  constexpr int kDesignedWidth = 930;
  QAbstractButton* decoded = SourceGroup->button(0);
  QAbstractButton* recorded = SourceGroup->button(1);
  const int label = PositionLabel->fontMetrics().horizontalAdvance(
      QStringLiteral("0:00:00.0 / 0:00:00.0"));
  if (width() >= kDesignedWidth) {
    PlayButton->setGeometry(40, 4, 60, 24);
    PositionSlider->setGeometry(104, 6, 420, 20);
    PositionLabel->setGeometry(530, 8, label, PositionLabel->height());
    decoded->move(650, 6);
    recorded->move(650 + decoded->width() + 12, 6);
    return;
  }
  // Below the designed width the row is packed from the right (recorded, decoded, then the label),
  // and the slider takes what remains, at least 40 pixels.
  const int r = width() - 8 - recorded->width();
  recorded->move(r, 6);
  decoded->move(r - 8 - decoded->width(), 6);
  PositionLabel->setGeometry(decoded->x() - 8 - label, 8, label, PositionLabel->height());
  PlayButton->setGeometry(8, 4, 60, 24);
  PositionSlider->setGeometry(74, 6, std::max(PositionLabel->x() - 6 - 74, 40), 20);
}

void TListenPanel::SetInput(const std::uint64_t Frames, const std::uint32_t SampleRate) {
  FRate = SampleRate;
  const bool accepted = Frames > 0 && SampleRate > 0;
  // Truncated tenths of a second; e.g. 441000 frames at 44100 Hz give 100 (10.0 s).
  const int tenths = accepted ? static_cast<int>(Frames * 10 / SampleRate) : 0;
  // The blocker keeps the new range and the reset from reaching PositionSliderChange, which would
  // send a seek to the core.
  const QSignalBlocker block(PositionSlider);
  PositionSlider->setRange(0, tenths);
  PositionSlider->setValue(0);
  PositionSlider->setEnabled(accepted);
  ShowPosition();
  UpdatePlayButton();
}

void TListenPanel::UpdatePlayButton() {
  const TSoundOutput* device = FCore.SoundOutput();
  const QString unavailable =
      device != nullptr ? QString::fromStdString(device->Unavailable()) : QString();
  // Enabled while listening so that it can stop, or when the core can start listening.
  PlayButton->setEnabled(FCore.Listening() || FCore.CanListen());
  // A device's reason for being unavailable comes first, then the notice that a run is going on.
  PlayButton->setToolTip(!unavailable.isEmpty() ? unavailable
                         : FCore.Running()      ? QString::fromLatin1(kPlayDuringRun)
                                                : QString::fromLatin1(kPlayTip));
  PlayButton->setText(QString::fromLatin1(FCore.Listening() ? kStopPlaying : kPlay));
}

void TListenPanel::PlayButtonClick() { FCore.PlayStop(); }

void TListenPanel::StopListening() {
  if (!FCore.Listening()) return;
  FCore.PlayStop();
}

std::uint64_t TListenPanel::FrameOf(const int Tenths) const {
  // Negative tenths count as 0; e.g. 25 tenths at 48000 Hz give frame 120000.
  return static_cast<std::uint64_t>(std::max(Tenths, 0)) * FRate / 10;
}

void TListenPanel::Show(const TListenView& View) {
  // The slider follows what is heard only while the knob is not held and no seek is pending, so it
  // does not jump back under the user.
  const bool follow = !PositionSlider->isSliderDown() && !View.SeekPending;
  if (follow && FRate > 0) {
    // Blocked so that following playback does not send a seek back to the core.
    const QSignalBlocker block(PositionSlider);
    // The end heard shows as the end, whatever rounding the tenths do.
    PositionSlider->setValue(View.EndReached ? PositionSlider->maximum()
                                             : static_cast<int>(View.HeardFrame * 10 / FRate));
  }
  ShowPosition();
  UpdatePlayButton();
}

void TListenPanel::ShowPosition() {
  // With no input (range 0 and no rate) the label stays empty.
  if (PositionSlider->maximum() <= 0 && FRate == 0) {
    PositionLabel->clear();
    return;
  }
  PositionLabel->setText(QString::fromStdString(TenthsClockText(PositionSlider->value())) +
                         QStringLiteral(" / ") +
                         QString::fromStdString(TenthsClockText(PositionSlider->maximum())));
}

void TListenPanel::PositionSliderChange(const int Tenths) {
  ShowPosition();
  // While the knob is dragged only the time follows; the jump comes on release.
  if (PositionSlider->isSliderDown()) return;
  FCore.SetListenPosition(FrameOf(Tenths));
}

void TListenPanel::SetPosition(const double Seconds) {
  // Negative and NaN seconds fail the test and are ignored.
  if (FRate == 0 || !(Seconds >= 0.0)) return;
  // Clamped to the slider's end before rounding; setValue then goes through valueChanged to
  // PositionSliderChange, so the core is told too.
  const double tenths = std::min(Seconds * 10.0, static_cast<double>(PositionSlider->maximum()));
  PositionSlider->setValue(static_cast<int>(std::lround(tenths)));
}

void TListenPanel::SourceGroupClick(const int ItemIndex) {
  FCore.SetListenKind(ItemIndex == 1 ? TListenKind::Recorded : TListenKind::Decoded);
}

}  // namespace q7
