/*
 * Shows the core's whole-file overview as a picture and turns clicks on it into playback
 * positions. The widget keeps a reference to the core's TOverviewView and reads it only when
 * drawing. Refresh and resize redraw the picture into a cached image in device pixels. paintEvent
 * then draws that image at logical size, adds the cursor and a status note, and emits nothing.
 * Layout and Style must agree with DrawOverview's scale so that the cursor and clicks line up with
 * the plot.
 */
#include "OverviewWidget.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "OverviewPicture.h"

namespace q7 {

namespace {

// Room for the waveforms, the band lanes, the time axis and the legend.
constexpr int kPreferredHeight = 260;

}  // namespace

// Only a reference to View is kept, so the core's view must outlive the widget.
TOverviewWidget::TOverviewWidget(const TOverviewView& View, QWidget* parent)
    : QWidget(parent), FView(View) {
  setObjectName(QStringLiteral("OverviewWidget"));
  setToolTip(QStringLiteral(
      "The whole file: input (grey) and decoded (green) waveforms, band gains A-D, the "
      "reference tone (yellow), bands at +10 dB (red) or -32 dB (blue). Click to listen from "
      "there."));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TOverviewWidget::sizeHint() const { return {800, kPreferredHeight}; }

QSize TOverviewWidget::minimumSizeHint() const {
  return {static_cast<int>(kMinOverviewWidth), static_cast<int>(kMinOverviewHeight)};
}

void TOverviewWidget::Refresh() {
  Render();
  emit Updated();
  // Finished fires only on a busy-to-idle change between two Refresh calls; FWasBusy holds the
  // previous call's state.
  if (FWasBusy && !FView.Busy) emit Finished();
  FWasBusy = FView.Busy;
}

void TOverviewWidget::SetCursor(const double fraction) {
  // Values above 1 are clamped, so 1.3 shows at the right end.
  if (fraction < 0.0)
    FCursor.reset();
  else
    FCursor = std::min(fraction, 1.0);
  update();
}

TOverviewStyle TOverviewWidget::Style() const {
  // Drawn in the screen's pixels: at 200 % the text and lines grow with it.
  TOverviewStyle style;
  // The ratio is rounded to a whole scale that is at least 1: 1.5 gives 2 and 1.25 gives 1.
  style.Scale = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(devicePixelRatioF())));
  return style;
}

TOverviewLayout TOverviewWidget::Layout() const {
  const std::size_t scale = Style().Scale;
  // At least one channel is passed, so an empty overview still gets a lane.
  return OverviewLayout(std::max<std::uint32_t>(FView.Overview.Channels, 1),
                        static_cast<std::size_t>(width()) * scale,
                        static_cast<std::size_t>(height()) * scale, Style());
}

void TOverviewWidget::Render() {
  // With no columns, or no area, the image is emptied and paintEvent shows only the background.
  if (FView.Overview.Columns == 0 || width() <= 0 || height() <= 0) {
    FImage = QImage();
  } else {
    const std::size_t scale = Style().Scale;
    const TRaster r = DrawOverview(FView.Overview, static_cast<std::size_t>(width()) * scale,
                                   static_cast<std::size_t>(height()) * scale, Style());
    // The QImage only wraps the raster's buffer, with 3 bytes per pixel per row; copy() gives it
    // its own pixels before r goes out of scope.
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
  const TRgb bg = overview_colours::kUnreached;
  p.fillRect(rect(), QColor(bg.R, bg.G, bg.B));
  if (!FImage.isNull()) p.drawImage(QRectF(rect()), FImage);
  if (FCursor && FView.Overview.Columns > 0) {
    // Over the file's time, right of the dB marks.
    const TOverviewLayout layout = Layout();
    const double scale = static_cast<double>(Style().Scale);
    // The layout is in device pixels and is divided back to logical ones. With PlotLeft 120,
    // PlotRight 780 and scale 2, a cursor of 0.5 gives x = 60 + 0.5 × 330 = 225.
    const double left = static_cast<double>(layout.PlotLeft) / scale;
    const double right = static_cast<double>(layout.PlotRight) / scale;
    const int x = std::clamp(static_cast<int>(left + *FCursor * (right - left)), 0, width() - 1);
    p.setPen(Qt::white);
    p.drawLine(x, 0, x, height() - 1);
  }
  QString note;
  // An error note takes the place of the progress note.
  if (!FView.Error.empty())
    note = QFile::decodeName(QByteArray::fromStdString(FView.Error));
  else if (FView.Busy)
    note = (FView.Decoding ? QStringLiteral("decoding %1 %") : QStringLiteral("reading %1 %"))
               .arg(static_cast<int>(FView.Progress * 100.0));
  if (note.isEmpty()) return;
  // The text box is padded by 4 pixels across and 1 down, then set 2 pixels in from the top-right
  // corner.
  const QRect box = p.fontMetrics().boundingRect(note).adjusted(-4, -1, 4, 1);
  const QRect at(width() - box.width() - 2, 2, box.width(), box.height());
  p.fillRect(at, QColor(0, 0, 0, 160));
  p.setPen(FView.Error.empty() ? QColor(Qt::white) : QColor(255, 96, 96));
  p.drawText(at, Qt::AlignCenter, note);
}

void TOverviewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FView.Overview.Seconds() <= 0 || width() <= 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  const double scale = static_cast<double>(Style().Scale);
  // The logical click x is multiplied by the scale to match Layout's device-pixel units.
  emit PositionChosen(OverviewSecondsAt(FView.Overview, Layout(), event->position().x() * scale));
}

}  // namespace q7
