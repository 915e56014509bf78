// Reads the native window's controls from outside, for the check that
// drives the window by keyboard under wine: the texts of its labels by the
// names the window gives its controls, and whether a window is there.
//   q7-window-probe text NAME...             each control's text, one a line
//   q7-window-probe shown NAME...            "shown" or "hidden" for each, one a line
//   q7-window-probe wait-text NAME PREFIX S  until NAME's text starts with PREFIX
//   q7-window-probe wait-window TITLE S      until a window titled TITLE is there
//   q7-window-probe wait-gone S              until the main window is gone
// Exit 0 when found or done, 1 after S seconds, 2 on a usage error. Texts
// go out as UTF-8.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ControlIds.h"

namespace {

constexpr wchar_t kMainClass[] = L"q7AudioDecoderWindow";

std::string Utf8(const std::wstring& Text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

void Print(const std::string& Line) {
  DWORD written = 0;
  const std::string text = Line + "\n";
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int IdOf(const std::wstring& Name) {
  const std::string name = Utf8(Name);
  for (const auto& c : q7::win32::kNamedControls)
    if (c.Name == name) return c.Id;
  return -1;
}

// The control's text; empty when the window or the control is not there.
bool TextOf(const int Id, std::wstring& Text) {
  const HWND main = ::FindWindowW(kMainClass, nullptr);
  const HWND control = main != nullptr ? ::GetDlgItem(main, Id) : nullptr;
  if (control == nullptr) return false;
  wchar_t buffer[4096] = L"";
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 2000, &length))
    return false;
  Text.assign(buffer, length);
  return true;
}

// Whether the control is shown (its own flag, whatever its parent's).
bool ShownOf(const int Id, bool& Shown) {
  const HWND main = ::FindWindowW(kMainClass, nullptr);
  const HWND control = main != nullptr ? ::GetDlgItem(main, Id) : nullptr;
  if (control == nullptr) return false;
  Shown = (::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
  return true;
}

int Seconds(const wchar_t* Text) { return std::max(1, _wtoi(Text)); }

}  // namespace

int wmain(const int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring_view command = argv[1];
  if (command == L"text") {
    for (int i = 2; i < argc; ++i) {
      const int id = IdOf(argv[i]);
      std::wstring text;
      if (id < 0 || !TextOf(id, text)) return 1;
      Print(Utf8(text));
    }
    return 0;
  }
  if (command == L"shown") {
    for (int i = 2; i < argc; ++i) {
      const int id = IdOf(argv[i]);
      bool shown = false;
      if (id < 0 || !ShownOf(id, shown)) return 1;
      Print(shown ? "shown" : "hidden");
    }
    return 0;
  }
  if (command == L"wait-text" && argc == 5) {
    const int id = IdOf(argv[2]);
    if (id < 0) return 2;
    const std::wstring prefix = argv[3];
    std::wstring text;
    for (int i = 0; i < Seconds(argv[4]) * 10; ++i) {
      if (TextOf(id, text) && text.rfind(prefix, 0) == 0) {
        Print(Utf8(text));
        return 0;
      }
      ::Sleep(100);
    }
    Print(Utf8(text));
    return 1;
  }
  if (command == L"wait-window" && argc == 4) {
    for (int i = 0; i < Seconds(argv[3]) * 10; ++i) {
      const HWND w = ::FindWindowW(nullptr, argv[2]);
      if (w != nullptr && ::IsWindowVisible(w)) return 0;
      ::Sleep(100);
    }
    return 1;
  }
  if (command == L"wait-gone" && argc == 3) {
    for (int i = 0; i < Seconds(argv[2]) * 10; ++i) {
      if (::FindWindowW(kMainClass, nullptr) == nullptr) return 0;
      ::Sleep(100);
    }
    return 1;
  }
  return 2;
}
