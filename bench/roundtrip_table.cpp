// The encoder's round trip as a table: q7dec(q7enc(x, L), L) against the
// band filters' response H(x), per programme and level, and what a wrong
// decoding level does. Synthetic programme is built here; speech and music
// come as WAV files (scripts/roundtrip-table.sh makes them). Prints
// Markdown.
//
//   q7roundtriptable [--wrong-level-only] [FILE.wav ...]

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EofHook.h"
#include "ProgrammeSignals.h"
#include "RoundTrip.h"
#include "SampleConversion.h"
#include "ProgrammeWav.h"
#include "WavFileIn.h"
#include "WavFormat.h"
#include "X87Precision.h"

namespace {

using q7::bench::ReadWav;
using q7::bench::TProgramme;

// Formats a figure in dB to one decimal; minus infinity, which log10 of a zero error gives, prints
// as exact, and plus infinity prints as n/a.
std::string Db(const double v) {
  if (std::isinf(v)) return v < 0 ? "exact" : "n/a";
  char s[16];
  std::snprintf(s, sizeof s, "%.1f", v);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  q7::PinX87Precision();
  std::vector<TProgramme> programme;
  const double seconds = 2.0;
  // Builds a two-channel programme from two signals; entries given a single signal stay mono, so
  // the ch column reads 1 or 2.
  const auto stereo = [](std::vector<double> a, std::vector<double> b) {
    return std::vector<std::vector<double>>{std::move(a), std::move(b)};
  };
  // Each synthetic programme lasts `seconds` and is built at the rate given beside its name; WAV
  // files named on the command line are appended after these.
  programme.push_back({"pink noise -20 dBFS rms", 44100, {q7::PinkNoise(44100, seconds, -20, 1)}});
  programme.push_back({"pink noise -14/-26 dBFS rms", 96000,
                       stereo(q7::PinkNoise(96000, seconds, -14, 2), q7::PinkNoise(96000, seconds, -26, 3))});
  programme.push_back({"tone bursts, silence", 48000, {q7::ToneBursts(48000, seconds, -1)}});
  programme.push_back({"tone bursts / pink", 192000,
                       stereo(q7::ToneBursts(192000, seconds, -3), q7::PinkNoise(192000, seconds, -30, 4))});
  programme.push_back({"square 200 Hz full scale", 44100, {q7::Square(44100, seconds, 0)}});
  programme.push_back({"square 200 Hz full scale", 96000, {q7::Square(96000, seconds, 0)}});
  programme.push_back({"plucked chords", 48000,
                       stereo(q7::PluckedChords(48000, seconds, -6), q7::PluckedChords(48000, seconds, -12))});
  programme.push_back({"plucked chords", 192000, {q7::PluckedChords(192000, seconds, -6)}});
  bool roundTrip = true;
  // The flag may appear anywhere. Every other argument is a WAV path, appended in order; one that
  // cannot be read ends the program with status 1 before any table is printed.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--wrong-level-only") {
      roundTrip = false;
      continue;
    }
    TProgramme p;
    if (!ReadWav(argv[i], p)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    programme.push_back(std::move(p));
  }

  if (roundTrip) {
    std::printf("| programme | rate | ch | level | total | A | B | C | D | residual samples | encoded peak |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  }
  // Starts far below any figure, so the first result replaces it; it then holds the largest
  // Worst() over every programme and level.
  double worst = -1e9;
  for (const TProgramme& p : programme) {
    // With --wrong-level-only the first table and its worst figure are skipped, and only the
    // wrong-level table prints.
    if (!roundTrip) break;
    for (const double level : {-30.0, -20.0, -10.0, 0.0}) {
      q7::TRoundTripSettings s;
      s.SampleRate = static_cast<std::int32_t>(p.Rate);
      s.EncodeDb = s.DecodeDb = level;
      // Encodes and decodes at the same level. The row gives total and per-band error against
      // H(x), the count of unsolved samples, and the encoded peak in dBFS: a peak of 0.5 prints
      // -6.0.
      const q7::TRoundTripResult r = q7::MeasureRoundTrip(p.Channels, s);
      worst = std::max(worst, r.Error.Worst());
      std::printf("| %s | %u | %zu | %.0f | %s | %s | %s | %s | %s | %llu | %+.1f dBFS |\n", p.Name.c_str(), p.Rate,
                  p.Channels.size(), level, Db(r.Error.Total).c_str(), Db(r.Error.Bands[0]).c_str(),
                  Db(r.Error.Bands[1]).c_str(), Db(r.Error.Bands[2]).c_str(), Db(r.Error.Bands[3]).c_str(),
                  static_cast<unsigned long long>(r.Counts.Unsolved), 20 * std::log10(r.EncodedPeak));
      // Flushed per row so that a long run shows each result as soon as it is measured.
      std::fflush(stdout);
    }
  }
  if (roundTrip) std::printf("\nWorst figure: %.1f dB\n\n", worst);

  std::printf("Decoded at a wrong level (encoded at -20 dB), total error in dB; after the slash,\n"
              "what is left once the decode is scaled by the one gain that fits H(x) best:\n\n");
  std::printf("| programme | rate | -4 | -2 | -1 | +1 | +2 | +4 |\n|---|---|---|---|---|---|---|---|\n");
  for (const TProgramme& p : programme) {
    std::printf("| %s | %u |", p.Name.c_str(), p.Rate);
    for (const double off : {-4.0, -2.0, -1.0, 1.0, 2.0, 4.0}) {
      q7::TRoundTripSettings s;
      s.SampleRate = static_cast<std::int32_t>(p.Rate);
      s.EncodeDb = -20;
      // An off of -4 decodes at -24 dB what was encoded at -20 dB.
      s.DecodeDb = -20 + off;
      q7::TRoundTripSignals signals;
      q7::TEncoderCounts counts;
      q7::RunRoundTrip(p.Channels, s, signals, counts);
      // Energies are summed over all channels in long double: yy of the decode, hh of H(x), and yh
      // their cross term.
      long double yy = 0, yh = 0, hh = 0;
      for (std::size_t c = 0; c < p.Channels.size(); ++c)
        for (std::size_t i = 0; i < signals.Decoded[c].size(); ++i) {
          const long double y = signals.Decoded[c][i], h = signals.Reference[c][i];
          yy += y * y;
          yh += y * h;
          hh += h * h;
        }
      // yh/yy is the least-squares gain, the one that minimises the energy of a·y − h.
      const long double a = yh / yy;
      // raw is the energy of y − h expanded; fitted is what remains after the best gain, hh −
      // yh²/yy. For example, a decode of exactly 2·h gives yy=4hh and yh=2hh, so a=0.5. Then
      // raw=hh prints 0.0 and fitted=0 prints exact.
      const long double raw = yy - 2 * yh + hh, fitted = hh - a * yh;
      // Both figures are relative to the reference energy hh, so 0 dB means an error as large as
      // the reference itself.
      std::printf(" %s / %s |", Db(static_cast<double>(10 * std::log10(raw / hh))).c_str(),
                  Db(static_cast<double>(10 * std::log10(fitted / hh))).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
