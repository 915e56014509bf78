#include "PanelLayout.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <array>

namespace q7 {

namespace {

QWidget* Named(QWidget* Panel, const char* Name) {
  return Panel->findChild<QWidget*>(QString::fromLatin1(Name), Qt::FindDirectChildrenOnly);
}

// Moves a child keeping its height; Width 0 keeps its width, a negative
// width reaches that far short of the panel's right edge.
void Put(QWidget* Panel, const char* Name, int Left, int Top, int Width = 0, int Height = 0) {
  QWidget* w = Named(Panel, Name);
  if (w == nullptr) return;
  const int width = Width > 0 ? Width : Width < 0 ? Panel->width() + Width - Left : w->width();
  w->setGeometry(Left, Top, std::max(width, 1), Height > 0 ? Height : w->height());
}

int RightOf(QWidget* Panel, const char* Name, int Gap) {
  const QWidget* w = Named(Panel, Name);
  if (w == nullptr) return 0;
  const auto* l = qobject_cast<const QLabel*>(w);
  const int width = l != nullptr ? l->fontMetrics().horizontalAdvance(l->text()) : w->width();
  return w->x() + width + Gap;
}

}  // namespace

void TPanelLayout::Capture(QWidget* Panel) {
  FDesign.clear();
  for (QWidget* w : Panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    FDesign.insert(w, w->geometry());
}

void TPanelLayout::Apply(QWidget* Panel) const {
  const int W = Panel->width();
  if (!Compact(Panel->size())) {
    for (auto it = FDesign.cbegin(); it != FDesign.cend(); ++it) it.key()->setGeometry(it.value());
    // The room below the designed controls is the overview's.
    if (QWidget* slot = Named(Panel, "OverviewSlot"))
      slot->setGeometry(16, kDesigned.height(), W - 32, Panel->height() - kDesigned.height() - 4);
    return;
  }
  const int w = std::max(W, kCompact.width());

  // The file rows.
  Put(Panel, "InputFileButton", 8, 2, 26, 26);
  Put(Panel, "Label1", 40, 6);
  Put(Panel, "Label3", 40, 30);
  Put(Panel, "OutPutFileButton", 8, 50, 26, 26);
  Put(Panel, "Label2", 40, 54);
  const int files =
      std::max({RightOf(Panel, "Label1", 10), RightOf(Panel, "Label2", 10), RightOf(Panel, "Label3", 10)});
  Put(Panel, "InputFileLabel", files, 6, -8);
  Put(Panel, "WavParamsLabel", files, 31, -8);
  // The output's sample format closes the output row.
  int outputEnd = -8;
  if (QWidget* format = Named(Panel, "OutputFormatBox")) {
    format->move(W - 8 - format->width(), 52);
    outputEnd = -(16 + format->width());
  }
  Put(Panel, "OutputFileLabel", files, 54, outputEnd);

  // Two meter columns with the band ranges between them.
  constexpr int kLetter = 18, kRanges = 112, kTop = 100, kRow = 20;
  const int meter = (w - 2 * (8 + kLetter) - kRanges - 8) / 2;
  const int left = 8 + kLetter, right = left + meter + kRanges + 8;
  Put(Panel, "Label9", left, 78);
  Put(Panel, "Label18", right, 78);
  const int scale1 = std::max(left + meter - 40, RightOf(Panel, "Label9", 6));
  const int scale2 = std::max(right + meter - 40, RightOf(Panel, "Label18", 6));
  Put(Panel, "Label4", scale1, 78);
  Put(Panel, "Label17", scale2, 78);
  // No room beside the headings here: a clip mark takes the place of "-dB+"
  // (the window hides that while the mark shows).
  Put(Panel, "ClipLabel1", scale1, 80);
  Put(Panel, "ClipLabel2", scale2, 80);
  static constexpr std::array<const char*, 4> kLeftLetters = {"Label5", "Label6", "Label7", "Label8"};
  static constexpr std::array<const char*, 4> kRightLetters = {"Label19", "Label20", "Label21",
                                                               "Label22"};
  static constexpr std::array<const char*, 4> kRanges4 = {"Label23", "Label24", "Label25", "Label26"};
  static constexpr std::array<const char*, 8> kMeters = {
      "ALProgressBarA1", "ALProgressBarB1", "ALProgressBarC1", "ALProgressBarD1",
      "ALProgressBarA2", "ALProgressBarB2", "ALProgressBarC2", "ALProgressBarD2"};
  for (int b = 0; b < 4; ++b) {
    const int top = kTop + kRow * b;
    Put(Panel, kLeftLetters[b], 8, top - 2);
    Put(Panel, kRightLetters[b], right + meter + 4, top - 2);
    Put(Panel, kRanges4[b], left + meter + 6, top);
    Put(Panel, kMeters[b], left, top, meter, kRow - 3);
    Put(Panel, kMeters[4 + b], right, top, meter, kRow - 3);
  }

  // Listening, then the level, each on one row.
  Put(Panel, "ListenPanel", 0, 180, W, 30);
  Put(Panel, "Label10", 8, 214);
  const int field = RightOf(Panel, "Label10", 8);
  Put(Panel, "LevelField", field, 212, 88, 24);
  const int bar = field + 96;
  Put(Panel, "MeasureButton", W - 8 - 88, 212, 88, 24);
  Put(Panel, "LevelBar", bar, 214, W - 8 - 88 - 8 - bar, 20);
  Put(Panel, "LevelScale", bar, 234, W - 8 - 88 - 8 - bar, 12);
  Put(Panel, "RefLabel", W - 8 - 88, 238, 88);
  Put(Panel, "MeasureLabel", 8, 248, W - 16 - 96);

  // The run.
  Put(Panel, "StartButton", 8, 266, 113, 33);
  Put(Panel, "RunProgress", 8, 301, 113, 6);
  Put(Panel, "DoneLabel", 130, 266, -8);
  Put(Panel, "TimeLabel", 130 + 96, 266, -8);
  Put(Panel, "ProgressLabel", 130, 290, -8);
  Put(Panel, "WarningLabel", 130, 288, -8);
  // The overview takes the room left below the run, at least its share of
  // the compact panel (which scrolls where the window is shorter).
  if (QWidget* slot = Named(Panel, "OverviewSlot")) {
    const int top = kCompact.height();
    slot->setGeometry(8, top, W - 16, std::max(Panel->height() - top - 4, kCompactOverview));
  }
}

}  // namespace q7
