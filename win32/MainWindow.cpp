/*
 * Runs the native main window of the decoder: it builds the menu, the controls and their fonts,
 * places them for the dpi and client size, and turns control and menu commands into calls on
 * TWindowCore, which holds the input, output, run, measure, listen and overview state. Wake posts
 * a private message, so Deliver, and through it FCore->Deliver, runs on the window's thread. The
 * event methods RunProgressed, RunFinished, MeasureFinished, OverviewChanged and ListenChanged
 * update the labels, meters and overview strip. UpdateControls works out from the core,
 * FOutputSelectable and FStartHeld what is enabled after each change. Layout picks the designed or
 * the compact arrangement and scrolls vertically where even the compact one does not fit.
 */
#include "MainWindow.h"

#include "WindowClass.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "AboutBox.h"
#include "ListenControl.h"
#include "ExeVersion.h"
#include "MeterControl.h"
#include "OutputFormat.h"
#include "OverviewStrip.h"
#include "WasapiOutput.h"
#include "WindowCore.h"
#include "platform/windows/WidePath.h"
#include "q7version.h"

namespace q7::win32 {

namespace {

constexpr wchar_t kClassName[] = L"q7AudioDecoderWindow";
constexpr wchar_t kTitle[] = L"q7 Audio Decoder";
// A private message posted by Wake; numbers from WM_APP up never collide with system messages.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kDeliverTimer = 1;
// After a delivery the next one waits 15 ms, so a run that keeps waking is delivered at most about
// 66 times a second.
constexpr UINT kDeliverIntervalMs = 15;

// Texts of the window.
constexpr wchar_t kNoFileSelected[] = L"no file selected";
constexpr wchar_t kProcessing[] = L"processing...";
constexpr wchar_t kWorking[] = L"Working";
constexpr wchar_t kClosingWhenDone[] = L"The window closes when the decode is done";
constexpr wchar_t kCannotOpenAddress[] = L"The desktop cannot open this address:\n";
constexpr wchar_t kHelpPageMissing[] = L"The help page is missing:\n";
constexpr wchar_t kPlay[] = L"&Play";
constexpr wchar_t kStopPlaying[] = L"Sto&p";
constexpr wchar_t kHelpPage[] = L"help\\helpQ7AudioDecoder.htm";

// The filters as pairs of description and pattern.
constexpr wchar_t kOpenFilter[] = L"WAV sound files\0*.wav\0all files (*.*)\0*.*\0";
constexpr wchar_t kSaveFilter[] = L"WAV sound files [*.wav]\0*.wav\0all files [*.*]\0*.*\0";

// The design, in pixels at 96 dpi.
constexpr int kDesignedWidth = 930;
// A client below 930 x 560 design pixels in either dimension gets the compact layout.
constexpr int kDesignedHeight = 560;
constexpr int kCompactWidth = 600;
constexpr int kCompactHeight = 312;
// The overview's least height below the compact layout's controls, enough
// for its time axis and dB marks; a shorter window scrolls.
constexpr int kCompactOverview = 128;
// Design pixels per scroll line; a wheel notch scrolls three lines, 60 pixels.
constexpr int kScrollLine = 20;
// Opened with room for the overview below the designed controls.
constexpr int kOpenedHeight = 720;
// Left edge of the second meter column; the band range labels end 2 pixels before it.
constexpr int kMeterColumn2Left = 520;
// Range of the run's progress bar: a fraction of 0.4567 shows as position 457.
constexpr int kProgressSteps = 1000;

constexpr int kPanelPt = 8, kRowPt = 10, kHeadingPt = 12, kRangePt = 10, kStartPt = 14;

std::wstring Wide(const std::string& Utf8) { return WidePath(Utf8); }

std::wstring WindowText(const HWND Window) {
  // Room for the text and its terminator; the resize keeps only the characters copied, so no null
  // stays at the end.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The folder of the running program, with its trailing backslash.
std::wstring ProgramDir() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // With no path the help page is looked for relative to the current folder.
    if (n == 0) return {};
    if (n < path.size()) {
      std::wstring p(path.data(), n);
      const std::size_t slash = p.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
    }
    path.resize(path.size() * 2);
  }
}

// "-10.0 dB" for a level in tenths of a dB.
std::string LevelText(const std::int32_t Tenths) {
  // Sign and magnitude are split so -5 tenths gives "-0.5 dB" and not "0.-5 dB"; 123 gives "12.3
  // dB".
  const std::int32_t a = Tenths < 0 ? -Tenths : Tenths;
  std::string text = Tenths < 0 ? "-" : "";
  text += std::to_string(a / 10);
  text += '.';
  text += std::to_string(a % 10);
  text += " dB";
  return text;
}

std::wstring ClassOf(const HWND Window) {
  // Longer class names are cut at 31 characters; the names compared here, Edit, Button and
  // ComboBox, are short.
  wchar_t name[32] = L"";
  ::GetClassNameW(Window, name, 32);
  return name;
}

std::wstring FileNameOf(const std::wstring& Path) {
  const std::size_t slash = Path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

// ------------------------------------------------------------------ creation

TMainWindow::TMainWindow(const HINSTANCE Instance) : FInstance(Instance) {
  // Every window class is registered before CreateWindowExW below and before BuildControls and the
  // About box create windows of them.
  RegisterWindowClass(Instance, WindowProc, kClassName, true);
  TMeterControl::Register(Instance);
  TOverviewStrip::Register(Instance);
  TAboutBox::Register(Instance);

  FVersionText = GetExeVersion();
  BuildMenu();
  // this travels as the create parameter so WindowProc can bind FWindow at WM_NCCREATE; until
  // FCore exists, WindowProc leaves each message to DefWindowProcW, so a WM_SIZE sent during
  // creation does not reach Layout.
  FWindow = ::CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, kDesignedWidth, kOpenedHeight,
                              nullptr, FMenu, Instance, this);
  FDpi = ::GetDpiForWindow(FWindow);
  // From here Handle runs; BuildControls must come after, since the level subclasses and the
  // strip's callbacks use FCore.
  FCore = std::make_unique<TWindowCore>(*this);
  FCore->SetSoundOutput(std::make_unique<TWasapiOutput>());
  BuildControls();
  MakeFonts();
  FAbout = std::make_unique<TAboutBox>(FWindow, Instance);
  ::DragAcceptFiles(FWindow, TRUE);

  const ACCEL keys[] = {{FVIRTKEY, VK_F1, CmdHelp},
                        {FVIRTKEY | FCONTROL, 'L', CmdFocusLevel}};
  // F1 opens help and Ctrl+L focuses the level field; PreTranslate applies the table.
  FAccelerators = ::CreateAcceleratorTableW(const_cast<ACCEL*>(keys), 2);

  // The core, the bar, the reference label and the field get the default level before the first
  // UpdateControls.
  SetLevel(kLevelDefaultTenths, true);
  ResetMeters();
  UpdateControls();
}

TMainWindow::~TMainWindow() {
  // The window goes first so its WM_DESTROY can still call FCore->StopListening; the core is
  // released only after.
  if (FWindow != nullptr) ::DestroyWindow(FWindow);
  FCore.reset();
  if (FAccelerators != nullptr) ::DestroyAcceleratorTable(FAccelerators);
  for (HFONT f : {FPanelFont, FRowFont, FParamsFont, FHeadingFont, FRangeFont, FStartFont,
                  FWarningFont})
    if (f != nullptr) ::DeleteObject(f);
}

void TMainWindow::BuildMenu() {
  const HMENU file = ::CreatePopupMenu();
  ::AppendMenuW(file, MF_STRING, CmdInputFile, L"&Input File");
  ::AppendMenuW(file, MF_STRING, CmdOutputFile, L"&Output File");
  ::AppendMenuW(file, MF_STRING, CmdExportOverview, L"&Export overview\u2026");
  ::AppendMenuW(file, MF_STRING, CmdExit, L"E&xit");
  const HMENU help = ::CreatePopupMenu();
  ::AppendMenuW(help, MF_STRING, CmdHelp, L"&Help\tF1");
  ::AppendMenuW(help, MF_STRING, CmdHomepage, L"&Show q7 Audio Decoder Homepage");
  ::AppendMenuW(help, MF_STRING, CmdAbout, L"&About");
  FMenu = ::CreateMenu();
  ::AppendMenuW(FMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  ::AppendMenuW(FMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
}

void TMainWindow::BuildControls() {
  // Every child starts at zero size with its control id as its menu handle; Layout gives each its
  // place.
  const auto make = [this](const wchar_t* Class, const wchar_t* Text, const DWORD Style,
                           const int Id, const DWORD ExStyle = 0) {
    return ::CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0,
                             FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), FInstance,
                             nullptr);
  };
  const auto label = [&](const int Id, const wchar_t* Text, const DWORD Style = 0) {
    return make(L"STATIC", Text, SS_NOPREFIX | Style, Id);
  };
  // Created in the order Tab walks.
  const HWND input = make(L"BUTTON", L"Select Input File", BS_PUSHBUTTON | BS_ICON | WS_TABSTOP | WS_GROUP,
                          InputFileButton);
  // WS_GROUP on each control ends the previous group, so the dialog's arrow keys do not walk from
  // one control to the next.
  const HWND output = make(L"BUTTON", L"Select Output File",
                           BS_PUSHBUTTON | BS_ICON | WS_TABSTOP | WS_GROUP, OutPutFileButton);
  // The system's pictures of an open folder and of a disk.
  for (const auto& [button, stock] : {std::pair{input, SIID_FOLDEROPEN}, {output, SIID_DRIVEFIXED}}) {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    HICON icon = nullptr;
    // The system's stock icon is tried first, then a 24-pixel icon from shell32.dll's resources;
    // with neither, BS_ICON is removed so the button shows its text.
    if (SUCCEEDED(::SHGetStockIconInfo(stock, SHGSI_ICON | SHGSI_SMALLICON, &info)))
      icon = info.hIcon;
    if (icon == nullptr)
      if (const HMODULE shell = ::GetModuleHandleW(L"shell32.dll"))
      icon = static_cast<HICON>(::LoadImageW(shell, MAKEINTRESOURCEW(stock == SIID_FOLDEROPEN ? 5 : 9),
                                             IMAGE_ICON, 24, 24, LR_DEFAULTCOLOR));
    if (icon != nullptr)
      ::SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    else
      ::SetWindowLongPtrW(button, GWL_STYLE, ::GetWindowLongPtrW(button, GWL_STYLE) & ~BS_ICON);
  }
  const HWND format = make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                           OutputFormatBox);
  // Entries follow kSampleFormats, so a selected index maps straight back to it in
  // OutputFormatChange; the first entry starts selected.
  for (const TSampleFormatInfo& f : kSampleFormats)
    ::SendMessageW(format, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(std::string(f.Label)).c_str()));
  ::SendMessageW(format, CB_SETCURSEL, 0, 0);

  label(Label1, L"Select Input File");
  label(InputFileLabel, kNoFileSelected, SS_PATHELLIPSIS);
  label(Label3, L"WAV Parameters");
  label(WavParamsLabel, L"");
  label(Label2, L"Select Output File");
  label(OutputFileLabel, kNoFileSelected, SS_PATHELLIPSIS);
  label(Label9, L"Gain (dB) Ch 1 (left)");
  label(Label18, L"Gain (dB) Ch 2 (right)");
  label(Label4, L"-dB+");
  label(Label17, L"-dB+");
  // A run that clamps samples of a channel, or listening that goes beyond
  // full scale, says so beside the channel's heading; the count in its tip.
  FTips = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr,
                            FInstance, nullptr);
  // Each mark starts hidden and red and is a tool of its own window handle with an empty tip,
  // which ShowClipped fills in when its count changes.
  for (const int id : {ClipLabel1, ClipLabel2}) {
    // SS_NOTIFY lets the static receive the mouse, which the subclassing tooltip needs to see the
    // pointer over it.
    const HWND clip = label(id, Wide(kClippedMark).c_str(), SS_NOTIFY);
    ::ShowWindow(clip, SW_HIDE);
    SetRed(id, true);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(clip);
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(FTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  static constexpr std::array<const wchar_t*, 4> kLetters = {L"A", L"B", L"C", L"D"};
  static constexpr std::array<const wchar_t*, 4> kRanges = {
      L"20 -     215 Hz", L"215 -   2450 Hz", L"2450 -   4800 Hz", L"4800 - 30000 Hz"};
  for (int b = 0; b < 4; ++b) {
    label(LetterLeft0 + b, kLetters[b]);
    label(LetterRight0 + b, kLetters[b]);
    label(BandRange0 + b, kRanges[b]);
  }
  // Meters Meter0..Meter0+3 are channel 1's bands A to D and Meter0+4..+7 channel 2's, the index
  // order ShowMeters and FMeters use.
  for (int m = 0; m < 8; ++m) FMeters[m] = TMeterControl::Of(TMeterControl::Create(FWindow, Meter0 + m, FInstance));

  make(L"BUTTON", kPlay, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, PlayButton);
  // Slider units are tenths of a second: arrow keys step a second and Page keys ten.
  const HWND position = make(TRACKBAR_CLASSW, L"Where listening starts",
                             TBS_HORZ | TBS_NOTICKS | WS_TABSTOP | WS_GROUP, PositionSlider);
  ::SendMessageW(position, TBM_SETLINESIZE, 0, 10);
  ::SendMessageW(position, TBM_SETPAGESIZE, 0, 100);
  label(PositionLabel, L"");
  // Only the first radio starts a group, so arrow keys move between decoded and as recorded.
  make(L"BUTTON", L"decoded", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, SourceDecoded);
  make(L"BUTTON", L"as recorded", BS_AUTORADIOBUTTON, SourceRecorded);
  ::CheckRadioButton(FWindow, SourceDecoded, SourceRecorded, SourceDecoded);

  label(Label10, L"Reference Level");
  make(L"EDIT", L"", ES_RIGHT | ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, LevelField, WS_EX_CLIENTEDGE);
  const HWND bar = make(L"SCROLLBAR", L"Reference level", SBS_HORZ | WS_TABSTOP | WS_GROUP, LevelBar);
  SCROLLINFO range{};
  range.cbSize = sizeof range;
  range.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  range.nMin = kLevelMinTenths;
  range.nMax = kLevelMaxTenths;
  // Positions are the level in tenths of a dB; a page of 1 lets the thumb reach nMax.
  range.nPage = 1;
  range.nPos = kLevelDefaultTenths;
  ::SetScrollInfo(bar, SB_CTL, &range, TRUE);
  // Up always raises the level, as on the Qt window; Page keys step a dB.
  ::SetWindowSubclass(
      bar,
      [](const HWND Window, const UINT Message, const WPARAM W, const LPARAM L, UINT_PTR,
         const DWORD_PTR Self) -> LRESULT {
        // Each key goes through SetLevel, which clamps, so Page past either end stops at
        // kLevelMinTenths or kLevelMaxTenths.
        if (Message == WM_KEYDOWN) {
          auto* self = reinterpret_cast<TMainWindow*>(Self);
          const std::int32_t now = self->FCore->LevelTenths();
          std::optional<std::int32_t> next;
          switch (W) {
            case VK_RIGHT: case VK_UP: next = now + 1; break;
            case VK_LEFT: case VK_DOWN: next = now - 1; break;
            case VK_PRIOR: next = now + 10; break;
            case VK_NEXT: next = now - 10; break;
            case VK_HOME: next = kLevelMinTenths; break;
            case VK_END: next = kLevelMaxTenths; break;
            default: break;
          }
          if (next) {
            self->SetLevel(*next, true);
            return 0;
          }
        }
        // DLGC_WANTARROWS keeps IsDialogMessageW from using the arrows to move the focus off the
        // bar.
        if (Message == WM_GETDLGCODE) return DLGC_WANTARROWS;
        return ::DefSubclassProc(Window, Message, W, L);
      },
      1, reinterpret_cast<DWORD_PTR>(this));
  // The arrows in the field step a tenth; the text is taken on Enter or Tab.
  ::SetWindowSubclass(
      Item(LevelField),
      [](const HWND Window, const UINT Message, const WPARAM W, const LPARAM L, UINT_PTR,
         const DWORD_PTR Self) -> LRESULT {
        // The typed text is taken first: 12.34 typed and then Up gives 12.3 and then 12.4 dB; the
        // whole text is then selected for new typing.
        if (Message == WM_KEYDOWN && (W == VK_UP || W == VK_DOWN)) {
          auto* self = reinterpret_cast<TMainWindow*>(Self);
          self->ApplyLevelField();
          self->SetLevel(self->FCore->LevelTenths() + (W == VK_UP ? 1 : -1), true);
          ::SendMessageW(Window, EM_SETSEL, 0, -1);
          return 0;
        }
        return ::DefSubclassProc(Window, Message, W, L);
      },
      1, reinterpret_cast<DWORD_PTR>(this));
  make(L"BUTTON", L"&Measure", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, MeasureButton);
  label(RefLabel, L"");
  label(MeasureLabel, L"", SS_CENTER);
  make(L"BUTTON", L"Start", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, StartButton);
  // The progress bar and its label stay hidden until a run starts.
  const HWND progress = make(PROGRESS_CLASSW, L"", 0, RunProgress);
  ::SendMessageW(progress, PBM_SETRANGE32, 0, kProgressSteps);
  ::ShowWindow(progress, SW_HIDE);
  label(ProgressLabel, L"");
  ::ShowWindow(Item(ProgressLabel), SW_HIDE);
  label(DoneLabel, L"");
  label(TimeLabel, L"");
  label(WarningLabel, L"");
  ::ShowWindow(Item(WarningLabel), SW_HIDE);
  SetRed(WarningLabel, true);

  // The strip gets the core's overview through View rather than holding its own copy.
  FOverview = TOverviewStrip::Of(TOverviewStrip::Create(FWindow, OverviewStrip, FInstance));
  FOverview->View = [this]() -> const TOverviewView& { return FCore->Overview(); };
  // A click at a fraction of the strip seeks listening to that fraction of the frames: 0.25 of
  // 48000 frames is frame 12000; without a listenable input the click does nothing.
  FOverview->OnChoose = [this](const double Fraction) {
    if (FListenFrames == 0) return;
    FCore->SetListenPosition(static_cast<std::uint64_t>(Fraction * static_cast<double>(FListenFrames)));
    ShowListenPosition();
  };
}

void TMainWindow::MakeFonts() {
  for (HFONT f : {FPanelFont, FRowFont, FParamsFont, FHeadingFont, FRangeFont, FStartFont,
                  FWarningFont})
    if (f != nullptr) ::DeleteObject(f);
  // Only FRangeFont is cleared: the loop below deletes it before each try, so it must not still
  // hold the font just freed; the others are simply overwritten.
  FRangeFont = nullptr;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, FDpi);
  const auto font = [&](const int Points, const bool Bold) {
    LOGFONTW f = metrics.lfMessageFont;
    // Points to pixels at the window's dpi: 10 pt at 96 dpi gives a height of -13.
    f.lfHeight = -::MulDiv(Points, static_cast<int>(FDpi), 72);
    f.lfWidth = 0;
    f.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    return ::CreateFontIndirectW(&f);
  };
  FPanelFont = font(kPanelPt, false);
  FRowFont = font(kRowPt, true);
  FParamsFont = font(kPanelPt, true);
  FHeadingFont = font(kHeadingPt, true);
  // The band ranges share one size: the largest up to theirs at which each
  // fits between the meter columns (fonts differ in width).
  for (int tenthPt = kRangePt * 10; tenthPt >= 60; tenthPt -= 5) {
    if (FRangeFont != nullptr) ::DeleteObject(FRangeFont);
    LOGFONTW f = metrics.lfMessageFont;
    // Tenths of a point to pixels: 95 tenths at 96 dpi give -13.
    f.lfHeight = -::MulDiv(tenthPt, static_cast<int>(FDpi), 720);
    f.lfWidth = 0;
    f.lfWeight = FW_NORMAL;
    FRangeFont = ::CreateFontIndirectW(&f);
    int widest = 0;
    for (int b = 0; b < 4; ++b) {
      ::SendMessageW(Item(BandRange0 + b), WM_SETFONT, reinterpret_cast<WPARAM>(FRangeFont), FALSE);
      widest = std::max(widest, TextWidth(BandRange0 + b));
    }
    // Tries 10, 9.5, 9 and on down to 6 pt, keeping the first size at which each range text is at
    // most 102 design pixels wide (520 - 2 - 416); at 6 pt the last font stays, whatever its
    // width.
    if (widest <= kMeterColumn2Left - 2 - 416) break;
  }
  FStartFont = font(kStartPt, false);
  FWarningFont = font(kRowPt, false);
  const auto set = [this](const int Id, const HFONT Font) {
    ::SendMessageW(Item(Id), WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
  };
  // Every control gets the panel font first; the sets below override it for the larger and bolder
  // texts.
  for (int id = InputFileButton; id < ControlEnd; ++id) set(id, FPanelFont);
  for (const int id : {Label1, InputFileLabel, Label3, Label2, OutputFileLabel}) set(id, FRowFont);
  set(WavParamsLabel, FParamsFont);
  for (const int id : {ClipLabel1, ClipLabel2}) set(id, FParamsFont);
  for (const int id : {Label9, Label18, Label4, Label17, Label10, RefLabel, DoneLabel, TimeLabel})
    set(id, FHeadingFont);
  for (int b = 0; b < 4; ++b) {
    set(LetterLeft0 + b, FHeadingFont);
    set(LetterRight0 + b, FHeadingFont);
    set(BandRange0 + b, FRangeFont);
  }
  set(StartButton, FStartFont);
  set(WarningLabel, FWarningFont);
  FOverview->SetFont(FRowFont);
}

// ------------------------------------------------------------------ layout

int TMainWindow::Scale(const int Value) const {
  // Design pixels at 96 dpi to device pixels: 300 at 120 dpi is 375.
  return ::MulDiv(Value, static_cast<int>(FDpi), 96);
}

// Width of the control's current text in its current font, back in design pixels, plus one for
// rounding: 150 device pixels at 144 dpi give 101.
int TMainWindow::TextWidth(const int Id) const {
  const HWND w = Item(Id);
  const std::wstring text = WindowText(w);
  const HDC dc = ::GetDC(w);
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(w, dc);
  return ::MulDiv(size.cx, 96, static_cast<int>(FDpi)) + 1;
}

// Where something can start after the control's text, not after its box: the left edge in design
// pixels plus the text width and Gap.
int TMainWindow::RightOf(const int Id, const int Gap) const {
  RECT r{};
  ::GetWindowRect(Item(Id), &r);
  ::MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&r), 2);
  return ::MulDiv(r.left, 96, static_cast<int>(FDpi)) + TextWidth(Id) + Gap;
}

// Width 0 fits the text, a negative width reaches that far from the client's right edge, and
// Height 0 is one line of the control's font; Top is moved up by the scroll offset. Left 224 and
// Width -16 in a client 930 wide give 930 - 16 - 224 = 690.
void TMainWindow::Place(const int Id, const int Left, const int Top, const int Width,
                        const int Height) {
  const HWND w = Item(Id);
  RECT client{};
  ::GetClientRect(FWindow, &client);
  const int clientWidth = ::MulDiv(client.right, 96, static_cast<int>(FDpi));
  int width = Width;
  if (Width == 0) width = TextWidth(Id);
  if (Width < 0) width = clientWidth + Width - Left;
  int height = Height;
  if (Height == 0) {
    TEXTMETRICW metrics{};
    const HDC dc = ::GetDC(w);
    const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0)));
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(w, dc);
    height = ::MulDiv(metrics.tmHeight, 96, static_cast<int>(FDpi)) + 1;
  }
  ::MoveWindow(w, Scale(Left), Scale(Top - FScrollTop), Scale(std::max(width, 1)),
               Scale(std::max(height, 1)), TRUE);
}

void TMainWindow::Layout() {
  // The scroll bar coming or going resizes the client area, which comes back
  // here: this call places the controls for the size it ends with.
  if (FInLayout) return;
  FInLayout = true;
  RECT client{};
  ::GetClientRect(FWindow, &client);
  const auto design = [this](const LONG Pixels) {
    return ::MulDiv(static_cast<int>(Pixels), 96, static_cast<int>(FDpi));
  };
  // At 96 dpi a 1000 x 540 client is compact, since 540 is under 560.
  FCompact = design(client.right) < kDesignedWidth || design(client.bottom) < kDesignedHeight;
  // The compact layout with the overview's least: scrolled where the window
  // is shorter.
  const int needed = FCompact ? kCompactHeight + kCompactOverview + 4 : 0;
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE;
  // needed is 312 + 128 + 4 = 444 in the compact layout and 0 in the designed one, so only a
  // compact client under 444 design pixels tall scrolls.
  const bool scrolls = needed > design(client.bottom);
  // With range 0..needed-1 and a page of the client's height, positions run from 0 to needed minus
  // that height; range 0 and page 0 take the bar away.
  scroll.nMax = scrolls ? needed - 1 : 0;
  scroll.nPage = scrolls ? static_cast<UINT>(design(client.bottom)) : 0;
  ::SetScrollInfo(FWindow, SB_VERT, &scroll, TRUE);
  scroll.fMask = SIF_POS;
  ::GetScrollInfo(FWindow, SB_VERT, &scroll);
  // The position is read back because SetScrollInfo clamps it to the new range; without the bar
  // the offset is zero.
  FScrollTop = scrolls ? scroll.nPos : 0;
  FScrolls = scrolls;
  ::GetClientRect(FWindow, &client);
  // The client size is read again: the bar coming or going changed its width.
  const int width = design(client.right), height = design(client.bottom);
  // The compact layout is laid out at least 600 wide and as tall as needed, so a shorter client
  // holds the full height and scrolls over it.
  if (!FCompact)
    LayoutDesigned(width, height);
  else
    LayoutCompact(std::max(width, kCompactWidth), std::max(height, needed));
  // Applied again because the layout decides whether a shown clip mark hides the "-dB+" label.
  ShowClipped(FClipped);
  FInLayout = false;
}

void TMainWindow::ScrollTo(const int Top) {
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_POS;
  scroll.nPos = Top;
  ::SetScrollInfo(FWindow, SB_VERT, &scroll, TRUE);
  ::GetScrollInfo(FWindow, SB_VERT, &scroll);
  // SetScrollInfo clamps the requested top; the read-back position is the real one, and an
  // unchanged position moves nothing. Layout then takes this position as FScrollTop.
  if (scroll.nPos == FScrollTop) return;
  // Every control moves: drawn once, afresh, when all are in place.
  ::SendMessageW(FWindow, WM_SETREDRAW, FALSE, 0);
  Layout();
  ::SendMessageW(FWindow, WM_SETREDRAW, TRUE, 0);
  ::RedrawWindow(FWindow, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void TMainWindow::LayoutDesigned(const int Width, const int Height) {
  Place(InputFileButton, 40, 8, 33, 33);
  Place(Label1, 88, 16);
  Place(Label3, 88, 48);
  Place(OutPutFileButton, 40, 72, 33, 33);
  Place(Label2, 88, 80);
  // The texts of the rows keep their designed column unless a heading in
  // this system's font reaches into it.
  const int shift = std::max({0, RightOf(Label1, 12) - 221, RightOf(Label2, 12) - 221,
                              RightOf(Label3, 12) - 221});
  // A heading that ends at 215 reaches 227 with its 12-pixel gap, so the row texts move 6 pixels
  // right.
  Place(InputFileLabel, 224 + shift, 16, -16);
  Place(WavParamsLabel, 221 + shift, 48, -16);
  Place(OutputFileLabel, 224 + shift, 80, -16);
  // The combo's height of 200 includes its drop-down list.
  Place(OutputFormatBox, 224 + shift, 104, 170, 200);

  Place(Label9, 160, 136);
  Place(Label18, 576, 136);
  Place(Label4, 232, 160);
  Place(Label17, 648, 160);
  Place(ClipLabel1, RightOf(Label9, 8), 138);
  Place(ClipLabel2, RightOf(Label18, 8), 138);
  static constexpr std::array<int, 4> kRangeLeft = {428, 422, 416, 416};
  for (int b = 0; b < 4; ++b) {
    // Rows are 32 pixels apart from 184: band D's meters sit at 280.
    const int top = 184 + 32 * b;
    Place(LetterLeft0 + b, 74, top);
    Place(LetterRight0 + b, 842, top);
    Place(BandRange0 + b, kRangeLeft[b], top + 2, kMeterColumn2Left - 2 - kRangeLeft[b]);
    Place(Meter0 + b, 104, top, 300, 20);
    Place(Meter0 + 4 + b, kMeterColumn2Left, top, 300, 20);
  }

  Place(PlayButton, 40, 304, 60, 24);
  Place(PositionSlider, 104, 306, 420, 22);
  Place(PositionLabel, 530, 308, 116);
  // A radio is its text plus 24 pixels for the circle and its gap.
  const int decoded = TextWidth(SourceDecoded) + 24;
  Place(SourceDecoded, 650, 306, decoded, 20);
  Place(SourceRecorded, 650 + decoded + 12, 306, TextWidth(SourceRecorded) + 24, 20);

  Place(Label10, 400, 336);
  Place(LevelField, 216, 366, 88, 24);
  Place(LevelBar, 311, 368, 300, 20);
  Place(RefLabel, 432, 400, 160);
  Place(MeasureButton, 624, 366, 88, 24);
  Place(MeasureLabel, 160, 422, 610);
  Place(StartButton, 408, 440, 113, 33);
  Place(RunProgress, 408, 476, 113, 6);
  Place(DoneLabel, 272, 496, -16);
  Place(TimeLabel, 368, 496, -16);
  Place(ProgressLabel, 272, 528, -16);
  Place(WarningLabel, 272, 524, -16, 36);
  // The strip takes the client below 560 less 4: a client 720 high leaves 156 pixels; under 24 it
  // is shrunk to nothing.
  const int overview = Height - kDesignedHeight - 4;
  if (overview >= 24)
    Place(OverviewStrip, 16, kDesignedHeight, Width - 32, overview);
  else
    ::MoveWindow(Item(OverviewStrip), 0, 0, 0, 0, TRUE);
}

void TMainWindow::LayoutCompact(const int Width, const int Height) {
  const int W = Width;
  Place(InputFileButton, 8, 2, 26, 26);
  Place(Label1, 40, 6);
  Place(Label3, 40, 30);
  Place(OutPutFileButton, 8, 50, 26, 26);
  Place(Label2, 40, 54);
  const int files = std::max({RightOf(Label1, 10), RightOf(Label2, 10), RightOf(Label3, 10)});
  Place(InputFileLabel, files, 6, -8);
  Place(WavParamsLabel, files, 31, -8);
  constexpr int kFormatWidth = 170;
  Place(OutputFormatBox, W - 8 - kFormatWidth, 52, kFormatWidth, 200);
  Place(OutputFileLabel, files, 54, -(16 + kFormatWidth));

  constexpr int kLetter = 18, kRanges = 112, kTop = 100, kRow = 20;
  // Two meters share what is left after margins, letter columns and the 112-pixel ranges column:
  // at 600 wide each is (600 - 52 - 112 - 8) / 2 = 214.
  const int meter = (W - 2 * (8 + kLetter) - kRanges - 8) / 2;
  // At 600 wide the second meter column starts at 26 + 214 + 112 + 8 = 360.
  const int left = 8 + kLetter, right = left + meter + kRanges + 8;
  Place(Label9, left, 78);
  Place(Label18, right, 78);
  // The "-dB+" label sits 40 in from the meter's right end, further right if the heading's text
  // would reach it.
  const int scale1 = std::max(left + meter - 40, RightOf(Label9, 6));
  const int scale2 = std::max(right + meter - 40, RightOf(Label18, 6));
  Place(Label4, scale1, 78);
  Place(Label17, scale2, 78);
  // No room beside the headings here: the mark takes the place of "-dB+".
  Place(ClipLabel1, scale1, 82);
  Place(ClipLabel2, scale2, 82);
  for (int b = 0; b < 4; ++b) {
    const int top = kTop + kRow * b;
    Place(LetterLeft0 + b, 8, top - 2);
    Place(LetterRight0 + b, right + meter + 4, top - 2);
    Place(BandRange0 + b, left + meter + 6, top, kRanges);
    Place(Meter0 + b, left, top, meter, kRow - 3);
    Place(Meter0 + 4 + b, right, top, meter, kRow - 3);
  }

  // The row is filled from the right: the radios, then the position label, and the slider takes
  // what is left, at least 40 pixels.
  const int recorded = TextWidth(SourceRecorded) + 24, decoded = TextWidth(SourceDecoded) + 24;
  const int r = W - 8 - recorded;
  Place(SourceRecorded, r, 186, recorded, 20);
  Place(SourceDecoded, r - 8 - decoded, 186, decoded, 20);
  constexpr int kPositionWidth = 116;
  const int positionLeft = r - 8 - decoded - 8 - kPositionWidth;
  Place(PositionLabel, positionLeft, 188, kPositionWidth);
  Place(PlayButton, 8, 184, 60, 24);
  Place(PositionSlider, 74, 186, std::max(positionLeft - 6 - 74, 40), 22);

  Place(Label10, 8, 214);
  const int field = RightOf(Label10, 8);
  Place(LevelField, field, 212, 88, 24);
  const int bar = field + 96;
  Place(MeasureButton, W - 8 - 88, 212, 88, 24);
  // The level bar fills the room between the field and the Measure button.
  Place(LevelBar, bar, 214, W - 8 - 88 - 8 - bar, 20);
  Place(RefLabel, W - 8 - 88, 238, 88);
  Place(MeasureLabel, 8, 248, W - 16 - 96);

  Place(StartButton, 8, 266, 113, 33);
  Place(RunProgress, 8, 301, 113, 6);
  Place(DoneLabel, 130, 266, -8);
  Place(TimeLabel, 130 + 96, 266, -8);
  Place(ProgressLabel, 130, 290, -8);
  Place(WarningLabel, 130, 288, -8, 24);
  constexpr int kTopOfStrip = 312, kLeast = 24;
  // At the least compact height of 444 the strip gets 444 - 312 - 4 = 128, kCompactOverview.
  const int overview = Height - kTopOfStrip - 4;
  if (overview >= kLeast)
    Place(OverviewStrip, 8, kTopOfStrip, W - 16, overview);
  else
    ::MoveWindow(Item(OverviewStrip), 0, 0, 0, 0, TRUE);
}

// ------------------------------------------------------------------ showing

void TMainWindow::Show(const int ShowCommand, const std::wstring& Input) {
  // Opened at the designed size with room for the overview, centred on the
  // work area of its monitor and shrunk to fit it.
  MONITORINFO monitor{};
  // A window on no monitor is placed on the primary one.
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // A client 930 x 720 design pixels, grown to the window's size with its frame and menu.
  RECT frame{0, 0, Scale(kDesignedWidth), Scale(kOpenedHeight)};
  ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0, FDpi);
  const RECT& work = monitor.rcWork;
  // Width and height are clamped to the work area, then the window is centred in it.
  const int w = std::min<int>(frame.right - frame.left, work.right - work.left);
  const int h = std::min<int>(frame.bottom - frame.top, work.bottom - work.top);
  ::SetWindowPos(FWindow, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER);
  // Laid out before showing, so the first paint already has the final places.
  Layout();
  ::ShowWindow(FWindow, ShowCommand);
  ::UpdateWindow(FWindow);
  // Focus rectangles from the start: this window is used from the keyboard.
  ::SendMessageW(FWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  ::SetForegroundWindow(FWindow);
  ::SetFocus(Item(InputFileButton));
  // A path given at start goes through the same steps as a chosen file, once the window is
  // visible.
  if (!Input.empty()) AcceptInput(Input);
}

bool TMainWindow::PreTranslate(MSG& Message) {
  // The About box takes its keys first; its other messages skip the main window's accelerators and
  // dialog handling.
  if (FAbout && FAbout->PreTranslate(Message)) return true;
  if (FAbout && (Message.hwnd == FAbout->Window() || ::IsChild(FAbout->Window(), Message.hwnd)))
    return false;
  if (Message.hwnd != FWindow && !::IsChild(FWindow, Message.hwnd)) return false;
  // Accelerators come before dialog navigation, so F1 and Ctrl+L work whichever control has the
  // focus.
  if (::TranslateAcceleratorW(FWindow, FAccelerators, &Message)) return true;
  // Space plays and stops from anywhere but a text field or a list, as on
  // the Qt window; the focused button is pressed with Enter. Without
  // listening, Space is the focused control's.
  if (Message.message == WM_KEYDOWN && Message.wParam == VK_SPACE &&
      ::IsWindowEnabled(Item(PlayButton))) {
    const std::wstring focused = ClassOf(::GetFocus());
    // Class names are compared without case: Edit for the level field, ComboBox for the format
    // list.
    if (_wcsicmp(focused.c_str(), L"Edit") != 0 && _wcsicmp(focused.c_str(), WC_COMBOBOXW) != 0) {
      PlayButtonClick();
      return true;
    }
  }
  // After a key IsDialogMessageW used, such as Tab, the newly focused control is scrolled into
  // view.
  const bool taken = ::IsDialogMessageW(FWindow, &Message) != FALSE;
  if (taken && Message.message == WM_KEYDOWN) ShowFocused();
  return taken;
}

void TMainWindow::ShowFocused() {
  const HWND focused = ::GetFocus();
  // Only a scrolling window with the focus on one of its direct children scrolls.
  if (!FScrolls || focused == nullptr || ::GetParent(focused) != FWindow) return;
  RECT r{}, client{};
  ::GetWindowRect(focused, &r);
  ::MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&r), 2);
  ::GetClientRect(FWindow, &client);
  const auto design = [this](const LONG Pixels) {
    return ::MulDiv(static_cast<int>(Pixels), 96, static_cast<int>(FDpi));
  };
  // A control above the client's top brings it 4 pixels above the control; one below the bottom
  // brings it 4 pixels below.
  if (r.top < 0)
    ScrollTo(FScrollTop + design(r.top) - 4);
  else if (r.bottom > client.bottom)
    ScrollTo(FScrollTop + design(r.bottom - client.bottom) + 4);
}

// ------------------------------------------------------------------ messages

LRESULT CALLBACK TMainWindow::WindowProc(const HWND Window, const UINT Message, const WPARAM W,
                                         const LPARAM L) {
  if (Message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(L);
    auto* self = static_cast<TMainWindow*>(create->lpCreateParams);
    // FWindow is set before CreateWindowExW returns, so messages during creation already see the
    // handle.
    self->FWindow = Window;
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TMainWindow*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
  // Until the constructor has made FCore, every message goes to DefWindowProcW; Handle can
  // therefore count on FCore.
  if (self == nullptr || self->FCore == nullptr) return ::DefWindowProcW(Window, Message, W, L);
  return self->Handle(Message, W, L);
}

LRESULT TMainWindow::Handle(const UINT Message, const WPARAM W, const LPARAM L) {
  switch (Message) {
    case kWakeMessage:
      // Posted messages come before the keyboard, the mouse and painting: a
      // run that wakes after every block would starve them. So the next
      // delivery waits for a timer, which comes after all of those.
      Deliver();
      ::SetTimer(FWindow, kDeliverTimer, kDeliverIntervalMs, nullptr);
      return 0;
    // Until this timer fires, FWakePosted stays true and Wake posts nothing; clearing it before
    // Deliver lets a wake during this delivery post again. Other timers go to DefWindowProcW.
    case WM_TIMER:
      if (W != kDeliverTimer) break;
      ::KillTimer(FWindow, kDeliverTimer);
      FWakePosted = false;
      Deliver();
      return 0;
    case DM_GETDEFID: {
      // Enter presses the focused push button, else Start, as in a dialog.
      const HWND focused = ::GetFocus();
      // The style is masked to the button type, so a default push button counts as well as a plain
      // one.
      const LONG_PTR type = ::GetWindowLongPtrW(focused, GWL_STYLE) & BS_TYPEMASK;
      if (focused != nullptr && ::IsChild(FWindow, focused) &&
          _wcsicmp(ClassOf(focused).c_str(), L"Button") == 0 &&
          (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON))
        return MAKELRESULT(::GetDlgCtrlID(focused), DC_HASDEFID);
      // Any other focus, the level field, a radio or none, makes Start the default, so Enter in
      // the level field starts a run.
      return MAKELRESULT(StartButton, DC_HASDEFID);
    }
    case WM_COMMAND: {
      const int id = LOWORD(W);
      const int code = HIWORD(W);
      switch (id) {
        case CmdInputFile:
        case InputFileButton:
          FileOpenInExecute();
          return 0;
        case CmdOutputFile:
        case OutPutFileButton:
          FileOpenOutExecute();
          return 0;
        case CmdExportOverview: ExportOverview(); return 0;
        case CmdExit: ::PostMessageW(FWindow, WM_CLOSE, 0, 0); return 0;
        case CmdHelp: ShowHelpPage(); return 0;
        case CmdHomepage: ShowHomepage(); return 0;
        case CmdAbout: AboutClick(); return 0;
        case CmdFocusLevel:
          if (::IsWindowEnabled(Item(LevelField))) {
            ::SetFocus(Item(LevelField));
            ::SendMessageW(Item(LevelField), EM_SETSEL, 0, -1);
          }
          return 0;
        case IDOK:
        case StartButton:
          StartButtonClick();
          return 0;
        case MeasureButton: MeasureButtonClick(); return 0;
        case PlayButton: PlayButtonClick(); return 0;
        case SourceDecoded:
        case SourceRecorded:
          // Only a click changes the listening kind.
          if (code == BN_CLICKED)
            FCore->SetListenKind(id == SourceRecorded ? TListenKind::Recorded : TListenKind::Decoded);
          return 0;
        case OutputFormatBox:
          if (code == CBN_SELCHANGE) OutputFormatChange();
          return 0;
        case LevelField:
          // The field's text takes effect when the focus leaves it.
          if (code == EN_KILLFOCUS) ApplyLevelField();
          return 0;
        default: break;
      }
      break;
    }
    case WM_HSCROLL:
      // L is the sending control, so the level bar and the position slider each get their own
      // handling.
      if (reinterpret_cast<HWND>(L) == Item(LevelBar)) LevelBarScroll(W);
      if (reinterpret_cast<HWND>(L) == Item(PositionSlider)) PositionScroll(W);
      return 0;
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(W);
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(L));
      // FRed is indexed from InputFileButton; ids outside InputFileButton..ControlEnd draw in the
      // normal text colour.
      const bool red = id >= InputFileButton && id < ControlEnd && FRed[id - InputFileButton];
      ::SetTextColor(dc, red ? RGB(255, 0, 0) : ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO scroll{};
      scroll.cbSize = sizeof scroll;
      scroll.fMask = SIF_ALL;
      ::GetScrollInfo(FWindow, SB_VERT, &scroll);
      const int page = static_cast<int>(scroll.nPage);
      switch (LOWORD(W)) {
        case SB_LINEUP: ScrollTo(scroll.nPos - kScrollLine); break;
        case SB_LINEDOWN: ScrollTo(scroll.nPos + kScrollLine); break;
        case SB_PAGEUP: ScrollTo(scroll.nPos - page); break;
        case SB_PAGEDOWN: ScrollTo(scroll.nPos + page); break;
        case SB_TOP: ScrollTo(scroll.nMin); break;
        case SB_BOTTOM: ScrollTo(scroll.nMax); break;
        case SB_THUMBTRACK:
        // nTrackPos holds the thumb during the drag; ScrollTo clamps whatever position arrives.
        case SB_THUMBPOSITION: ScrollTo(scroll.nTrackPos); break;
        default: break;
      }
      return 0;
    }
    // One notch up (+120) gives -120 x 3 x 20 / 120 = -60, toward the top.
    case WM_MOUSEWHEEL:
      // What no control under the pointer took: the window scrolls, if it can.
      ScrollTo(FScrollTop - GET_WHEEL_DELTA_WPARAM(W) * 3 * kScrollLine / WHEEL_DELTA);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(L);
      // The least window is sized for a 600 x 312 client, the compact controls without the strip.
      RECT least{0, 0, Scale(kCompactWidth), Scale(kCompactHeight)};
      ::AdjustWindowRectExForDpi(&least, WS_OVERLAPPEDWINDOW, TRUE, 0, FDpi);
      info->ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
      return 0;
    }
    case WM_DPICHANGED: {
      // FDpi changes first because MakeFonts and Layout scale by it.
      FDpi = HIWORD(W);
      MakeFonts();
      // The rectangle the system suggests for the new dpi.
      const auto* r = reinterpret_cast<const RECT*>(L);
      ::SetWindowPos(FWindow, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(W));
      return 0;
    case WM_CLOSE:
      // During a run the output is finished first; the run's end closes.
      if (FCore->RequestClose()) {
        ::DestroyWindow(FWindow);
      } else {
        SetRed(DoneLabel, false);
        SetText(DoneLabel, kClosingWhenDone);
      }
      return 0;
    case WM_DESTROY:
      // Listening stops before the quit message ends the message loop.
      FCore->StopListening();
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(FWindow, Message, W, L);
}

// ------------------------------------------------------------------ the core's events

void TMainWindow::Wake() {
  // One wake in the queue, or one delivery waiting for its timer, at a time.
  if (!FWakePosted.exchange(true)) ::PostMessageW(FWindow, kWakeMessage, 0, 0);
}

void TMainWindow::Deliver() {
  // A message box shown by a handler runs a message loop of its own; what
  // is woken meanwhile is delivered when the handler has returned.
  if (FInDeliver) {
    FDeliverAgain = true;
    return;
  }
  FInDeliver = true;
  // Loops while a nested call asked for another round, so what was woken during a message box does
  // not wait for the next timer.
  do {
    FDeliverAgain = false;
    FCore->Deliver();
  } while (FDeliverAgain);
  FInDeliver = false;
}

void TMainWindow::RunProgressed(const TRunProgress& Progress) {
  // Only a change of channel count switches the meters' texts: a mono run shows them on the first
  // four only.
  if (Progress.Channels != FRunChannels) {
    FRunChannels = Progress.Channels;
    for (std::size_t m = 0; m < 8; ++m) FMeters[m]->SetShowPosText(m < 4 || FRunChannels == 2);
  }
  ShowMeters(Progress.Meters, Progress.Channels);
  ShowClipped(Progress.Clipped);
  ::SendMessageW(Item(RunProgress), PBM_SETPOS,
                 static_cast<WPARAM>(std::lround(Progress.Fraction * kProgressSteps)), 0);
  if (!Progress.Text.empty()) SetText(ProgressLabel, Progress.Text);
  // The strip's cursor follows the run.
  FOverview->SetCursor(FCore->RunCursor());
}

void TMainWindow::RunFinished(const TRunOutcome& Outcome) {
  ShowMeters(Outcome.Meters, Outcome.Channels);
  ShowClipped(Outcome.Clipped);
  SetRed(DoneLabel, Outcome.Kind == TRunOutcome::TKind::Failed);
  SetText(DoneLabel, Outcome.Text);
  SetText(TimeLabel, Outcome.TimeText);
  std::string warnings;
  // Warnings are joined one per line, each after "Warning: "; none hides the label.
  for (const std::string& w : Outcome.Warnings) {
    if (!warnings.empty()) warnings += "\n";
    warnings += "Warning: " + w;
  }
  SetText(WarningLabel, warnings);
  ::ShowWindow(Item(WarningLabel), warnings.empty() ? SW_HIDE : SW_SHOWNA);
  ::ShowWindow(Item(RunProgress), SW_HIDE);
  ::ShowWindow(Item(ProgressLabel), SW_HIDE);
  SetText(StartButton, L"Start");
  FOverview->SetCursor(std::nullopt);
  // A further run needs a new input and output selection.
  FOutputSelectable = false;
  FRunChannels = 0;
  UpdateControls();
  // CloseNow destroys the window here, after every label is updated.
  if (Outcome.CloseNow) ::DestroyWindow(FWindow);
}

void TMainWindow::MeasureFinished(const TMeasureOutcome& Outcome) {
  SetText(MeasureLabel, Outcome.Text);
  // A level from the measurement is set like a typed one, field included.
  if (Outcome.LevelTenths) SetLevel(*Outcome.LevelTenths, true);
  UpdateControls();
}

// The slider range is read again from the core before the strip is told of the change.
void TMainWindow::OverviewChanged() {
  UpdateListenRange();
  FOverview->Changed();
  UpdateControls();
}

void TMainWindow::ListenChanged(const TListenView& State) {
  SetText(PlayButton, State.Playing ? kStopPlaying : kPlay);
  // Frames and rate are kept only when both are known, so a state without them leaves the slider's
  // scale.
  if (State.SampleRate > 0 && State.Frames > 0) {
    FListenFrames = State.Frames;
    FListenRate = State.SampleRate;
  }
  if (State.Playing) {
    for (std::size_t m = 0; m < 8; ++m) FMeters[m]->SetShowPosText(m < 4 || State.Channels == 2);
    ShowMeters(State.Meters, State.Channels);
    // The second channel of a mono input is the first again.
    ShowClipped({State.Clipped[0], State.Channels == 2 ? State.Clipped[1] : 0});
  }
  const HWND slider = Item(PositionSlider);
  // At the end the knob jumps to the maximum; while playing it follows the heard frame in tenths
  // of a second (frame 96000 at 48000 Hz is 20), except during a pending seek or a drag.
  if (State.EndReached) {
    ::SendMessageW(slider, TBM_SETPOS, TRUE, ::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
  } else if (State.Playing && !State.SeekPending && !FPositionDragged && State.SampleRate > 0) {
    ::SendMessageW(slider, TBM_SETPOS, TRUE,
                   static_cast<LPARAM>(State.HeardFrame * 10 / State.SampleRate));
  }
  // The strip's cursor is the heard fraction while playing and none otherwise.
  FOverview->SetCursor(State.Playing && State.Frames > 0
                           ? std::optional<double>(static_cast<double>(State.HeardFrame) /
                                                   static_cast<double>(State.Frames))
                           : std::nullopt);
  ShowListenPosition();
  UpdateControls();
}

void TMainWindow::ShowMessage(const std::string& Text) {
  ::MessageBoxW(FWindow, Wide(Text).c_str(), kTitle, MB_OK);
}

// ------------------------------------------------------------------ state shown

void TMainWindow::SetText(const int Id, const std::string& Utf8) { SetText(Id, Wide(Utf8).c_str()); }

void TMainWindow::SetText(const int Id, const wchar_t* Text) {
  const HWND w = Item(Id);
  // Only a changed text is set, so frequent progress updates do not repaint an unchanged label.
  if (WindowText(w) != Text) ::SetWindowTextW(w, Text);
}

void TMainWindow::ShowControl(const int Id, const bool Shown) {
  // Only a change of the WS_VISIBLE style calls ShowWindow; SW_SHOWNA shows without activating.
  const HWND w = Item(Id);
  if (((::GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0) != Shown)
    ::ShowWindow(w, Shown ? SW_SHOWNA : SW_HIDE);
}

void TMainWindow::SetRed(const int Id, const bool Red) {
  // FRed is indexed from InputFileButton; repainting makes WM_CTLCOLORSTATIC pick the new colour.
  if (FRed[Id - InputFileButton] == Red) return;
  FRed[Id - InputFileButton] = Red;
  ::InvalidateRect(Item(Id), nullptr, TRUE);
}

void TMainWindow::UpdateControls() {
  const bool running = FCore->Running();
  const auto enable = [this](const int Id, const bool On) {
    const HWND w = Item(Id);
    if ((::IsWindowEnabled(w) != FALSE) != On) {
      // Focus on a control about to go dead moves on first.
      if (!On && ::GetFocus() == w) ::SetFocus(::GetNextDlgTabItem(FWindow, w, FALSE));
      ::EnableWindow(w, On);
    }
  };
  const auto menu = [this](const int Id, const bool On) {
    ::EnableMenuItem(FMenu, Id, MF_BYCOMMAND | (On ? MF_ENABLED : MF_GRAYED));
  };
  enable(InputFileButton, !running);
  menu(CmdInputFile, !running);
  // Output selection needs an accepted input and no run.
  const bool output = FOutputSelectable && !running;
  enable(OutPutFileButton, output);
  enable(OutputFormatBox, output);
  menu(CmdOutputFile, output);
  // While running the button is Abort and goes dead once an abort is asked; otherwise Start needs
  // the core's consent and FStartHeld clear, which the output dialog sets and only a chosen output
  // clears.
  enable(StartButton, running ? !FCore->AbortRequested() : FCore->CanStart() && !FStartHeld);
  for (const int id : {LevelField, LevelBar}) enable(id, !running);
  enable(MeasureButton, FCore->CanMeasure());
  // Where the input holds no tone, the button offers the estimate instead.
  SetText(MeasureButton, FCore->CanEstimate() ? L"&Estimate" : L"&Measure");
  const bool listening = FCore->Listening();
  // Play stays enabled while listening so it can stop.
  enable(PlayButton, listening || FCore->CanListen());
  enable(PositionSlider, FListenFrames > 0 && !running);
  // Export needs a computed overview that is not being rebuilt.
  menu(CmdExportOverview, FCore->Overview().Overview.Columns > 0 && !FCore->Overview().Busy);
}

void TMainWindow::ResetMeters() {
  for (TMeterControl* m : FMeters) {
    m->SetPosition(TMeterControl::kMin);
    m->SetShowPosText(false);
  }
}

void TMainWindow::ShowMeters(const TMeterTenths& Tenths, const std::uint32_t Channels) {
  // Mono fills the first four meters only; the other four keep their value.
  const std::size_t meters = Channels == 2 ? 8 : 4;
  for (std::size_t b = 0; b < meters; ++b) FMeters[b]->SetPosition(Tenths[b]);
}

void TMainWindow::ShowClipped(const std::array<std::uint64_t, 2>& Clipped) {
  static constexpr std::array<std::pair<int, int>, 2> kMarks = {{{ClipLabel1, Label4},
                                                                 {ClipLabel2, Label17}}};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const auto [mark, scale] = kMarks[ch];
    const bool shown = Clipped[ch] > 0;
    // The tip is rewritten only when a count differs from the previous call's, held in FClipped.
    if (Clipped[ch] != FClipped[ch]) {
      const std::wstring tip = Wide(ClippedTipText(Clipped[ch]));
      TOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.hwnd = FWindow;
      tool.uId = reinterpret_cast<UINT_PTR>(Item(mark));
      tool.lpszText = const_cast<wchar_t*>(tip.c_str());
      ::SendMessageW(FTips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ShowControl(mark, shown);
    // In the compact layout a shown mark hides the "-dB+" label it sits on.
    ShowControl(scale, !(shown && FCompact));
  }
  FClipped = Clipped;
}

// ------------------------------------------------------------------ selection

void TMainWindow::FileOpenInExecute() {
  if (FCore->Running()) return;
  SetRed(InputFileLabel, false);
  SetText(TimeLabel, L"");
  SetText(DoneLabel, L"");
  SetText(WavParamsLabel, L"");
  SetText(MeasureLabel, L"");
  // 32768 characters hold the longest wide path; the previous name starts the dialog.
  std::vector<wchar_t> name(32768, L'\0');
  std::copy(FOpenDialogName.begin(), FOpenDialogName.end(), name.begin());
  OPENFILENAMEW d{};
  d.lStructSize = sizeof d;
  d.hwndOwner = FWindow;
  d.lpstrFilter = kOpenFilter;
  d.lpstrFile = name.data();
  d.nMaxFile = static_cast<DWORD>(name.size());
  d.lpstrTitle = L"Input File";
  d.lpstrDefExt = L"wav";
  d.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  // Cancelling drops the current input and clears both file labels, unlike a cancelled output
  // dialog, which keeps them.
  if (!::GetOpenFileNameW(&d)) {
    FCore->DropInput();
    SetText(InputFileLabel, kNoFileSelected);
    SetText(OutputFileLabel, kNoFileSelected);
    SetRed(OutputFileLabel, false);
    FOutputSelectable = false;
    UpdateControls();
    return;
  }
  AcceptInput(name.data());
  ::SetFocus(Item(InputFileButton));
}

void TMainWindow::AcceptInput(const std::wstring& Path) {
  if (FCore->Running()) return;
  FOpenDialogName = Path;
  SetRed(InputFileLabel, false);
  SetText(TimeLabel, L"");
  SetText(DoneLabel, L"");
  SetText(WavParamsLabel, L"");
  SetText(MeasureLabel, L"");
  SetText(InputFileLabel, kProcessing);
  ::UpdateWindow(Item(InputFileLabel));
  // ChooseInput runs before this method returns, so UpdateWindow above paints "processing..."
  // before it.
  const TInputChoice choice = FCore->ChooseInput(Utf8Of(Path));
  ResetMeters();
  // The output label is reset only when the core no longer holds an output.
  if (!FCore->HasOutput()) {
    SetRed(OutputFileLabel, false);
    SetText(OutputFileLabel, kNoFileSelected);
  }
  // The old listen range is dropped; UpdateListenRange reads the new one.
  FListenFrames = 0;
  FListenRate = 0;
  if (choice.Accepted) {
    SetText(InputFileLabel, Path.c_str());
    SetText(WavParamsLabel, choice.Params);
    FOutputSelectable = true;
  } else {
    SetRed(InputFileLabel, true);
    SetText(InputFileLabel, choice.Error);
  }
  UpdateListenRange();
  UpdateControls();
}

void TMainWindow::FileOpenOutExecute() {
  if (FCore->Running() || !FOutputSelectable) return;
  SetText(TimeLabel, L"");
  SetText(DoneLabel, L"");
  // Start stays dead until an output is chosen; a declined or failed choice keeps it held.
  FStartHeld = true;
  UpdateControls();
  const std::wstring proposed = Wide(FCore->ProposedOutputName());
  // The proposed path is split: its folder starts the dialog and its file name fills the name
  // field.
  const std::size_t slash = proposed.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : proposed.substr(0, slash);
  const std::wstring file = slash == std::wstring::npos ? proposed : proposed.substr(slash + 1);
  std::vector<wchar_t> name(32768, L'\0');
  std::copy(file.begin(), file.end(), name.begin());
  OPENFILENAMEW d{};
  d.lStructSize = sizeof d;
  d.hwndOwner = FWindow;
  d.lpstrFilter = kSaveFilter;
  d.lpstrFile = name.data();
  d.nMaxFile = static_cast<DWORD>(name.size());
  d.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  d.lpstrTitle = L"Output File";
  d.lpstrDefExt = L"wav";
  // No overwrite prompt of the dialog's own: the window asks.
  d.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  const bool chosen = ::GetSaveFileNameW(&d) != FALSE;
  ResetMeters();
  ::SetFocus(Item(OutPutFileButton));
  if (!chosen) {
    UpdateControls();
    return;
  }
  const std::wstring path = name.data();
  // ChooseOutput asks its questions through this callback; OK answers true.
  const TOutputChoice choice =
      FCore->ChooseOutput(Utf8Of(path), [this](const std::string& Question) {
        return ::MessageBoxW(FWindow, Wide(Question).c_str(), L"Confirm",
                             MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
      });
  // Chosen shows the path, Declined shows no file, Failed shows the error in red.
  switch (choice.Kind) {
    case TOutputChoice::TKind::Chosen:
      SetRed(OutputFileLabel, false);
      SetText(OutputFileLabel, path.c_str());
      FStartHeld = false;
      break;
    case TOutputChoice::TKind::Declined:
      SetRed(OutputFileLabel, false);
      SetText(OutputFileLabel, kNoFileSelected);
      break;
    case TOutputChoice::TKind::Failed:
      SetRed(OutputFileLabel, true);
      SetText(OutputFileLabel, choice.Error);
      break;
  }
  UpdateControls();
}

void TMainWindow::ExportOverview() {
  std::wstring input = Wide(FCore->InputPath());
  const std::size_t dot = input.find_last_of(L'.');
  const std::size_t slash = input.find_last_of(L"\\/");
  // The extension is cut only when the last dot comes after the last slash: a path of folder "a.b"
  // and file "take.wav" proposes "take_overview.png" in "a.b".
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) input.resize(dot);
  const std::wstring proposed = FileNameOf(input) + L"_overview.png";
  std::vector<wchar_t> name(32768, L'\0');
  std::copy(proposed.begin(), proposed.end(), name.begin());
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : input.substr(0, slash);
  OPENFILENAMEW d{};
  d.lStructSize = sizeof d;
  d.hwndOwner = FWindow;
  d.lpstrFilter = L"PNG picture\0*.png\0";
  d.lpstrFile = name.data();
  d.nMaxFile = static_cast<DWORD>(name.size());
  d.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  d.lpstrTitle = L"Export overview";
  d.lpstrDefExt = L"png";
  d.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (!::GetSaveFileNameW(&d)) return;
  const std::wstring path = name.data();
  // The dialog asks nothing about overwriting; an existing file is confirmed here, and Cancel
  // stops the export.
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ::MessageBoxW(FWindow, (L"OK to overwrite " + FileNameOf(path) + L" ?").c_str(), L"Confirm",
                    MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  const std::string error = FCore->ExportOverview(Utf8Of(path));
  if (!error.empty())
    ::MessageBoxW(FWindow, (L"Cannot create: " + path + L": " + Wide(error)).c_str(), kTitle, MB_OK);
}

void TMainWindow::DropFiles(const HDROP Drop) {
  std::wstring path;
  // The first call gives the number of files, and only a single dropped file is taken; the length
  // returned excludes the terminator, so one is added for the buffer and the final resize drops it
  // again.
  if (::DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0) == 1) {
    path.resize(::DragQueryFileW(Drop, 0, nullptr, 0) + 1);
    path.resize(::DragQueryFileW(Drop, 0, path.data(), static_cast<UINT>(path.size())));
  }
  ::DragFinish(Drop);
  // One WAV file, while a selection is possible.
  const std::size_t dot = path.find_last_of(L'.');
  // The extension is compared without case, so ".WAV" passes too.
  if (path.empty() || dot == std::wstring::npos || _wcsicmp(path.c_str() + dot, L".wav") != 0 ||
      FCore->Running())
    return;
  AcceptInput(path);
}

// ------------------------------------------------------------------ settings and the run

void TMainWindow::SetLevel(const std::int32_t Tenths, const bool UpdateField) {
  // Every level change ends here, so the core, the bar and the reference label always agree and
  // stay in range.
  const std::int32_t level = std::clamp(Tenths, kLevelMinTenths, kLevelMaxTenths);
  FCore->SetLevelTenths(level);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  info.nPos = level;
  ::SetScrollInfo(Item(LevelBar), SB_CTL, &info, TRUE);
  const std::string text = LevelText(level);
  SetText(RefLabel, text);
  if (UpdateField) SetText(LevelField, text);
}

void TMainWindow::ApplyLevelField() {
  std::wstring text = WindowText(Item(LevelField));
  // A comma counts as the decimal point; text after the number is ignored, so "-12.5 dB" gives
  // -125.
  std::replace(text.begin(), text.end(), L',', L'.');
  wchar_t* end = nullptr;
  const double dB = std::wcstod(text.c_str(), &end);
  // Text without a leading number, or infinity or NaN, puts the current level back into the field.
  if (end == text.c_str() || !std::isfinite(dB)) {
    SetLevel(FCore->LevelTenths(), true);
    return;
  }
  SetLevel(static_cast<std::int32_t>(std::lround(dB * 10.0)), true);
}

void TMainWindow::LevelBarScroll(const WPARAM W) {
  const std::int32_t now = FCore->LevelTenths();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // The thumb's track position is read before the switch and used only for thumb moves; the steps
  // go from the core's level.
  info.fMask = SIF_TRACKPOS;
  ::GetScrollInfo(Item(LevelBar), SB_CTL, &info);
  switch (LOWORD(W)) {
    case SB_LINELEFT: SetLevel(now - 1, true); break;
    case SB_LINERIGHT: SetLevel(now + 1, true); break;
    case SB_PAGELEFT: SetLevel(now - 10, true); break;
    case SB_PAGERIGHT: SetLevel(now + 10, true); break;
    case SB_LEFT: SetLevel(kLevelMinTenths, true); break;
    case SB_RIGHT: SetLevel(kLevelMaxTenths, true); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: SetLevel(info.nTrackPos, true); break;
    default: break;
  }
}

void TMainWindow::StartButtonClick() {
  // Enter and IDOK come here as well, so a disabled button is checked first.
  if (!::IsWindowEnabled(Item(StartButton))) return;
  // A level being typed counts before the run starts.
  if (::GetFocus() == Item(LevelField)) ApplyLevelField();
  switch (FCore->StartOrAbort()) {
    case TStartAnswer::Started:
      ResetMeters();
      ShowClipped({});
      // Position texts start on the first four meters; RunProgressed turns the other four on for
      // stereo.
      for (std::size_t m = 0; m < 4; ++m) FMeters[m]->SetShowPosText(true);
      SetText(StartButton, L"Abort");
      // Abort is the same button: Enter or Space reaches it at once.
      ::SetFocus(Item(StartButton));
      SetRed(DoneLabel, false);
      SetText(DoneLabel, kWorking);
      SetText(TimeLabel, L"");
      ::ShowWindow(Item(WarningLabel), SW_HIDE);
      ::SendMessageW(Item(RunProgress), PBM_SETPOS, 0, 0);
      ::ShowWindow(Item(RunProgress), SW_SHOWNA);
      SetText(ProgressLabel, L"");
      ::ShowWindow(Item(ProgressLabel), SW_SHOWNA);
      break;
    // The button says Start again at once; RunFinished updates the rest when the run ends.
    case TStartAnswer::AbortRequested:
      SetText(StartButton, L"Start");
      break;
    case TStartAnswer::Ignored:
    case TStartAnswer::Refused:
      break;
  }
  UpdateControls();
}

void TMainWindow::MeasureButtonClick() {
  // The same button estimates when CanEstimate; each label appears only when the core took the
  // request.
  if (FCore->CanEstimate()) {
    if (FCore->Estimate()) SetText(MeasureLabel, L"estimating from the programme...");
  } else if (FCore->Measure()) {
    SetText(MeasureLabel, L"measuring...");
  }
  UpdateControls();
}

void TMainWindow::OutputFormatChange() {
  const LRESULT i = ::SendMessageW(Item(OutputFormatBox), CB_GETCURSEL, 0, 0);
  // No selection returns CB_ERR (-1), which is ignored.
  if (i >= 0 && static_cast<std::size_t>(i) < kSampleFormats.size())
    FCore->SetOutputFormat(kSampleFormats[static_cast<std::size_t>(i)].Format);
}

// ------------------------------------------------------------------ listening

std::uint64_t TMainWindow::FrameOfTenths(const int Tenths) const {
  // Negative tenths count as 0: 25 tenths at 44100 Hz is frame 110250.
  return static_cast<std::uint64_t>(std::max(Tenths, 0)) * FListenRate / 10;
}

void TMainWindow::UpdateListenRange() {
  FListenFrames = FCore->Listen().Frames();
  FListenRate = FCore->Listen().SampleRate();
  // The slider's maximum in tenths of a second: 441000 frames at 44100 Hz give 100; without a rate
  // it is 0.
  const int tenths =
      FListenRate > 0 ? static_cast<int>(FListenFrames * 10 / FListenRate) : 0;
  const HWND slider = Item(PositionSlider);
  // The knob goes back to the start only when the length changed.
  if (::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0) != tenths) {
    ::SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 0);
    ::SendMessageW(slider, TBM_SETRANGEMAX, TRUE, tenths);
    ::SendMessageW(slider, TBM_SETPOS, TRUE, 0);
  }
  ShowListenPosition();
}

void TMainWindow::ShowListenPosition() {
  if (FListenFrames == 0) {
    SetText(PositionLabel, L"");
    return;
  }
  const HWND slider = Item(PositionSlider);
  const auto position = ::SendMessageW(slider, TBM_GETPOS, 0, 0);
  const auto end = ::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0);
  // Shows the knob's place and the slider's end as clocks, for example "knob / end".
  SetText(PositionLabel, TenthsClockText(position) + " / " + TenthsClockText(end));
}

void TMainWindow::PlayButtonClick() {
  // Starting seeks to the knob's place first; stopping only toggles.
  if (!FCore->Listening()) {
    const HWND slider = Item(PositionSlider);
    auto tenths = static_cast<int>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
    // Play at the end starts again from the beginning.
    if (tenths > 0 && tenths >= ::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0)) {
      tenths = 0;
      ::SendMessageW(slider, TBM_SETPOS, TRUE, 0);
    }
    FCore->SetListenPosition(FrameOfTenths(tenths));
  }
  FCore->PlayStop();
  UpdateControls();
}

void TMainWindow::PositionScroll(const WPARAM W) {
  const auto tenths = static_cast<int>(::SendMessageW(Item(PositionSlider), TBM_GETPOS, 0, 0));
  // While the knob is dragged only the time follows; the jump comes on release.
  FPositionDragged = LOWORD(W) == TB_THUMBTRACK;
  ShowListenPosition();
  // On release or a key step listening seeks to the knob.
  if (!FPositionDragged) FCore->SetListenPosition(FrameOfTenths(tenths));
}

// ------------------------------------------------------------------ menus

void TMainWindow::ShowHelpPage() {
  const std::wstring page = ProgramDir() + kHelpPage;
  // A missing page is reported with its full path rather than handed to the shell.
  if (::GetFileAttributesW(page.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ::MessageBoxW(FWindow, (std::wstring(kHelpPageMissing) + page).c_str(), kTitle, MB_OK);
    return;
  }
  OpenAddress(page, page);
}

void TMainWindow::ShowHomepage() {
  // A build without a homepage of its own points to the help page instead of
  // an address nobody answers.
  const std::wstring homepage = Wide(kHomepageUrl);
  if (homepage.empty()) {
    ShowHelpPage();
    return;
  }
  OpenAddress(homepage, homepage);
}

void TMainWindow::OpenAddress(const std::wstring& Address, const std::wstring& Shown) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(FWindow, L"open", Address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success; anything else shows Shown in a message box.
  if (result > 32) return;
  ::MessageBoxW(FWindow, (std::wstring(kCannotOpenAddress) + Shown).c_str(), kTitle, MB_OK);
}

// The version read at start goes to the box each time it opens.
void TMainWindow::AboutClick() { FAbout->Show(FVersionText); }

}  // namespace q7::win32
