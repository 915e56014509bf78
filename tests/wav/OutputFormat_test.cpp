/*
 * Checks the output-format side of the WAV code: the table of sample formats and their names, how
 * a requested format and a dither flag resolve against the input's format, the fmt chunk body
 * written when the format changes, and the encoder and TPDF dither that turn double samples into
 * bytes. Most tests start from ResolveOutputFormat. The TOutputFormat it returns then drives
 * TSampleEncoder and ChangedFmtBody, and its layout lets the sample layer's ChannelBytesToSamples
 * read the bytes back. DitherForChannel gives each channel a fixed sequence, so the statistical
 * bounds are checked on repeatable draws.
 */
#include "OutputFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

TEST(SampleFormatTest, NamesAndLabelsBelongToTheirFormats) {
  for (std::size_t i = 0; i < kSampleFormats.size(); ++i) {
    const TSampleFormatInfo& f = kSampleFormats[i];
    // The table is indexed by the enum's value, so entry i must describe format i.
    EXPECT_EQ(static_cast<std::size_t>(f.Format), i);
    EXPECT_EQ(SampleFormatFromName(f.Name), f.Format) << f.Name;
    // Comparing addresses proves SampleFormatInfo returns the table's own entry, not an equal one
    // built elsewhere.
    EXPECT_EQ(&SampleFormatInfo(f.Format), &f);
  }
  EXPECT_EQ(kSampleFormats[0].Label, "same as input");
  // Lookup is exact: empty text, upper case, an unlisted width, a trailing space and an unknown
  // name all give no format.
  for (const char* bad : {"", "S16", "s8", "f16", "same ", "pcm"})
    EXPECT_EQ(SampleFormatFromName(bad), std::nullopt) << bad;
}

TEST(SampleFormatTest, ResolvesAgainstTheInput) {
  // Fields run tag, channels, rate, block align, bits per sample; the expected layouts show tag 1
  // for integer output and tag 3 for float.
  const TWavFormat stereo16{1, 2, 44100, 4, 16}, monoFloat{3, 1, 48000, 4, 32},
      six24{1, 6, 48000, 18, 24};
  // Each row gives the requested format, the input, whether the input declares fewer valid bits
  // than its container, and the dither request, then the expected layout as {block align,
  // channels, tag}, the bits, and the Changed and Dither flags.
  const struct {
    TSampleFormat Format;
    TWavFormat Input;
    bool ValidBitsBelow, Dither;
    TSampleLayout Layout;
    std::uint32_t Bits;
    bool Changed, Dithered;
  } cases[] = {
      {TSampleFormat::Same, stereo16, false, false, {4, 2, 1}, 16, false, false},
      {TSampleFormat::Same, stereo16, false, true, {4, 2, 1}, 16, false, true},
      {TSampleFormat::S16, stereo16, false, false, {4, 2, 1}, 16, false, false},
      {TSampleFormat::S24, stereo16, false, true, {6, 2, 1}, 24, true, true},
      {TSampleFormat::S32, stereo16, false, false, {8, 2, 1}, 32, true, false},
      {TSampleFormat::F32, stereo16, false, true, {8, 2, 3}, 32, true, false},
      {TSampleFormat::F64, stereo16, false, false, {16, 2, 3}, 64, true, false},
      {TSampleFormat::Same, monoFloat, false, true, {4, 1, 3}, 32, false, false},
      {TSampleFormat::F32, monoFloat, false, false, {4, 1, 3}, 32, false, false},
      {TSampleFormat::S32, monoFloat, false, false, {4, 1, 1}, 32, true, false},
      {TSampleFormat::F64, six24, false, false, {48, 6, 3}, 64, true, false},
      // Twenty valid bits in 24: an explicit s24 makes every bit valid.
      {TSampleFormat::S24, six24, true, false, {18, 6, 1}, 24, true, false},
      {TSampleFormat::Same, six24, true, false, {18, 6, 1}, 24, false, false},
  };
  // Dither survives only on integer output: S24 from stereo16 with dither keeps it, while F32, and
  // Same from a float input, drop it. S24 from stereo16 needs 3 bytes times 2 channels, so block
  // align 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(SampleFormatInfo(c.Format).Name) + " from " +
                 std::to_string(c.Input.BlockAlign) + " bytes, dither " + std::to_string(c.Dither));
    const TOutputFormat out = ResolveOutputFormat(c.Format, c.Dither, c.Input, c.ValidBitsBelow);
    EXPECT_EQ(out.Layout.BlockAlign, c.Layout.BlockAlign);
    EXPECT_EQ(out.Layout.Channels, c.Layout.Channels);
    EXPECT_EQ(out.Layout.FormatTag, c.Layout.FormatTag);
    EXPECT_EQ(out.BitsPerSample, c.Bits);
    EXPECT_EQ(out.Changed, c.Changed);
    EXPECT_EQ(out.Dither, c.Dithered);
    // Identity holds only when neither flag is set, so Same with dither is not an identity even
    // though the layout is unchanged.
    EXPECT_EQ(out.Identity(), !c.Changed && !c.Dithered);
  }
}

TEST(SampleFormatTest, ChangedFmtBodyFollowsTheFormatsRules) {
  // The plain input body is paired with the six-channel input in the last row, so the body's kind,
  // not the channel count, decides the output's kind.
  const TBytes plainIn = test::FmtBody({1, 2, 48000, 4, 16});
  // In the expected extensible bodies the last two arguments follow the output: 3 and 64 for F64,
  // 1 and 16 for S16.
  const TBytes extIn = test::ExtensibleFmtBody({1, 6, 48000, 18, 24}, 1, 20);
  const TWavFormat stereo16{1, 2, 48000, 4, 16}, six24{1, 6, 48000, 18, 24};
  const struct {
    TSampleFormat Format;
    TWavFormat Input;
    const TBytes* InputBody;
    TBytes Expected;
  } cases[] = {
      {TSampleFormat::S24, stereo16, &plainIn, test::FmtBody({1, 2, 48000, 6, 24})},
      {TSampleFormat::F32, stereo16, &plainIn, test::FmtBody({3, 2, 48000, 8, 32}, true)},
      {TSampleFormat::F64,
       {1, 1, 48000, 2, 16},
       &plainIn,
       test::FmtBody({3, 1, 48000, 8, 64}, true)},
      {TSampleFormat::F64, six24, &extIn, test::ExtensibleFmtBody({3, 6, 48000, 48, 64}, 3, 64)},
      {TSampleFormat::S16, six24, &extIn, test::ExtensibleFmtBody({1, 6, 48000, 12, 16}, 1, 16)},
      // A plain many-channel input has no channel mask to keep.
      {TSampleFormat::S32, six24, &plainIn, test::FmtBody({1, 6, 48000, 24, 32})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << SampleFormatInfo(c.Format).Name << " " << c.Input.Channels);
    // Every row asks for a different format without dither, so Changed must be true before
    // ChangedFmtBody may be asked for a body; the assert stops a row where it is not.
    const TOutputFormat out = ResolveOutputFormat(c.Format, false, c.Input, false);
    ASSERT_TRUE(out.Changed);
    EXPECT_EQ(ChangedFmtBody(out, 48000, *c.InputBody), c.Expected)
        << SampleFormatInfo(c.Format).Name << " " << c.Input.Channels;
  }
}

// Every format written by the encoder and read back by the sample layer.
TEST(SampleEncoderTest, EachFormatRoundTrips) {
  // Signed zero, a subnormal, and the out-of-range 1.5 and -2.0 test F64's exact bits and the
  // integer formats' clamping in one pass.
  const std::vector<double> left = {0.0, -0.0, 0.5, -1.0, 0.999999, 1e-300, -3.3e-310, 0.123456789};
  const std::vector<double> right = {0.25, -0.75, 1.5, -2.0, 1e-9, -1e-5, 0.0, -0.3};
  const TWavFormat input{1, 2, 44100, 4, 16};
  for (const TSampleFormatInfo& f : kSampleFormats) {
    if (f.Format == TSampleFormat::Same) continue;
    SCOPED_TRACE(f.Name);
    const TOutputFormat out = ResolveOutputFormat(f.Format, false, input, false);
    TSampleEncoder encoder(out);
    // Both channels go into one interleaved buffer, one frame of BlockAlign bytes per sample pair;
    // the encoder places each channel within its frame.
    TBytes bytes(left.size() * out.Layout.BlockAlign);
    encoder.Encode(left, 0, bytes);
    encoder.Encode(right, 1, bytes);
    std::vector<double> backL(left.size()), backR(right.size());
    const auto len = static_cast<std::uint32_t>(bytes.size());
    ChannelBytesToSamples(out.Layout, bytes, len, 0, backL);
    ChannelBytesToSamples(out.Layout, bytes, len, 1, backR);
    // Each sample is the conversion's own value for it.
    for (std::size_t i = 0; i < left.size(); ++i) {
      for (const auto& [x, back] : {std::pair{left[i], backL[i]}, std::pair{right[i], backR[i]}}) {
        if (f.Format == TSampleFormat::F64) {
          // Bits are compared rather than values because 0.0 == -0.0 would hide a lost sign.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << x;
        } else if (f.Format == TSampleFormat::F32) {
          EXPECT_EQ(back, static_cast<double>(static_cast<float>(x))) << x;
        } else {
          // One integer step in [-1, 1): at 16 bits it is 2^-15 = 1/32768, so the largest code is
          // 1 - step = 32767/32768, and 1.5 is expected back as that.
          const double step = std::ldexp(1.0, 1 - static_cast<int>(f.BitsPerSample));
          const double clamped = std::clamp(x, -1.0, 1.0 - step);
          // Through single precision, then toward zero.
          EXPECT_LE(std::abs(back - clamped), step + std::abs(clamped) * 0x1p-24) << x;
        }
      }
    }
  }
}

TEST(TpdfDitherTest, IsTriangularWithinOneStepAndFixedBySeed) {
  // Two dithers for channel 0 must give the same draws, and channel 3 is used elsewhere; channel 1
  // is the one that must differ.
  TTpdfDither a = DitherForChannel(0), b = DitherForChannel(0), other = DitherForChannel(1);
  constexpr int N = 200000;
  double sum = 0, squares = 0, lo = 0, hi = 0;
  int differs = 0, inner = 0;
  for (int i = 0; i < N; ++i) {
    const double d = a.Next();
    EXPECT_EQ(d, b.Next());
    differs += d != other.Next();
    sum += d;
    squares += d * d;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
    inner += std::abs(d) < 0.5;
  }
  // All N draws must differ between channels 0 and 1, not just most of them.
  EXPECT_EQ(differs, N);
  EXPECT_GT(lo, -1.0);
  EXPECT_LT(hi, 1.0);
  // The mean of 200000 draws must be within 0.01 of zero.
  EXPECT_NEAR(sum / N, 0.0, 0.01);
  // Triangular on (-1, 1): variance 1/6, three quarters inside +-1/2.
  EXPECT_NEAR(squares / N, 1.0 / 6.0, 0.005);
  EXPECT_NEAR(static_cast<double>(inner) / N, 0.75, 0.01);
}

// With scale = 2^(bits - 1) (32768 at 16 bits), x = steps / scale is a signal whose exact integer
// value is steps, e.g. 1000.75.
TEST(TpdfDitherTest, DitheredSamplesStayWithinOneStepAndAverageToTheSignal) {
  for (const std::uint32_t bits : {16U, 24U, 32U}) {
    SCOPED_TRACE(bits);
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    TTpdfDither dither = DitherForChannel(3);
    // A level between two steps: dither turns it into the right average.
    for (const double steps : {0.3, -0.3, 1000.75, -2.5}) {
      const double x = steps / scale;
      double sum = 0;
      constexpr int N = 20000;
      for (int i = 0; i < N; ++i) {
        const std::int32_t q = DitheredInt(x, bits, dither);
        // Each output lies within 1.5 steps of the signal and at most one step from its rounded
        // value: for 1000.75 that allows 1000, 1001 or 1002.
        EXPECT_LT(std::abs(q - steps), 1.5);
        EXPECT_LE(std::abs(q - std::floor(steps + 0.5)), 1.0);
        sum += q;
      }
      // Over 20000 draws the mean must come within 0.02 steps of the fractional level, which plain
      // rounding could not do.
      EXPECT_NEAR(sum / N, steps, 0.02) << steps;
    }
    // Full scale stays in range whatever the dither.
    for (int i = 0; i < 1000; ++i) {
      // Full scale 1.0 always yields the top code scale - 1, whatever the draw; -1.0 may land on
      // the bottom code or one above it.
      EXPECT_EQ(DitheredInt(1.0, bits, dither), static_cast<std::int32_t>(scale - 1));
      EXPECT_GE(DitheredInt(-1.0, bits, dither), static_cast<std::int32_t>(-scale));
      EXPECT_LE(DitheredInt(-1.0, bits, dither), static_cast<std::int32_t>(1 - scale));
    }
    // NaN maps to zero.
    EXPECT_EQ(DitheredInt(std::numeric_limits<double>::quiet_NaN(), bits, dither), 0);
  }
}

// The encoder's dither: one fixed sequence per channel, so a channel's
// samples do not depend on how they are cut into calls.
TEST(SampleEncoderTest, DitherDependsOnChannelAndSampleOnly) {
  const TOutputFormat out =
      ResolveOutputFormat(TSampleFormat::S16, true, {1, 2, 44100, 4, 16}, false);
  std::vector<double> signal(1000);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = 0.3 * std::sin(0.01 * double(i));
  TSampleEncoder whole(out), pieces(out),
      plain(ResolveOutputFormat(TSampleFormat::S16, false, {1, 2, 44100, 4, 16}, false));
  // Four bytes per frame: two channels of 16 bits.
  TBytes a(signal.size() * 4), b(signal.size() * 4), c(signal.size() * 4);
  whole.Encode(signal, 0, a);
  whole.Encode(signal, 1, a);
  // Pieces of 333, 333, 333 and 1 samples, each written at byte offset first * 4, so each channel
  // is encoded in four calls instead of one.
  for (std::size_t first = 0; first < signal.size(); first += 333) {
    const std::size_t n = std::min<std::size_t>(333, signal.size() - first);
    for (std::uint32_t ch = 0; ch < 2; ++ch)
      pieces.Encode(std::span(signal).subspan(first, n), ch, std::span(b).subspan(first * 4));
  }
  plain.Encode(signal, 0, c);
  plain.Encode(signal, 1, c);
  EXPECT_EQ(a, b);
  // The undithered encoding must differ, so dither really changed some samples.
  EXPECT_NE(a, c);
  // Left and right got different dither for the same signal.
  int same = 0;
  // LE16At reads a 16-bit value at a byte offset; offset 4i is left and 4i + 2 is right in frame
  // i. Fewer than 900 of 1000 frames may match.
  for (std::size_t i = 0; i < signal.size(); ++i)
    same += test::LE16At(a, 4 * i) == test::LE16At(a, 4 * i + 2);
  EXPECT_LT(same, 900);
}

}  // namespace
}  // namespace q7
