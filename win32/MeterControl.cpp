/*
 * Runs the band meter as a custom window class. The window procedure creates a TMeterControl at
 * WM_NCCREATE, keeps it in the window's user data and deletes it at WM_NCDESTROY, so the object
 * lives as long as its window. The setters change state and invalidate the window. WM_PAINT then
 * calls Paint, which builds the gradient, the uncovered travel, the border and the text in a
 * memory bitmap and copies it to the screen in one step. The static helpers do the integer
 * rounding for bar length and colours.
 */
#include "MeterControl.h"

#include "WindowClass.h"

#include <algorithm>
#include <cstdlib>

namespace q7::win32 {

namespace {

constexpr wchar_t kClassName[] = L"q7BandMeter";
constexpr COLORREF kBarColor1 = RGB(0, 128, 0);
constexpr COLORREF kBarColor2 = RGB(255, 255, 0);

// n / d (d > 0) rounded to the nearest integer, halves away from zero.
std::int64_t RoundHalfAway(const std::int64_t n, const std::int64_t d) {
  // Rounds |n| and then restores the sign: (2|n| + d) / (2d) is |n|/d + 1/2 rounded down. For n =
  // -5, d = 2: (10 + 2) / 4 = 3, so the result is -3.
  const std::int64_t q = (2 * std::llabs(n) + d) / (2 * d);
  return n < 0 ? -q : q;
}

std::wstring DecimalSeparator() {
  wchar_t text[8] = L".";
  // If the lookup fails, the separator falls back to "."; the buffer holds 8 wide characters.
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) <= 0) return L".";
  return text;
}

}  // namespace

std::int64_t TMeterControl::RoundHalfEven(std::int64_t n, std::int64_t d) {
  // Makes the divisor positive so that the remainder correction below can assume d > 0.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  std::int64_t q = n / d;
  std::int64_t r = n % d;
  // C++ division truncates toward zero, so this turns it into floor division: -7 / 2 gives q = -3,
  // r = -1, which becomes q = -4, r = 1.
  if (r < 0) {
    r += d;
    --q;
  }
  // Rounds up past half, and on an exact half only when q is odd. 5 / 2 gives q = 2, r = 1, which
  // stays 2; 7 / 2 gives q = 3, which becomes 4.
  if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
  return q;
}

std::int64_t TMeterControl::FilledLength(const int Travel, const std::int32_t Position) {
  // With no travel, or with a position at the bottom of the range, there is no bar.
  if (Travel <= 0 || Position <= kMin) return 0;
  // Scales the offset from kMin over the 700-tenth span. Travel 198 at position 0 gives 198 * 350
  // / 700 = 99; kMax fills the whole travel.
  return RoundHalfEven(static_cast<std::int64_t>(Travel) * (Position - kMin), kMax - kMin);
}

COLORREF TMeterControl::GradientColor(const COLORREF Start, const COLORREF End, const int Index,
                                      const int Count) {
  const auto component = [&](const int from, const int to) {
    // With a single column, that column is the start colour.
    if (Count <= 1) return from;
    // Index 1 yields Start and Index Count yields End. For green from 128 to 255 with Count 3,
    // Index 2 gives 128 + round(127 / 2) = 128 + 64 = 192.
    return from + static_cast<int>(RoundHalfAway(static_cast<std::int64_t>(Index - 1) * (to - from),
                                                 Count - 1));
  };
  return RGB(component(GetRValue(Start), GetRValue(End)),
             component(GetGValue(Start), GetGValue(End)),
             component(GetBValue(Start), GetBValue(End)));
}

std::wstring TMeterControl::PositionText(const std::int32_t Tenths) {
  // The sign is written separately so that -5 tenths reads "-0.5" and not "0.5". -123 gives "-12.3
  // dB".
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(Tenths));
  std::wstring text = Tenths < 0 ? L"-" : L"";
  text += std::to_wstring(a / 10) + DecimalSeparator() + std::to_wstring(a % 10);
  return text + L" dB";
}

void TMeterControl::Register(const HINSTANCE Instance) {
  RegisterWindowClass(Instance, WindowProc, kClassName, false);
}

HWND TMeterControl::Create(const HWND Parent, const int Id, const HINSTANCE Instance) {
  return CreateChildWindow(Parent, Id, Instance, kClassName);
}

TMeterControl* TMeterControl::Of(const HWND Window) {
  return reinterpret_cast<TMeterControl*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
}

void TMeterControl::SetPosition(const std::int32_t Value) {
  // Clamps to kMin..kMax. An unchanged value skips both the window text update and the repaint.
  const std::int32_t clamped = std::clamp(Value, kMin, kMax);
  if (clamped == FPosition) return;
  FPosition = clamped;
  ::SetWindowTextW(FWindow, PositionText(FPosition).c_str());
  ::InvalidateRect(FWindow, nullptr, FALSE);
}

void TMeterControl::SetShowPosText(const bool Show) {
  if (Show == FShowPosText) return;
  FShowPosText = Show;
  ::InvalidateRect(FWindow, nullptr, FALSE);
}

void TMeterControl::SetFont(const HFONT Font) {
  FFont = Font;
  ::InvalidateRect(FWindow, nullptr, FALSE);
}

void TMeterControl::Paint(const HDC Target) {
  RECT client;
  ::GetClientRect(FWindow, &client);
  const int W = client.right, H = client.bottom;
  // An empty client area draws nothing, so no zero-sized bitmap is made.
  if (W <= 0 || H <= 0) return;
  const HDC dc = ::CreateCompatibleDC(Target);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(Target, W, H);
  const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);

  // The gradient over the whole control, border included.
  if (FGradient.size() != static_cast<std::size_t>(W)) {
    // The colours are indexed 1..W, so column 0 is kBarColor1 and column W-1 is kBarColor2.
    FGradient.resize(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) FGradient[x] = GradientColor(kBarColor1, kBarColor2, x + 1, W);
  }
  // An opaque ExtTextOutW with no text fills each one-pixel column in that column's colour.
  for (int x = 0; x < W; ++x) {
    const RECT column{x, 0, x + 1, H};
    ::SetBkColor(dc, FGradient[x]);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &column, nullptr, 0, nullptr);
  }
  // The travel beyond the position.
  constexpr int e = 1;
  // The travel leaves out the one-pixel border on each side: W = 200 gives travel 198.
  const int travel = W - 2 * e;
  const std::int64_t filled = FilledLength(travel, FPosition);
  const int rest = static_cast<int>(travel - filled);
  if (rest > 0 && H > 2 * e) {
    // Covers the uncovered part at the right, inside the border. With travel 198 and 99 filled,
    // rest is 99, covering x = 100 up to 199.
    const RECT background{W - e - rest, e, W - e, H - e};
    ::FillRect(dc, &background, ::GetSysColorBrush(COLOR_BTNFACE));
  }
  // The sunken border.
  const HPEN shadow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  const HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  // The shadow pen draws the top and left edges and the highlight pen the bottom and right edges.
  // Both pens are deleted only after the old pen is selected back.
  const HGDIOBJ oldPen = ::SelectObject(dc, shadow);
  ::MoveToEx(dc, W - 1, 0, nullptr);
  ::LineTo(dc, 0, 0);
  ::LineTo(dc, 0, H);
  ::SelectObject(dc, light);
  ::MoveToEx(dc, 1, H - 1, nullptr);
  ::LineTo(dc, W - 1, H - 1);
  ::LineTo(dc, W - 1, 0);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(shadow);
  ::DeleteObject(light);

  if (FShowPosText) {
    const std::wstring text = PositionText(FPosition);
    // Selects the font only when one was given; otherwise the memory DC's default font is used.
    const HGDIOBJ oldFont = FFont != nullptr ? ::SelectObject(dc, FFont) : nullptr;
    // The text is centred by taking half its measured extent from the middle of the client area.
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::TextOutW(dc, W / 2 - size.cx / 2, H / 2 - size.cy / 2, text.c_str(),
               static_cast<int>(text.size()));
    if (oldFont != nullptr) ::SelectObject(dc, oldFont);
  }
  ::BitBlt(Target, 0, 0, W, H, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

LRESULT CALLBACK TMeterControl::WindowProc(const HWND Window, const UINT Message, const WPARAM W,
                                           const LPARAM L) {
  TMeterControl* self = Of(Window);
  switch (Message) {
    // Returning through DefWindowProcW lets the window's creation go on.
    case WM_NCCREATE: {
      auto* meter = new TMeterControl(Window);
      ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(meter));
      break;
    }
    // Clears the user data after the delete, so Of returns null for any later message.
    case WM_NCDESTROY:
      delete self;
      ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
      break;
    // Returns 1 and leaves the background unerased, because Paint covers every pixel itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = ::BeginPaint(Window, &ps);
      // self is null for messages that arrive before WM_NCCREATE.
      if (self != nullptr) self->Paint(dc);
      ::EndPaint(Window, &ps);
      return 0;
    }
    case WM_SETFONT:
      // WM_SETFONT carries the font handle in WPARAM. SetFont always repaints, whatever LPARAM
      // asks.
      if (self != nullptr) self->SetFont(reinterpret_cast<HFONT>(W));
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(Window, Message, W, L);
}

}  // namespace q7::win32
