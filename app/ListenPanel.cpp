#include "ListenPanel.h"

#include <QButtonGroup>
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include "WavFormat.h"

namespace q7 {

namespace {

constexpr const char* kPlay = "&Play";
constexpr const char* kStopPlaying = "Sto&p";
constexpr const char* kPlayTip = "Listen from the position at the current reference level (Space)";
constexpr const char* kPlayDuringRun = "Listening waits until the decode is done";
constexpr const char* kListenFailed = "Listening stopped: ";
// How often the meters and the position follow what is heard.
constexpr int kTickMs = 50;

}  // namespace

QString TenthsClockText(const std::int64_t Tenths) {
  const std::int64_t t = std::max<std::int64_t>(Tenths, 0);
  const std::int64_t s = t / 10;
  const auto two = [](std::int64_t v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
  };
  const QString tenth = QLatin1Char('.') + QString::number(t % 10);
  if (s < 3600) return QString::number(s / 60) + QLatin1Char(':') + two(s % 60) + tenth;
  return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') +
         two(s % 60) + tenth;
}

TListenPanel::TListenPanel(QWidget* parent) : QWidget(parent) {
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
  connect(PositionSlider, &QSlider::sliderReleased, this,
          [this] { PositionSliderChange(PositionSlider->value()); });

  PositionLabel = new QLabel(this);
  PositionLabel->setObjectName(QStringLiteral("PositionLabel"));
  PositionLabel->setTextFormat(Qt::PlainText);
  PositionLabel->setText(QStringLiteral("0:00:00.0 / 0:00:00.0"));
  PositionLabel->setGeometry(530, 8, PositionLabel->sizeHint().width(),
                             PositionLabel->sizeHint().height());
  PositionLabel->clear();

  SourceGroup = new QButtonGroup(this);
  int left = 650;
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
    if (PlayButton->isEnabled()) PlayButtonClick();
  });

  FTimer = new QTimer(this);
  FTimer->setInterval(kTickMs);
  connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
  SetAudioOutput(nullptr);
}

TListenPanel::~TListenPanel() { StopListening(); }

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
  const int r = width() - 8 - recorded->width();
  recorded->move(r, 6);
  decoded->move(r - 8 - decoded->width(), 6);
  PositionLabel->setGeometry(decoded->x() - 8 - label, 8, label, PositionLabel->height());
  PlayButton->setGeometry(8, 4, 60, 24);
  PositionSlider->setGeometry(74, 6, std::max(PositionLabel->x() - 6 - 74, 40), 20);
}

void TListenPanel::SetAudioOutput(std::unique_ptr<TAudioOutput> Output) {
  StopListening();
  FAudio = Output ? std::move(Output) : std::make_unique<TQtAudioOutput>();
  FAudio->OnDevicesChanged = [this] { UpdatePlayButton(); };
  FAudio->OnError = [this](const QString& Text) {
    StopListening();
    if (OnMessage) OnMessage(QString::fromLatin1(kListenFailed) + Text);
  };
  UpdatePlayButton();
}

void TListenPanel::SetInput(const QString& Path, const std::uint64_t Frames,
                            const std::uint32_t SampleRate) {
  StopListening();
  FPath = Path;
  FRate = SampleRate;
  const bool accepted = !Path.isEmpty() && SampleRate > 0;
  const int tenths = accepted ? static_cast<int>(Frames * 10 / SampleRate) : 0;
  const QSignalBlocker block(PositionSlider);
  PositionSlider->setRange(0, tenths);
  PositionSlider->setValue(0);
  PositionSlider->setEnabled(accepted);
  ShowPosition();
  UpdatePlayButton();
}

void TListenPanel::SetRunning(const bool Running) {
  if (Running) StopListening();
  FRunning = Running;
  UpdatePlayButton();
}

void TListenPanel::SetLevel(const double dB) {
  FLevelDb = dB;
  if (FListening) FPlayer.SetLevel(dB);
}

void TListenPanel::UpdatePlayButton() {
  const QString unavailable = FAudio ? FAudio->Unavailable() : QString();
  PlayButton->setEnabled(FListening || (!FPath.isEmpty() && !FRunning && unavailable.isEmpty()));
  PlayButton->setToolTip(!unavailable.isEmpty() ? unavailable
                         : FRunning             ? QString::fromLatin1(kPlayDuringRun)
                                                : QString::fromLatin1(kPlayTip));
}

void TListenPanel::PlayButtonClick() {
  if (FListening)
    StopListening();
  else
    StartListening();
}

std::uint64_t TListenPanel::FrameOf(const int Tenths) const {
  return static_cast<std::uint64_t>(std::max(Tenths, 0)) * FRate / 10;
}

void TListenPanel::StartListening() {
  if (FListening || FRunning || FPath.isEmpty() || !FAudio->Unavailable().isEmpty()) return;
  // Play at the end starts again from the beginning.
  if (PositionSlider->maximum() > 0 && PositionSlider->value() >= PositionSlider->maximum()) {
    const QSignalBlocker block(PositionSlider);
    PositionSlider->setValue(0);
  }
  const auto kind = SourceGroup->checkedId() == 1 ? TListenKind::Recorded : TListenKind::Decoded;
  if (const auto error = FPlayer.Start(QFile::encodeName(FPath).toStdString(),
                                       FrameOf(PositionSlider->value()), FLevelDb, kind)) {
    const std::string_view t = MessageText(*error);
    if (OnMessage)
      OnMessage(QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) + FPath);
    return;
  }
  FDevice = std::make_unique<TListenDevice>(FPlayer);
  FDevice->open(QIODevice::ReadOnly);
  const QString error = FAudio->Start(FDevice.get(), static_cast<int>(FPlayer.SampleRate()));
  if (!error.isEmpty()) {
    FPlayer.Stop();
    FDevice.reset();
    if (OnMessage) OnMessage(QString::fromLatin1(kListenFailed) + error);
    return;
  }
  FListening = true;
  PlayButton->setText(QString::fromLatin1(kStopPlaying));
  if (OnStarted) OnStarted(FPlayer.Channels());
  FTimer->start();
  UpdatePlayButton();
}

void TListenPanel::StopListening() {
  if (!FListening) return;
  FListening = false;
  FTimer->stop();
  FAudio->Stop();
  FPlayer.Stop();
  FDevice.reset();
  PlayButton->setText(QString::fromLatin1(kPlay));
  UpdatePlayButton();
  if (OnHeard) OnHeard(-1.0);
}

void TListenPanel::Tick() {
  if (!FListening) return;
  const std::uint64_t latency =
      static_cast<std::uint64_t>(FAudio->Latency().count()) * FPlayer.SampleRate() / 1000;
  // The gains and the position of the frame being heard now, not of the
  // last one decoded.
  const TListenPlayer::THeard heard = FPlayer.Heard(latency);
  if (OnGains) OnGains(heard.Volts, FPlayer.Channels());
  if (!PositionSlider->isSliderDown() && !FPlayer.SeekPending()) {
    const QSignalBlocker block(PositionSlider);
    PositionSlider->setValue(
        static_cast<int>(heard.Frame * 10 / std::max(FPlayer.SampleRate(), 1u)));
  }
  ShowPosition();
  if (OnHeard && PositionSlider->maximum() > 0)
    OnHeard(static_cast<double>(PositionSlider->value()) / PositionSlider->maximum());
  // The end has been heard once silence has covered the output's latency
  // twice over.
  if (FPlayer.SilenceFrames() > 2 * latency + FPlayer.SampleRate() / 10) {
    StopListening();
    const QSignalBlocker block(PositionSlider);
    PositionSlider->setValue(PositionSlider->maximum());
    ShowPosition();
  }
}

void TListenPanel::ShowPosition() {
  if (PositionSlider->maximum() <= 0 && FPath.isEmpty()) {
    PositionLabel->clear();
    return;
  }
  PositionLabel->setText(TenthsClockText(PositionSlider->value()) + QStringLiteral(" / ") +
                         TenthsClockText(PositionSlider->maximum()));
}

void TListenPanel::PositionSliderChange(const int Tenths) {
  ShowPosition();
  // While the knob is dragged only the time follows; the jump comes on release.
  if (!FListening || PositionSlider->isSliderDown()) return;
  FPlayer.Seek(FrameOf(Tenths));
}

void TListenPanel::SetPosition(const double Seconds) {
  if (FPath.isEmpty() || !(Seconds >= 0.0)) return;
  const double tenths = std::min(Seconds * 10.0, static_cast<double>(PositionSlider->maximum()));
  PositionSlider->setValue(static_cast<int>(std::lround(tenths)));
}

void TListenPanel::SourceGroupClick(const int ItemIndex) {
  FPlayer.SetKind(ItemIndex == 1 ? TListenKind::Recorded : TListenKind::Decoded);
}

}  // namespace q7
