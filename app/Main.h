#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QScrollBar>
#include <QSettings>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioOutput.h"
#include "PanelLayout.h"
#include "WindowCore.h"

class QAction;
class QButtonGroup;
class QDoubleSpinBox;

class QGroupBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QScrollArea;
class QSlider;
class QTimer;
class QPushButton;
class QToolButton;
class QUrl;

// The main window on Linux: the Qt face of the window core. It builds the
// controls, hands the user's actions to the core and shows what the core
// tells it; the core's workers reach it through queued calls only.

namespace q7 {

class TALProgressBar;
class TAboutBox;
class TLevelMeasure;
class TLevelScale;
class TListenPanel;
class TOverviewWidget;
struct TDecodeResult;

inline constexpr const char* kProgramTitle = "q7 Audio Decoder";

// Everything the window asks of the user or the desktop, so that tests can
// answer in its place.
class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // Both return the chosen path, or an empty string when cancelled.
  virtual QString OpenFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                               const QString& Filter) = 0;
  virtual QString SaveFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                               const QString& Filter) = 0;
  // True only when the user answers OK.
  virtual bool ConfirmOverwrite(QWidget* Parent, const QString& Caption, const QString& Text) = 0;
  virtual void ShowMessage(QWidget* Parent, const QString& Title, const QString& Text) = 0;
  // The desktop's "open" for a document or web address; false when the
  // desktop has nothing that opens it.
  virtual bool OpenUrl(const QUrl& Url) = 0;
};

// The real dialogs and desktop services.
class TQtDialogs final : public TDialogs {
 public:
  QString OpenFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                       const QString& Filter) override;
  QString SaveFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                       const QString& Filter) override;
  bool ConfirmOverwrite(QWidget* Parent, const QString& Caption, const QString& Text) override;
  void ShowMessage(QWidget* Parent, const QString& Title, const QString& Text) override;
  bool OpenUrl(const QUrl& Url) override;
};

// "-10.0 dB" for a reference level in dB, in the desktop's number format.
QString ReferenceLevelText(double dB);
// Directory of the running program, with its trailing separator.
QString GetProgramDir();
// The help page: help/ beside the program in the build tree, else where an
// install puts it (Q7_HELP_RELATIVE_DIR from the program's folder); the
// build-tree path when neither exists.
QString HelpPagePath(const QString& ProgramDir);
// Where a window of Wanted size (client area) with the given frame opens on
// a screen's Available area: centred, shrunk to fit, title bar on screen.
QRect PlaceOnScreen(QSize Wanted, const QRect& Available, const QMargins& Frame);

// What the window remembers between sessions (the last input folder).
std::unique_ptr<QSettings> WindowSettings();

// The reference level bar: takes the keyboard focus and answers the arrow,
// Page and Home/End keys and the mouse wheel, up always raising the level.
class TLevelBar final : public QScrollBar {
  Q_OBJECT

 public:
  static constexpr int kPageTenths = 10;
  explicit TLevelBar(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // The style draws no focus on a scroll bar; this one takes the keys, so
  // it shows when it has them.
  void paintEvent(QPaintEvent* event) override;

 private:
  int FWheelRest = 0;  // eighths of a degree not yet turned into a step
};

class TForm1 : public QMainWindow, public TWindowFace {
  Q_OBJECT

 public:
  // The core the window shows; tests bring one with seams of their own.
  using TCoreFactory = std::function<std::unique_ptr<TWindowCore>(TWindowFace&)>;
  explicit TForm1(QWidget* parent = nullptr, const TCoreFactory& MakeCore = {});
  ~TForm1() override;

  void SetDialogs(std::unique_ptr<TDialogs> Dialogs);
  void SetAboutBox(TAboutBox* Box) { FAboutBox = Box; }
  // The sound device listening plays through; the desktop's sound server
  // (through its own library) for nullptr.
  void SetAudioOutput(std::unique_ptr<TAudioOutput> Output);
  bool Listening() const;
  TListenPanel& ListenPanel() const { return *FListen; }

  bool Running() const { return FCore->Running(); }
  bool CloseRequested() const { return FCore->CloseRequested(); }
  TWindowCore& Core() const { return *FCore; }
  // Fits the window and its minimum size to a screen's available area.
  void FitToScreen(const QRect& Available, const QMargins& Frame);
  const TQ7Calc& Decoder() const { return FCore->Decoder(); }
  const QString& VersionText() const { return FVersionText; }

  // Handlers, public so that a caller reaches the same paths as the controls.
  void StartButtonClick();
  void FileOpenInExecute();
  // A file given on the command line, taken as the input selection the way
  // a dropped file is.
  void OpenInputFile(const QString& FileName);
  void FileOpenOutExecute();
  void LevelBarChange(int Position);
  // Sets the reference level from the tone at the head of the input.
  void MeasureButtonClick();
  // Play/Stop, as the button and Space.
  void PlayButtonClick();
  void DebugGroupClick(int ItemIndex);
  void Exit1Click();
  void Help2Click();
  void ShowQ7HomepageClick();
  void AboutClick();
  void ResetMeters();
  void ShowMeterTextsCh1();
  void ShowMeterTextsCh2();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The panel's resizes, to place its controls for the room it has.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // What the core tells the window.
  void Wake() override;
  void RunProgressed(const TRunProgress& Progress) override;
  void RunFinished(const TRunOutcome& Outcome) override;
  void MeasureFinished(const TMeasureOutcome& Outcome) override;
  void OverviewChanged() override;
  void ListenChanged(const TListenView& View) override;
  void ShowMessage(const std::string& Text) override;

  void BuildWindow();
  void BuildFileRows(QWidget* panel);
  void BuildMeters(QWidget* panel);
  void BuildRunControls(QWidget* panel);
  void BuildDebugGroup(QWidget* panel);
  void BuildMenus();
  void ShowHelpPage();

  // Input selection in two halves, so that a dropped file takes the same way
  // as a file chosen in the dialog.
  void BeginInputSelection();
  void AcceptInputChoice(const QString& FileName);
  bool DropAllowed(const QDropEvent& event) const;

  void SetInputFileLabelError(const QString& Text);
  void SetOutputFileLabelError(const QString& Text);
  void SetOutputSelectionEnabled(bool Enabled);
  // The level bar and its field.
  void SetLevelEnabled(bool Enabled);
  // No output: the core lets go of its file, so that no run writes into an
  // output not shown.
  void DropOutputChoice();
  void SetFileLabelText(QLabel* Label, const QString& Text);
  void OpenAddress(const QUrl& Url);
  void UpdateMeasureButton();
  void BuildListenControls(QWidget* panel);
  void SetInputSelectionEnabled(bool Enabled);

  void StartStep();
  void StopStep();
  void ShowMeters(const TMeterTenths& Meters, std::uint32_t Channels);
  void ShowClipped(const std::array<std::uint64_t, 2>& Clipped);
  void ShowWarnings(const std::vector<std::string>& Warnings);

  std::unique_ptr<TWindowCore> FCore;
  std::unique_ptr<TDialogs> FDialogs;
  TAboutBox* FAboutBox = nullptr;

  QString FInputFileName;
  QString FOutputFileName;

  // Listening, with a player and a decoder of its own, and measuring.
  TListenPanel* FListen = nullptr;
  TLevelMeasure* FMeasure = nullptr;
  QString FOpenDialogFileName;
  QString FVersionText;

  // The Start button reads Abort.
  bool FRunning = false;
  // The meters show what is heard.
  bool FListenShown = false;

  // Controls, named as their objectNames.
  QScrollArea* FScroller = nullptr;
  QWidget* Panel1 = nullptr;
  TPanelLayout FLayout;
  // Room for a picture of the whole file below the designed controls.
  QWidget* OverviewSlot = nullptr;
  QToolButton* InputFileButton = nullptr;
  QToolButton* OutPutFileButton = nullptr;
  QLabel* InputFileLabel = nullptr;
  QLabel* WavParamsLabel = nullptr;
  QLabel* OutputFileLabel = nullptr;
  // The output's sample format, below the output file; "same as input" first.
  QComboBox* OutputFormatBox = nullptr;
  std::array<TALProgressBar*, 8> FMeters{};  // A1..D1, A2..D2
  std::array<QLabel*, 2> FClipLabels{};       // "clipped" beside each channel's heading
  std::array<QLabel*, 2> FScaleLabels{};      // "-dB+" above each channel's meters
  std::array<std::uint64_t, 2> FClipped{};    // as the marks show them
  TLevelBar* LevelBar = nullptr;
  QDoubleSpinBox* LevelField = nullptr;
  TLevelScale* LevelScale = nullptr;
  QLabel* RefLabel = nullptr;
  QPushButton* StartButton = nullptr;
  QProgressBar* RunProgress = nullptr;
  QLabel* ProgressLabel = nullptr;
  QGroupBox* DebugGroup = nullptr;
  QButtonGroup* DebugButtons = nullptr;
  QLabel* DoneLabel = nullptr;
  QLabel* TimeLabel = nullptr;
  // What the run found wrong with its input, below "Done".
  QLabel* WarningLabel = nullptr;
  // The whole input at a glance, below the controls.
  TOverviewWidget* FOverview = nullptr;
  QAction* Open1 = nullptr;
  QAction* Save1 = nullptr;
  QAction* ExportOverview1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Help2 = nullptr;
  QAction* Showq7AudioDecoderHomepage1 = nullptr;
  QAction* About = nullptr;
};

}  // namespace q7
