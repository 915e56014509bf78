/*
 * Checks the generated setup tables three ways: the committed source must equal the generator
 * script's output, the level gains must step by a tenth of a decibel from -30 dB to 0 dB, and
 * where long double is the x87 format the control-path and level tables must equal the design
 * functions and exp10l exactly.
 */
#include "SetupTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "filterdesign.h"

namespace q7 {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables are the generator's output, character for character.
TEST(SetupTables, AreTheGeneratorsOutput) {
  // Q7_SOURCE_DIR is the source tree's root, compiled into the test.
  const std::string source = Q7_SOURCE_DIR;
  // Without python3 and its mpmath module the generator cannot run, so the test is skipped rather
  // than failed.
  if (std::system("python3 -c 'import mpmath' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with mpmath is not installed";
  const std::string command = "python3 '" + source + "/scripts/gen_setup_tables.py'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char chunk[4096];
  // Reads the generator's standard output in 4096-byte chunks until fread returns 0.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) generated.append(chunk, n);
  // A nonzero status from pclose means the generator failed, whatever it printed.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(generated, Slurp(source + "/engine/SetupTables.cpp"));
}

TEST(SetupTables, LevelGainsAreTenthsOfADecibel) {
  EXPECT_DOUBLE_EQ(LevelGainTable.front(), 0.031622776601683794);  // -30 dB
  // Entry i is -30 + i/10 dB, so index 100 is -20 dB and index 200 is -10 dB.
  EXPECT_EQ(LevelGainTable[100], 0.1);
  EXPECT_EQ(LevelGainTable[200], 0.31622776601683794);
  EXPECT_EQ(LevelGainTable.back(), 1.0);
  for (std::size_t i = 1; i < kLevelTableSize; ++i)
    EXPECT_NEAR(LevelGainTable[i] / LevelGainTable[i - 1], std::pow(10.0, 0.005), 1e-15) << i;
}

#if __LDBL_MANT_DIG__ == 64
// Where long double is the x87 format, the tables hold what the design code
// and the C library's extended functions gave before they were tables.
TEST(SetupTables, EqualTheExtendedDesignOnX87) {
  struct TSection {
    char kind;  // 'h'/'l' first order, 'H'/'L' second order, '-' pass
    double fc;
  };
  // Each band's chain has five sections: first-order high-pass, second-order high-pass,
  // first-order low-pass, second-order low-pass, first-order high-pass, with '-' where the band
  // has none.
  const TSection chains[4][5] = {
      {{'h', 5}, {'-', 0}, {'l', 215}, {'L', 380}, {'h', 7.5}},
      {{'h', 220}, {'H', 125}, {'l', 1320}, {'L', 2800}, {'h', 30}},
      {{'h', 1500}, {'H', 860}, {'l', 3200}, {'L', 8600}, {'h', 60}},
      {{'h', 4800}, {'H', 2580}, {'l', 0}, {'-', 0}, {'h', 95}},
  };
  const double rates[4] = {44100, 48000, 96000, 192000};
  for (std::size_t band = 0; band < 4; ++band) {
    for (std::size_t rate = 0; rate < 4; ++rate) {
      for (std::size_t k = 0; k < 5; ++k) {
        TSection s = chains[band][k];
        // Band D's third section depends on the rate: pass-through at 44100 and 48000 Hz, a 30000
        // Hz low-pass at 96000 and 40000 Hz at 192000, replacing the 'l', 0 entry above.
        if (band == 3 && k == 2) s = rate < 2 ? TSection{'-', 0} : TSection{'l', rate == 2 ? 30000.0 : 40000.0};
        const double fs = rates[rate];
        const TSectionCoefficients want = s.kind == 'h'   ? FirstOrderHighPass(s.fc, fs)
                                          : s.kind == 'l' ? FirstOrderLowPass(s.fc, fs)
                                          : s.kind == 'H' ? ChebyshevHighPass(s.fc, fs)
                                          : s.kind == 'L' ? ChebyshevLowPass(s.fc, fs)
                                                          : PassThroughRow();
        const TSectionCoefficients& got = ControlPathTable[band][rate][k];
        const double w[6] = {want.B0, want.Gain, want.B1, want.A1, want.B2, want.A2};
        const double g[6] = {got.B0, got.Gain, got.B1, got.A1, got.B2, got.A2};
        // Exact equality is required for all six values.
        for (std::size_t i = 0; i < 6; ++i)
          EXPECT_EQ(g[i], w[i]) << "band " << band << " rate " << fs << " section " << k << " value " << i;
      }
    }
  }
  // The Windows C library has no extended power of ten; Pow10's tests
  // cover the level gains there.
#ifdef __GLIBC__
  for (std::int32_t t = kLevelTableFirst; t <= 0; ++t)
    EXPECT_EQ(LevelGainTable[static_cast<std::size_t>(t - kLevelTableFirst)],
              static_cast<double>(exp10l(static_cast<long double>(t / 10.0) / 20.0L)))
        << t;
#endif
}
#endif

}  // namespace
}  // namespace q7
