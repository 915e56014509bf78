#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Q7calc.h"
#include "WavFileIn.h"
#include "WavFileOut.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QToolButton;
class QUrl;

// The main window: file selection, the processing run, the meters and the
// menus. One reader, one writer and one decoder live as long as the window,
// so a run starts from the decoder state the previous run left.

namespace q7 {

class TALProgressBar;
class TAboutBox;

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
  // The desktop's "open" for a document or web address.
  virtual void OpenUrl(const QUrl& Url) = 0;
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
  void OpenUrl(const QUrl& Url) override;
};

// Meter position in tenths of a dB for a control voltage (3.64 V per decade
// of gain), formed in extended precision and truncated.
std::int32_t MeterValue(double Voltage);
// "elapsed time: ..." for a run of Ms milliseconds.
QString ElapsedTimeText(std::uint32_t Ms);
// "-10.0 dB" for a reference level in dB.
QString ReferenceLevelText(double dB);
// Directory of the running program, with its trailing separator.
QString GetProgramDir();

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void SetDialogs(std::unique_ptr<TDialogs> Dialogs);
  void SetAboutBox(TAboutBox* Box) { FAboutBox = Box; }

  bool Running() const { return FRunning; }
  const TQ7Calc& Decoder() const { return FDecoder; }
  const QString& VersionText() const { return FVersionText; }

  // Handlers, public so that a caller reaches the same paths as the controls.
  void StartButtonClick();
  void FileOpenInExecute();
  void FileOpenOutExecute();
  void LevelBarChange(int Position);
  void DebugGroupClick(int ItemIndex);
  void Exit1Click();
  void Help2Click();
  void ShowQ7HomepageClick();
  void AboutClick();
  void ResetMeters();
  void ShowMeterTextsCh1();
  void ShowMeterTextsCh2();

 protected:
  // One decoder call on the run's blocks, then one message pass; returns the
  // decoder's count.
  virtual std::int32_t ProcessBlock(std::int32_t Frames);

  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  using TClock = std::chrono::steady_clock;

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
  void ShowWavParams();
  bool DropAllowed(const QDropEvent& event) const;

  void SetInputFileLabelError(const QString& Text);
  void SetOutputFileLabelError(const QString& Text);
  void SetOutputSelectionEnabled(bool Enabled);
  void SetInputSelectionEnabled(bool Enabled);

  void StartStep();
  void StopStep();
  void StartProcess();
  void WriteOutputHeader();
  void AllocateBlocks();
  void ReleaseBlocks();
  void BytesToSamples(std::uint32_t Len);
  void SamplesToBytes(std::uint32_t Len);
  void ShowMeters();
  void ShowProgress(std::uint64_t BytesDone);
  void ShowWarnings();
  void FinishRun(const QString& Error);
  void WavFilein1EOFReached();

  // Components.
  TWavFileIn FReader;
  TWavFileOut FWriter;
  TQ7Calc FDecoder;
  std::unique_ptr<TDialogs> FDialogs;
  TAboutBox* FAboutBox = nullptr;

  QString FInputFileName;
  QString FOutputFileName;
  QString FOpenDialogFileName;
  QString FVersionText;

  // The run.
  bool FRunning = false;
  bool FAbortRequested = false;
  bool FEofReached = false;
  bool FInProcess = false;
  bool FCloseRequested = false;
  std::uint32_t FSampleRate = 0;
  std::uint32_t FChannels = 0;
  std::int32_t FBlockFrames = 0;
  std::uint32_t FBlockAlign = 0;
  std::uint32_t FFormatTag = 0;
  std::uint32_t FDebugChannel = 0;
  std::int32_t FProcessedFrames = 0;
  std::vector<double> FLeftIn, FRightIn, FLeftOut, FRightOut;
  TClock::time_point FStartTime;
  std::uint32_t FElapsedMs = 0;
  std::uint64_t FDataBytes = 0;
  std::uint64_t FNonFiniteSamples = 0;

  // Controls, named as their objectNames.
  QWidget* Panel1 = nullptr;
  QToolButton* InputFileButton = nullptr;
  QToolButton* OutPutFileButton = nullptr;
  QLabel* InputFileLabel = nullptr;
  QLabel* WavParamsLabel = nullptr;
  QLabel* OutputFileLabel = nullptr;
  std::array<TALProgressBar*, 8> FMeters{};  // A1..D1, A2..D2
  QScrollBar* LevelBar = nullptr;
  QLabel* RefLabel = nullptr;
  QPushButton* StartButton = nullptr;
  QProgressBar* RunProgress = nullptr;
  QGroupBox* DebugGroup = nullptr;
  QButtonGroup* DebugButtons = nullptr;
  QLabel* DoneLabel = nullptr;
  QLabel* TimeLabel = nullptr;
  // What the run found wrong with its input, below "Done".
  QLabel* WarningLabel = nullptr;
  QAction* Open1 = nullptr;
  QAction* Save1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Help2 = nullptr;
  QAction* Showq7AudioDecoderHomepage1 = nullptr;
  QAction* About = nullptr;
};

}  // namespace q7
