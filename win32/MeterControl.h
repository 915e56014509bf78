#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The band gain meter as a native control: a bar over a two-colour gradient
// from green at the left to yellow at the right, the part beyond the
// position covered in the button face colour, a one-pixel sunken border and
// the position in tenths as "-12.3 dB" in its middle. Each repaint is
// composed off screen and copied once; the gradient is kept between
// repaints and made again only for a new size. Its window text is the
// position text, for screen readers and tests.

namespace q7::win32 {

class TMeterControl {
 public:
  static constexpr std::int32_t kMin = -350;
  static constexpr std::int32_t kMax = 350;

  // Registers the window class once per process.
  static void Register(HINSTANCE Instance);
  static HWND Create(HWND Parent, int Id, HINSTANCE Instance);
  // The control behind a window made by Create.
  static TMeterControl* Of(HWND Window);

  void SetPosition(std::int32_t Value);
  std::int32_t Position() const { return FPosition; }
  void SetShowPosText(bool Show);
  void SetFont(HFONT Font);

  // n / d rounded to the nearest integer, halves to the even neighbour.
  static std::int64_t RoundHalfEven(std::int64_t n, std::int64_t d);
  // Pixels of the travel Travel that the bar fills at Position.
  static std::int64_t FilledLength(int Travel, std::int32_t Position);
  // Colour Index (1..Count) of a gradient from Start to End.
  static COLORREF GradientColor(COLORREF Start, COLORREF End, int Index, int Count);
  // "-35.0" with the user's decimal separator, " dB" after it.
  static std::wstring PositionText(std::int32_t Tenths);

 private:
  explicit TMeterControl(HWND Window) : FWindow(Window) {}
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Paint(HDC Target);

  HWND FWindow;
  std::int32_t FPosition = kMin;
  bool FShowPosText = false;
  HFONT FFont = nullptr;
  std::vector<COLORREF> FGradient;  // one colour per column, for the current width
};

}  // namespace q7::win32
