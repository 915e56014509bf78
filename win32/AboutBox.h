#pragma once

#include <windows.h>

#include <string>

// The About box: a small modeless window with the program's title, its
// version and two lines about its makers; Escape or Enter hide it, closing
// it only hides it too. Made once, it lives as long as the program.

namespace q7::win32 {

class TAboutBox {
 public:
  static void Register(HINSTANCE Instance);
  TAboutBox(HWND Owner, HINSTANCE Instance);
  ~TAboutBox();
  TAboutBox(const TAboutBox&) = delete;
  TAboutBox& operator=(const TAboutBox&) = delete;

  // Sets "Version " + VersionText and shows the box centred on its owner.
  void Show(const std::string& VersionText);
  HWND Window() const { return FWindow; }
  // The box's keys, from the program's message loop; true when taken.
  bool PreTranslate(MSG& Message);

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Layout();
  void MakeFonts();

  HWND FOwner;
  HWND FWindow = nullptr;
  HWND FTitle = nullptr, FVersion = nullptr, FAuthor = nullptr, FContact = nullptr;
  HFONT FTitleFont = nullptr, FVersionFont = nullptr, FLineFont = nullptr;
};

}  // namespace q7::win32
