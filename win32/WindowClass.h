#pragma once

#include <windows.h>

// The program's window classes: all with the arrow cursor; the windows of
// their own (main window, About) with the dialog face and the program's
// icon, the drawn controls repainted whole when resized.

namespace q7::win32 {

inline void RegisterWindowClass(const HINSTANCE Instance, const WNDPROC Proc,
                                const wchar_t* Name, const bool TopLevel) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.style = TopLevel ? 0 : CS_HREDRAW | CS_VREDRAW;
  c.lpfnWndProc = Proc;
  c.hInstance = Instance;
  c.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  if (TopLevel) {
    c.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    c.hIcon = ::LoadIconW(Instance, MAKEINTRESOURCEW(1));
  }
  c.lpszClassName = Name;
  ::RegisterClassExW(&c);
}

// A drawn control of class Name, placed later by the layout.
inline HWND CreateChildWindow(const HWND Parent, const int Id, const HINSTANCE Instance,
                              const wchar_t* Name) {
  return ::CreateWindowExW(0, Name, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
}

}  // namespace q7::win32
