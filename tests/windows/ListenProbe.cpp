// Plays a WAV file through the window's listening path on Windows (the
// listen player's ring into WASAPI shared mode) for a while, then says how
// many frames the device took, how many it found the ring empty and how many
// silent frames it was given. Measures what the system's audio path does to
// the samples (bench/listen_wine.sh records them from the other end).
//
//   q7-listen-probe.exe INPUT.wav SECONDS decoded|recorded [LEVEL_DB]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ListenPlayer.h"
#include "WasapiOutput.h"

int wmain(const int argc, wchar_t** const argv) {
  if (argc < 4) {
    std::fputs("usage: q7-listen-probe INPUT.wav SECONDS decoded|recorded [LEVEL_DB]\n", stderr);
    return 2;
  }
  char path[MAX_PATH * 4];
  if (::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, path, sizeof path, nullptr, nullptr) == 0) return 2;
  const double seconds = std::wcstod(argv[2], nullptr);
  const q7::TListenKind kind =
      std::wstring(argv[3]) == L"recorded" ? q7::TListenKind::Recorded : q7::TListenKind::Decoded;
  const double level = argc > 4 ? std::wcstod(argv[4], nullptr) : -10.0;

  q7::TListenPlayer player;
  if (player.Start(path, 0, level, kind)) {
    std::fputs("listen-probe: the input cannot be played\n", stderr);
    return 1;
  }
  q7::win32::TWasapiOutput output;
  output.OnError = [](const std::string& why) { std::fprintf(stderr, "listen-probe: %s\n", why.c_str()); };
  if (const std::string why = output.Unavailable(); !why.empty()) {
    std::fprintf(stderr, "listen-probe: %s\n", why.c_str());
    return 1;
  }
  if (const std::string why = output.Start(player, player.SampleRate()); !why.empty()) {
    std::fprintf(stderr, "listen-probe: %s\n", why.c_str());
    return 1;
  }
  ::Sleep(static_cast<DWORD>(seconds * 1000));
  output.Stop();
  player.Stop();
  std::printf("frames %llu underruns %llu silence %llu latency_ms %lld\n",
              static_cast<unsigned long long>(player.FramesRead()),
              static_cast<unsigned long long>(player.Underruns()),
              static_cast<unsigned long long>(player.SilenceFrames()),
              static_cast<long long>(output.Latency().count()));
  return 0;
}
