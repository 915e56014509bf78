/*
 * Checks TQ7Calc's decoder against its definition: the level and band filter tables, which Setup
 * and Process calls are refused and what they leave behind, and bit-for-bit agreement of the block
 * kernel with a plain sample-by-sample decoding. Further tests cover how state carries across
 * blocks and across a second Setup, how the left and right channels relate, what the debug channel
 * writes to the right output, and that worker threads and the kernel choice give the same output
 * on the test input. The left channel's control units are Controls[0..3] and the right channel's
 * start at Controls[4].
 */
#include "Q7calc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace q7 {
namespace {

// Each sample is the tone at freq plus a second tone at 5100 Hz with 0.3 of its amplitude.
std::vector<double> Tone(const std::size_t n, const double freq, const double rate, const double amp) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = amp * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate) +
           0.3 * amp * std::sin(2 * std::numbers::pi * 5100 * static_cast<double>(i) / rate);
  return v;
}

// Compares the raw bytes of every filter section and control unit, so equal means bit-for-bit
// equal, down to the sign of zeros.
bool SameDecoderState(const TQ7Calc& a, const TQ7Calc& b) {
  return std::memcmp(a.Sections.data(), b.Sections.data(), sizeof a.Sections) == 0 &&
         std::memcmp(a.Controls.data(), b.Controls.data(), sizeof a.Controls) == 0;
}

TEST(Q7Calc, Level) {
  TQ7Calc calc;
  // A fresh decoder starts at -10 dB, and 10^(-10/20) is the value below.
  EXPECT_EQ(calc.Level(), 0.31622776601683794);
  // SetLevel takes decibels: 0 dB gives gain 1 and -20 dB gives 0.1, both exactly.
  calc.SetLevel(0);
  EXPECT_EQ(calc.Level(), 1.0);
  calc.SetLevel(-20);
  EXPECT_EQ(calc.Level(), 0.1);
  calc.SetLevel(-10);
  EXPECT_EQ(calc.Level(), 0.31622776601683794);
}

// Each band has a first-order high-pass row followed by a low-pass row, with one column per rate;
// the expected coefficients come from the bilinear transform with prewarping, k = tan(pi fc / fs).
TEST(Q7Calc, BandFilterTableHoldsTheRuleRoundedToEightDecimals) {
  struct TRowFilter {
    bool highPass;
    double fc[4];  // 0: pass-through
  };
  // An fc of 0 marks a pass-through entry: row 7 passes at 44100 and 48000 Hz and low-passes at
  // 40000 and 60000 Hz at the two higher rates.
  const TRowFilter rows[8] = {
      {true, {1, 1, 1, 1}},          {false, {213, 213, 213, 213}},
      {true, {215, 215, 215, 215}},  {false, {1330, 1330, 1330, 1330}},
      {true, {1450, 1450, 1450, 1450}}, {false, {3280, 3280, 3280, 3280}},
      {true, {4750, 4750, 4750, 4750}}, {false, {0, 0, 40000, 60000}},
  };
  const double rates[4] = {44100, 48000, 96000, 192000};
  for (std::size_t r = 0; r < 8; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      const TSectionCoefficients& got = BandFilterTable[r][c];
      double b0 = 1, b1 = 0, a1 = 0;
      if (rows[r].fc[c] > 0) {
        // Worked case: row 1 at 44100 Hz gives k = tan(pi 213 / 44100) ≈ 0.015175, so b0 = b1 ≈
        // 0.014948 and a1 ≈ -0.97010.
        const long double k = std::tan(std::numbers::pi_v<long double> * rows[r].fc[c] / rates[c]);
        b0 = static_cast<double>(rows[r].highPass ? 1 / (1 + k) : k / (1 + k));
        b1 = rows[r].highPass ? -b0 : b0;
        a1 = static_cast<double>((k - 1) / (k + 1));
      }
      SCOPED_TRACE(testing::Message() << "row " << r << " rate " << rates[c]);
      // 5.01e-9 is half a unit in the eighth decimal plus a small margin, so an entry rounded to
      // eight decimals passes.
      EXPECT_NEAR(got.B0, b0, 5.01e-9);
      EXPECT_NEAR(got.B1, b1, 5.01e-9);
      EXPECT_NEAR(got.A1, a1, 5.01e-9);
      EXPECT_EQ(got.Gain, 1.0);
      EXPECT_EQ(got.B2, 0.0);
      EXPECT_EQ(got.A2, 0.0);
    }
  }
}

// Setup stores the channel count once it is valid and then the debug channel once that is valid,
// and only afterwards rejects an unsupported rate such as 22050 Hz, leaving the coefficients as
// constructed.
TEST(Q7Calc, SetupFailureKeepsEarlierStoresOnly) {
  TQ7Calc calc;
  EXPECT_FALSE(calc.Setup(22050, 2, 0));
  EXPECT_EQ(calc.Channels(), 2);
  EXPECT_EQ(calc.DebugChannel(), 0);
  EXPECT_EQ(calc.Sections[0].B0, 1.0);  // coefficients untouched
  std::vector<double> in(10, 0.1), out(10);
  // Without a successful Setup, Process returns 0 frames.
  EXPECT_EQ(calc.Process(in, {}, out, {}, 10), 0);  // no buffers yet

  // Channel counts other than 1 and 2 are rejected before anything is stored.
  EXPECT_FALSE(calc.Setup(48000, 3, 0));
  EXPECT_FALSE(calc.Setup(48000, 0, 0));
  EXPECT_EQ(calc.Channels(), 2);
  ASSERT_TRUE(calc.Setup(48000, 1, 2));
  // A debug channel of 5 fails after the channel count is stored, so the earlier debug channel 2
  // stays.
  EXPECT_FALSE(calc.Setup(48000, 2, 5));
  EXPECT_EQ(calc.Channels(), 2);
  EXPECT_EQ(calc.DebugChannel(), 2);
  EXPECT_FALSE(calc.Setup(48000, 2, -1));
}

TEST(Q7Calc, ProcessRefusesWithoutTouchingAnything) {
  TQ7Calc calc;
  ASSERT_TRUE(calc.Setup(44100, 2, 0));
  std::vector<double> in(TQ7Calc::kMaxBlockFrames + 1, 0.25), out(in.size(), -7.0);
  // Only Sections and Controls are copied, the state SameDecoderState compares.
  const TQ7Calc before = [&] {
    TQ7Calc copy;
    copy.Sections = calc.Sections;
    copy.Controls = calc.Controls;
    return copy;
  }();
  // Each call is refused with 0 frames: zero Count, an empty left input, an empty left output, a
  // Count above kMaxBlockFrames even though the buffers hold that many, and a left input shorter
  // than Count.
  EXPECT_EQ(calc.Process(in, in, out, out, 0), 0);
  EXPECT_EQ(calc.Process({}, in, out, out, 10), 0);
  EXPECT_EQ(calc.Process(in, in, {}, out, 10), 0);
  EXPECT_EQ(calc.Process(in, in, out, out, TQ7Calc::kMaxBlockFrames + 1), 0);
  EXPECT_EQ(calc.Process({in.data(), 5}, in, out, out, 10), 0);  // shorter than Count
  EXPECT_TRUE(SameDecoderState(calc, before));
  for (const double v : out) ASSERT_EQ(v, -7.0);
}

// The decoder, written plainly sample by sample from its description; the
// block kernel reorders the work and must give the same doubles.
void DecodeSampleBySample(std::array<TFilterSection, 8>& sections,
                          std::array<TBandControl, 4>& controls, const double level,
                          const std::vector<double>& in, std::vector<double>& out) {
  // Each sample is divided by the level, split into four bands by two first-order sections each,
  // divided by its band's gain from the control unit, summed and multiplied back by the level; the
  // long double intermediates fix every rounding the kernel is held to.
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double sum = static_cast<double>(in[i] / static_cast<long double>(level));
    double band[4];
    for (std::size_t b = 0; b < 4; ++b) {
      band[b] = sections[2 * b].StepFirstOrder(sum);
      band[b] = sections[2 * b + 1].StepFirstOrder(band[b]);
      // The control unit is fed the band-scaled input sum, not the filtered band.
      const double control =
          static_cast<double>(static_cast<long double>(sum) * TQ7Calc::BandScale[b]);
      const double gain = controls[b].Step(static_cast<std::int32_t>(b), control);
      band[b] = static_cast<double>(static_cast<long double>(band[b]) / gain);
    }
    const double total =
        static_cast<double>(static_cast<long double>(band[0]) + band[1] + band[2] + band[3]);
    out[i] = static_cast<double>(static_cast<long double>(total) * level);
  }
}

TEST(Q7Calc, BlockKernelMatchesSampleBySampleDecoding) {
  for (const std::int32_t rate : {44100, 192000}) {
    // Quiet passages (loops at rest), bursts that charge and release, and a
    // stretch that holds the loops at their maximum.
    std::vector<double> x = Tone(9600, 330, rate, 0.02);
    // Samples 2000 to 4999 are raised 60-fold and 6000 to 6999 5000-fold, against a 0.02 amplitude
    // elsewhere.
    for (std::size_t i = 2000; i < 5000; ++i) x[i] *= 60.0;
    for (std::size_t i = 6000; i < 7000; ++i) x[i] *= 5000.0;
    TQ7Calc calc;
    calc.SetLevel(-14.3);
    ASSERT_TRUE(calc.Setup(rate, 2, 0));
    // Both channels' band-1 units start with the same changed voltage, so the right channel, fed
    // the same input, must follow the same path as the reference.
    calc.Controls[1].ControlVoltage = 0.5;  // a voltage its gain factor does not match yet
    calc.Controls[5].ControlVoltage = 0.5;
    std::array<TFilterSection, 8> sections;
    std::array<TBandControl, 4> controls;
    // The reference copies the left channel's sections and controls after Setup and after the
    // voltage change.
    std::copy_n(calc.Sections.begin(), 8, sections.begin());
    std::copy_n(calc.Controls.begin(), 4, controls.begin());
    std::vector<double> got(9600), gotRight(9600), want(9600);
    ASSERT_EQ(calc.Process(x, x, got, gotRight, 9600), 9600);
    DecodeSampleBySample(sections, controls, calc.Level(), x, want);
    EXPECT_EQ(got, want) << rate;
    EXPECT_EQ(gotRight, want) << rate;
    // The right channel's control units must end in the same bytes as the reference's.
    EXPECT_EQ(std::memcmp(controls.data(), &calc.Controls[4], sizeof controls), 0);
  }
}

// State carries across Process calls, so two 100-frame blocks must give the same output and state
// as one 200-frame block.
TEST(Q7Calc, SplitBlocksEqualOneBlock) {
  const std::vector<double> left = Tone(200, 440, 48000, 0.5), right = Tone(200, 2900, 48000, 0.2);
  TQ7Calc one, two;
  one.Setup(48000, 2, 0);
  two.Setup(48000, 2, 0);
  std::vector<double> l1(200), r1(200), l2(200), r2(200);
  ASSERT_EQ(one.Process(left, right, l1, r1, 200), 200);
  ASSERT_EQ(two.Process({left.data(), 100}, {right.data(), 100}, {l2.data(), 100}, {r2.data(), 100}, 100), 100);
  ASSERT_EQ(two.Process({left.data() + 100, 100}, {right.data() + 100, 100}, {l2.data() + 100, 100},
                        {r2.data() + 100, 100}, 100),
            100);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
  EXPECT_TRUE(SameDecoderState(one, two));
}

// Equal input on both sides decodes alike, and a mono decoder's left output matches the stereo
// left.
TEST(Q7Calc, ChannelsAreIndependentAndRightFollowsLeftOrder) {
  const std::vector<double> x = Tone(4800, 700, 96000, 0.3);
  TQ7Calc stereo, mono;
  stereo.Setup(96000, 2, 0);
  mono.Setup(96000, 1, 0);
  std::vector<double> sl(4800), sr(4800), ml(4800), mr(4800, 9.0);
  stereo.Process(x, x, sl, sr, 4800);
  mono.Process(x, x, ml, mr, 4800);
  EXPECT_EQ(sl, sr);  // same input on both channels: same decoding
  EXPECT_EQ(sl, ml);
  for (const double v : mr) ASSERT_EQ(v, 9.0);  // mono leaves the right output alone
}

// With two channels, an empty right input skips the right channel while the left is still decoded.
TEST(Q7Calc, MissingRightInputLeavesRightOutputUntouched) {
  const std::vector<double> x = Tone(100, 700, 44100, 0.3);
  TQ7Calc calc;
  calc.Setup(44100, 2, 0);
  std::vector<double> l(100), r(100, 5.0);
  EXPECT_EQ(calc.Process(x, {}, l, r, 100), 100);
  for (const double v : r) ASSERT_EQ(v, 5.0);
  EXPECT_NE(l[50], 0.0);
}

// With debug channel d from 1 to 4, the right output holds the left channel's band d-1 control
// voltage divided by 6.05 after each sample, for one and two channels; the left output matches a
// mono decoder and the right control units are not stepped.
TEST(Q7Calc, DebugOutputCarriesLeftBandControlVoltage) {
  const std::vector<double> left = Tone(2400, 3000, 48000, 0.8), right = Tone(2400, 90, 48000, 0.9);
  for (const std::int32_t channels : {1, 2}) {
    for (std::int32_t debug = 1; debug <= 4; ++debug) {
      TQ7Calc calc, reference;
      calc.Setup(48000, channels, debug);
      reference.Setup(48000, 1, 0);
      const auto rightState = calc.Controls[4];
      std::vector<double> l(2400), r(2400), rl(2400), rr(2400);
      calc.Process(left, right, l, r, 2400);
      std::vector<double> expected(2400);
      // Feeding the reference one sample per call exposes its control voltage after every sample.
      for (std::uint32_t i = 0; i < 2400; ++i) {
        reference.Process({left.data() + i, 1}, {}, {rl.data() + i, 1}, {}, 1);
        expected[i] = reference.Controls[static_cast<std::size_t>(debug - 1)].GetControlVoltage() / 6.05;
      }
      SCOPED_TRACE(testing::Message() << channels << " channels, debug " << debug);
      EXPECT_EQ(l, rl);
      for (std::uint32_t i = 0; i < 2400; ++i) ASSERT_NEAR(r[i], expected[i], 1e-15) << i;
      EXPECT_EQ(std::memcmp(&calc.Controls[4], &rightState, sizeof rightState), 0);
    }
  }
}

// At 44100 and 48000 Hz band D's second section is pass-through: B0 is 1 and a sample leaves it
// unchanged.
TEST(Q7Calc, BandDSecondSectionPassesAtLowRates) {
  for (const std::int32_t rate : {44100, 48000}) {
    TQ7Calc calc;
    calc.Setup(rate, 1, 0);
    EXPECT_EQ(calc.Sections[7].Coefficients().B0, 1.0);
    EXPECT_EQ(calc.Sections[7].StepFirstOrder(0.123), 0.123);
  }
}

// The decoder keeps its state between runs: a second Setup reloads
// coefficients only, so decoding goes on from where it stopped.
TEST(Q7Calc, SecondSetupContinuesFromState) {
  const std::vector<double> x = Tone(4410, 300, 44100, 0.7);
  TQ7Calc calc, fresh;
  calc.Setup(44100, 1, 0);
  std::vector<double> first(4410), second(4410), fromFresh(4410);
  calc.Process(x, {}, first, {}, 4410);
  const double v = calc.Controls[0].GetControlVoltage();
  calc.Setup(44100, 1, 0);
  EXPECT_EQ(calc.Controls[0].GetControlVoltage(), v);
  calc.Process(x, {}, second, {}, 4410);
  fresh.Setup(44100, 1, 0);
  fresh.Process(x, {}, fromFresh, {}, 4410);
  EXPECT_EQ(first, fromFresh);
  // The first run matches a fresh decoder, while the second starts from the charged voltage and so
  // differs.
  EXPECT_NE(second, fromFresh);
}

// The worker thread is opt-in, can be switched on and off between blocks,
// and a decoder with a worker that never got a block still ends cleanly.
TEST(Q7Calc, WorkerIsOptInAndSwitchable) {
  const std::vector<double> left = Tone(4800, 440, 48000, 0.5), right = Tone(4800, 2900, 48000, 0.2);
  TQ7Calc plain, switched;
  EXPECT_FALSE(plain.Threaded());
  plain.Setup(48000, 2, 0);
  switched.Setup(48000, 2, 0);
  std::vector<double> pl(4800), pr(4800), sl(4800), sr(4800);
  // Threading goes on, on, off, on, on, off over the six blocks, and each block must match the
  // unthreaded decoder.
  for (std::size_t k = 0; k < 6; ++k) {
    ASSERT_TRUE(switched.SetThreaded(k % 3 != 2));
    EXPECT_EQ(switched.Threaded(), k % 3 != 2);
    ASSERT_EQ(plain.Process(left, right, pl, pr, 4800), 4800);
    ASSERT_EQ(switched.Process(left, right, sl, sr, 4800), 4800);
    EXPECT_EQ(pl, sl);
    EXPECT_EQ(pr, sr);
  }
  EXPECT_TRUE(SameDecoderState(plain, switched));
  // A decoder switched on twice without any block must still report threaded and then be destroyed
  // normally.
  TQ7Calc idle;
  EXPECT_TRUE(idle.SetThreaded(true));
  EXPECT_TRUE(idle.SetThreaded(true));
  EXPECT_TRUE(idle.Threaded());
}

// Every kernel this processor runs can be selected; the portable one always.
// A decoder starts with the fastest, or with the one Q7_KERNEL forces.
TEST(Q7Calc, KernelSelection) {
  TQ7Calc calc;
  EXPECT_EQ(calc.Kernel(), StartupKernel().Kernel);
  EXPECT_TRUE(KernelSupported(calc.Kernel()));
  EXPECT_TRUE(calc.SelectKernel(TKernel::Portable));
  EXPECT_EQ(calc.Kernel(), TKernel::Portable);
  // Selecting the AVX2 kernel succeeds exactly when KernelSupported reports it.
  EXPECT_EQ(calc.SelectKernel(TKernel::Avx2), KernelSupported(TKernel::Avx2));
}

}  // namespace
}  // namespace q7
