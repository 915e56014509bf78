/*
 * Builds and runs the About popup. The constructor creates the window, passing this so that
 * WindowProc can store it at WM_NCCREATE, then creates four centred static labels and gives them
 * fonts and places. Show fills in the version and centres the box on its owner, and PreTranslate
 * hides it on Escape or Enter. Sizes are designed at 96 dpi and scaled by the window's dpi, and a
 * dpi change rebuilds the fonts and the layout. Closing only hides the window; the destructor
 * destroys it and frees the three fonts.
 */
#include "AboutBox.h"

#include "WindowClass.h"

#include "platform/windows/WidePath.h"
#include "q7version.h"

namespace q7::win32 {

namespace {

constexpr wchar_t kClassName[] = L"q7AboutBox";
constexpr int kBoxWidth = 265;
constexpr int kBoxHeight = 180;

// Maps a 96-dpi design length to device pixels, rounding: 180 at 144 dpi becomes 270.
int Scaled(const int Value, const UINT Dpi) { return ::MulDiv(Value, static_cast<int>(Dpi), 96); }

HFONT PixelFont(const int Pixels, const bool Bold, const UINT Dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, Dpi);
  LOGFONTW f = metrics.lfMessageFont;
  // A negative lfHeight asks for the character height, not the cell height; 19 design pixels at
  // 120 dpi give -24.
  f.lfHeight = -Scaled(Pixels, Dpi);
  f.lfWidth = 0;
  f.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
  return ::CreateFontIndirectW(&f);
}

// The homepage's host, the way people are told where to reach the team.
std::wstring ContactText() {
  // Removes one leading http or https scheme and every trailing slash, so a scheme, a host and a
  // slash leave the host alone; an empty kHomepageUrl gives an empty line.
  std::string url = kHomepageUrl;
  for (const char* scheme : {"https://", "http://"})
    if (url.rfind(scheme, 0) == 0) url.erase(0, std::char_traits<char>::length(scheme));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return WidePath(url);
}

}  // namespace

void TAboutBox::Register(const HINSTANCE Instance) {
  RegisterWindowClass(Instance, WindowProc, kClassName, true);
}

TAboutBox::TAboutBox(const HWND Owner, const HINSTANCE Instance) : FOwner(Owner) {
  FWindow = ::CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, L"About",
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, kBoxWidth, kBoxHeight,
                              Owner, nullptr, Instance, this);
  // Each label starts at zero size; Layout places it once MakeFonts has set its font.
  const auto label = [&](const wchar_t* Text) {
    return ::CreateWindowExW(0, L"STATIC", Text, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0,
                             0, 0, 0, FWindow, nullptr, Instance, nullptr);
  };
  FTitle = label(L"q7 Audio Decoder");
  FVersion = label(L"Version 0.0.0");
  FAuthor = label(L"by the q7 developers");
  FContact = label(ContactText().c_str());
  // Both steps read the dpi of the window created above, so FWindow must exist before them.
  MakeFonts();
  Layout();
}

TAboutBox::~TAboutBox() {
  if (FWindow != nullptr) ::DestroyWindow(FWindow);
  for (HFONT f : {FTitleFont, FVersionFont, FLineFont})
    if (f != nullptr) ::DeleteObject(f);
}

void TAboutBox::MakeFonts() {
  // MakeFonts runs again on WM_DPICHANGED, so the previous fonts are freed before new ones replace
  // them.
  for (HFONT f : {FTitleFont, FVersionFont, FLineFont})
    if (f != nullptr) ::DeleteObject(f);
  const UINT dpi = ::GetDpiForWindow(FWindow);
  FTitleFont = PixelFont(19, true, dpi);
  FVersionFont = PixelFont(14, false, dpi);
  FLineFont = PixelFont(16, false, dpi);
  ::SendMessageW(FTitle, WM_SETFONT, reinterpret_cast<WPARAM>(FTitleFont), FALSE);
  ::SendMessageW(FVersion, WM_SETFONT, reinterpret_cast<WPARAM>(FVersionFont), FALSE);
  ::SendMessageW(FAuthor, WM_SETFONT, reinterpret_cast<WPARAM>(FLineFont), FALSE);
  ::SendMessageW(FContact, WM_SETFONT, reinterpret_cast<WPARAM>(FLineFont), FALSE);
}

void TAboutBox::Layout() {
  const UINT dpi = ::GetDpiForWindow(FWindow);
  const auto s = [dpi](const int v) { return Scaled(v, dpi); };
  // The design's tops and centres; the full width of the box, so that no
  // font of this system clips a line.
  struct TRow {
    HWND Label;
    int Top, Height;
  };
  // Each row starts 4 design pixels in and is 249 wide (265 - 16), with the top and height given
  // here, all scaled by the window's dpi.
  for (const TRow& r : {TRow{FTitle, 24, 24}, TRow{FVersion, 56, 18}, TRow{FAuthor, 88, 20},
                        TRow{FContact, 112, 20}})
    ::MoveWindow(r.Label, s(4), s(r.Top), s(kBoxWidth - 16), s(r.Height), TRUE);
}

void TAboutBox::Show(const std::string& VersionText) {
  ::SetWindowTextW(FVersion, (L"Version " + WidePath(VersionText)).c_str());
  // The box is sized with the owner's dpi before it is shown.
  const UINT dpi = ::GetDpiForWindow(FOwner);
  const int w = Scaled(kBoxWidth, dpi), h = Scaled(kBoxHeight, dpi);
  RECT owner{};
  ::GetWindowRect(FOwner, &owner);
  // The box's centre goes to the owner's centre: an owner from 100 to 900 and a width of 265 give
  // x = (100 + 900 - 265) / 2 = 367.
  const int x = (owner.left + owner.right - w) / 2, y = (owner.top + owner.bottom - h) / 2;
  ::SetWindowPos(FWindow, HWND_TOP, x, y, w, h, SWP_SHOWWINDOW);
  ::SetForegroundWindow(FWindow);
  ::SetFocus(FWindow);
}

bool TAboutBox::PreTranslate(MSG& Message) {
  // Only messages for the visible box or its labels are looked at; all others go on to the main
  // window's handling.
  if (!::IsWindowVisible(FWindow)) return false;
  if (Message.hwnd != FWindow && !::IsChild(FWindow, Message.hwnd)) return false;
  if (Message.message == WM_KEYDOWN &&
      (Message.wParam == VK_ESCAPE || Message.wParam == VK_RETURN)) {
    ::ShowWindow(FWindow, SW_HIDE);
    ::SetForegroundWindow(FOwner);
    return true;
  }
  return false;
}

LRESULT CALLBACK TAboutBox::WindowProc(const HWND Window, const UINT Message, const WPARAM W,
                                       const LPARAM L) {
  // Zero until WM_NCCREATE stores the pointer, so messages before it see null and only reach
  // DefWindowProcW.
  auto* self = reinterpret_cast<TAboutBox*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
  switch (Message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(L);
      ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    // Closing only hides the window, so the same box serves every later Show until the destructor
    // destroys it.
    case WM_CLOSE:
      ::ShowWindow(Window, SW_HIDE);
      return 0;
    case WM_DPICHANGED:
      // A dpi change rebuilds the fonts first, then takes the size the system suggests, then lays
      // the labels out for it.
      if (self != nullptr) {
        self->MakeFonts();
        const auto* r = reinterpret_cast<const RECT*>(L);
        ::SetWindowPos(Window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        self->Layout();
      }
      return 0;
    // Labels draw in the system text colour on the button-face colour, matching the box's
    // background.
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(W);
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      break;
  }
  return ::DefWindowProcW(Window, Message, W, L);
}

}  // namespace q7::win32
