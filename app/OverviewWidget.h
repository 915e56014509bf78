#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include "Overview.h"
#include "OverviewPicture.h"
#include "WindowCore.h"

// The whole input at a glance, as q7dec --overview draws it, from what the
// window core's overview holds. A click asks for that position; during a
// run a cursor follows the decode, while listening what is heard.

namespace q7 {

class TOverviewWidget final : public QWidget {
  Q_OBJECT

 public:
  // Shows View, which the core keeps up to date.
  TOverviewWidget(const TOverviewView& View, QWidget* parent = nullptr);

  // The core's view has changed.
  void Refresh();
  // The position shown, 0..1 of the file; below 0 hides the cursor.
  void SetCursor(double fraction);

  // What the picture shows now.
  const TOverview& Overview() const { return FView.Overview; }
  bool Busy() const { return FView.Busy; }
  double Progress() const { return FView.Progress; }
  std::optional<double> Cursor() const { return FCursor; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A click on the picture: the time in seconds it stands for.
  void PositionChosen(double seconds);
  // The picture has new content.
  void Updated();
  // A pass has ended: the overview is complete, or could not be made.
  void Finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Render();
  TOverviewStyle Style() const;
  // Where the picture's regions lie, in the screen's pixels.
  TOverviewLayout Layout() const;

  const TOverviewView& FView;
  bool FWasBusy = false;
  std::optional<double> FCursor;
  QImage FImage;
};

}  // namespace q7
