#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

#include "OverviewPicture.h"

// The whole input at a glance, below the controls: the overview picture
// drawn at the strip's size in device pixels (its text and lines grown with
// the monitor's scale), a line where the run or listening stands, and a note
// while a pass is under way. A click on the file's time chooses where
// listening starts.

namespace q7 {
struct TOverviewView;
}

namespace q7::win32 {

class TOverviewStrip {
 public:
  static void Register(HINSTANCE Instance);
  static HWND Create(HWND Parent, int Id, HINSTANCE Instance);
  static TOverviewStrip* Of(HWND Window);

  // Where the strip reads what it shows, and where it tells a click (the
  // share of the file, 0..1).
  std::function<const TOverviewView&()> View;
  std::function<void(double Fraction)> OnChoose;

  // The overview changed: the picture is drawn again at the next paint.
  void Changed();
  // The line's place, 0..1; none hides it.
  void SetCursor(std::optional<double> Fraction);
  void SetFont(HFONT Font) { FFont = Font; }

 private:
  explicit TOverviewStrip(HWND Window) : FWindow(Window) {}
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Paint(HDC Target);
  TOverviewStyle Style() const;
  // Where the picture's time runs, for the strip's size now.
  TOverviewLayout Layout() const;

  HWND FWindow;
  HFONT FFont = nullptr;
  std::optional<double> FCursor;
  bool FStale = true;
  TRaster FRaster;  // the picture at the size it was drawn for
  std::size_t FRasterScale = 0;  // and at this scale
  std::vector<std::uint32_t> FBgr;  // the same as 32-bit device pixels
};

}  // namespace q7::win32
