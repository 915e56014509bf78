/*
 * Tests the per-band control unit: Init's fixed starting state, the coefficient rows Setup loads
 * for each band and rate, and how Step moves the control voltage and gain factor. Each test goes
 * through Init, then Setup, then Step, because Setup picks the rows and discharge step that Step
 * uses. Rows are checked against the filterdesign functions and against printed reference digits.
 * Behaviour is checked at the voltage limits −5.824 V and 1.82 V and on silence, small, constant,
 * loud, negated and NaN input. One test checks that a repeated or changed Setup keeps the running
 * state.
 */
#include "bandcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "filterdesign.h"

namespace q7 {
namespace {

// Init alone, with no Setup, so the fields hold their starting values.
TBandControl Fresh() {
  TBandControl b;
  b.Init();
  return b;
}

// Fails the calling test if Setup refuses the band or rate, but still returns the unit.
TBandControl ForBand(const std::int32_t band, const std::uint32_t rate) {
  TBandControl b = Fresh();
  EXPECT_TRUE(b.Setup(band, rate));
  return b;
}

// `want` follows the row's field order {B0, Gain, B1, A1, B2, A2}, not the declaration order of
// the struct.
void ExpectRow(const TSectionCoefficients& got, const std::vector<double>& want, const double tol) {
  const double values[] = {got.B0, got.Gain, got.B1, got.A1, got.B2, got.A2};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(values[i], want[i], tol) << "coefficient " << i;
}

TEST(BandControl, InitState) {
  const TBandControl b = Fresh();
  EXPECT_EQ(b.GetControlVoltage(), -5.824);
  EXPECT_EQ(b.Capacitance, 6.8e-8);
  EXPECT_EQ(b.SampleRate, 96000);
  // Times 96000 this is 10.361 V/s, the same release slope band 1 has in ReleaseSlopes.
  EXPECT_EQ(b.DischargeStep, 1.079266237745098e-4);
  // 10^1.6, the gain factor at the minimum voltage, as SilenceStaysAtMinimumEverywhere also
  // checks.
  EXPECT_NEAR(b.GainFactor, 39.8107170553497, 1e-12);
  EXPECT_EQ(b.MinVoltage, -5.824);
  EXPECT_EQ(b.MaxVoltage, 1.82);
}

// The four printed reference rows, to their printed digits.
TEST(BandControl, ControlPathReferenceRows) {
  TBandControl a = ForBand(0, 44100);
  // B1 = −B0 and A1 near −1 give a first-order high-pass with a corner far below the audio band.
  ExpectRow(a.FirstOrder1.Coefficients(), {0.9996439372, 1, -0.9996439372, -0.9992878743, 0, 0}, 6e-11);
  ExpectRow(a.SecondOrder2.Coefficients(),
            {0.00029647865085, 1.56675, 0.0005929573017, -1.9692130376, 0.00029647865085,
             0.9710819442},
            6e-11);
  // The row tolerance 6e-11 is loose for a value near 3e-4, so B0 is checked again to about 11
  // significant digits.
  EXPECT_NEAR(a.SecondOrder2.B0, 0.00029647865085, 6e-15);
  TBandControl c = ForBand(2, 48000);
  ExpectRow(c.SecondOrder1.Coefficients(),
            {0.6031141344, 1.56675, -1.2062282687, -1.8915902296, 0.6031141344, 0.9102483944},
            6e-11);
  TBandControl d = ForBand(3, 96000);
  ExpectRow(d.FirstOrder2.Coefficients(), {0.5994561837, 1, 0.5994561837, 0.1989123674, 0, 0}, 6e-11);
}

TEST(BandControl, ChebyshevPrototypeFollowsFromRippleFactor) {
  const TChebyshevPrototype p = ChebyshevPrototype();
  EXPECT_NEAR(static_cast<double>(p.r), 0.804319223, 1e-9);
  EXPECT_NEAR(static_cast<double>(p.Q), 1.4837443546, 1e-10);
  EXPECT_NEAR(static_cast<double>(p.G), 0.6345499575, 1e-10);
}

// Prewarping puts every corner at the same frequency at every rate: the
// low-pass response at fc is the ripple-edge value G scaled by the output
// gain, the first-order ones are 3 dB down.
TEST(BandControl, RowsHitTheirCornerAtEveryRate) {
  for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
    const auto mag = [fs](const TSectionCoefficients& r, const double f) {
      const double w = 2 * std::numbers::pi * f / fs;
      const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
      // Evaluates H at z⁻¹ = e^{−jw}, with Gain scaling the whole quotient and A1, A2 added in the
      // denominator.
      return std::abs(r.Gain * (r.B0 + r.B1 * z1 + r.B2 * z2) / (1.0 + r.A1 * z1 + r.A2 * z2));
    };
    EXPECT_NEAR(mag(FirstOrderLowPass(1320, fs), 1320), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(mag(FirstOrderHighPass(220, fs), 220), std::sqrt(0.5), 1e-9);
    // A Chebyshev section's response at its ripple-band edge is G (≈0.63455), times the fixed
    // output gain 1.56675.
    EXPECT_NEAR(mag(ChebyshevLowPass(2800, fs), 2800), 1.56675 * 0.6345499575, 1e-8);
    EXPECT_NEAR(mag(ChebyshevHighPass(125, fs), 125), 1.56675 * 0.6345499575, 1e-8);
  }
}

TEST(BandControl, SetupDischargeStep) {
  struct TCase {
    std::int32_t band;
    std::uint32_t rate;
    double step;
  };
  for (const TCase c : {TCase{0, 44100, 3.39917e-5}, TCase{1, 48000, 2.15853e-4},
                        TCase{2, 96000, 7.33901e-4}, TCase{3, 192000, 1.11197e-3}}) {
    const TBandControl b = ForBand(c.band, c.rate);
    // Relative tolerance of 5e-6. Each step times its rate gives that band's volts per second in
    // ReleaseSlopes, e.g. 3.39917e-5 × 44100 ≈ 1.49903.
    EXPECT_NEAR(b.DischargeStep, c.step, c.step * 5e-6) << c.band;
    EXPECT_EQ(b.Capacitance, BandCapacitance[static_cast<std::size_t>(c.band)]);
    EXPECT_EQ(b.SampleRate, c.rate);
  }
}

TEST(BandControl, SetupRefusesUnknownBandOrRateAndChangesNothing) {
  for (const auto& [band, rate] : {std::pair{0, 22050u}, std::pair{4, 44100u}, std::pair{-1, 48000u}}) {
    TBandControl b = Fresh();
    // A Step first, so the unit holds running state that a refused Setup must not touch.
    b.Step(1, 0.5);
    const TBandControl before = b;
    EXPECT_FALSE(b.Setup(band, rate));
    // The comparison is byte for byte over the whole object, not field by field.
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
  }
}

TEST(BandControl, BandDThirdSectionFollowsRate) {
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const TBandControl d = ForBand(3, rate);
    // At 44100 and 48000 Hz the section is loaded with the pass-through row (B0 = Gain = 1, all
    // else 0).
    ExpectRow(d.FirstOrder2.Coefficients(), {1, 1, 0, 0, 0, 0}, 0);
  }
  const TBandControl d96 = ForBand(3, 96000), d192 = ForBand(3, 192000);
  ExpectRow(d96.FirstOrder2.Coefficients(), {0.5994561837, 1, 0.5994561837, 0.1989123674, 0, 0}, 6e-11);
  const TSectionCoefficients lp40k = FirstOrderLowPass(40000, 192000);
  // Tolerance 0: the 192 kHz row must equal the 40 kHz low-pass design exactly.
  ExpectRow(d192.FirstOrder2.Coefficients(), {lp40k.B0, 1, lp40k.B0, lp40k.A1, 0, 0}, 0);
}

TEST(BandControl, SilenceStaysAtMinimumEverywhere) {
  for (std::int32_t band = 0; band < 4; ++band) {
    for (const std::uint32_t rate : {44100u, 48000u, 96000u, 192000u}) {
      TBandControl b = ForBand(band, rate);
      // Step returns the current gain factor. With zero input it stays at its minimum-voltage
      // value on every call.
      for (int i = 0; i < 100; ++i) EXPECT_EQ(b.Step(band, 0.0), b.GainFactor);
      EXPECT_EQ(b.GetControlVoltage(), -5.824);
      EXPECT_NEAR(b.GainFactor, std::pow(10.0, 1.6), 1e-12);
    }
  }
}

// With no charging current V falls by DischargeStep per sample, which is the
// same slope per second at every rate.
TEST(BandControl, ReleaseSlopes) {
  const double voltsPerSecond[] = {1.49903, 10.361, 70.4545, 213.498};
  for (std::int32_t band = 0; band < 4; ++band) {
    for (const std::uint32_t rate : {44100u, 192000u}) {
      TBandControl b = ForBand(band, rate);
      // Starts at the top of the range. The largest drop over 50 steps (band 3 at 44100 Hz, about
      // 0.24 V) cannot reach the minimum, so no clamp interferes.
      b.ControlVoltage = b.MaxVoltage;
      double previous = b.ControlVoltage;
      for (int i = 0; i < 50; ++i) {
        b.Step(band, 0.0);
        EXPECT_NEAR(previous - b.ControlVoltage, b.DischargeStep, 1e-15);
        previous = b.ControlVoltage;
      }
      // For example, band 3: 213.498 / 192000 ≈ 1.11197e-3 V per sample, the step
      // SetupDischargeStep expects.
      EXPECT_NEAR(b.DischargeStep * rate, voltsPerSecond[band], voltsPerSecond[band] * 1e-5);
    }
  }
}

TEST(BandControl, SmallDetectorSignalNeverCharges) {
  // With V at its minimum the detector gain is 10^3.2; an input that keeps
  // the detector at or below 0.138 V leaves V alone.
  TBandControl b = ForBand(1, 48000);
  for (int i = 0; i < 48000; ++i) {
    // A 1000 Hz sine of amplitude 1e-5 lasting one second at 48 kHz.
    b.Step(1, 1e-5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000));
    ASSERT_LE(b.Rectified, 0.138);
    ASSERT_EQ(b.ChargeStep, 0.0);
  }
  EXPECT_EQ(b.GetControlVoltage(), -5.824);
}

TEST(BandControl, ConstantInputDecaysToMinimum) {
  TBandControl b = ForBand(2, 48000);
  double peak = -10;
  for (int i = 0; i < 48000; ++i) {
    b.Step(2, 1.0);
    peak = std::max(peak, b.GetControlVoltage());
  }
  // A constant input still reaches the detector at its onset and lifts V. After that V falls back
  // to the minimum within the second.
  EXPECT_GT(peak, -5.824);  // the step itself does charge
  EXPECT_EQ(b.GetControlVoltage(), -5.824);
}

TEST(BandControl, CurveTypeOneBehavesAsZeroAndUnknownTypeOnlyDischarges) {
  // All three units are copies of one set-up state, so only the curve type passed to Step differs.
  TBandControl zero = ForBand(0, 44100), one = zero, unknown = zero;
  for (int i = 0; i < 4410; ++i) {
    const double x = 3.0 * std::sin(2 * std::numbers::pi * 100 * i / 44100);
    EXPECT_EQ(zero.Step(0, x), one.Step(1, x));
    unknown.Step(7, x);
  }
  EXPECT_GT(zero.GetControlVoltage(), -5.0);
  // Under curve type 7 V never leaves the minimum, even for an input that lifts type 0 above −5 V.
  EXPECT_EQ(unknown.GetControlVoltage(), -5.824);
}

TEST(BandControl, NegatedInputGivesSameVoltagesAndFactors) {
  TBandControl a = ForBand(1, 48000), b = a;
  std::uint32_t state = 1;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    // A fixed linear congruential sequence. The top 24 bits are scaled to [0, 1), then mapped to
    // [−3, 3).
    const double x = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 6.0;
    // The gains must be bit-identical for x and −x at every step, which shows the path depends
    // only on the input's magnitude.
    ASSERT_EQ(a.Step(1, x), b.Step(1, -x));
    ASSERT_EQ(a.GetControlVoltage(), b.GetControlVoltage());
  }
  EXPECT_GT(a.GetControlVoltage(), -5.824);
}

TEST(BandControl, NonFiniteInputDrivesToMaximum) {
  TBandControl b = ForBand(3, 48000);
  // A single NaN sample leaves the detector at exactly 2.092.
  b.Step(3, std::nan(""));
  EXPECT_EQ(b.Detector, 2.092);
  // 4800 samples, 0.1 s at 48 kHz, of zero input, after which V stands at its maximum.
  for (int i = 0; i < 4800; ++i) b.Step(3, 0.0);
  EXPECT_EQ(b.GetControlVoltage(), 1.82);
}

// Steady 1000 Hz sine into band B at 48 kHz: settled V and the 1:1.5
// expansion (20 dB more input, 1.82 V more control voltage).
TEST(BandControl, SineSettlesWithExpansion) {
  struct TCase {
    double amplitude, volts, tolerance;
  };
  for (const TCase c : {TCase{1, -0.056, 0.03}, TCase{0.1, -0.056 - 1.82, 0.03},
                        TCase{10, -0.056 + 1.82, 0.03}, TCase{100, 1.82, 0}}) {
    TBandControl b = ForBand(1, 48000);
    double lo = 10, hi = -10;
    for (int i = 0; i < 48000; ++i) {
      b.Step(1, c.amplitude * std::sin(2 * std::numbers::pi * 1000 * i / 48000));
      // The first 0.1 s is settling time and is left out of the minimum and maximum.
      if (i >= 4800) {
        lo = std::min(lo, b.GetControlVoltage());
        hi = std::max(hi, b.GetControlVoltage());
      }
    }
    SCOPED_TRACE(c.amplitude);
    EXPECT_NEAR(lo, c.volts, c.tolerance + 0.02);  // settled within 0.1 s, small ripple
    EXPECT_NEAR(hi, c.volts, c.tolerance + 0.02);
  }
}

TEST(BandControl, LoudSignalHoldsAtMaximum) {
  TBandControl b = ForBand(0, 44100);
  for (int i = 0; i < 44100; ++i) b.Step(0, 50.0 * std::sin(2 * std::numbers::pi * 100 * i / 44100));
  EXPECT_EQ(b.GetControlVoltage(), 1.82);
  // Consistent with 10^(−V/3.64): V = 1.82 gives 10^−0.5 ≈ 0.316228.
  EXPECT_NEAR(b.GainFactor, 0.316228, 1e-6);
}

// State persists over Setup: a second Setup with the same band and rate
// changes nothing; a rate change keeps V and the filter memories but a
// section that becomes a pass-through by Init is cleared.
TEST(BandControl, StateCarriesOverSetup) {
  TBandControl b = ForBand(3, 96000);
  for (int i = 0; i < 960; ++i) b.Step(3, 5.0 * std::sin(2 * std::numbers::pi * 6000 * i / 96000));
  const TBandControl before = b;
  EXPECT_TRUE(b.Setup(3, 96000));
  TBandControl untouched = before;
  for (int i = 0; i < 960; ++i) {
    const double x = 4.0 * std::sin(2 * std::numbers::pi * 7000 * i / 96000);
    // The re-set-up unit and an untouched copy must give bit-identical output on fresh input.
    ASSERT_EQ(b.Step(3, x), untouched.Step(3, x));
  }
  b = before;
  EXPECT_TRUE(b.Setup(3, 48000));
  EXPECT_EQ(b.ControlVoltage, before.ControlVoltage);
  EXPECT_EQ(b.GainFactor, before.GainFactor);
  EXPECT_EQ(b.FirstOrder1.Y1, before.FirstOrder1.Y1);
  EXPECT_EQ(b.FirstOrder2.Y1, before.FirstOrder2.Y1);  // loaded with a row: state kept
  EXPECT_EQ(b.SecondOrder2.Y1, 0.0);                   // pass-through by Init
}

}  // namespace
}  // namespace q7
