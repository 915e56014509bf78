#include "OverviewWidget.h"

#include <QFile>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <utility>

#include "OverviewPicture.h"

namespace q7 {

namespace {

// How often a pass shows what it has so far.
constexpr auto kShowInterval = std::chrono::milliseconds(50);
constexpr int kPreferredHeight = 150;

// The decoded columns so far, the input's picture beyond them.
TOverview Composed(const TOverview& decoded, const TOverview& input) {
  TOverview o = decoded;
  if (input.Columns != o.Columns || input.Channels != o.Channels || input.FilledColumns == 0)
    return o;
  const std::size_t from = o.FilledColumns * o.Channels;
  std::copy(input.Cells.begin() + static_cast<std::ptrdiff_t>(std::min(from, input.Cells.size())),
            input.Cells.end(), o.Cells.begin() + static_cast<std::ptrdiff_t>(from));
  o.FilledColumns = input.FilledColumns;
  if (!o.Tone) o.Tone = input.Tone;
  return o;
}

// The overview without anything of a decode: the input's picture.
TOverview InputOnly(TOverview o) {
  o.Decoded = false;
  for (TOverviewCell& cell : o.Cells) {
    cell.HasOutput = false;
    cell.AtLow = cell.AtHigh = 0;
    cell.GainDb = {};
  }
  return o;
}

}  // namespace

TOverviewWidget::TOverviewWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OverviewWidget"));
  setToolTip(QStringLiteral(
      "The whole file: input (grey) and decoded (green) waveforms, band gains A-D, the "
      "reference tone (yellow), bands at +10 dB (red) or -32 dB (blue). Click to listen from "
      "there."));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TOverviewWidget::~TOverviewWidget() { Stop(); }

QSize TOverviewWidget::sizeHint() const { return {800, kPreferredHeight}; }

QSize TOverviewWidget::minimumSizeHint() const {
  return {static_cast<int>(MinOverviewWidth), static_cast<int>(MinOverviewHeight)};
}

void TOverviewWidget::Stop() {
  ++FGeneration;  // what the old pass still posts is dropped
  FRun.reset();
  if (FWorker.joinable()) {
    FWorker.request_stop();
    FWorker.join();
  }
  FBusy = false;
}

void TOverviewWidget::Clear() {
  Stop();
  FPath.clear();
  FShown = {};
  FError.clear();
  FProgress = 0.0;
  FCursor.reset();
  Render();
}

void TOverviewWidget::Open(const QString& path, const double levelDb) {
  Clear();
  FPath = path;
  FLevelDb = levelDb;
  Start(true);
}

void TOverviewWidget::Refine(const double levelDb) {
  // Every pass ends decoded at FLevelDb.
  if (FPath.isEmpty() || (levelDb == FLevelDb && FError.isEmpty() && (FBusy || FShown.Decoded)))
    return;
  const bool inputShown = !FBusy && FShown.Columns > 0;
  Stop();
  FLevelDb = levelDb;
  Start(!inputShown);
}

void TOverviewWidget::Start(const bool inputFirst) {
  FBusy = true;
  FDecoding = !inputFirst;
  FProgress = 0.0;
  FError.clear();
  // The input's picture, to show beyond the decoded columns.
  TOverview base = inputFirst ? TOverview{} : InputOnly(FShown);
  FWorker = std::jthread([this, generation = FGeneration,
                          path = QFile::encodeName(FPath).toStdString(), level = FLevelDb,
                          inputFirst, base = std::move(base)](std::stop_token stop) mutable {
    Work(std::move(stop), generation, std::move(path), level, inputFirst, std::move(base));
  });
  update();
}

void TOverviewWidget::Work(std::stop_token stop, const std::uint64_t generation, std::string path,
                           const double levelDb, const bool inputFirst, TOverview input) {
  using TClock = std::chrono::steady_clock;
  TClock::time_point shown{};
  const auto pass = [&](const bool decode) {
    TOverviewHooks hooks;
    hooks.Stop = [&stop] { return stop.stop_requested(); };
    hooks.Progress = [&](const double done, const TOverview& soFar) {
      const TClock::time_point now = TClock::now();
      if (now - shown < kShowInterval) return;
      shown = now;
      Post({generation, decode ? Composed(soFar, input) : soFar, done, decode, false, {}});
    };
    return AnalyseOverview(path, {DefaultOverviewColumns, levelDb, decode}, hooks);
  };

  if (inputFirst) {
    TOverviewResult r = pass(false);
    if (r.Status == TOverviewStatus::Stopped) return;
    if (r.Status == TOverviewStatus::Failed) {
      Post({generation,
            {},
            1.0,
            false,
            true,
            r.Error ? QString::fromUtf8(MessageText(*r.Error).data(),
                                        static_cast<qsizetype>(MessageText(*r.Error).size())) +
                          QString::fromStdString(path)
                    : QString::fromStdString(r.Fault)});
      return;
    }
    input = std::move(r.Overview);
    Post({generation, input, 0.0, true, false, {}});
  }
  TOverviewResult r = pass(true);
  if (r.Status == TOverviewStatus::Stopped) return;
  if (r.Status == TOverviewStatus::Failed) {
    Post({generation, input, 1.0, true, true, QString::fromStdString(r.Fault)});
    return;
  }
  Post({generation, std::move(r.Overview), 1.0, true, true, {}});
}

void TOverviewWidget::Post(TSnapshot snapshot) {
  const std::uint64_t generation = snapshot.Generation;
  {
    const std::scoped_lock hold(FLock);
    // A later one replaces one not yet taken, except the last of a pass.
    if (!FPending || !FPending->Done || FPending->Generation != generation)
      FPending = std::move(snapshot);
  }
  QMetaObject::invokeMethod(
      this, [this, generation] { Take(generation); }, Qt::QueuedConnection);
}

void TOverviewWidget::Take(const std::uint64_t generation) {
  std::optional<TSnapshot> s;
  {
    const std::scoped_lock hold(FLock);
    if (!FPending || FPending->Generation != generation) return;
    s = std::move(FPending);
    FPending.reset();
  }
  if (generation != FGeneration) return;
  FShown = std::move(s->Overview);
  FProgress = s->Progress;
  FDecoding = s->Decoding;
  FError = s->Error;
  if (s->Done) {
    FBusy = false;
    if (FWorker.joinable()) FWorker.join();  // it has posted its last
  }
  Render();
  emit Updated();
  if (s->Done) emit Finished();
}

void TOverviewWidget::BeginRun(const TWavFileIn& reader, const double levelDb) {
  const bool inputShown = !FBusy && FShown.Columns > 0;
  Stop();
  FRunBase = inputShown ? InputOnly(FShown) : TOverview{};
  FRun.emplace(OverviewBuilderFor(reader, DefaultOverviewColumns));
  FLevelDb = levelDb;
  FBusy = FDecoding = true;
  FProgress = 0.0;
  FError.clear();
  FRunShown = {};
}

void TOverviewWidget::RunBlock(const TDecodedBlock& block) {
  if (!FRun) return;
  FRun->AddDecoded(block);
  const auto now = std::chrono::steady_clock::now();
  if (now - FRunShown < kShowInterval) return;
  FRunShown = now;
  FShown = Composed(FRun->Overview(), FRunBase);
  const TOverview& o = FRun->Overview();
  FProgress = o.Columns == 0 ? 1.0 : double(o.FilledColumns) / double(o.Columns);
  Render();
  emit Updated();
}

void TOverviewWidget::EndRun(const bool complete) {
  FCursor.reset();
  if (!FRun) return;
  if (complete) {
    FRun->Finish();
    FShown = FRun->Take();
  } else {
    FShown = Composed(FRun->Overview(), FRunBase);
  }
  FRun.reset();
  FRunBase = {};
  FBusy = false;
  Render();
  emit Updated();
  emit Finished();
}

void TOverviewWidget::SetCursor(const double fraction) {
  if (fraction < 0.0)
    FCursor.reset();
  else
    FCursor = std::min(fraction, 1.0);
  update();
}

QString TOverviewWidget::ExportPng(const QString& path) const {
  if (FShown.Columns == 0) return QStringLiteral("there is no overview to save");
  return QString::fromStdString(
      WritePng(path.toStdString(), DrawOverview(FShown, FShown.Columns, DefaultOverviewHeight)));
}

void TOverviewWidget::Render() {
  if (FShown.Columns == 0 || width() <= 0 || height() <= 0) {
    FImage = QImage();
  } else {
    const TRaster r =
        DrawOverview(FShown, static_cast<std::size_t>(width()), static_cast<std::size_t>(height()));
    FImage = QImage(reinterpret_cast<const uchar*>(r.Pixels.data()), static_cast<int>(r.Width),
                    static_cast<int>(r.Height), static_cast<qsizetype>(r.Width * 3),
                    QImage::Format_RGB888)
                 .copy();
  }
  update();
}

void TOverviewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Render();
}

void TOverviewWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TRgb bg = overview_colours::Unreached;
  p.fillRect(rect(), QColor(bg.R, bg.G, bg.B));
  if (!FImage.isNull()) p.drawImage(QRectF(rect()), FImage);
  if (FCursor) {
    const int x = std::clamp(static_cast<int>(*FCursor * width()), 0, width() - 1);
    p.setPen(Qt::white);
    p.drawLine(x, 0, x, height() - 1);
  }
  QString note;
  if (!FError.isEmpty())
    note = FError;
  else if (FBusy)
    note = (FDecoding ? QStringLiteral("decoding %1 %") : QStringLiteral("reading %1 %"))
               .arg(static_cast<int>(FProgress * 100.0));
  if (note.isEmpty()) return;
  const QRect box = p.fontMetrics().boundingRect(note).adjusted(-4, -1, 4, 1);
  const QRect at(width() - box.width() - 2, 2, box.width(), box.height());
  p.fillRect(at, QColor(0, 0, 0, 160));
  p.setPen(FError.isEmpty() ? QColor(Qt::white) : QColor(255, 96, 96));
  p.drawText(at, Qt::AlignCenter, note);
}

void TOverviewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FShown.Seconds() <= 0 || width() <= 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  const double share = std::clamp(event->position().x() / width(), 0.0, 1.0);
  emit PositionChosen(share * FShown.Seconds());
}

}  // namespace q7
