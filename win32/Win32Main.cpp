// The native Windows window of q7 Audio Decoder. An input given on the
// command line becomes the input selection, as with the Qt window.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "MainWindow.h"

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int ShowCommand) {
  // The file dialogs and the shell want a single-threaded apartment.
  const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  std::wstring input;
  int argc = 0;
  if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) {
      const std::wstring arg = argv[i];
      if (arg == L"--" && i + 1 < argc) {
        input = argv[i + 1];
        break;
      }
      if (!arg.empty() && arg[0] != L'-') {
        input = arg;
        break;
      }
    }
    ::LocalFree(argv);
  }

  int exitCode = 0;
  {
    q7::win32::TMainWindow window(Instance);
    window.Show(ShowCommand, input);
    MSG message;
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
      if (got == -1) break;
      if (window.PreTranslate(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    exitCode = static_cast<int>(message.wParam);
  }
  if (com) ::CoUninitialize();
  return exitCode;
}
