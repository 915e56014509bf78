#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ControlIds.h"
#include "WindowFace.h"

// The native Windows face of the window core: builds the window's controls
// with the system's common controls, forwards what the user does to the
// core and shows what the core tells it. The core's workers wake it with a
// posted message; the core's events are then delivered on this thread.

namespace q7 {
class TWindowCore;
}

namespace q7::win32 {

class TAboutBox;
class TMeterControl;
class TOverviewStrip;

class TMainWindow final : public TWindowFace {
 public:
  explicit TMainWindow(HINSTANCE Instance);
  ~TMainWindow() override;
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  HWND Window() const { return FWindow; }
  // Shows the window; an input given on the command line is taken as the
  // input selection, as a dropped file is.
  void Show(int ShowCommand, const std::wstring& Input);
  // The window's keys, from the program's message loop; true when taken.
  bool PreTranslate(MSG& Message);

  // TWindowFace
  void Wake() override;
  void RunProgressed(const TRunProgress& Progress) override;
  void RunFinished(const TRunOutcome& Outcome) override;
  void MeasureFinished(const TMeasureOutcome& Outcome) override;
  void OverviewChanged() override;
  void ListenChanged(const TListenView& State) override;
  void ShowMessage(const std::string& Text) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  LRESULT Handle(UINT Message, WPARAM W, LPARAM L);

  void BuildControls();
  void BuildMenu();
  void MakeFonts();
  void Layout();
  void LayoutDesigned(int Width, int Height);
  void LayoutCompact(int Width, int Height);
  // The compact layout's first row shown, in the design's pixels.
  void ScrollTo(int Top);
  // The focused control scrolled into view, after a key moved the focus.
  void ShowFocused();
  // Places a control in the design's pixels at 96 dpi; a width or height of
  // 0 sizes it to its text, a negative width reaches that far short of the
  // right edge of the client area.
  void Place(int Id, int Left, int Top, int Width = 0, int Height = 0);
  int TextWidth(int Id) const;  // in the design's pixels
  int RightOf(int Id, int Gap) const;
  int Scale(int Value) const;
  HWND Item(int Id) const { return ::GetDlgItem(FWindow, Id); }
  void SetText(int Id, const std::string& Utf8);
  void SetText(int Id, const wchar_t* Text);
  void SetRed(int Id, bool Red);
  void ShowControl(int Id, bool Shown);  // unless it is already so

  void Deliver();
  void UpdateControls();
  void ResetMeters();
  void ShowMeters(const TMeterTenths& Tenths, std::uint32_t Channels);
  // The "clipped" marks for the samples of the first two channels clipped.
  void ShowClipped(const std::array<std::uint64_t, 2>& Clipped);

  // Selection.
  void FileOpenInExecute();
  void AcceptInput(const std::wstring& Path);
  void FileOpenOutExecute();
  void ExportOverview();
  void DropFiles(HDROP Drop);

  // Settings and the run.
  void SetLevel(std::int32_t Tenths, bool UpdateField);
  void ApplyLevelField();
  void LevelBarScroll(WPARAM W);
  void StartButtonClick();
  void MeasureButtonClick();
  void OutputFormatChange();

  // Listening.
  void PlayButtonClick();
  void PositionScroll(WPARAM W);
  void ShowListenPosition();
  void UpdateListenRange();
  std::uint64_t FrameOfTenths(int Tenths) const;

  // Menus.
  void ShowHelpPage();
  void ShowHomepage();
  void OpenAddress(const std::wstring& Address, const std::wstring& Shown);
  void AboutClick();

  HINSTANCE FInstance;
  HWND FWindow = nullptr;
  HMENU FMenu = nullptr;
  HWND FTips = nullptr;  // the clip marks' tips
  HACCEL FAccelerators = nullptr;
  std::unique_ptr<TWindowCore> FCore;
  std::unique_ptr<TAboutBox> FAbout;
  TOverviewStrip* FOverview = nullptr;
  std::array<TMeterControl*, 8> FMeters{};
  std::string FVersionText;

  UINT FDpi = 96;
  HFONT FPanelFont = nullptr, FRowFont = nullptr, FParamsFont = nullptr, FHeadingFont = nullptr,
        FRangeFont = nullptr, FStartFont = nullptr, FWarningFont = nullptr;
  std::array<bool, ControlEnd - InputFileButton> FRed{};

  std::wstring FOpenDialogName = L"input.wav";
  bool FOutputSelectable = false;  // an input was accepted since the last run
  bool FStartHeld = false;         // the last output dialog was cancelled
  bool FInDeliver = false, FDeliverAgain = false;
  std::atomic<bool> FWakePosted{false};
  bool FPositionDragged = false;
  std::uint64_t FListenFrames = 0;
  std::uint32_t FListenRate = 0;
  std::uint32_t FRunChannels = 0;
  bool FCompact = false;  // laid out compactly
  bool FInLayout = false;
  int FScrollTop = 0;  // design pixels scrolled out of view at the top
  bool FScrolls = false;  // the window is shorter than its layout
  std::array<std::uint64_t, 2> FClipped{};
};

}  // namespace q7::win32
