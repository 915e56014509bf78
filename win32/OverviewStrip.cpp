/*
 * Draws the overview strip as a custom window class: an instance is created at WM_NCCREATE, kept
 * in the user data and deleted at WM_NCDESTROY. The owner supplies View, which is read at paint
 * time, and OnChoose, which receives clicks. Changed marks the cached raster stale. Paint redraws
 * through DrawOverview only when the raster is stale or its size or scale changed, then stretches
 * it into a memory bitmap. The cursor line and the note are drawn over it before a single copy to
 * the screen.
 */
#include "OverviewStrip.h"

#include "WindowClass.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "WindowCore.h"
#include "platform/windows/WidePath.h"

namespace q7::win32 {

namespace {

constexpr wchar_t kClassName[] = L"q7OverviewStrip";

}  // namespace

void TOverviewStrip::Register(const HINSTANCE Instance) {
  RegisterWindowClass(Instance, WindowProc, kClassName, false);
}

HWND TOverviewStrip::Create(const HWND Parent, const int Id, const HINSTANCE Instance) {
  return CreateChildWindow(Parent, Id, Instance, kClassName);
}

TOverviewStrip* TOverviewStrip::Of(const HWND Window) {
  return reinterpret_cast<TOverviewStrip*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
}

void TOverviewStrip::Changed() {
  FStale = true;
  ::InvalidateRect(FWindow, nullptr, FALSE);
}

void TOverviewStrip::SetCursor(const std::optional<double> Fraction) {
  // Two empty optionals compare equal, so hiding an already hidden cursor does not repaint.
  if (Fraction == FCursor) return;
  FCursor = Fraction;
  ::InvalidateRect(FWindow, nullptr, FALSE);
}

TOverviewStyle TOverviewStrip::Style() const {
  TOverviewStyle style;
  // The scale is the DPI over 96, rounded and at least 1: 144 dpi gives 2, 120 dpi gives 1.
  style.Scale = static_cast<std::size_t>(
      std::max(1L, std::lround(static_cast<double>(::GetDpiForWindow(FWindow)) / 96.0)));
  return style;
}

TOverviewLayout TOverviewStrip::Layout() const {
  RECT client;
  ::GetClientRect(FWindow, &client);
  // Without View, one channel is assumed, and a channel count of 0 is raised to 1.
  const std::uint32_t channels = View ? View().Overview.Channels : 1;
  return OverviewLayout(std::max<std::uint32_t>(channels, 1),
                        static_cast<std::size_t>(std::max<LONG>(client.right, 0)),
                        static_cast<std::size_t>(std::max<LONG>(client.bottom, 0)), Style());
}

void TOverviewStrip::Paint(const HDC Target) {
  RECT client;
  ::GetClientRect(FWindow, &client);
  const int W = client.right, H = client.bottom;
  if (W <= 0 || H <= 0) return;
  const HDC dc = ::CreateCompatibleDC(Target);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(Target, W, H);
  const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  // Filling the background first means it shows whenever no picture is drawn: no View, no data, or
  // a strip below the minimum size.
  const HBRUSH dark = ::CreateSolidBrush(RGB(overview_colours::kBackground.R,
                                             overview_colours::kBackground.G,
                                             overview_colours::kBackground.B));
  ::FillRect(dc, &client, dark);
  ::DeleteObject(dark);

  std::wstring note;
  if (View) {
    const TOverviewView& view = View();
    const bool has = view.Overview.Columns > 0 && view.Overview.Channels > 0;
    if (has && W >= static_cast<int>(kMinOverviewWidth) && H >= static_cast<int>(kMinOverviewHeight)) {
      const TOverviewStyle style = Style();
      // Redraws only when the overview changed, the size differs from the cached raster, or the
      // DPI scale moved.
      if (FStale || FRaster.Width != static_cast<std::size_t>(W) ||
          FRaster.Height != static_cast<std::size_t>(H) || FRasterScale != style.Scale) {
        FRaster = DrawOverview(view.Overview, static_cast<std::size_t>(W),
                               static_cast<std::size_t>(H), style);
        FRasterScale = style.Scale;
        FBgr.resize(FRaster.Pixels.size());
        for (std::size_t i = 0; i < FBgr.size(); ++i) {
          const TRgb p = FRaster.Pixels[i];
          // Packs each pixel as 0x00RRGGBB, which a 32-bit BI_RGB DIB reads as blue in the low
          // byte, then green, then red.
          FBgr[i] = (std::uint32_t{p.R} << 16) | (std::uint32_t{p.G} << 8) | p.B;
        }
        FStale = false;
      }
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = static_cast<LONG>(FRaster.Width);
      info.bmiHeader.biHeight = -static_cast<LONG>(FRaster.Height);  // top row first
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      ::StretchDIBits(dc, 0, 0, W, H, 0, 0, static_cast<int>(FRaster.Width),
                      static_cast<int>(FRaster.Height), FBgr.data(), &info, DIB_RGB_COLORS,
                      SRCCOPY);
    }
    // The busy note wins over an error. A progress of 0.456 shows as "45 %".
    if (view.Busy)
      note = std::wstring(view.Decoding ? L"decoding " : L"reading ") +
             std::to_wstring(static_cast<int>(std::floor(view.Progress * 100.0))) + L" %";
    else if (!view.Error.empty())
      note = WidePath(view.Error);
  }
  if (FCursor && H > 0) {
    // Over the file's time, right of the dB marks.
    const TOverviewLayout layout = Layout();
    const double left = static_cast<double>(layout.PlotLeft);
    const double right = static_cast<double>(layout.PlotRight);
    // Maps the fraction onto the plot's time span, truncates it and clamps it into the strip. With
    // PlotLeft 40, PlotRight 440 and 0.25, x is 140.
    const int x = std::clamp(static_cast<int>(left + *FCursor * (right - left)), 0, W - 1);
    // The line is DPI / 96 pixels wide, truncated, and at least 1: 144 dpi gives 1, 192 dpi gives
    // 2.
    const RECT line{x, 0, x + std::max(1, static_cast<int>(::GetDpiForWindow(FWindow) / 96)), H};
    const HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(dc, &line, white);
    ::DeleteObject(white);
  }
  // Drawn last, so the note lies over the picture and the cursor. It is centred on one line and
  // ampersands are shown as they are.
  if (!note.empty()) {
    const HGDIOBJ oldFont = FFont != nullptr ? ::SelectObject(dc, FFont) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(220, 220, 220));
    RECT r = client;
    ::DrawTextW(dc, note.c_str(), static_cast<int>(note.size()), &r,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont != nullptr) ::SelectObject(dc, oldFont);
  }
  ::BitBlt(Target, 0, 0, W, H, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

LRESULT CALLBACK TOverviewStrip::WindowProc(const HWND Window, const UINT Message, const WPARAM W,
                                            const LPARAM L) {
  TOverviewStrip* self = Of(Window);
  switch (Message) {
    case WM_NCCREATE:
      ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(new TOverviewStrip(Window)));
      break;
    case WM_NCDESTROY:
      // Clears the user data after the delete, so Of returns null for any later message.
      delete self;
      ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = ::BeginPaint(Window, &ps);
      if (self != nullptr) self->Paint(dc);
      ::EndPaint(Window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (self != nullptr && self->OnChoose) {
        const TOverviewLayout layout = self->Layout();
        // Only a plot wider than one pixel turns a click into a fraction.
        if (layout.PlotRight > layout.PlotLeft + 1)
          self->OnChoose(std::clamp(
              (GET_X_LPARAM(L) - static_cast<double>(layout.PlotLeft)) /
                  static_cast<double>(layout.PlotRight - layout.PlotLeft),
              0.0, 1.0));
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(Window, Message, W, L);
}

}  // namespace q7::win32
