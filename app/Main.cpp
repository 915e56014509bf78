/*
 * Builds the decoder's main window, turns the user's actions into calls on a TWindowCore, and
 * shows what the core reports. The constructor builds every control on one panel inside a scroll
 * area, and a filter on the panel's resize lets FLayout move them. The input comes first: a
 * different input drops the output, and Start is enabled only once an output is chosen and the
 * core can start. A run disables the file choices and the level until RunFinished. Wake queues the
 * core's Deliver on the window's event loop, and the methods after it take the core's reports into
 * the controls.
 */
#include "Main.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "ABOUT.h"
#include "ALProgressBar.h"
#include "BandGainMeter.h"
#include "DecodeFile.h"
#include "GetExeVersionUnit.h"
#include "LevelMeasure.h"
#include "LevelScale.h"
#include "ListenControl.h"
#include "ListenPanel.h"
#include "MeasureFile.h"
#include "OutputFormat.h"
#include "OverviewWidget.h"
#include "PulseOutput.h"
#include "WavFormat.h"
#include "q7version.h"

namespace q7 {

namespace {

// Texts of the window.
constexpr const char* kNoFileSelected = "no file selected";
constexpr const char* kProcessing = "processing...";
constexpr const char* kWorking = "Working";
constexpr const char* kDone = "Done";
constexpr const char* kClosingWhenDone = "The window closes when the decode is done";
constexpr const char* kCannotOpenAddress = "The desktop cannot open this address:\n";
constexpr const char* kHelpPageMissing = "The help page is missing:\n";

constexpr const char* kOpenTitle = "Input File";
constexpr const char* kSaveTitle = "Output File";
// Description first, patterns in the last parentheses; the dialogs show only
// the descriptions.
constexpr const char* kOpenFilter = "WAV sound files (*.wav);;all files (*.*) (*)";
constexpr const char* kSaveFilter = "WAV sound files [*.wav] (*.wav);;all files [*.*] (*)";

constexpr int kWindowWidth = 930;
// The window the controls need with the menu bar...
constexpr int kControlsHeight = 615;
// ...and at opening the room below them for the overview: its waveform, the
// four gain lanes and the time axis readable at once.
constexpr int kOverviewRoom = 200;
constexpr int kWindowHeight = kControlsHeight + kOverviewRoom;
// The client area below the menu bar that the controls need.
constexpr int kPanelHeight = 560;
constexpr int kPanelFontPt = 8;
constexpr int kFileRowFontPt = 10;
constexpr int kHeadingFontPt = 12;
constexpr int kBandRangeFontPt = 10;
constexpr int kStartFontPt = 14;

constexpr int kMeterMin = -350;
constexpr int kMeterMax = 350;
// The gap between the two meter columns, where the band ranges stand.
constexpr int kMeterColumn2Left = 520;

// Share of the input's data done, in tenths of a percent.
constexpr int kProgressSteps = 1000;

QString Message(const TMessageId Id) {
  const std::string_view t = MessageText(Id);
  // The view's length is passed along, since a string_view need not end in a null.
  return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
}

// Paths go to the core in the file system's encoding, the counterpart of CoreText.
std::string ToNativePath(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

void SetTextColor(QWidget* Widget, QPalette::ColorRole Role, const QColor& Color) {
  QPalette p = Widget->palette();
  p.setColor(Role, Color);
  // Only the one role changes; ResetTextColor later undoes every such change at once.
  Widget->setPalette(p);
}

// Back to the colours the widget inherits.
void ResetTextColor(QWidget* Widget) { Widget->setPalette(QPalette()); }

// A text of the core: the program's own words in UTF-8, file names in the
// bytes the file system has.
QString CoreText(const std::string& Text) {
  // decodeName turns the file system's bytes into text, so a core text that names a file shows the
  // name as the file system writes it.
  return QFile::decodeName(QByteArray::fromStdString(Text));
}

QFont PanelFont(const QFont& Base, int PointSize, bool Bold) {
  QFont f = Base;
  // Size and weight are set on a copy of the base font, which keeps its family.
  f.setPointSize(PointSize);
  f.setBold(Bold);
  return f;
}

// A label at its place; Width 0 sizes it to its text.
QLabel* AddLabel(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top,
                 int PointSize, bool Bold, int Width = 0) {
  auto* l = new QLabel(Text, Parent);
  l->setObjectName(QString::fromLatin1(Name));
  l->setTextFormat(Qt::PlainText);
  l->setFont(PanelFont(Parent->font(), PointSize, Bold));
  l->adjustSize();
  const int h = l->sizeHint().height();
  // A Width of 0 or less takes the text's own width; the height always comes from the font.
  l->setGeometry(Left, Top, Width > 0 ? Width : l->sizeHint().width(), h);
  return l;
}

// Labels that share one size: the largest up to their design size at which
// each ends before Right (fonts differ in width).
void FitToRight(const std::array<QLabel*, 4>& Labels, const int Right) {
  double pt = Labels[0]->font().pointSizeF();
  const auto fits = [&](double Size) {
    for (const QLabel* l : Labels) {
      QFont f = l->font();
      f.setPointSizeF(Size);
      // Each text's width is measured in the size being tried, not with the label's current width.
      if (l->x() + QFontMetrics(f).horizontalAdvance(l->text()) > Right) return false;
    }
    return true;
  };
  while (!fits(pt) && pt > 6.0) pt -= 0.25;
  // Every label gets the same size even if only one was too wide, and adjustSize refits each to
  // its text.
  for (QLabel* l : Labels) {
    QFont f = l->font();
    f.setPointSizeF(pt);
    l->setFont(f);
    l->adjustSize();
  }
}

}  // namespace

// ---------------------------------------------------------------- dialogs

QString TQtDialogs::OpenFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                                 const QString& Filter) {
  QFileDialog d(Parent, Title);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  // Only an existing file can be accepted.
  d.setFileMode(QFileDialog::ExistingFile);
  d.setNameFilter(Filter);
  d.setOption(QFileDialog::HideNameFilterDetails);
  // A name typed without an extension gets .wav.
  d.setDefaultSuffix(QStringLiteral("wav"));
  d.selectFile(FileName);
  // A cancel, or an accepted dialog with no file, gives an empty string, which callers read as no
  // choice.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().constFirst();
}

QString TQtDialogs::SaveFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                                 const QString& Filter) {
  QFileDialog d(Parent, Title);
  d.setAcceptMode(QFileDialog::AcceptSave);
  // Any name, existing or not, is accepted.
  d.setFileMode(QFileDialog::AnyFile);
  d.setNameFilter(Filter);
  // The window asks about an existing file itself.
  d.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontConfirmOverwrite);
  d.setDefaultSuffix(QStringLiteral("wav"));
  d.selectFile(FileName);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().constFirst();
}

bool TQtDialogs::ConfirmOverwrite(QWidget* Parent, const QString& Caption, const QString& Text) {
  QMessageBox box(QMessageBox::Question, Caption, Text, QMessageBox::Ok | QMessageBox::Cancel,
                  Parent);
  box.setDefaultButton(QMessageBox::Ok);
  // OK is the default button, so Enter confirms the overwrite.
  return box.exec() == QMessageBox::Ok;
}

void TQtDialogs::ShowMessage(QWidget* Parent, const QString& Title, const QString& Text) {
  // NoIcon and a single OK: the message only informs.
  QMessageBox box(QMessageBox::NoIcon, Title, Text, QMessageBox::Ok, Parent);
  box.exec();
}

bool TQtDialogs::OpenUrl(const QUrl& Url) { return QDesktopServices::openUrl(Url); }

// ---------------------------------------------------------------- helpers

QString ReferenceLevelText(const double dB) {
  // Uses the system locale, so the decimal separator may be a comma; one decimal, e.g. "-10.0 dB".
  return QLocale().toString(dB, 'f', 1) + QStringLiteral(" dB");
}

QRect PlaceOnScreen(const QSize Wanted, const QRect& Available, const QMargins& Frame) {
  // The wanted size is cut to the screen's room less the frame and centred in it; e.g. 930×815 in
  // a 1366×728 room with no frame gives 930×728 at x 218, y 0.
  const QRect inner = Available.marginsRemoved(Frame);
  const QSize size = Wanted.boundedTo(inner.size());
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, inner);
}

// ---------------------------------------------------------------- level bar

TLevelBar::TLevelBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  // StrongFocus lets Tab and clicks give the bar the keyboard, which keyPressEvent and the focus
  // frame need.
  setFocusPolicy(Qt::StrongFocus);
}

void TLevelBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  // Focus is marked by a highlight frame inset one pixel, so that the 2-pixel pen stays inside the
  // bar.
  if (!hasFocus()) return;
  QPainter p(this);
  QPen pen(palette().color(QPalette::Highlight), 2);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

std::unique_ptr<QSettings> WindowSettings() {
  // User-scope settings under "q7" and the program title; each call makes a new object.
  return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("q7"),
                                     QString::fromLatin1(kProgramTitle));
}

void TLevelBar::keyPressEvent(QKeyEvent* event) {
  const int v = value();
  switch (event->key()) {
    case Qt::Key_Right:
    // setValue clamps to the range, so a key at either end leaves the value where it is.
    case Qt::Key_Up: setValue(v + singleStep()); break;
    case Qt::Key_Left:
    case Qt::Key_Down: setValue(v - singleStep()); break;
    // The page keys move by kPageTenths rather than pageStep, which BuildRunControls sets to 1.
    case Qt::Key_PageUp: setValue(v + kPageTenths); break;
    case Qt::Key_PageDown: setValue(v - kPageTenths); break;
    case Qt::Key_Home: setValue(minimum()); break;
    case Qt::Key_End: setValue(maximum()); break;
    // Other keys go to QScrollBar and return without the accept below, leaving that to the base
    // class.
    default: QScrollBar::keyPressEvent(event); return;
  }
  event->accept();
}

void TLevelBar::wheelEvent(QWheelEvent* event) {
  // One notch (15 degrees, 120 eighths) is one step; fine wheels add up.
  const QPoint d = event->angleDelta();
  // A horizontal turn counts only when there is no vertical one.
  FWheelRest += d.y() != 0 ? d.y() : d.x();
  const int steps = FWheelRest / 120;
  // The remainder is kept, and C++ division truncates toward zero; e.g. three fine turns of 40
  // make one step, and -130 gives one step down and keeps -10.
  FWheelRest -= steps * 120;
  if (steps != 0) setValue(value() + steps * singleStep());
  // Accepted even below a full step, so the wheel does not pass on to the scroll area and scroll
  // the panel.
  event->accept();
}

QString GetProgramDir() {
  const QString dir = QCoreApplication::applicationDirPath();
  // An empty directory stays empty, so the help path becomes relative to the working directory.
  if (dir.isEmpty()) return {};
  // When not empty, the result always ends in a slash, so names can be appended.
  return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString HelpPagePath(const QString& ProgramDir) {
  const QString name = QStringLiteral("helpQ7AudioDecoder.htm");
  const QString besideProgram = ProgramDir + QStringLiteral("help/") + name;
#ifdef Q7_HELP_RELATIVE_DIR
  const QString installed = QDir::cleanPath(ProgramDir + QStringLiteral(Q7_HELP_RELATIVE_DIR "/") + name);
  // A help folder beside the program comes first; the installed path the build names is used only
  // when that folder lacks the page and the installed page exists.
  if (!QFileInfo::exists(besideProgram) && QFileInfo::exists(installed)) return installed;
#endif
  return besideProgram;
}

// ---------------------------------------------------------------- creation

TForm1::TForm1(QWidget* parent, const TCoreFactory& MakeCore)
    : QMainWindow(parent),
      FCore(MakeCore ? MakeCore(*this) : std::make_unique<TWindowCore>(*this)),
      FDialogs(std::make_unique<TQtDialogs>()) {
  // MakeCore lets the caller supply the core, and without it a TWindowCore is built on this
  // window. BuildWindow has to run first, since every line below uses its controls.
  BuildWindow();
  FVersionText = GetExeVersion();
  TimeLabel->clear();
  WavParamsLabel->clear();
  // input.wav is only the name the open dialog proposes; no input is chosen yet.
  FInputFileName = QStringLiteral("input.wav");
  FOpenDialogFileName = FInputFileName;
  // The open dialog starts in the folder of the last input.
  const QString folder = WindowSettings()->value(QStringLiteral("InputFolder")).toString();
  // A stored folder that no longer exists is ignored.
  if (!folder.isEmpty() && QFileInfo(folder).isDir())
    FOpenDialogFileName = QDir(folder).filePath(FInputFileName);
  DoneLabel->hide();
  // The core starts on the channel checked in the group, 0 (normal decoding), and the group stays
  // hidden.
  FCore->SetDebugChannel(static_cast<std::uint32_t>(DebugButtons->checkedId()));
  DebugGroup->hide();
  ResetMeters();
  // nullptr selects the default sound output and refreshes Play.
  SetAudioOutput(nullptr);
}

TForm1::~TForm1() {
  // The core's workers end (and stop calling) before the controls go.
  FCore.reset();
}

void TForm1::SetAudioOutput(std::unique_ptr<TAudioOutput> Output) {
  // The desktop's sound server directly, unless the caller brings a device.
  if (Output)
    FCore->SetSoundOutput(std::make_unique<TQtSoundOutput>(std::move(Output)));
  else
    FCore->SetSoundOutput(std::make_unique<TPulseOutput>());
  // Play's state and tooltip depend on the device, so they are redrawn after each change.
  FListen->UpdatePlayButton();
}

bool TForm1::Listening() const { return FCore->Listening(); }

void TForm1::PlayButtonClick() { FListen->PlayButtonClick(); }

void TForm1::SetDialogs(std::unique_ptr<TDialogs> Dialogs) {
  // A null argument restores the Qt dialogs, so FDialogs is never null.
  FDialogs = Dialogs ? std::move(Dialogs) : std::make_unique<TQtDialogs>();
}

void TForm1::BuildWindow() {
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  resize(kWindowWidth, kWindowHeight);
  // Whether a drop is taken is decided by DropAllowed in dragEnterEvent and dropEvent.
  setAcceptDrops(true);
  BuildMenus();

  // The panel has its designed layout from its designed size on; on a
  // smaller window (high scaling on a small display) a compact one, and it
  // scrolls only below the compact layout's size with the overview's least.
  FScroller = new QScrollArea(this);
  FScroller->setObjectName(QStringLiteral("PanelScroller"));
  FScroller->setFrameShape(QFrame::NoFrame);
  // widgetResizable lets the panel grow with the window; the panel's minimum size below decides
  // when scrolling starts.
  FScroller->setWidgetResizable(true);
  // Built without a parent; setWidget below hands it to the scroll area.
  auto* panel = new QFrame();
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Labels and controls built on the panel start from its 8 pt font.
  panel->setFont(PanelFont(font(), kPanelFontPt, false));
  Panel1 = panel;
  BuildFileRows(panel);
  BuildMeters(panel);
  BuildListenControls(panel);
  BuildRunControls(panel);
  BuildDebugGroup(panel);
  OverviewSlot = new QWidget(panel);
  OverviewSlot->setObjectName(QStringLiteral("OverviewSlot"));
  // The slot starts at the bottom of the controls with height 0, and its layout makes the overview
  // fill whatever size it is given.
  OverviewSlot->setGeometry(16, kPanelHeight, kWindowWidth - 32, 0);
  FOverview = new TOverviewWidget(FCore->Overview(), OverviewSlot);
  auto* overviewFill = new QVBoxLayout(OverviewSlot);
  overviewFill->setContentsMargins(0, 0, 0, 0);
  overviewFill->addWidget(FOverview);
  connect(FOverview, &TOverviewWidget::PositionChosen, this,
          [this](const double Seconds) { FListen->SetPosition(Seconds); });
  FLayout.Capture(panel);
  panel->setMinimumSize(TPanelLayout::kCompactPanel);
  // The filter lets eventFilter lay out the panel again on each resize.
  panel->installEventFilter(this);
  FScroller->setWidget(panel);
  setCentralWidget(FScroller);
  // The minimum is the compact panel plus the height the window needs beyond the panel, 615 − 560
  // = 55 pixels.
  setMinimumSize(TPanelLayout::kCompact + QSize(0, kControlsHeight - kPanelHeight));
}

void TForm1::FitToScreen(const QRect& Available, const QMargins& Frame) {
  const QRect r = PlaceOnScreen(QSize(kWindowWidth, kWindowHeight), Available, Frame);
  // The minimum is cut as well, since a minimum larger than the room would keep setGeometry from
  // fitting the window.
  setMinimumSize(minimumSize().boundedTo(r.size()));
  setGeometry(r);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::Resize) {
    // On each panel resize FLayout moves the controls, then the clip marks are redone, since the
    // layout may have changed between compact and designed.
    FLayout.Apply(Panel1);
    ShowClipped(FClipped);
    // Paths lose their middle for the width they have now.
    for (QLabel* l : {InputFileLabel, OutputFileLabel})
      if (!l->toolTip().isEmpty()) SetFileLabelText(l, l->toolTip());
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::BuildFileRows(QWidget* panel) {
  // Makes 33-pixel square picture buttons at x 40 with the style's standard icons.
  const auto pictureButton = [panel](const char* Name, QStyle::StandardPixmap Icon, int Top) {
    auto* b = new QToolButton(panel);
    b->setObjectName(QString::fromLatin1(Name));
    b->setIcon(panel->style()->standardIcon(Icon));
    b->setIconSize(QSize(24, 24));
    b->setGeometry(40, Top, 33, 33);
    return b;
  };
  InputFileButton = pictureButton("InputFileButton", QStyle::SP_DialogOpenButton, 8);
  InputFileButton->setToolTip(QStringLiteral("Select Input File"));
  connect(InputFileButton, &QToolButton::clicked, this, [this] { FileOpenInExecute(); });
  OutPutFileButton = pictureButton("OutPutFileButton", QStyle::SP_DialogSaveButton, 72);
  OutPutFileButton->setToolTip(QStringLiteral("Select Output File"));
  // Output choice stays off until an input is accepted.
  OutPutFileButton->setEnabled(false);
  connect(OutPutFileButton, &QToolButton::clicked, this, [this] { FileOpenOutExecute(); });

  const std::array<QLabel*, 3> headings = {
      AddLabel(panel, "Label1", QStringLiteral("Select Input File"), 88, 16, kFileRowFontPt, true),
      AddLabel(panel, "Label3", QStringLiteral("WAV Parameters"), 88, 48, kFileRowFontPt, true),
      AddLabel(panel, "Label2", QStringLiteral("Select Output File"), 88, 80, kFileRowFontPt,
               true)};
  // The texts of the rows keep their designed column unless a heading in
  // this system's font reaches into it.
  int shift = 0;
  // shift is how far the widest heading, plus a 12-pixel gap, reaches past x 221; e.g. a heading
  // ending at 230 shifts the texts by 21, and it stays 0 when all fit.
  for (const QLabel* h : headings) shift = std::max(shift, h->geometry().right() + 12 - 221);
  const auto rowLabel = [&](const char* Name, const QString& Text, int Left, int Top, int Pt) {
    // Each text reaches to 16 pixels from the window's right edge, so it elides against that
    // width.
    return AddLabel(panel, Name, Text, Left + shift, Top, Pt, true,
                    kWindowWidth - 16 - (Left + shift));
  };
  InputFileLabel =
      rowLabel("InputFileLabel", QString::fromLatin1(kNoFileSelected), 224, 16, kFileRowFontPt);
  WavParamsLabel = rowLabel("WavParamsLabel", QStringLiteral("WavParams"), 221, 48, kPanelFontPt);
  OutputFileLabel =
      rowLabel("OutputFileLabel", QString::fromLatin1(kNoFileSelected), 224, 80, kFileRowFontPt);

  OutputFormatBox = new QComboBox(panel);
  OutputFormatBox->setObjectName(QStringLiteral("OutputFormatBox"));
  OutputFormatBox->setFont(PanelFont(font(), kPanelFontPt, false));
  // Each item keeps its TSampleFormat as data, which StartStep reads back from currentData.
  for (const TSampleFormatInfo& f : kSampleFormats)
    OutputFormatBox->addItem(
        QString::fromLatin1(f.Label.data(), static_cast<qsizetype>(f.Label.size())),
        static_cast<int>(f.Format));
  OutputFormatBox->setToolTip(QStringLiteral("Sample format of the output file"));
  OutputFormatBox->adjustSize();
  // Between the output row and the meters' headings, under the file's name.
  OutputFormatBox->move(OutputFileLabel->x(), 104);
  OutputFormatBox->setEnabled(false);
}

void TForm1::BuildMeters(QWidget* panel) {
  AddLabel(panel, "Label9", QStringLiteral("Gain (dB) Ch 1 (left)"), 160, 136, kHeadingFontPt,
           true);
  AddLabel(panel, "Label18", QStringLiteral("Gain (dB) Ch 2 (right)"), 576, 136, kHeadingFontPt,
           true);
  // A run that clamps samples of a channel to the output's range says so
  // beside the channel's heading.
  for (std::size_t ch = 0; ch < 2; ++ch) {
    // The headings are found by object name, so Label9 and Label18 must keep those names or
    // heading is null.
    const QLabel* heading = panel->findChild<QLabel*>(ch == 0 ? QStringLiteral("Label9")
                                                              : QStringLiteral("Label18"));
    QLabel* clip = AddLabel(panel, ch == 0 ? "ClipLabel1" : "ClipLabel2",
                            QString::fromLatin1(kClippedMark), heading->geometry().right() + 8, 138,
                            kPanelFontPt, true);
    SetTextColor(clip, QPalette::WindowText, Qt::red);
    clip->hide();
    FClipLabels[ch] = clip;
  }
  // The "-dB+" labels are kept so that ShowClipped can hide them in the compact layout.
  FScaleLabels = {AddLabel(panel, "Label4", QStringLiteral("-dB+"), 232, 160, kHeadingFontPt, true),
                  AddLabel(panel, "Label17", QStringLiteral("-dB+"), 648, 160, kHeadingFontPt,
                           true)};

  static constexpr std::array<const char*, 4> kLetters = {"A", "B", "C", "D"};
  static constexpr std::array<const char*, 8> kMeterNames = {
      "ALProgressBarA1", "ALProgressBarB1", "ALProgressBarC1", "ALProgressBarD1",
      "ALProgressBarA2", "ALProgressBarB2", "ALProgressBarC2", "ALProgressBarD2"};
  static constexpr std::array<const char*, 4> kLeftLetterNames = {"Label5", "Label6", "Label7",
                                                                  "Label8"};
  static constexpr std::array<const char*, 4> kRightLetterNames = {"Label19", "Label20", "Label21",
                                                                   "Label22"};
  static constexpr std::array<const char*, 4> kRangeNames = {"Label23", "Label24", "Label25",
                                                             "Label26"};
  static constexpr std::array<const char*, 4> kRanges = {"20 -     215 Hz", "215 -   2450 Hz",
                                                         "2450 -   4800 Hz", "4800 - 30000 Hz"};
  // The range texts differ in width, so each starts at its own x.
  static constexpr std::array<int, 4> kRangeLeft = {428, 422, 416, 416};
  std::array<QLabel*, 4> ranges{};
  for (std::size_t b = 0; b < 4; ++b) {
    // Rows are 32 pixels apart from 184, so band D's row is at 280.
    const int top = 184 + 32 * static_cast<int>(b);
    AddLabel(panel, kLeftLetterNames[b], QString::fromLatin1(kLetters[b]), 74, top, kHeadingFontPt,
             true);
    AddLabel(panel, kRightLetterNames[b], QString::fromLatin1(kLetters[b]), 842, top,
             kHeadingFontPt, true);
    ranges[b] = AddLabel(panel, kRangeNames[b], QString::fromLatin1(kRanges[b]), kRangeLeft[b],
                         top + 2, kBandRangeFontPt, false);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      auto* m = new TALProgressBar(panel);
      // Stored channel-major: indices 0–3 are channel 1's bands A–D and 4–7 channel 2's, the order
      // ShowMeters and the ShowMeterTexts methods use.
      m->setObjectName(QString::fromLatin1(kMeterNames[4 * ch + b]));
      m->setGeometry(ch == 0 ? 104 : kMeterColumn2Left, top, 300, 20);
      // The meters take the tenths ShowMeters passes, from kMeterMin to kMeterMax, and rest at the
      // minimum.
      m->SetMin(kMeterMin);
      m->SetMax(kMeterMax);
      m->SetDecimal(true);
      m->SetPosition(kMeterMin);
      m->SetPosTextSuffix(QStringLiteral(" dB"));
      m->SetBarColorStyle(cs2Colors);
      FMeters[4 * ch + b] = m;
    }
  }
  // The range texts shrink together until each ends 2 pixels before the second meter column.
  FitToRight(ranges, kMeterColumn2Left - 2);
}

void TForm1::BuildListenControls(QWidget* panel) {
  FListen = new TListenPanel(panel, *FCore);
  // The listening row spans the full width at y 300, and its own resizeEvent places its parts.
  FListen->setGeometry(0, 300, kWindowWidth, 32);
}

void TForm1::BuildRunControls(QWidget* panel) {
  AddLabel(panel, "Label10", QStringLiteral("Reference Level"), 400, 336, kHeadingFontPt, true);
  LevelBar = new TLevelBar(panel);
  LevelBar->setObjectName(QStringLiteral("LevelBar"));
  LevelBar->setGeometry(311, 368, 300, 20);
  LevelBar->setRange(kLevelMinTenths, kLevelMaxTenths);
  LevelBar->setSingleStep(1);
  // A page step of 1 keeps a click in the groove to one tenth; the page keys use kPageTenths
  // instead.
  LevelBar->setPageStep(1);
  LevelBar->setValue(kLevelDefaultTenths);
  connect(LevelBar, &QScrollBar::valueChanged, this, &TForm1::LevelBarChange);
  LevelScale = new TLevelScale(LevelBar, panel);
  // Same x and width as the bar, just under it, so the ticks line up with the knob.
  LevelScale->setGeometry(311, 388, 300, 12);
  // The level typed in, beside the bar; taken on Enter, Tab or the arrows.
  LevelField = new QDoubleSpinBox(panel);
  LevelField->setObjectName(QStringLiteral("LevelField"));
  LevelField->setToolTip(QStringLiteral("Reference level in dB"));
  // Field and bar hold the same level, the field in dB and the bar in tenths: 2.5 dB is 25.
  LevelField->setRange(LevelBar->minimum() / 10.0, LevelBar->maximum() / 10.0);
  LevelField->setDecimals(1);
  LevelField->setSingleStep(0.1);
  LevelField->setSuffix(QStringLiteral(" dB"));
  // Without keyboard tracking, the value is sent only when typing is finished, not on each digit.
  LevelField->setKeyboardTracking(false);
  LevelField->setAlignment(Qt::AlignRight);
  LevelField->setValue(LevelBar->value() / 10.0);
  LevelField->setGeometry(216, 366, 88, 24);
  connect(LevelField, &QDoubleSpinBox::valueChanged, this, [this](const double dB) {
    // Rounded, since dB * 10 need not be an exact integer in floating point. The bar's
    // valueChanged then updates the label and the core, and LevelBarChange blocks the field so the
    // two do not loop.
    LevelBar->setValue(static_cast<int>(std::lround(dB * 10.0)));
  });
  setTabOrder(LevelField, LevelBar);
  RefLabel =
      AddLabel(panel, "RefLabel", ReferenceLevelText(-10.0), 432, 400, kHeadingFontPt, true, 160);

  FMeasure = new TLevelMeasure(panel, *FCore);
  // Right of the bar, level with the field.
  FMeasure->Button()->setGeometry(624, 366, 88, 24);
  QLabel* measured = FMeasure->Label();
  measured->setFont(PanelFont(panel->font(), kPanelFontPt, false));
  // 610 pixels wide; the height is taken while the label still holds its longest text, before
  // Clear empties it.
  measured->setGeometry(160, 422, 610, measured->sizeHint().height());
  FMeasure->Clear();

  StartButton = new QPushButton(QStringLiteral("Start"), panel);
  StartButton->setObjectName(QStringLiteral("StartButton"));
  StartButton->setFont(PanelFont(panel->font(), kStartFontPt, false));
  StartButton->setGeometry(408, 440, 113, 33);
  StartButton->setDefault(true);
  // Start waits for both files.
  StartButton->setEnabled(false);
  connect(StartButton, &QPushButton::clicked, this, [this] { StartButtonClick(); });
  // The default button of the window answers Enter wherever the focus is.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // One shortcut each for the main and the keypad Enter key.
    auto* sc = new QShortcut(QKeySequence(key), this);
    connect(sc, &QShortcut::activated, this, [this] {
      // A level being typed counts before the run starts.
      if (LevelField->hasFocus()) LevelField->interpretText();
      if (StartButton->isEnabled()) StartButton->click();
    });
  }

  RunProgress = new QProgressBar(panel);
  RunProgress->setObjectName(QStringLiteral("RunProgress"));
  // A thin bar just under Start, shown only while a run goes on.
  RunProgress->setGeometry(408, 476, 113, 6);
  // 1000 steps, so RunProgressed multiplies the fraction by 1000.
  RunProgress->setRange(0, kProgressSteps);
  RunProgress->setTextVisible(false);
  RunProgress->hide();
  // Sized with "100 %", then emptied and hidden until a run shows it.
  ProgressLabel = AddLabel(panel, "ProgressLabel", QStringLiteral("100 %"), 272, 528, kPanelFontPt,
                           false, kWindowWidth - 272 - 16);
  ProgressLabel->clear();
  ProgressLabel->hide();

  DoneLabel = AddLabel(panel, "DoneLabel", QString::fromLatin1(kDone), 272, 496, kHeadingFontPt,
                       true, kWindowWidth - 272 - 16);
  TimeLabel = AddLabel(panel, "TimeLabel", QStringLiteral("elapsed time: 000.000 sec"), 368, 496,
                       kHeadingFontPt, true, kWindowWidth - 368 - 16);
  WarningLabel = AddLabel(panel, "WarningLabel", QString(), 272, 524, kFileRowFontPt, false,
                          kWindowWidth - 272 - 16);
  WarningLabel->setWordWrap(true);
  // Two lines' height is kept so that a wrapped warning has room.
  WarningLabel->setMinimumHeight(2 * WarningLabel->fontMetrics().height());
  SetTextColor(WarningLabel, QPalette::WindowText, Qt::red);
  WarningLabel->hide();
}

void TForm1::BuildDebugGroup(QWidget* panel) {
  DebugGroup = new QGroupBox(QStringLiteral("Select CH for Ctrl Sign Debug"), panel);
  DebugGroup->setObjectName(QStringLiteral("DebugGroup"));
  DebugGroup->setFont(PanelFont(panel->font(), kHeadingFontPt, true));
  DebugGroup->setGeometry(648, 432, 257, 121);
  DebugButtons = new QButtonGroup(DebugGroup);
  auto* items = new QVBoxLayout(DebugGroup);
  items->setContentsMargins(8, 2, 8, 2);
  items->setSpacing(0);
  static constexpr std::array<const char*, 5> kDebugItems = {"None (normal decoding)", "CH A",
                                                             "CH B", "CH C", "CH D"};
  for (std::size_t i = 0; i < kDebugItems.size(); ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(kDebugItems[i]), DebugGroup);
    r->setFont(PanelFont(panel->font(), kPanelFontPt, false));
    // The button ids are the channel numbers DebugGroupClick gives the core: 0 for normal
    // decoding, 1–4 for A–D.
    DebugButtons->addButton(r, static_cast<int>(i));
    items->addWidget(r);
  }
  // None starts checked, matching channel 0 as given to the core in the constructor.
  DebugButtons->button(0)->setChecked(true);
  connect(DebugButtons, &QButtonGroup::idClicked, this, &TForm1::DebugGroupClick);
}

void TForm1::BuildMenus() {
  // Makes a named action in Menu and connects Handler; the action is returned so that callers can
  // enable or disable it.
  const auto action = [this](QMenu* Menu, const char* Name, const char* Caption, auto Handler) {
    QAction* a = Menu->addAction(QString::fromUtf8(Caption));
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this, Handler);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("Menu"));
  Open1 = action(file, "Open1", "&Input File", [this] { FileOpenInExecute(); });
  Save1 = action(file, "Save1", "&Output File", [this] { FileOpenOutExecute(); });
  Save1->setEnabled(false);
  ExportOverview1 = action(file, "ExportOverview1", "&Export overview\u2026", [this] {
    const QFileInfo input(FInputFileName);
    const QString chosen = FDialogs->SaveFileName(
        this, QStringLiteral("Export overview"),
        input.dir().filePath(input.completeBaseName() + QStringLiteral("_overview.png")),
        QStringLiteral("PNG picture (*.png)"));
    // A cancel exports nothing.
    if (chosen.isEmpty()) return;
    const QString question =
        QStringLiteral("OK to overwrite %1 ?").arg(QFileInfo(chosen).fileName());
    // The Qt save dialog here does not confirm overwriting, so the window asks; a refusal exports
    // nothing.
    if (QFileInfo::exists(chosen) &&
        !FDialogs->ConfirmOverwrite(this, QStringLiteral("Confirm"), question))
      return;
    // An empty text from the core means the export succeeded.
    const QString error = CoreText(FCore->ExportOverview(ToNativePath(chosen)));
    if (!error.isEmpty())
      FDialogs->ShowMessage(
          this, QString::fromLatin1(kProgramTitle),
          Message(TMessageId::CannotCreate) + chosen + QStringLiteral(": ") + error);
  });
  Exit1 = action(file, "Exit1", "E&xit", [this] { Exit1Click(); });
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  Help2 = action(help, "Help2", "&Help", [this] { Help2Click(); });
  Help2->setShortcut(QKeySequence(Qt::Key_F1));
  Showq7AudioDecoderHomepage1 =
      action(help, "Showq7AudioDecoderHomepage1", "&Show q7 Audio Decoder Homepage",
             [this] { ShowQ7HomepageClick(); });
  About = action(help, "About", "&About", [this] { AboutClick(); });
}

// ---------------------------------------------------------------- selection

void TForm1::SetFileLabelText(QLabel* Label, const QString& Text) {
  // Long paths lose their middle, where the folders least worth seeing are;
  // the tooltip keeps the whole text.
  Label->setText(Label->fontMetrics().elidedText(Text, Qt::ElideMiddle, Label->width()));
  Label->setToolTip(Text);
}

void TForm1::SetInputFileLabelError(const QString& Text) {
  // The red stays until ResetTextColor; SetFileLabelText also puts the error in the tooltip.
  SetTextColor(InputFileLabel, QPalette::WindowText, Qt::red);
  SetFileLabelText(InputFileLabel, Text);
}

void TForm1::SetOutputFileLabelError(const QString& Text) {
  SetTextColor(OutputFileLabel, QPalette::WindowText, Qt::red);
  SetFileLabelText(OutputFileLabel, Text);
}

// Forgets the output in the core as well as on screen, and Start goes off, since a run needs both
// files.
void TForm1::DropOutputChoice() {
  FCore->DropOutput();
  ResetTextColor(OutputFileLabel);
  SetFileLabelText(OutputFileLabel, QString::fromLatin1(kNoFileSelected));
  StartButton->setEnabled(false);
}

void TForm1::SetOutputSelectionEnabled(const bool Enabled) {
  // The button, the menu item and the format box go on and off together.
  OutPutFileButton->setEnabled(Enabled);
  Save1->setEnabled(Enabled);
  OutputFormatBox->setEnabled(Enabled);
}

void TForm1::SetLevelEnabled(const bool Enabled) {
  // Bar, field and scale together, so the scale greys with the bar.
  LevelBar->setEnabled(Enabled);
  LevelField->setEnabled(Enabled);
  LevelScale->setEnabled(Enabled);
}

void TForm1::SetInputSelectionEnabled(const bool Enabled) {
  InputFileButton->setEnabled(Enabled);
  Open1->setEnabled(Enabled);
}

void TForm1::FileOpenInExecute() {
  // A run owns both files until it has ended.
  if (FCore->Running()) return;
  BeginInputSelection();
  const QString chosen = FDialogs->OpenFileName(
      this, QString::fromLatin1(kOpenTitle), FOpenDialogFileName, QString::fromLatin1(kOpenFilter));
  // A cancelled dialog drops the input and the output, empties the listening row through
  // SetInput(0, 0), and turns output choice off.
  if (chosen.isEmpty()) {
    FCore->DropInput();
    FListen->SetInput(0, 0);
    SetFileLabelText(InputFileLabel, QString::fromLatin1(kNoFileSelected));
    DropOutputChoice();
    SetOutputSelectionEnabled(false);
    UpdateMeasureButton();
    return;
  }
  AcceptInputChoice(chosen);
}

void TForm1::OpenInputFile(const QString& FileName) {
  // Opens a name given directly, without the dialog, under the same run guard as the menu.
  if (FCore->Running()) return;
  BeginInputSelection();
  AcceptInputChoice(FileName);
}

void TForm1::BeginInputSelection() {
  // Clears what the last input left: the measurement, red text, the time, Done and the parameters.
  FMeasure->Clear();
  ResetTextColor(InputFileLabel);
  TimeLabel->clear();
  DoneLabel->clear();
  WavParamsLabel->clear();
}

void TForm1::AcceptInputChoice(const QString& FileName) {
  FOpenDialogFileName = FileName;
  // The folder is remembered at once, even if the core then refuses the file.
  WindowSettings()->setValue(QStringLiteral("InputFolder"), QFileInfo(FileName).absolutePath());
  // "processing..." stands until the core's answer below replaces it.
  SetFileLabelText(InputFileLabel, QString::fromLatin1(kProcessing));
  // Choosing the same file again keeps the output.
  if (FileName != FInputFileName) {
    FInputFileName = FileName;
    DropOutputChoice();
  }
  // What plays stops for the choice.
  const TInputChoice choice = FCore->ChooseInput(ToNativePath(FInputFileName));
  // The overview, the listening row and Measure are refreshed before the outcome is checked, so
  // they follow the core whether or not it accepted the file.
  FOverview->Refresh();
  const TListenControl& listen = FCore->Listen();
  FListen->SetInput(listen.Frames(), listen.SampleRate());
  UpdateMeasureButton();
  if (!choice.Accepted) {
    WavParamsLabel->clear();
    SetInputFileLabelError(CoreText(choice.Error));
    DropOutputChoice();
    return;
  }
  // A newly accepted input starts with meters at rest.
  ResetMeters();
  ResetTextColor(InputFileLabel);
  SetFileLabelText(InputFileLabel, FInputFileName);
  InputFileLabel->setEnabled(true);
  // Params is the core's description of the WAV format.
  WavParamsLabel->setText(QString::fromStdString(choice.Params));
  SetOutputSelectionEnabled(true);
}

void TForm1::FileOpenOutExecute() {
  if (FCore->Running()) return;
  TimeLabel->clear();
  DoneLabel->clear();
  // Start goes off while the dialog is open and comes back only with a chosen output.
  StartButton->setEnabled(false);

  // The dialog proposes the core's name for the output.
  FOutputFileName = CoreText(FCore->ProposedOutputName());
  const QString chosen = FDialogs->SaveFileName(this, QString::fromLatin1(kSaveTitle),
                                                FOutputFileName, QString::fromLatin1(kSaveFilter));
  // The meters reset even when the dialog is cancelled.
  ResetMeters();
  if (chosen.isEmpty()) return;

  const TOutputChoice choice =
      FCore->ChooseOutput(ToNativePath(chosen), [this](const std::string& Question) {
        return FDialogs->ConfirmOverwrite(this, QStringLiteral("Confirm"), CoreText(Question));
      });
  switch (choice.Kind) {
    case TOutputChoice::TKind::Declined:
      // A refused overwrite drops the previous output too.
      DropOutputChoice();
      FOutputFileName.clear();
      return;
    case TOutputChoice::TKind::Failed:
      FOutputFileName = chosen;
      StartButton->setEnabled(false);
      SetOutputFileLabelError(Message(TMessageId::CannotCreate) + FOutputFileName);
      return;
    case TOutputChoice::TKind::Chosen:
      break;
  }
  FOutputFileName = chosen;
  ResetTextColor(OutputFileLabel);
  SetFileLabelText(OutputFileLabel, FOutputFileName);
  OutputFileLabel->setEnabled(true);
  // Start follows CanStart, not only the output being chosen.
  StartButton->setEnabled(FCore->CanStart());
}

bool TForm1::DropAllowed(const QDropEvent& event) const {
  if (FCore->Running() || !InputFileButton->isEnabled()) return false;
  const QMimeData* mime = event.mimeData();
  // Only a single URL, only while no run holds the files, and only while input choice is enabled.
  if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return false;
  const QUrl url = mime->urls().constFirst();
  // toLocalFile and the suffix test turn away URLs of other schemes and names such as a.wav.txt;
  // the suffix may be in any case.
  return url.isLocalFile() && QFileInfo(url.toLocalFile())
                                      .suffix()
                                      .compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Only an accepted proposed action lets the drop happen; an ignored drag shows as refused.
  if (DropAllowed(*event))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (!DropAllowed(*event)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  BeginInputSelection();
  // Takes the same path as a dialog choice, with the dropped file's path.
  AcceptInputChoice(event->mimeData()->urls().constFirst().toLocalFile());
}

// ---------------------------------------------------------------- menus

void TForm1::Exit1Click() { close(); }

void TForm1::Help2Click() { ShowHelpPage(); }

void TForm1::ShowHelpPage() {
  const QString page = HelpPagePath(GetProgramDir());
  // A missing page is reported with the path that was looked for.
  if (!QFileInfo::exists(page)) {
    FDialogs->ShowMessage(this, QString::fromLatin1(kProgramTitle),
                          QString::fromLatin1(kHelpPageMissing) + page);
    return;
  }
  OpenAddress(QUrl::fromLocalFile(page));
}

void TForm1::ShowQ7HomepageClick() {
  // A build without a homepage of its own points to the help page instead of
  // an address nobody answers.
  const QString homepage = QString::fromUtf8(kHomepageUrl);
  if (homepage.isEmpty()) {
    ShowHelpPage();
    return;
  }
  OpenAddress(QUrl(homepage));
}

void TForm1::OpenAddress(const QUrl& Url) {
  if (FDialogs->OpenUrl(Url)) return;
  // Local files are shown as paths, other addresses as they are.
  const QString address = Url.isLocalFile() ? Url.toLocalFile() : Url.toString();
  FDialogs->ShowMessage(this, QString::fromLatin1(kProgramTitle),
                        QString::fromLatin1(kCannotOpenAddress) + address);
}

void TForm1::AboutClick() {
  // Without an About box, the menu item does nothing.
  if (FAboutBox == nullptr) return;
  FAboutBox->SetVersionText(FVersionText);
  // The version text is set on every showing, before the box appears.
  FAboutBox->show();
  FAboutBox->raise();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The output is finished first: the run closes the window when it ends.
  if (!FCore->RequestClose()) {
    DoneLabel->setText(QString::fromLatin1(kClosingWhenDone));
    DoneLabel->show();
    // The close is refused for now; RunFinished calls close() again when Outcome.CloseNow is set.
    event->ignore();
    return;
  }
  FListen->UpdatePlayButton();
  if (FAboutBox != nullptr) FAboutBox->close();
  QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------- the run

void TForm1::LevelBarChange(const int Position) {
  const double level = Position / 10.0;
  // e.g. position -125 shows "-12.5 dB".
  RefLabel->setText(ReferenceLevelText(level));
  if (LevelField != nullptr) {
    // The blocker keeps the field's own valueChanged from setting the bar again.
    const QSignalBlocker block(LevelField);
    LevelField->setValue(level);
  }
  FCore->SetLevelTenths(Position);
}

void TForm1::UpdateMeasureButton() { FMeasure->Update(); }

void TForm1::MeasureButtonClick() { FMeasure->Click(); }

void TForm1::DebugGroupClick(const int ItemIndex) {
  DoneLabel->clear();
  // Negative ids count as 0, normal decoding.
  FCore->SetDebugChannel(static_cast<std::uint32_t>(std::max(ItemIndex, 0)));
}

void TForm1::ResetMeters() {
  // Meters rest at their minimum with their value texts hidden; the texts come back by channel
  // when a run or listening starts.
  for (TALProgressBar* m : FMeters) m->SetPosition(m->Min());
  for (TALProgressBar* m : FMeters) m->SetShowPosText(false);
}

void TForm1::ShowMeterTextsCh1() {
  for (std::size_t b = 0; b < 4; ++b) FMeters[b]->SetShowPosText(true);
}

void TForm1::ShowMeterTextsCh2() {
  for (std::size_t b = 4; b < 8; ++b) FMeters[b]->SetShowPosText(true);
}

void TForm1::ShowClipped(const std::array<std::uint64_t, 2>& Clipped) {
  // In the compact layout a mark stands where the channel's "-dB+" was.
  const bool compact = FLayout.Compact(Panel1->size());
  for (std::size_t ch = 0; ch < FClipLabels.size(); ++ch) {
    // A channel's mark shows while its count is above zero, and its tooltip comes from
    // ClippedTipText.
    FClipLabels[ch]->setVisible(Clipped[ch] > 0);
    FClipLabels[ch]->setToolTip(QString::fromStdString(ClippedTipText(Clipped[ch])));
    FScaleLabels[ch]->setVisible(!(compact && Clipped[ch] > 0));
  }
  // Kept so that eventFilter can redo the marks when the layout changes.
  FClipped = Clipped;
}

void TForm1::ShowMeters(const TMeterTenths& Meters, const std::uint32_t Channels) {
  // Mono fills only channel 1's four meters; channel 2's keep what they showed.
  const std::size_t meters = Channels == 2 ? 8 : 4;
  for (std::size_t b = 0; b < meters; ++b) FMeters[b]->SetPosition(Meters[b]);
}

void TForm1::StartButtonClick() {
  // One button starts and aborts. While FRunning, a click asks the core to abort, and StopStep
  // resets the button only when the core answers AbortRequested.
  if (!FRunning)
    StartStep();
  else if (FCore->StartOrAbort() == TStartAnswer::AbortRequested)
    StopStep();
}

void TForm1::StartStep() {
  // Start is enabled only with both files open; a stray call must not run.
  if (!FCore->CanStart()) return;
  // The format chosen counts from the run's start.
  FCore->SetOutputFormat(static_cast<TSampleFormat>(OutputFormatBox->currentData().toInt()));
  TimeLabel->clear();
  // The level is locked and the meters reset before the core is asked; each refusal below unlocks
  // the level again.
  SetLevelEnabled(false);
  ResetMeters();
  ShowMeterTextsCh1();
  const std::uint32_t channels = FCore->InputChannels();
  switch (FCore->StartOrAbort()) {
    case TStartAnswer::Started:
      break;
    case TStartAnswer::Refused:
    case TStartAnswer::Ignored:
    // Any answer but Started leaves the window idle.
    case TStartAnswer::AbortRequested:
      SetLevelEnabled(true);
      return;
  }
  // Mono (1 channel) leaves channel 2's texts hidden.
  if (channels != 1) ShowMeterTextsCh2();
  // {} gives both channels zero, which hides both marks.
  ShowClipped({});
  // With FRunning set, StartButtonClick treats the next click as Abort.
  FRunning = true;
  SetTextColor(StartButton, QPalette::ButtonText, Qt::red);
  StartButton->setText(QStringLiteral("Abort"));
  ResetTextColor(DoneLabel);
  DoneLabel->setText(QString::fromLatin1(kWorking));
  DoneLabel->show();
  UpdateMeasureButton();
  FListen->UpdatePlayButton();
  // The listening row is redrawn, since its tooltip changes while a run goes on.
  FListen->Show(FCore->Listen().View());
  SetInputSelectionEnabled(false);
  SetOutputSelectionEnabled(false);
  WarningLabel->hide();
  RunProgress->setValue(0);
  RunProgress->show();
  ProgressLabel->clear();
  ProgressLabel->show();
  FOverview->Refresh();
}

void TForm1::StopStep() {
  FRunning = false;
  // Whether the run finished or was aborted, Start and the output choice stay off and both file
  // labels grey; a new input choice brings them back.
  ResetTextColor(StartButton);
  StartButton->setText(QStringLiteral("Start"));
  StartButton->setEnabled(false);
  SetLevelEnabled(true);
  SetOutputSelectionEnabled(false);
  InputFileLabel->setEnabled(false);
  OutputFileLabel->setEnabled(false);
}

void TForm1::ShowWarnings(const std::vector<std::string>& Warnings) {
  QStringList lines;
  for (const std::string& warning : Warnings)
    lines << QStringLiteral("Warning: ") + QString::fromStdString(warning);
  WarningLabel->setText(lines.join(QLatin1Char('\n')));
  // An empty list hides the label.
  WarningLabel->setVisible(!lines.isEmpty());
}

// ---------------------------------------------------------------- the core's news

void TForm1::Wake() {
  // Deliver is queued on this window's event loop rather than called, so it runs later on the
  // window's thread.
  QMetaObject::invokeMethod(this, [this] { FCore->Deliver(); }, Qt::QueuedConnection);
}

void TForm1::RunProgressed(const TRunProgress& Progress) {
  // The meters, clip marks and overview cursor move on every report; only the bar and the text
  // wait for a report with text.
  ShowMeters(Progress.Meters, Progress.Channels);
  ShowClipped(Progress.Clipped);
  FOverview->SetCursor(Progress.Fraction);
  // The text changes at most ten times a second; each costs a layout pass.
  if (Progress.Text.empty()) return;
  // Fraction runs from 0 to 1; e.g. 0.4567 * 1000 truncates to 456.
  RunProgress->setValue(static_cast<int>(Progress.Fraction * kProgressSteps));
  ProgressLabel->setText(QString::fromStdString(Progress.Text));
}

void TForm1::RunFinished(const TRunOutcome& Outcome) {
  ShowMeters(Outcome.Meters, Outcome.Channels);
  ShowClipped(Outcome.Clipped);
  if (Outcome.Kind != TRunOutcome::TKind::Failed) {
    ResetTextColor(DoneLabel);
    TimeLabel->setText(QString::fromStdString(Outcome.TimeText));
  } else {
    // The error needs the room of the time text; in red, as every other
    // problem the window shows.
    TimeLabel->clear();
    SetTextColor(DoneLabel, QPalette::WindowText, Qt::red);
  }
  // The outcome text is read in the local 8-bit encoding, unlike the time and progress texts,
  // which are read as UTF-8.
  DoneLabel->setText(QString::fromLocal8Bit(Outcome.Text.c_str()));
  ShowWarnings(Outcome.Warnings);
  SetLevelEnabled(true);
  DoneLabel->show();
  RunProgress->hide();
  ProgressLabel->hide();
  FOverview->SetCursor(-1.0);
  FOverview->Refresh();
  // FRunning is already false after an abort, when StopStep has run.
  if (FRunning) StopStep();
  // Measure, Play and the input choice come back after the run.
  UpdateMeasureButton();
  FListen->UpdatePlayButton();
  SetInputSelectionEnabled(true);
  // A close refused during the run is carried out here, after every control is updated.
  if (Outcome.CloseNow) close();
}

void TForm1::MeasureFinished(const TMeasureOutcome& Outcome) {
  FMeasure->Show(Outcome);
  // An outcome without a level leaves the bar as it is; with one, setValue updates the field, the
  // label and the core through LevelBarChange.
  if (Outcome.LevelTenths) LevelBar->setValue(*Outcome.LevelTenths);
}

void TForm1::OverviewChanged() { FOverview->Refresh(); }

void TForm1::ListenChanged(const TListenView& View) {
  FListen->Show(View);
  // Listening starts on meters at rest.
  if (View.Playing && !std::exchange(FListenShown, true)) ResetMeters();
  if (!View.Playing) FListenShown = false;
  if (View.Playing) {
    ShowMeterTextsCh1();
    if (View.Channels == 2) ShowMeterTextsCh2();
    ShowMeters(View.Meters, View.Channels);
    // The second channel of a mono input is the first again.
    ShowClipped({View.Clipped[0], View.Channels == 2 ? View.Clipped[1] : 0});
  }
  if (View.Playing && View.Frames > 0)
    FOverview->SetCursor(static_cast<double>(View.HeardFrame) / static_cast<double>(View.Frames));
  else if (!FCore->Running())
    FOverview->SetCursor(-1.0);
}

void TForm1::ShowMessage(const std::string& Text) {
  FDialogs->ShowMessage(this, QString::fromLatin1(kProgramTitle), CoreText(Text));
}

}  // namespace q7
