// The window's listening path without the window: the player and the sound
// server's output the window uses, driven from the command line, and the
// comparison of a recording of the sink's monitor with q7dec's output. Run
// by bench/listen_load.sh.
//
//   q7listenbench play FILE SECONDS [LEVEL]
//     plays FILE from its start for SECONDS on the default sink
//   q7listenbench jumps FILE COUNT [LEVEL [kept|preroll]]
//     plays FILE and jumps COUNT times, a second apart, then changes the
//     level COUNT times, then stops and plays again COUNT times; prints the
//     time from each call to the new sound heard. With kept (the default)
//     the decoder states along the file are first kept by the overview's
//     decoded pass, as the window keeps them, and the jumps start from them;
//     with preroll none are kept
//   q7listenbench compare CAPTURE REFERENCE RATE
//     CAPTURE: raw stereo float frames; REFERENCE: q7dec's float output
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ListenCheckpoints.h"
#include "ListenPlayer.h"
#include "Overview.h"
#include "PulseOutput.h"

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(const TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TSession {
  q7::TListenCheckpoints Checkpoints;  // outlives the player
  q7::TPulseOutput Output;
  q7::TListenPlayer Player;

  // As the window's overview pass keeps them: a decode of the whole file.
  void Keep(const char* File, const double Level) {
    const auto start = TClock::now();
    q7::TOverviewHooks hooks;
    std::optional<q7::TCheckpointKey> key;
    hooks.DecoderState = [&](const std::uint64_t frames, const std::uint64_t total,
                             const q7::TQ7Calc& decoder) {
      if (!key) {
        key = q7::TCheckpointKey{File, Level, static_cast<std::uint32_t>(decoder.SampleRate()),
                                 static_cast<std::uint32_t>(decoder.Channels()), total};
        Checkpoints.Begin(*key);
      }
      Checkpoints.Offer(*key, frames, decoder.Sections, decoder.Controls);
    };
    q7::AnalyseOverview(File, {q7::kDefaultOverviewColumns, Level, true}, hooks);
    std::printf("kept %zu states %.0f kB spacing_frames %llu in %.1f s\n", Checkpoints.Count(),
                static_cast<double>(Checkpoints.Bytes()) / 1024.0,
                static_cast<unsigned long long>(Checkpoints.Spacing()),
                std::chrono::duration<double>(TClock::now() - start).count());
    Player.SetCheckpoints(&Checkpoints);
  }

  bool Open(const char* File, const double Level) {
    // As the window's listening control sets it up.
    Player.SetRenderSetup([this] { Output.RaiseRenderThread(); });
    for (int i = 0; i < 500 && !Output.Unavailable().empty(); ++i) std::this_thread::sleep_for(10ms);
    if (!Output.Unavailable().empty()) {
      std::fprintf(stderr, "%s\n", Output.Unavailable().c_str());
      return false;
    }
    if (Player.Start(File, 0, Level, q7::TListenKind::Decoded)) {
      std::fprintf(stderr, "cannot play %s\n", File);
      return false;
    }
    if (const std::string e = Output.Start(Player, Player.SampleRate()); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      return false;
    }
    return true;
  }
  void Close() {
    Output.Stop();
    Player.Stop();
  }
};

int Play(const char* File, const double Seconds, const double Level) {
  TSession s;
  if (!s.Open(File, Level)) return 1;
  std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
  std::printf("realtime %d ring_underrun_frames %llu frames_read %llu\n", s.Output.Realtime() ? 1 : 0,
              static_cast<unsigned long long>(s.Player.Underruns()),
              static_cast<unsigned long long>(s.Player.FramesRead()));
  s.Close();
  return 0;
}

// The time until the frame being handed to the server lies at the new place,
// plus the server's latency then: when it is heard.
int Jumps(const char* File, const int Count, const double Level, const bool Kept) {
  TSession s;
  if (Kept) s.Keep(File, Level);
  if (!s.Open(File, Level)) return 1;
  const std::uint32_t rate = s.Player.SampleRate();
  while (!s.Player.Primed()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(2s);
  for (int i = 0; i < Count; ++i) {
    // Alternately forward and back, always far from the sound playing.
    const std::uint64_t target = static_cast<std::uint64_t>(rate) * (i % 2 == 0 ? 40 : 10);
    const auto key = TClock::now();
    s.Player.Seek(target);
    for (;;) {
      const std::uint64_t f = s.Player.Heard(0).Frame;
      if (!s.Player.SeekPending() && f >= target && f < target + rate) break;
      if (TClock::now() - key > 10s) break;
      std::this_thread::sleep_for(500us);
    }
    const double handed = Ms(TClock::now() - key);
    const double latency = static_cast<double>(s.Output.Latency().count());
    std::printf("jump %d handed_ms %.1f server_latency_ms %.0f heard_ms %.1f\n", i, handed, latency,
                handed + latency);
    std::this_thread::sleep_for(1s);
  }
  // A new level replaces what has not been handed out: it is applied when
  // the frames decoded ahead are cut back, and heard a piece and the
  // server's latency later.
  double level = Level;
  for (int i = 0; i < Count; ++i) {
    const std::uint64_t ahead = s.Player.RenderedFrame();
    const auto key = TClock::now();
    level = i % 2 == 0 ? Level - 6 : Level;
    s.Player.SetLevel(level);
    // A render thread at real-time priority may cut back and refill past
    // the old end before this thread looks again: then the time is unknown.
    while (s.Player.RenderedFrame() >= ahead && TClock::now() - key < 1s)
      std::this_thread::sleep_for(200us);
    const double applied = Ms(TClock::now() - key);
    const double latency = static_cast<double>(s.Output.Latency().count());
    const double piece = 1000.0 * q7::TListenPlayer::kPieceSeconds;
    if (applied >= 1000.0)
      std::printf("level %d missed (the cut was not seen)\n", i);
    else
      std::printf("level %d applied_ms %.1f server_latency_ms %.0f heard_ms %.1f\n", i, applied,
                  latency, applied + piece + latency);
    std::this_thread::sleep_for(1s);
  }
  std::printf("realtime %d ring_underrun_frames %llu\n", s.Output.Realtime() ? 1 : 0,
              static_cast<unsigned long long>(s.Player.Underruns()));
  // Play after Stop, as the window's listening control does it: from the
  // frame heard last and the decoder as it stood there.
  for (int i = 0; i < Count; ++i) {
    const auto behind = static_cast<std::uint64_t>(s.Output.Latency().count()) * rate / 1000;
    const q7::TListenPlayer::THeard heard = s.Player.Heard(behind);
    s.Close();
    const auto key = TClock::now();
    const q7::TListenState* from = heard.From ? &*heard.From : nullptr;
    if (s.Player.Start(File, heard.Frame, level, q7::TListenKind::Decoded, from) ||
        !s.Output.Start(s.Player, rate).empty()) {
      std::fprintf(stderr, "cannot play %s again\n", File);
      return 1;
    }
    const double started = Ms(TClock::now() - key);
    while (!s.Player.Primed() && TClock::now() - key < 10s) std::this_thread::sleep_for(500us);
    const double handed = Ms(TClock::now() - key);
    const double latency = static_cast<double>(s.Output.Latency().count());
    std::printf("resume %d start_call_ms %.2f handed_ms %.1f server_latency_ms %.0f heard_ms %.1f\n",
                i, started, handed, latency, handed + latency);
    std::this_thread::sleep_for(1s);
  }
  s.Close();
  return 0;
}

std::vector<float> ReadFloats(const char* Path, const std::size_t Skip) {
  std::ifstream f(Path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < Skip) return {};
  std::vector<float> v((bytes.size() - Skip) / sizeof(float));
  std::memcpy(v.data(), bytes.data() + Skip, v.size() * sizeof(float));
  return v;
}

// The data of a float WAV file (canonical enough for q7dec's output).
std::vector<float> ReadWavData(const char* Path) {
  std::ifstream f(Path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / sizeof(float);
      std::vector<float> v(n);
      std::memcpy(v.data(), &bytes[at + 8], n * sizeof(float));
      return v;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Walks the capture along the reference: runs of exact silence inside the
// programme are gaps; after one the capture is found again in the
// reference (the server may or may not have dropped what it missed).
int Compare(const char* Capture, const char* Reference, const double Rate) {
  const std::vector<float> cap = ReadFloats(Capture, 0), ref = ReadWavData(Reference);
  const std::size_t nc = cap.size() / 2, nr = ref.size() / 2;
  auto silent = [&](std::size_t i) { return cap[2 * i] == 0.0f && cap[2 * i + 1] == 0.0f; };
  auto same = [&](std::size_t i, std::size_t j) {
    return std::memcmp(&cap[2 * i], &ref[2 * j], 2 * sizeof(float)) == 0;
  };
  std::size_t first = 0, last = nc;
  while (first < nc && silent(first)) ++first;
  while (last > first && silent(last - 1)) --last;
  constexpr std::size_t kProbe = 32;
  auto find = [&](std::size_t i, std::size_t from) -> std::size_t {
    if (i + kProbe > last) return nr;
    for (std::size_t j = from; j + kProbe <= nr; ++j) {
      std::size_t k = 0;
      while (k < kProbe && same(i + k, j + k)) ++k;
      if (k == kProbe) return j;
    }
    return nr;
  };
  const std::size_t minGap = static_cast<std::size_t>(0.005 * Rate);
  std::size_t gaps = 0, gapFrames = 0, shortSilences = 0, exact = 0, unmatched = 0, skipped = 0;
  std::size_t j = find(first, 0);
  for (std::size_t i = first; i < last;) {
    if (silent(i)) {
      std::size_t e = i;
      while (e < last && silent(e)) ++e;
      if (e - i >= minGap) {
        ++gaps;
        gapFrames += e - i;
      } else {
        ++shortSilences;
      }
      i = e;
      if (j < nr && i < last && same(i, j)) continue;
      // Where the server went on after the gap.
      const std::size_t again = find(i, j < nr ? j : 0);
      if (again < nr) skipped += again - j;
      j = again;
      continue;
    }
    if (j < nr && same(i, j)) {
      ++exact;
      ++i;
      ++j;
      continue;
    }
    ++unmatched;
    ++i;
    if (j < nr) ++j;
  }
  const std::size_t heard = last - first - gapFrames;
  std::printf(
      "programme_s %.2f gaps %zu gap_ms %.0f short_silences %zu heard_frames %zu exact %zu "
      "unmatched %zu skipped_frames %zu\n",
      static_cast<double>(last - first) / Rate, gaps, 1000.0 * static_cast<double>(gapFrames) / Rate,
      shortSilences, heard, exact, unmatched, skipped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "play" && argc >= 4)
    return Play(argv[2], std::atof(argv[3]), argc > 4 ? std::atof(argv[4]) : -10.0);
  if (mode == "jumps" && argc >= 4)
    return Jumps(argv[2], std::atoi(argv[3]), argc > 4 ? std::atof(argv[4]) : -10.0,
                 argc <= 5 || std::string(argv[5]) != "preroll");
  if (mode == "compare" && argc == 5) return Compare(argv[2], argv[3], std::atof(argv[4]));
  std::fprintf(stderr,
               "usage: q7listenbench play FILE SECONDS [LEVEL]\n"
               "       q7listenbench jumps FILE COUNT [LEVEL [kept|preroll]]\n"
               "       q7listenbench compare CAPTURE REFERENCE RATE\n");
  return 2;
}
