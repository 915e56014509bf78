/*
 * Tests the WAV format helpers: which sample layouts CheckWavFormat accepts and which error code
 * each refusal gives, the message texts for header and format codes, the parameter summary text,
 * the proposed output name, file identity across paths, and the fmt body written for output.
 * Inputs that need real files are built with the fixture helpers and written to a scratch
 * directory removed after each test. The last test reads each file back with TWavFileIn before
 * building fmt bodies from it.
 */
#include "WavFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OutputFormat.h"
#include "WavFileIn.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

// Eight byte-filling layouts (16-, 24- and 32-bit integer and 32-bit float, each mono and stereo)
// plus two with fewer valid bits, each tried at four rates: 40 checks in all.
TEST(CheckWavFormatTest, AcceptsTheSixLayoutsAtEveryRate) {
  // Fields go in the order format tag, channels, rate, block align, bits per sample, as the
  // WavParamsText cases show; the rate of 0 is replaced in the loop.
  const TWavFormat layouts[] = {
      {1, 1, 0, 2, 16}, {1, 1, 0, 3, 24}, {1, 1, 0, 4, 32}, {3, 1, 0, 4, 32},
      {1, 2, 0, 4, 16}, {1, 2, 0, 6, 24}, {1, 2, 0, 8, 32}, {3, 2, 0, 8, 32},
      {1, 1, 0, 3, 20}, {1, 2, 0, 4, 12},  // fewer bits in the same bytes
  };
  // f is a copy, so setting its rate leaves the table as it is.
  for (TWavFormat f : layouts)
    for (const std::uint32_t rate : {44100U, 48000U, 96000U, 192000U}) {
      f.SampleRate = rate;
      EXPECT_EQ(CheckWavFormat(f), 0) << WavParamsText(f);
    }
}

// One refused format, its gtest case name, and the code CheckWavFormat must return: -1 format, -2
// channels, -3 rate.
struct TRefusal {
  const char* Name;
  TWavFormat Format;
  int Code;
};
// Lets gtest print a case by its name instead of the struct's raw bytes.
void PrintTo(const TRefusal& c, std::ostream* os) { *os << c.Name; }

class CheckWavFormatRefusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(CheckWavFormatRefusal, GivesItsCode) {
  EXPECT_EQ(CheckWavFormat(GetParam().Format), GetParam().Code);
}

// The paired cases fix the order of the checks: four channels at a refused rate with a refused tag
// give -2, so channels are checked first; a refused rate with a refused tag gives -3, so rate
// comes before tag.
INSTANTIATE_TEST_SUITE_P(
    Formats, CheckWavFormatRefusal,
    ::testing::Values(TRefusal{"FourChannelsBeforeRateAndTag", {2, 4, 22050, 8, 16}, -2},
                      TRefusal{"NoChannels", {1, 0, 44100, 0, 16}, -2},
                      TRefusal{"RateBeforeTag", {2, 2, 22050, 4, 16}, -3},
                      TRefusal{"Float64", {3, 1, 48000, 8, 64}, -1},
                      TRefusal{"Float16", {3, 1, 48000, 2, 16}, -1},
                      TRefusal{"OtherTag", {2, 1, 48000, 2, 16}, -1},
                      TRefusal{"UnusableExtensible", {0xFFFE, 2, 48000, 6, 24}, -1},
                      TRefusal{"Mono8Bit", {1, 1, 44100, 1, 8}, -1},
                      TRefusal{"Stereo8Bit", {1, 2, 44100, 2, 8}, -1},
                      TRefusal{"MonoAlign6", {1, 1, 44100, 6, 48}, -1},
                      TRefusal{"MonoAlign8", {1, 1, 44100, 8, 64}, -1},
                      TRefusal{"StereoAlign3", {1, 2, 44100, 3, 12}, -1},
                      TRefusal{"StereoAlign16", {1, 2, 44100, 16, 64}, -1},
                      TRefusal{"AlignDisagreesWithBits", {1, 2, 44100, 6, 16}, -1},
                      TRefusal{"FloatAlignDisagrees", {3, 2, 44100, 6, 32}, -1},
                      TRefusal{"MonoInt24InFourBytes", {1, 1, 44100, 4, 24}, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Negative header codes and format codes each map to a message, while zero has none.
TEST(MessagesTest, TextsAndCodes) {
  EXPECT_EQ(MessageText(*HeaderOutcomeMessage(-1)), "No RIFF File: ");
  EXPECT_EQ(MessageText(*HeaderOutcomeMessage(-2)), "No WAV File: ");
  EXPECT_EQ(MessageText(*HeaderOutcomeMessage(-3)), "No fmt chunk in WAV File: ");
  EXPECT_EQ(MessageText(*HeaderOutcomeMessage(-4)), "No data chunk in WAV File: ");
  EXPECT_EQ(MessageText(*HeaderOutcomeMessage(kHeaderNoDs64)),
            "No ds64 chunk at the start of RF64 File: ");
  EXPECT_EQ(MessageText(*HeaderOutcomeMessage(kHeaderSeveralDataChunks)),
            "More than one data chunk in WAV File: ");
  EXPECT_FALSE(HeaderOutcomeMessage(0).has_value());
  EXPECT_EQ(MessageText(*FormatCheckMessage(-1)), "Not supported audio format: ");
  EXPECT_EQ(MessageText(*FormatCheckMessage(-2)), "Not supported number of audio channels: ");
  EXPECT_EQ(MessageText(*FormatCheckMessage(-3)), "Not supported sampling rate: ");
  EXPECT_FALSE(FormatCheckMessage(0).has_value());
  EXPECT_EQ(MessageText(TMessageId::CannotOpen), "Cannot open: ");
  EXPECT_EQ(MessageText(TMessageId::CannotCreate), "Cannot create: ");
  EXPECT_EQ(MessageText(TMessageId::DebugNeedsStereo),
            "Control signal debug output in (R) needs 2-ch stereo input file");
}

// Spacing is fixed, not aligned: two spaces follow the rate even when it has six digits, and three
// follow the channel count.
TEST(WavParamsTextTest, ExactSpacing) {
  EXPECT_EQ(WavParamsText({1, 2, 44100, 4, 16}),
            "fs = 44100  ch = 2   16 bit/sample  total 4 byte/sample  integer");
  EXPECT_EQ(WavParamsText({1, 1, 48000, 2, 16}),
            "fs = 48000  ch = 1   16 bit/sample  total 2 byte/sample  integer");
  EXPECT_EQ(WavParamsText({3, 2, 192000, 8, 32}),
            "fs = 192000  ch = 2   32 bit/sample  total 8 byte/sample  IEEE float");
}

// "_dec" goes before the last dot of the final path component only, so a dot in a directory is
// ignored and the extension's case is kept. 239 characters still get the suffix, while 240 fall
// back to "output.wav".
TEST(ProposeOutputNameTest, DecBeforeTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/music/take.wav", "/music/take_dec.wav"},
      {"take", "take_dec"},
      {"/music.d/take", "/music.d/take_dec"},
      {"a.b.WAV", "a.b_dec.WAV"},
      {"dir/.wav", "dir/_dec.wav"},
      {std::string(239, 'x'), std::string(239, 'x') + "_dec"},
      {std::string(240, 'x'), "output.wav"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ProposeOutputName(in), out) << in;
  // Characters count, not bytes: 120 two-byte characters are a short path.
  std::string wide;
  // Each step adds one two-byte UTF-8 character: 240 bytes, but only 120 characters.
  for (int i = 0; i < 120; ++i) wide += "\xC3\xA4";
  EXPECT_EQ(ProposeOutputName(wide + ".wav"), wide + "_dec.wav");
}

// FileIdOf records the input's identity once, and IsSameFile compares another path against it: a
// "./" spelling, a hard link and a symbolic link all match, while a copy with equal bytes and a
// missing path do not.
TEST(IsSameFileTest, FollowsEverySpellingOfTheFile) {
  const test::TTempDir dir;
  const std::string input = dir.Write("in.wav", {1, 2, 3});
  const std::string other = dir.Write("other.wav", {1, 2, 3});
  // Symbolic links need a privilege on Windows: checked where they can be made.
  std::error_code noSymlink;
  // The error_code overload keeps a refused symlink from throwing. The hard link below uses the
  // throwing form, so a failure there fails the test.
  std::filesystem::create_symlink(input, dir.File("link.wav"), noSymlink);
  std::filesystem::create_hard_link(input, dir.File("hard.wav"));
  const auto id = FileIdOf(input);
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(IsSameFile(*id, input));
  EXPECT_TRUE(IsSameFile(*id, dir.Path() + "/./in.wav"));
  if (!noSymlink) {
    EXPECT_TRUE(IsSameFile(*id, dir.File("link.wav")));
  }
  EXPECT_TRUE(IsSameFile(*id, dir.File("hard.wav")));
  EXPECT_FALSE(IsSameFile(*id, other));
  EXPECT_FALSE(IsSameFile(*id, dir.File("missing.wav")));
}

// A one- or two-channel extensible input keeps its channel mask in the
// output, in its own format or a changed one, unless the plain form says the
// same speakers (mono front centre, stereo front left and right).
TEST(OutputFmtBodyTest, KeepsAChannelMaskThePlainFormCannotSay) {
  // Mask -1 means a plain 16-byte fmt input. Extensible says whether the output must stay
  // extensible, which holds for every mask other than 0x4 for mono and 0x3 for stereo, 0 included.
  const struct {
    std::uint16_t Channels;
    std::int64_t Mask;  // -1: a plain input
    bool Extensible;
  } cases[] = {
      {1, -1, false},        {1, 0x4, false},       {1, 0x1, true},  {1, 0x0, true},
      {1, 0x80000000, true}, {2, -1, false},        {2, 0x3, false}, {2, 0x30, true},
      {2, 0x80000003, true}, {2, 0x600, true},      {2, 0x0, true},  {2, 0x7, true},
  };
  const test::TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Channels << " channels, mask " << c.Mask);
    // 24-bit samples in three bytes per channel, so stereo has a block align of 6.
    const test::TFmt layout{1, c.Channels, 48000, static_cast<std::uint16_t>(3 * c.Channels), 24};
    // Sub-format tag 1 with 24 valid bits, which the reader reports as PCM, as checked below.
    const test::TBytes fmt = c.Mask < 0 ? test::FmtBody(layout)
                                        : test::ExtensibleFmtBody(layout, 1, 24, true, c.Mask);
    TWavFileIn reader;
    reader.Filename = dir.Write(
        "in.wav", test::Riff({test::Chunk("fmt ", fmt), test::Chunk("data", test::TBytes(60))}));
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    ASSERT_EQ(reader.FormatTag(), kWaveFormatPcm);

    const std::vector<std::uint8_t> same = OutputFmtBodyFor(reader);
    // Converting to 32-bit float gives four bytes per channel at the same rate.
    const TOutputFormat f32 =
        ResolveOutputFormat(TSampleFormat::F32, false, FormatOf(reader), false);
    const std::vector<std::uint8_t> changed = ChangedFmtBody(f32, 48000, reader.FmtBody());
    if (c.Extensible) {
      EXPECT_EQ(same, fmt);
      EXPECT_EQ(changed, test::ExtensibleFmtBody({3, c.Channels, 48000,
                                                  static_cast<std::uint16_t>(4 * c.Channels), 32},
                                                 3, 32, true, c.Mask));
    } else {
      // Plain output stays 16 bytes when unchanged, but the float form carries the 18-byte
      // extension size.
      EXPECT_EQ(same, test::FmtBody(layout));
      EXPECT_EQ(changed, test::FmtBody({3, c.Channels, 48000,
                                        static_cast<std::uint16_t>(4 * c.Channels), 32},
                                       true));
    }
  }
}

}  // namespace
}  // namespace q7
