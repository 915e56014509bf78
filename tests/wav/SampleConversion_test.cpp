/*
 * Tests the byte and sample conversion layer: how block align, channel count and format tag pick a
 * frame layout, decoding interleaved little-endian frames into per-channel doubles, encoding them
 * back with truncation and clamping, the clip counts reported on the way, and round trips. Layouts
 * are written {block align, channels, tag}, with tag 1 for integer and 3 for float. Untouched
 * fills array slots the conversion must leave alone, which is how the tests check that it stops at
 * the byte length and within the spans it is given.
 */
#include "SampleConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

constexpr TSampleLayout Mono16{2, 1, 1}, Mono24{3, 1, 1}, Mono32{4, 1, 1}, MonoFloat{4, 1, 3};
constexpr TSampleLayout kStereo16{4, 2, 1}, Stereo24{6, 2, 1}, Stereo32{8, 2, 1},
    StereoFloat{8, 2, 3};
// Not a value any decoder produces from the test bytes, so a slot still holding it was never
// written.
constexpr double Untouched = 12345.0;
constexpr double Inf = std::numeric_limits<double>::infinity();

// One float's bit pattern as four little-endian bytes.
TBytes FloatBytes(const float f) {
  TBytes b;
  test::AppendLE32(b, std::bit_cast<std::uint32_t>(f));
  return b;
}

TEST(FrameLayoutTest, ChosenByBlockAlignThenChannelsThenTag) {
  struct TCase {
    TSampleLayout In;
    TFrameLayout Out;
  };
  // Block align decides first: 2 bytes is always 16-bit mono, even with two channels. At 4 bytes
  // two channels mean 16-bit stereo whatever the tag, and only one channel lets the tag choose
  // between float and 32-bit. At 8 bytes the tag chooses, so {8,1,3} reads as float stereo. Any
  // other align gives None.
  const TCase cases[] = {
      {{2, 1, 1}, TFrameLayout::Int16Mono},     {{2, 2, 1}, TFrameLayout::Int16Mono},
      {{3, 1, 3}, TFrameLayout::Int24Mono},     {{4, 1, 3}, TFrameLayout::Float32Mono},
      {{4, 1, 1}, TFrameLayout::Int32Mono},     {{4, 2, 3}, TFrameLayout::Int16Stereo},
      {{6, 2, 1}, TFrameLayout::Int24Stereo},   {{8, 2, 3}, TFrameLayout::Float32Stereo},
      {{8, 1, 3}, TFrameLayout::Float32Stereo}, {{8, 2, 1}, TFrameLayout::Int32Stereo},
      {{1, 1, 1}, TFrameLayout::None},          {{5, 2, 1}, TFrameLayout::None},
      {{16, 2, 1}, TFrameLayout::None},         {{0, 0, 0}, TFrameLayout::None},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FrameLayoutOf(c.In), c.Out)
        << c.In.BlockAlign << "/" << c.In.Channels << "/" << c.In.FormatTag;
}

struct TDecodeCase {
  TSampleLayout Layout;
  TBytes Frame;
  double Left;
  double Right;  // stereo layouts only
};
// gtest prints a parameterised case through this, so a failure names its layout instead of dumping
// raw bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) {
  *os << "align " << c.Layout.BlockAlign << " ch " << c.Layout.Channels << " tag "
      << c.Layout.FormatTag;
}

class BytesToSamplesTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(BytesToSamplesTest, OneFrame) {
  const TDecodeCase& c = GetParam();
  // Two slots per channel while only one frame is given, so slot 1 must stay Untouched.
  std::array<double, 2> left{Untouched, Untouched}, right{Untouched, Untouched};
  BytesToSamples(c.Layout, c.Frame, static_cast<std::uint32_t>(c.Frame.size()), left, right);
  EXPECT_EQ(left[0], c.Left);
  // Mono layouts must not touch the right array.
  EXPECT_EQ(right[0], IsStereoLayout(FrameLayoutOf(c.Layout)) ? c.Right : Untouched);
  EXPECT_EQ(left[1], Untouched);
}

// 16 and 24 bits decode as value / 2^(bits - 1), with sign extension turning FF FF FF into -1.
// 32-bit values keep only 24 significant bits, so the largest positive code decodes to exactly
// 1.0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BytesToSamplesTest,
    ::testing::Values(
        TDecodeCase{Mono16, {0x00, 0x80}, -1.0, 0},
        TDecodeCase{Mono16, {0xFF, 0x7F}, 32767.0 / 32768.0, 0},
        TDecodeCase{Mono16, {0x00, 0x00}, 0.0, 0}, TDecodeCase{Mono24, {0x00, 0x00, 0x80}, -1.0, 0},
        TDecodeCase{Mono24, {0xFF, 0xFF, 0x7F}, 8388607.0 / 8388608.0, 0},
        TDecodeCase{Mono32, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0, 0},
        TDecodeCase{Mono32, {0x67, 0x45, 0x23, 0x01}, 19088744.0 / 2147483648.0, 0},
        TDecodeCase{Mono32, {0x00, 0x00, 0x00, 0x80}, -1.0, 0},
        TDecodeCase{MonoFloat, FloatBytes(1.5f), 1.5, 0},
        TDecodeCase{kStereo16, {0x00, 0x80, 0xFF, 0x7F}, -1.0, 32767.0 / 32768.0},
        TDecodeCase{
            Stereo24, {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 1.0 / 8388608.0, -1.0 / 8388608.0},
        TDecodeCase{Stereo32, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}, -1.0, 0.5},
        TDecodeCase{StereoFloat, {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0xBE}, 1.5, -0.25}));

// NaN and infinities in float input become 0 and are counted; a huge finite
// value is a sample like any other.
TEST(BytesToSamplesTest, NonFiniteFloatsBecomeZeroAndAreCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float huge = std::numeric_limits<float>::max();
  // Six stereo frames: the left channel holds the test values and the right a constant 0.125.
  const std::vector<float> left = {0.5f, nan, inf, -inf, huge, -0.25f};
  TBytes bytes;
  for (const float l : left) {
    const TBytes b = FloatBytes(l), r = FloatBytes(0.125f);
    bytes.insert(bytes.end(), b.begin(), b.end());
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  std::vector<double> l(6, Untouched), r(6, Untouched);
  // The return value counts non-finite samples, here NaN, +inf and -inf; max float passes through
  // as itself.
  EXPECT_EQ(BytesToSamples(StereoFloat, bytes, static_cast<std::uint32_t>(bytes.size()), l, r), 3U);
  EXPECT_EQ(l, (std::vector<double>{0.5, 0.0, 0.0, 0.0, double(huge), -0.25}));
  EXPECT_EQ(r, std::vector<double>(6, 0.125));
  // Integer layouts cannot hold them; the same bytes as 32-bit integers count nothing.
  EXPECT_EQ(BytesToSamples(Stereo32, bytes, static_cast<std::uint32_t>(bytes.size()), l, r), 0U);
}

struct TEncodeCase {
  TSampleLayout Layout;
  double Value;
  std::int64_t Expected;  // integer layouts: the stored value
};
void PrintTo(const TEncodeCase& c, std::ostream* os) {
  *os << "align " << c.Layout.BlockAlign << " value " << c.Value;
}

class SamplesToBytesTest : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(SamplesToBytesTest, StoresTruncatedAndClamped) {
  const TEncodeCase& c = GetParam();
  const std::uint32_t width = c.Layout.BlockAlign;
  // One spare byte set to 0xAA catches any write past the sample's width.
  TBytes out(width + 1, 0xAA);
  const std::array<double, 1> left{c.Value};
  SamplesToBytes(c.Layout, left, {}, out, width);
  std::int64_t stored = 0;
  // Rebuilds the little-endian value, then sign-extends it: at width 2, sign is 0x8000, and 0xFFFF
  // becomes (0x7FFF) - 0x8000 = -1.
  for (std::uint32_t i = 0; i < width; ++i) stored |= std::int64_t{out[i]} << (8 * i);
  const std::int64_t sign = std::int64_t{1} << (8 * width - 1);
  stored = (stored ^ sign) - sign;
  EXPECT_EQ(stored, c.Expected) << c.Value;
  EXPECT_EQ(out[width], 0xAA);
}

// Encoding scales by 2^(bits - 1) and truncates toward zero: 0.1 at 16 bits is 3276.8, stored
// 3276, and -1.5/32768 becomes -1. Infinities and huge values clamp to the ends, and NaN stores 0.
INSTANTIATE_TEST_SUITE_P(
    Values, SamplesToBytesTest,
    ::testing::Values(TEncodeCase{Mono16, 1.0, 32767}, TEncodeCase{Mono16, -1.0, -32768},
                      TEncodeCase{Mono16, 1.5, 32767}, TEncodeCase{Mono16, -1.5, -32768},
                      TEncodeCase{Mono16, 0.1, 3276}, TEncodeCase{Mono16, -1.5 / 32768, -1},
                      TEncodeCase{Mono16, -0.9 / 32768, 0}, TEncodeCase{Mono16, 0.9 / 32768, 0},
                      TEncodeCase{Mono16, std::nan(""), 0}, TEncodeCase{Mono16, Inf, 32767},
                      TEncodeCase{Mono16, -Inf, -32768}, TEncodeCase{Mono16, 1e300, 32767},
                      TEncodeCase{Mono16, -1e300, -32768}, TEncodeCase{Mono24, 1.0, 8388607},
                      TEncodeCase{Mono24, -1.0, -8388608}, TEncodeCase{Mono24, -Inf, -8388608},
                      TEncodeCase{Mono32, 1.0, 2147483647},
                      TEncodeCase{Mono32, -1.0, -2147483648LL},
                      TEncodeCase{Mono32, 19088744.0 / 2147483648.0, 19088744},
                      TEncodeCase{Mono32, std::nan(""), 0}, TEncodeCase{Mono32, Inf, 2147483647},
                      TEncodeCase{Mono32, -1e300, -2147483648LL}));

TEST(SamplesToBytesTest, FloatIsRoundedToSingleWithoutClamping) {
  for (const double v : {1.5, -3.25, 1e300, 0.1}) {
    TBytes out(8, 0);
    const std::array<double, 1> left{v}, right{-v};
    // Left gets v and right -v, so both halves of the frame are checked against a plain float
    // cast.
    SamplesToBytes(StereoFloat, left, right, out, 8);
    EXPECT_EQ(TBytes(out.begin(), out.begin() + 4), FloatBytes(static_cast<float>(v)));
    EXPECT_EQ(TBytes(out.begin() + 4, out.end()), FloatBytes(static_cast<float>(-v)));
  }
}

// The second argument is the limit L; results are kept in [-L, L - 1] after truncation toward
// zero.
TEST(ClipToIntTest, TruncatesClampsAndMapsNonFinite) {
  EXPECT_EQ(ClipToInt(32767.9, 32768), 32767);
  EXPECT_EQ(ClipToInt(32768.0, 32768), 32767);
  EXPECT_EQ(ClipToInt(-32768.9, 32768), -32768);
  EXPECT_EQ(ClipToInt(-32769.0, 32768), -32768);
  EXPECT_EQ(ClipToInt(-0.99, 32768), 0);
  EXPECT_EQ(ClipToInt(std::nan(""), 32768), 0);
  EXPECT_EQ(ClipToInt(Inf, 2147483648LL), 2147483647);
  EXPECT_EQ(ClipToInt(-Inf, 2147483648LL), -2147483647 - 1);
  EXPECT_EQ(ClipToInt(1e30, std::numeric_limits<std::int64_t>::max()), -2);  // low 32 bits of L - 1
}

// Clipped means the truncated value was not representable: the top
// value itself and anything from -limit - 1 down.
TEST(ClipToIntTest, SaysWhenItClamped) {
  const struct {
    double X;
    bool Clipped;
  } cases[] = {{32767.9, false}, {32768.0, true},  {-32768.9, false}, {-32769.0, true},
               {0.0, false},     {Inf, true},      {-Inf, true},      {std::nan(""), false}};
  for (const auto& c : cases) {
    // Reset for each case, so a true left over from an earlier row cannot pass a later one.
    bool clipped = false;
    ClipToInt(c.X, 32768, clipped);
    EXPECT_EQ(clipped, c.Clipped) << c.X;
  }
}

// A block's clipped samples per channel, with the first and last frame;
// float layouts clip nothing, and a partial frame at the end still counts.
TEST(SamplesToBytesTest, CountsClippedSamplesPerChannel) {
  const std::vector<double> left{0.5, 1.0, -1.0, -1.5, 0.0, 2.0};
  const std::vector<double> right{1.25, 0.0, 0.0, 0.0, 0.0, 0.0};
  TBytes out(6 * 8);
  // 22 bytes are five whole 16-bit stereo frames plus the left half of frame 5. Left clips at 1.0
  // (32768 is out of range), -1.5 and 2.0 in frames 1, 3 and 5; -1.0 fits. Right clips only 1.25
  // in frame 0.
  TClipPair c = SamplesToBytes({4, 2, 1}, left, right, out, 6 * 4 - 2);
  EXPECT_EQ(c[0].Samples, 3U);
  EXPECT_EQ(c[0].FirstFrame, 1U);
  EXPECT_EQ(c[0].LastFrame, 5U);
  EXPECT_EQ(c[1].Samples, 1U);
  EXPECT_EQ(c[1].FirstFrame, 0U);
  c = SamplesToBytes(StereoFloat, left, right, out, 6 * 8);
  EXPECT_EQ(c, TClipPair{});
  TBytes three(6 * 9);
  // A three-channel 24-bit layout written one channel at a time: channel 2 takes the left values
  // and clips the same three samples.
  const TClipCount one =
      ChannelSamplesToBytes({9, 3, 1}, left, 2, three, static_cast<std::uint32_t>(three.size()));
  EXPECT_EQ(one.Samples, 3U);
  EXPECT_EQ(one.LastFrame, 5U);
}

// 16- and 24-bit samples survive both directions bit for bit; 32-bit ones
// come back rounded to 24 significant bits.
TEST(RoundTripTest, IntegerSamples) {
  struct TCase {
    TSampleLayout Layout;
    std::int64_t Min, Max, Stride;
  };
  for (const TCase& c : {TCase{Mono16, -32768, 32767, 1}, TCase{Mono24, -8388608, 8388607, 5}}) {
    const std::uint32_t width = c.Layout.BlockAlign;
    // 76800 bytes per block: 38400 16-bit or 25600 24-bit samples.
    const std::size_t perBlock = 76800 / width;
    TBytes in(perBlock * width), out(perBlock * width);
    std::vector<double> samples(perBlock);
    // 16-bit runs through every value and 24-bit through every fifth, one block at a time.
    for (std::int64_t first = c.Min; first <= c.Max; first += c.Stride * std::int64_t(perBlock)) {
      std::size_t n = 0;
      for (std::int64_t v = first; v <= c.Max && n < perBlock; v += c.Stride, ++n)
        for (std::uint32_t k = 0; k < width; ++k)
          in[n * width + k] = static_cast<std::uint8_t>(v >> (8 * k));
      const auto len = static_cast<std::uint32_t>(n * width);
      BytesToSamples(c.Layout, in, len, samples, {});
      SamplesToBytes(c.Layout, samples, {}, out, len);
      ASSERT_TRUE(std::equal(in.begin(), in.begin() + len, out.begin())) << "block from " << first;
    }
  }
  // Pairs of stored and expected values: the ends and -5 survive, while 19088743 comes back as
  // 19088744 because only 24 significant bits are kept.
  for (const auto& [value, back] :
       {std::pair<std::int32_t, std::int32_t>{-2147483647 - 1, -2147483647 - 1},
        {2147483647, 2147483647},
        {19088743, 19088744},
        {-5, -5}}) {
    TBytes b, out(4);
    test::AppendLE32(b, static_cast<std::uint32_t>(value));
    std::array<double, 1> s{};
    BytesToSamples(Mono32, b, 4, s, {});
    SamplesToBytes(Mono32, s, {}, out, 4);
    EXPECT_EQ(static_cast<std::int32_t>(test::LE32At(out, 0)), back) << value;
  }
}

// 1181 bytes of 16-bit stereo: 296 frames, the last from one data byte and
// the reader's zero fill.
TEST(FrameWalkTest, PartialLastFrameIsConverted) {
  TBytes buffer(2000, 0);
  // 1181 bytes hold 295 whole frames (1180 bytes) and one byte of frame 295; the zeros after it
  // act as the reader's fill.
  for (std::size_t i = 0; i < 1181; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::vector<double> left(300, Untouched), right(300, Untouched);
  BytesToSamples(kStereo16, buffer, 1181, left, right);
  // Frame 295's left sample is its one data byte as the low byte over a zero high byte, and its
  // right sample is zero.
  EXPECT_EQ(left[295], static_cast<double>(buffer[1180]) / 32768.0);
  EXPECT_EQ(right[295], 0.0);
  EXPECT_EQ(left[296], Untouched);
  EXPECT_EQ(right[296], Untouched);

  TBytes out(2000, 0xAA);
  SamplesToBytes(kStereo16, left, right, out, 1181);
  // Encoding the same 1181 bytes writes the whole last frame, 1184 bytes, and nothing after it.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1184, out.begin()));
  EXPECT_EQ(out[1184], 0xAA);
}

TEST(FrameWalkTest, StaysWithinTheSpansItIsGiven) {
  // The length passed is 8, but the span holds only 5 bytes.
  const TBytes bytes = {1, 0, 2, 0, 3};  // a frame and one byte of the next
  std::vector<double> left(4, Untouched), right(4, Untouched);
  BytesToSamples(kStereo16, bytes, 8, left, right);
  // The second frame is built from byte 3 alone, its missing high byte read as zero.
  EXPECT_EQ(left[1], 3.0 / 32768.0);
  EXPECT_EQ(right[1], 0.0);
  EXPECT_EQ(left[2], Untouched);

  TBytes out(5, 0);
  SamplesToBytes(kStereo16, left, right, out, 8);
  // Encoding with length 8 into 5 bytes stops at the span's end and reproduces the input.
  EXPECT_EQ(out, bytes);

  std::array<double, 1> one{Untouched};
  BytesToSamples(Mono16, TBytes(40, 1), 40, one, {});
  // Forty bytes of mono 16-bit but a one-slot array: only the first sample, 0x0101 = 257, is
  // decoded.
  EXPECT_EQ(one[0], 257.0 / 32768.0);
  BytesToSamples(kStereo16, TBytes(40, 1), 40, one, {});  // no right array: nothing converted
  EXPECT_EQ(one[0], 257.0 / 32768.0);
}

TEST(FrameWalkTest, UnsupportedBlockAlignConvertsNothing) {
  // Block aligns the layout table rejects read and write nothing in either direction.
  for (const std::uint32_t align : {1U, 5U, 7U, 16U}) {
    const TSampleLayout layout{align, 2, 1};
    std::vector<double> left(8, Untouched), right(8, Untouched);
    BytesToSamples(layout, TBytes(64, 0x11), 64, left, right);
    EXPECT_EQ(left[0], Untouched);
    TBytes out(64, 0xAA);
    SamplesToBytes(layout, left, right, out, 64);
    EXPECT_EQ(out, TBytes(64, 0xAA));
  }
}

// A zero length converts nothing even when the span holds bytes.
TEST(FrameWalkTest, ZeroLengthConvertsNothing) {
  std::vector<double> left(2, Untouched);
  BytesToSamples(Mono16, TBytes(4, 0x11), 0, left, {});
  EXPECT_EQ(left[0], Untouched);
}

}  // namespace
}  // namespace q7
