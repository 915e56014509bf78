/*
 * Tests TWavFileIn, which reads a WAV file in three stages. OpenFile binds the file named by
 * Filename. ReadHeader walks the RIFF chunks and returns 0, or a code for the step where the parse
 * stopped. ReadBlock then hands out the data chunk in blocks sized from the time interval, raising
 * OnBufferReady and OnEOFReached. Most cases build the file bytes with the fixture helpers, write
 * them into a temporary directory, and check the parsed fields, the data start and the sequence of
 * blocks. The cases cover malformed and truncated headers, WAVE_FORMAT_EXTENSIBLE tags, block
 * sizing against the buffer, RF64/BW64 sizes from ds64, data cut short, sizes a recorder never
 * set, and reopening.
 */
#include "WavFileIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "WavFixtures.h"

namespace q7 {
namespace {

using test::Chunk;
using test::ChunkHeader;
using test::CountingBytes;
using test::FmtBody;
using test::Riff;
using test::TBytes;
using test::TFmt;

// Stereo 16-bit PCM in the field order tag, channels, rate, block align, bits: 4-byte frames, so
// 44100 Hz gives a byte rate of 176400.
constexpr TFmt kStereo16{1, 2, 44100, 4, 16};

// One ReadHeader case. Outcome is the expected return value, 0 on success. The negative codes used
// here mark the step where the parse stopped: -1 for the RIFF tag, -2 for the form type, -3 for
// the fmt chunk and -4 for the data chunk.
struct TParseCase {
  const char* Name;
  TBytes File;
  int Outcome;
  // The byte offset of the first data byte, counted from the start of the file.
  std::uint64_t DataStart;  // checked on success
};
// Lets gtest print a failing case by its name rather than by dumping its File bytes.
void PrintTo(const TParseCase& c, std::ostream* os) { *os << c.Name; }

// Every file is built from one fmt chunk (8 + 16 bytes) and one data chunk (8 + 8 bytes), so a
// canonical file puts its data at 12 + 24 + 8 = 44.
std::vector<TParseCase> ParseCases() {
  const TBytes fmt = Chunk("fmt ", FmtBody(kStereo16));
  const TBytes data = Chunk("data", CountingBytes(8));
  TBytes lowerRiff = Riff({fmt, data});
  // Byte 0 turns the tag into lower case and byte 3 makes it RIFX; both files are refused at the
  // first step with -1.
  lowerRiff[0] = 'r';
  TBytes rifx = Riff({fmt, data});
  rifx[3] = 'X';
  TBytes avi = Riff({fmt, data});
  // Only the form type at bytes 8..11 is overwritten, so the RIFF tag still passes and the parse
  // fails at step -2.
  std::copy_n("AVI ", 4, avi.begin() + 8);
  // The data starts are worked out as follows. ListBeforeFmtFactBetween: 12 + 18 (LIST of 10) + 24
  // + 12 (fact of 4) + 8 = 74. Fmt18ThenData: 12 + 26 + 8 = 46. OddChunkWithPad: 12 + 12 (LIST of
  // 3 plus its pad) + 24 + 8 = 56, and 55 when the pad byte is absent, so the walk accepts either.
  // DataBeforeFmt: 12 + 8 = 20. A zero-size fmt chunk gives -3 even though a good one follows it.
  // A second data chunk that has bytes gives kHeaderSeveralDataChunks, while an empty one is
  // passed over.
  return {
      {"Canonical", Riff({fmt, data}), 0, 44},
      {"LowerCaseRiff", lowerRiff, -1, 0},
      {"Rifx", rifx, -1, 0},
      {"OtherFormType", avi, -2, 0},
      {"NoFmtChunk", Riff({data}), -3, 0},
      {"NoDataChunk", Riff({fmt, Chunk("LIST", CountingBytes(6))}), -4, 0},
      {"ListBeforeFmtFactBetween",
       Riff({Chunk("LIST", CountingBytes(10)), fmt, Chunk("fact", CountingBytes(4)), data}), 0, 74},
      {"Fmt18ThenData", Riff({Chunk("fmt ", FmtBody(kStereo16, true)), data}), 0, 46},
      {"EmptyDataChunkLast", Riff({fmt, ChunkHeader("data", 0)}), -4, 0},
      {"EmptyDataChunkThenList",
       Riff({fmt, ChunkHeader("data", 0), Chunk("LIST", CountingBytes(4))}), 0, 44},
      {"HugeChunkBeforeFmt", Riff({ChunkHeader("JUNK", 0xFFFFFFFF), fmt, data}), -3, 0},
      {"HugeChunkBeforeData", Riff({fmt, ChunkHeader("JUNK", 0xFFFFFFFF), data}), -4, 0},
      // A truncated file whose RIFF size promises more: zero-size chunk headers
      // at its end must not be examined again and again.
      {"ZeroSizeChunkAtEndBeforeFmt", Riff({ChunkHeader("JUNK", 0)}, 100000), -3, 0},
      {"ZeroSizeChunkAtEndBeforeData", Riff({fmt, ChunkHeader("JUNK", 0)}, 100000), -4, 0},
      {"FileEndsInFmtBody", Riff({ChunkHeader("fmt ", 16), TBytes{1, 0, 2, 0}}, 100000), -3, 0},
      {"OddChunkWithPad", Riff({Chunk("LIST", CountingBytes(3, 1)), fmt, data}), 0, 56},
      {"OddChunkWithoutPad", Riff({Chunk("LIST", CountingBytes(3, 1), false), fmt, data}), 0, 55},
      {"OddChunkWithPadBeforeData", Riff({fmt, Chunk("fact", CountingBytes(5, 1)), data}), 0, 58},
      {"RiffSizeEndsBeforeData", Riff({fmt, data}, 36), -4, 0},
      // A fmt chunk shorter than its 16 format bytes: the next chunk's bytes
      // must not be taken as channels or rate.
      {"FmtChunkOf14Bytes", Riff({Chunk("fmt ", TBytes(fmt.begin() + 8, fmt.begin() + 22)), data}),
       -3, 0},
      {"FmtChunkOfZeroBytes", Riff({ChunkHeader("fmt ", 0), fmt, data}), -3, 0},
      // Other readers disagree on which data chunk is the audio.
      {"DataBeforeFmt", Riff({data, fmt}), 0, 20},
      {"DataBeforeFmtThenList", Riff({data, fmt, Chunk("LIST", CountingBytes(4))}), 0, 20},
      {"SecondDataChunk", Riff({fmt, data, Chunk("data", CountingBytes(4))}),
       kHeaderSeveralDataChunks, 0},
      {"SecondDataChunkAfterList",
       Riff({fmt, data, Chunk("LIST", CountingBytes(4)), Chunk("data", CountingBytes(4))}),
       kHeaderSeveralDataChunks, 0},
      {"DataBeforeAndAfterFmt", Riff({data, fmt, data}), kHeaderSeveralDataChunks, 0},
      {"TwoDataChunksBeforeFmt", Riff({data, data, fmt}), kHeaderSeveralDataChunks, 0},
      {"EmptySecondDataChunk", Riff({fmt, data, ChunkHeader("data", 0)}), 0, 44},
  };
}

class ReadHeaderTest : public ::testing::TestWithParam<TParseCase> {};

// On success the chunk ids and the data start are checked. Remaining must equal the declared data
// size, because no block has been read yet.
TEST_P(ReadHeaderTest, GivesOutcomeAndDataStart) {
  const test::TTempDir dir;
  TWavFileIn reader;
  reader.Filename = dir.Write("in.wav", GetParam().File);
  // OpenFile succeeds for every case because the file exists; problems with the format only show
  // in ReadHeader.
  ASSERT_TRUE(reader.OpenFile());
  EXPECT_EQ(reader.ReadHeader(), GetParam().Outcome);
  if (GetParam().Outcome == 0) {
    EXPECT_EQ(reader.DataStart(), GetParam().DataStart);
    EXPECT_EQ(reader.Header().DataId, kDataTag);
    EXPECT_EQ(reader.Header().FmtId, kFmtTag);
    EXPECT_EQ(reader.Remaining(), reader.Header().DataSize);
  }
}

// The generator turns each case's Name into the test name, so the names must be unique and must be
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(Files, ReadHeaderTest, ::testing::ValuesIn(ParseCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ReadHeaderTest, CanonicalFileFields) {
  const test::TTempDir dir;
  TWavFileIn reader;
  // A canonical 44-byte header followed by 100 data bytes.
  reader.Filename = dir.Write("in.wav", test::CanonicalWav(kStereo16, CountingBytes(100)));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.FormatTag(), 1U);
  EXPECT_EQ(reader.Channels(), 2U);
  EXPECT_EQ(reader.SampleRate(), 44100U);
  EXPECT_EQ(reader.BlockAlign(), 4U);
  EXPECT_EQ(reader.BitsPerSample(), 16U);
  // 44100 Hz × 4 bytes per frame = 176400.
  EXPECT_EQ(reader.Header().ByteRate, 176400U);
  // The RIFF size excludes the 8-byte RIFF header: 36 + 100 = 136.
  EXPECT_EQ(reader.Header().RiffSize, 136U);
  EXPECT_EQ(reader.Header().FmtSize, 16U);
  EXPECT_EQ(reader.DataStart(), 44U);
  // At the default interval of 50 ms: 44100 × 50 / 1000 = 2205 frames, and 2205 × 4 = 8820 bytes.
  EXPECT_EQ(reader.FramesPerBlock(), 2205U);
  EXPECT_EQ(reader.BlockBytes(), 8820U);
  EXPECT_EQ(reader.Remaining(), 100U);
}

// Every prefix of a canonical header ends the parse with the outcome of the
// step in which the file ended; only the whole header parses.
TEST(ReadHeaderTest, TruncatedHeaderGivesOutcomeOfItsStep) {
  const test::TTempDir dir;
  const TBytes full = test::CanonicalWav(kStereo16, CountingBytes(100));
  for (std::size_t len = 0; len <= 44; ++len) {
    // The outcome by prefix length: under 8 bytes the RIFF header is incomplete (-1); under 12 the
    // form type is (-2); under 36 the fmt chunk, which ends at byte 36, is (-3); under 44 the data
    // chunk header is (-4).
    const int expected = len < 8 ? -1 : len < 12 ? -2 : len < 36 ? -3 : len < 44 ? -4 : 0;
    TWavFileIn reader;
    reader.Filename =
        dir.Write("cut.wav", TBytes(full.begin(), full.begin() + static_cast<long>(len)));
    ASSERT_TRUE(reader.OpenFile());
    EXPECT_EQ(reader.ReadHeader(), expected) << "length " << len;
    // At 44 bytes the header parses but no data follows it, so the very first ReadBlock returns 0
    // and raises OnEOFReached.
    if (expected == 0) {
      bool eof = false;
      reader.OnEOFReached = [&] { eof = true; };
      EXPECT_EQ(reader.ReadBlock(), 0U);
      EXPECT_TRUE(eof);
    }
  }
}

// One extensible fmt chunk. EffectiveTag is what FormatTag() reports after parsing, while
// Header().FormatTag keeps the stored 0xFFFE.
struct TExtensibleCase {
  const char* Name;
  TBytes FmtChunkBody;
  std::uint32_t EffectiveTag;
  bool ValidBitsBelowContainer = false;
  // Only the input's fmt chunk describes the samples.
  bool KeepsOwnFmt = false;
};
void PrintTo(const TExtensibleCase& c, std::ostream* os) { *os << c.Name; }

class ExtensibleTest : public ::testing::TestWithParam<TExtensibleCase> {};

TEST_P(ExtensibleTest, EffectiveTag) {
  const test::TTempDir dir;
  TWavFileIn reader;
  reader.Filename = dir.Write(
      "in.wav", Riff({Chunk("fmt ", GetParam().FmtChunkBody), Chunk("data", CountingBytes(12))}));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.Header().FormatTag, kWaveFormatExtensible);
  EXPECT_EQ(reader.FormatTag(), GetParam().EffectiveTag);
  EXPECT_EQ(reader.ValidBitsBelowContainer(), GetParam().ValidBitsBelowContainer);
  // KeepsOwnFmt must hold whenever the valid bits are below the container, and also for the cases
  // flagged on their own.
  EXPECT_EQ(reader.KeepsOwnFmt(), GetParam().ValidBitsBelowContainer || GetParam().KeepsOwnFmt);
  // FmtBody gives back the body of the input's fmt chunk byte for byte.
  EXPECT_EQ(TBytes(reader.FmtBody().begin(), reader.FmtBody().end()), GetParam().FmtChunkBody);
  // The data start follows from the body size: 12 for the RIFF header and form, 8 for the fmt
  // header, the body, and 8 for the data header.
  EXPECT_EQ(reader.DataStart(), 12U + 8U + GetParam().FmtChunkBody.size() + 8U);
}

// 24-bit stereo in 6-byte frames.
constexpr TFmt Stereo24{1, 2, 48000, 6, 24};
// Tag 3, mono 32-bit float in 4-byte frames.
constexpr TFmt MonoFloat{3, 1, 96000, 4, 32};

// In these cases the tag resolves to the sub-format (1 or 3) when the GUID is known and the valid
// bits are nonzero and not above the container. Float also needs the valid bits to equal the
// container. Otherwise FormatTag() stays 0xFFFE, as it does when the fmt chunk is only 18 bytes
// long. Zero valid bits still resolve, but they set KeepsOwnFmt.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExtensibleTest,
    ::testing::Values(
        TExtensibleCase{"Pcm24", test::ExtensibleFmtBody(Stereo24, 1, 24), 1},
        TExtensibleCase{"Float32", test::ExtensibleFmtBody(MonoFloat, 3, 32), 3},
        TExtensibleCase{"ValidBitsBelowContainer", test::ExtensibleFmtBody(Stereo24, 1, 20), 1,
                        true},
        TExtensibleCase{"Valid24In32", test::ExtensibleFmtBody({1, 1, 48000, 4, 32}, 1, 24), 1,
                        true},
        TExtensibleCase{"FloatValidBitsBelowContainer", test::ExtensibleFmtBody(MonoFloat, 3, 24),
                        0xFFFE},
        TExtensibleCase{"ValidBitsAboveContainer", test::ExtensibleFmtBody(Stereo24, 1, 32),
                        0xFFFE},
        TExtensibleCase{"ZeroValidBits", test::ExtensibleFmtBody(Stereo24, 1, 0), 1, false, true},
        TExtensibleCase{"FloatZeroValidBits", test::ExtensibleFmtBody(MonoFloat, 3, 0), 3, false,
                        true},
        TExtensibleCase{"UnknownGuid", test::ExtensibleFmtBody(Stereo24, 1, 24, false), 0xFFFE},
        TExtensibleCase{"OtherSubFormat", test::ExtensibleFmtBody(Stereo24, 2, 24), 0xFFFE},
        TExtensibleCase{"NoExtension", FmtBody({0xFFFE, 2, 48000, 6, 24}, true), 0xFFFE}),
    [](const auto& info) { return std::string(info.param.Name); });

// Integer samples narrower than the container that block align gives are
// read as samples of the container size.
TEST(ReadHeaderTest, BitsPerSampleBelowTheContainerTakeTheContainer) {
  // The container size is 8 × BlockAlign / Channels: {2 channels, 8} gives 32 and {1, 3} gives 24.
  // In these cases only integer tag 1 is widened, and only when the block align divides evenly
  // among the channels into a container wider than the stored bits. Float, zero bits, and 7 bytes
  // over 2 channels keep the stored value.
  const struct {
    TFmt Fmt;
    std::uint32_t Bits;
    bool KeepsOwnFmt;
  } cases[] = {
      {{1, 2, 48000, 8, 24}, 32, true},  {{1, 1, 48000, 4, 24}, 32, true},
      {{1, 1, 48000, 4, 16}, 32, true},  {{1, 1, 48000, 3, 20}, 24, true},
      {{1, 2, 44100, 4, 16}, 16, false}, {{3, 1, 48000, 4, 32}, 32, false},
      {{1, 2, 48000, 8, 0}, 0, false},   {{1, 2, 48000, 7, 24}, 24, false},
  };
  const test::TTempDir dir;
  for (const auto& c : cases) {
    // The trace names each case by block align and bits, because the loop shares one test.
    SCOPED_TRACE(std::to_string(c.Fmt.BlockAlign) + " x " + std::to_string(c.Fmt.BitsPerSample));
    TWavFileIn reader;
    reader.Filename = dir.Write("in.wav", test::CanonicalWav(c.Fmt, CountingBytes(48)));
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    EXPECT_EQ(reader.BitsPerSample(), c.Bits);
    // Header() keeps the bits stored in the file; only BitsPerSample() reports the container.
    EXPECT_EQ(reader.Header().BitsPerSample, c.Fmt.BitsPerSample);
    EXPECT_EQ(reader.KeepsOwnFmt(), c.KeepsOwnFmt);
  }
}

// Expected FramesPerBlock, BlockBytes and TimeInterval for a stereo 16-bit file at Rate with this
// BlockAlign.
struct TBlockCase {
  std::uint32_t Rate;
  std::uint16_t BlockAlign;
  std::uint32_t Frames;
  std::uint32_t Bytes;
  std::uint32_t Interval;
};
void PrintTo(const TBlockCase& c, std::ostream* os) { *os << c.Rate << " Hz x " << c.BlockAlign; }

class BlockSizeTest : public ::testing::TestWithParam<TBlockCase> {};

TEST_P(BlockSizeTest, FitsTheBuffer) {
  const test::TTempDir dir;
  const TBlockCase& c = GetParam();
  TWavFileIn reader;
  reader.Filename =
      dir.Write("in.wav", test::CanonicalWav({1, 2, c.Rate, c.BlockAlign, 16}, CountingBytes(16)));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.FramesPerBlock(), c.Frames);
  EXPECT_EQ(reader.BlockBytes(), c.Bytes);
  EXPECT_EQ(reader.TimeInterval(), c.Interval);
}

// Worked cases: 44100 × 50 / 1000 = 2205 frames × 4 = 8820 bytes. 192000 × 16 at 50 ms would need
// 153600 bytes, so the interval halves to 25 ms: 4800 frames × 16 = 76800. A rate of 0 gives empty
// blocks and keeps 50 ms.
INSTANTIATE_TEST_SUITE_P(
    Rates, BlockSizeTest,
    ::testing::Values(TBlockCase{44100, 4, 2205, 8820, 50}, TBlockCase{48000, 4, 2400, 9600, 50},
                      TBlockCase{96000, 8, 4800, 38400, 50}, TBlockCase{192000, 8, 9600, 76800, 50},
                      TBlockCase{192000, 16, 4800, 76800, 25}, TBlockCase{0, 4, 0, 0, 50}));

// The first file halves the interval to 25 ms, and the same reader keeps 25 ms for the next file.
// At that interval 44100 × 25 / 1000 = 1102.5, truncated to 1102 frames, and × 4 gives 4408 bytes.
TEST(BlockSizeTest, HalvedIntervalStaysForTheNextFile) {
  const test::TTempDir dir;
  TWavFileIn reader;
  reader.Filename =
      dir.Write("wide.wav", test::CanonicalWav({1, 8, 192000, 16, 16}, CountingBytes(32)));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.TimeInterval(), 25U);
  reader.Filename = dir.Write("cd.wav", test::CanonicalWav(kStereo16, CountingBytes(32)));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.FramesPerBlock(), 1102U);
  EXPECT_EQ(reader.BlockBytes(), 4408U);
}

// 192000 Hz x 48 bytes is still 92 160 bytes at 10 ms: never read into the buffer.
// Frames so wide (24 channels of 192 kHz) that 10 ms overflow the buffer:
// blocks of as many whole frames as it holds, never more.
TEST(BlockSizeTest, BlockAboveTheBufferAtTheFloorIsCutToWholeFrames) {
  const test::TTempDir dir;
  TWavFileIn reader;
  const TBytes data = CountingBytes(100000);
  // At 10 ms, 192000 × 10 / 1000 = 1920 frames × 48 bytes = 92160, more than the buffer. 1600
  // frames × 48 = 76800 is what fits.
  reader.Filename = dir.Write("in.wav", test::CanonicalWav({1, 24, 192000, 48, 16}, data));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.TimeInterval(), 10U);
  EXPECT_EQ(reader.FramesPerBlock(), 1600U);
  EXPECT_EQ(reader.BlockBytes(), 76800U);
  EXPECT_EQ(reader.ReadBlock(), 76800U);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 76800, reader.Buffer().begin()));
  // The remaining 100000 − 76800 = 23200 bytes come in the second block, and the third call
  // returns 0.
  EXPECT_EQ(reader.ReadBlock(), 100000U - 76800U);
  EXPECT_EQ(reader.ReadBlock(), 0U);
}

TEST(BlockSizeTest, TimeIntervalIsClampedAndRecomputes) {
  const test::TTempDir dir;
  TWavFileIn reader;
  // SetTimeInterval clamps to 10..500 ms, even before any file is opened.
  reader.SetTimeInterval(5);
  EXPECT_EQ(reader.TimeInterval(), 10U);
  reader.SetTimeInterval(1000);
  EXPECT_EQ(reader.TimeInterval(), 500U);
  reader.SetTimeInterval(50);
  reader.Filename = dir.Write("in.wav", test::CanonicalWav(kStereo16, CountingBytes(16)));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  // Once a header is parsed, a new interval recomputes the block at once without a new parse:
  // 44100 × 20 / 1000 = 882 frames, and × 4 gives 3528 bytes.
  reader.SetTimeInterval(20);
  EXPECT_EQ(reader.FramesPerBlock(), 882U);
  EXPECT_EQ(reader.BlockBytes(), 3528U);
}

// Records the reader's events in order.
struct TEventLog {
  // Logs "eof" and "ready <length>" in the order the reader raises them.
  std::vector<std::string> Events;
  void Attach(TWavFileIn& reader) {
    reader.OnEOFReached = [this] { Events.push_back("eof"); };
    reader.OnBufferReady = [this, &reader](const std::uint8_t* pb, std::uint32_t l) {
      // The reader must pass its own Data buffer to OnBufferReady, not a copy.
      EXPECT_EQ(pb, reader.Data());
      Events.push_back("ready " + std::to_string(l));
    };
  }
};

class ReadBlockTest : public ::testing::Test {
 protected:
  // FLog is attached only after ReadHeader, so only ReadBlock's events reach the log.
  void Open(const TBytes& file) {
    FReader.Filename = FDir.Write("in.wav", file);
    ASSERT_TRUE(FReader.OpenFile());
    ASSERT_EQ(FReader.ReadHeader(), 0);
    FLog.Attach(FReader);
  }
  // Compares up to 8820 bytes of expected, starting at from, with the start of the reader's
  // buffer; the comparison is shorter when expected runs out first.
  bool BufferEquals(const TBytes& expected, std::size_t from) const {
    return std::equal(expected.begin() + static_cast<long>(from),
                      expected.begin() + static_cast<long>(std::min(expected.size(), from + 8820)),
                      FReader.Buffer().begin());
  }

  // FDir is declared before FReader, so FReader is destroyed first and closes its file before the
  // temporary directory goes.
  test::TTempDir FDir;
  TWavFileIn FReader;
  TEventLog FLog;
};

// 10 000 data bytes in blocks of 8820, followed by a chunk that must never show.
TEST_F(ReadBlockTest, ShortLastBlockIsZeroFilledAndEndComesAfter) {
  // 10000 = 8820 + 1180 data bytes.
  const TBytes data = CountingBytes(10000, 1);
  Open(Riff(
      {Chunk("fmt ", FmtBody(kStereo16)), Chunk("data", data), Chunk("LIST", TBytes(9000, 0xEE))}));

  EXPECT_EQ(FReader.ReadBlock(), 8820U);
  EXPECT_TRUE(BufferEquals(data, 0));
  EXPECT_EQ(FReader.Remaining(), 1180U);
  EXPECT_EQ(FReader.ReadBlock(), 1180U);
  EXPECT_TRUE(BufferEquals(data, 8820));
  // The tail of the short block must be zero, not the LIST chunk's 0xEE bytes or data left over
  // from the first block.
  EXPECT_TRUE(std::all_of(FReader.Buffer().begin() + 1180, FReader.Buffer().begin() + 8820,
                          [](auto b) { return b == 0; }));
  EXPECT_EQ(FReader.ReadBlock(), 0U);
  // The end is raised on the call after the last data, just before that call's empty "ready 0".
  EXPECT_EQ(FLog.Events, (std::vector<std::string>{"ready 8820", "ready 1180", "eof", "ready 0"}));
}

// With RepeatFile set, the call that finds the data exhausted returns 0 and raises no eof. The
// next call starts again at the data start.
TEST_F(ReadBlockTest, RepeatFileStartsAgainWithoutEndEvent) {
  const TBytes data = CountingBytes(10000, 1);
  Open(test::CanonicalWav(kStereo16, data));
  FReader.RepeatFile = true;
  EXPECT_EQ(FReader.ReadBlock(), 8820U);
  EXPECT_EQ(FReader.ReadBlock(), 1180U);
  EXPECT_EQ(FReader.ReadBlock(), 0U);
  EXPECT_EQ(FReader.ReadBlock(), 8820U);
  EXPECT_TRUE(BufferEquals(data, 0));
  EXPECT_EQ(FLog.Events,
            (std::vector<std::string>{"ready 8820", "ready 1180", "ready 0", "ready 8820"}));
}

TEST_F(ReadBlockTest, TruncatedDataEndsWithAZeroFilledBlock) {
  const TBytes data = CountingBytes(5000, 1);
  TBytes file = test::CanonicalWav(kStereo16, data);
  // In little-endian order, bytes 40–41 = 0x10, 0x27 give 0x2710 = 10000.
  file[40] = 0x10;  // DataSize 10 000, only 5000 present
  file[41] = 0x27;
  Open(file);
  EXPECT_EQ(FReader.ReadBlock(), 5000U);
  EXPECT_TRUE(BufferEquals(data, 0));
  EXPECT_TRUE(std::all_of(FReader.Buffer().begin() + 5000, FReader.Buffer().begin() + 8820,
                          [](auto b) { return b == 0; }));
  EXPECT_EQ(FReader.ReadBlock(), 0U);
  // Here the eof comes on the call after the short read, as it does when the data is complete.
  EXPECT_EQ(FLog.Events, (std::vector<std::string>{"ready 5000", "eof", "ready 0"}));
}

// 17640 = 2 × 8820, so the blocks end exactly. Only the third call finds nothing, and it raises
// eof.
TEST_F(ReadBlockTest, WholeBlocksEndWithAnEmptyCall) {
  Open(test::CanonicalWav(kStereo16, CountingBytes(17640)));
  EXPECT_EQ(FReader.ReadBlock(), 8820U);
  EXPECT_EQ(FReader.ReadBlock(), 8820U);
  EXPECT_EQ(FReader.ReadBlock(), 0U);
  EXPECT_EQ(FLog.Events, (std::vector<std::string>{"ready 8820", "ready 8820", "eof", "ready 0"}));
}

// RF64 and BW64: sizes of -1 defer to the ds64 chunk; a malformed ds64 gives
// the outcome of the step that fails.
struct TRf64Case {
  // One RF64 case. DataSize is the declared size, which may reach past the file. Available is how
  // much of it the file holds. MissingBytes must end up as their difference.
  const char* Name;
  TBytes File;
  int Outcome;
  std::uint64_t DataStart = 0;
  std::uint64_t DataSize = 0;
  std::uint64_t Available = 0;
};
void PrintTo(const TRf64Case& c, std::ostream* os) { *os << c.Name; }

std::vector<TRf64Case> Rf64Cases() {
  using test::Ds64Chunk;
  using test::Rf64;
  const TBytes fmt = Chunk("fmt ", FmtBody(kStereo16));
  const TBytes data = CountingBytes(400);
  // A data chunk whose 32-bit size is 0xFFFFFFFF, followed by its 400 bytes; its size has to come
  // from ds64.
  const TBytes dataDeferred = [&] {
    TBytes c = ChunkHeader("data", 0xFFFFFFFF);
    c.insert(c.end(), data.begin(), data.end());
    return c;
  }();
  // The ds64 RIFF size: 4 for the form + 36 for the ds64 chunk + 24 for fmt + 8 for the data
  // header + 400 = 472.
  const std::uint64_t riff = 4 + 36 + 24 + 8 + 400;
  // A LIST chunk whose size is deferred in the same way; its 10 bytes are sized by a ds64 table
  // entry.
  TBytes listDeferred = ChunkHeader("LIST", 0xFFFFFFFF);
  const TBytes list = CountingBytes(10);
  listDeferred.insert(listDeferred.end(), list.begin(), list.end());
  TBytes cutDs64 = Rf64({Ds64Chunk(riff, 400, 100)});
  // The file is cut to 40 bytes: the 12-byte RIFF header, the ds64 header, and 20 bytes of its
  // body.
  cutDs64.resize(12 + 8 + 20);
  // The data start is 12 + 36 + 24 + 8 = 80. One table entry adds 12 bytes to ds64, and the
  // 18-byte LIST comes before the data, so 80 + 12 + 18 = 110. A data chunk whose own size is not
  // 0xFFFFFFFF keeps that size and ignores ds64's 99999. A ds64 RIFF size of 70 ends at byte 78,
  // inside the data header at 72, which gives -4. A size of 40 ends at 48, right after ds64, which
  // gives -3.
  return {
      {"Rf64", Rf64({Ds64Chunk(riff, 400, 100), fmt, dataDeferred}), 0, 80, 400, 400},
      {"Bw64", Rf64({Ds64Chunk(riff, 400, 100), fmt, dataDeferred}, "BW64"), 0, 80, 400, 400},
      {"DataSizeInItsOwnField", Rf64({Ds64Chunk(riff, 99999, 100), fmt, Chunk("data", data)}), 0,
       80, 400, 400},
      {"TableSizeOfAnotherChunk",
       Rf64({Ds64Chunk(riff + 18, 400, 100, {{"LIST", 10}}), fmt, listDeferred, dataDeferred}), 0,
       98 + 12, 400, 400},
      {"DataBeyondTheFile", Rf64({Ds64Chunk(riff, 1000, 250), fmt, dataDeferred}), 0, 80, 1000,
       400},
      {"NoDs64", Rf64({fmt, dataDeferred}), kHeaderNoDs64},
      {"Ds64AfterFmt", Rf64({fmt, Ds64Chunk(riff, 400, 100), dataDeferred}), kHeaderNoDs64},
      {"Ds64TooShort", Rf64({Chunk("ds64", TBytes(20, 0)), fmt, dataDeferred}), kHeaderNoDs64},
      {"Ds64CutByTheEnd", cutDs64, kHeaderNoDs64},
      {"Ds64RiffSizeEndsBeforeData", Rf64({Ds64Chunk(70, 400, 100), fmt, dataDeferred}), -4},
      {"Ds64RiffSizeEndsBeforeFmt", Rf64({Ds64Chunk(40, 400, 100), fmt, dataDeferred}), -3},
      {"LowerCaseForm", Rf64({Ds64Chunk(riff, 400, 100), fmt, dataDeferred}, "rf64"), -1},
  };
}

class Rf64Test : public ::testing::TestWithParam<TRf64Case> {};

TEST_P(Rf64Test, SizesComeFromDs64) {
  const TRf64Case& c = GetParam();
  const test::TTempDir dir;
  TWavFileIn reader;
  reader.Filename = dir.Write("in.wav", c.File);
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), c.Outcome);
  if (c.Outcome != 0) return;
  EXPECT_TRUE(reader.IsRf64());
  EXPECT_EQ(reader.DataStart(), c.DataStart);
  EXPECT_EQ(reader.DataSize(), c.DataSize);
  EXPECT_EQ(reader.AvailableDataBytes(), c.Available);
  std::uint64_t total = 0;
  // Reads the data to its end, checking each block against the matching slice of the 400 counting
  // bytes.
  while (const std::uint32_t n = reader.ReadBlock()) {
    EXPECT_TRUE(std::equal(reader.Buffer().begin(), reader.Buffer().begin() + n,
                           CountingBytes(400).begin() + static_cast<long>(total)));
    total += n;
  }
  EXPECT_EQ(total, c.Available);
  // For DataBeyondTheFile: 1000 − 400 = 600 bytes missing.
  EXPECT_EQ(reader.MissingBytes(), c.DataSize - c.Available);
}

INSTANTIATE_TEST_SUITE_P(Files, Rf64Test, ::testing::ValuesIn(Rf64Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A data chunk that starts beyond 4 GiB, behind a chunk whose size only the
// ds64 table holds (a sparse file, so it costs no disk).
TEST(Rf64Test, DataBeyondFourGibibytes) {
  const test::TTempDir dir;
  // 2^32 + 1000 is too large for a 32-bit size field, so the LIST chunk's size must come from the
  // ds64 table.
  const std::uint64_t junkSize = (std::uint64_t{1} << 32) + 1000;
  const TBytes data = CountingBytes(8820 + 400, 3);
  // The ds64 RIFF size starts at 0, because the total length is known only once the head is built.
  TBytes head = test::Rf64({test::Ds64Chunk(0, data.size(), 0, {{"LIST", junkSize}}),
                            Chunk("fmt ", FmtBody(kStereo16)), ChunkHeader("LIST", 0xFFFFFFFF)});
  // The data header sits right after the LIST chunk's bytes, and the data follows 8 bytes later.
  const std::uint64_t dataStart = head.size() + junkSize + 8;
  const std::string path = dir.Write("big.wav", head);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Writing past the end of the file leaves a gap of junkSize bytes that reads back as zeros.
    f.seekp(static_cast<std::streamoff>(head.size() + junkSize));
    const TBytes dataHeader = ChunkHeader("data", 0xFFFFFFFF);
    f.write(reinterpret_cast<const char*>(dataHeader.data()), 8);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  // The RIFF size in ds64, now that it is known.
  TBytes riff;
  // The RIFF size excludes the 8-byte RIFF header.
  test::AppendLE64(riff, dataStart + data.size() - 8);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Offset 20 is the first field of the ds64 body: it follows the 12-byte RIFF header and the
    // 8-byte ds64 header.
    f.seekp(20);
    f.write(reinterpret_cast<const char*>(riff.data()), 8);
  }
  TWavFileIn reader;
  reader.Filename = path;
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.DataStart(), dataStart);
  EXPECT_EQ(reader.DataSize(), data.size());
  ASSERT_EQ(reader.MetadataChunks().size(), 1U);
  // The LIST chunk's 64-bit size from ds64 is reported in MetadataChunks as it stands.
  EXPECT_EQ(reader.MetadataChunks()[0].Size, junkSize);
  // 9220 data bytes come out as 8820, then 400, then 0.
  EXPECT_EQ(reader.ReadBlock(), 8820U);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8820, reader.Buffer().begin()));
  EXPECT_EQ(reader.ReadBlock(), 400U);
  EXPECT_TRUE(std::equal(data.begin() + 8820, data.end(), reader.Buffer().begin()));
  EXPECT_EQ(reader.ReadBlock(), 0U);
  EXPECT_EQ(reader.MissingBytes(), 0U);
}

// Frames never split: whatever stops a read short, the data ends at the last
// whole frame, and the shortfall is reported.
struct TShortCase {
  // Declared is the data chunk's size field, Present is the bytes actually in the file, Reads is
  // each nonzero ReadBlock result, and Missing is MissingBytes() at the end.
  const char* Name;
  std::uint32_t Declared;
  std::uint32_t Present;
  std::vector<std::uint32_t> Reads;
  std::uint64_t Missing;
};
void PrintTo(const TShortCase& c, std::ostream* os) { *os << c.Name; }

class ShortDataTest : public ReadBlockTest, public ::testing::WithParamInterface<TShortCase> {};

TEST_P(ShortDataTest, EndsAtTheLastWholeFrame) {
  const TShortCase& c = GetParam();
  TBytes file = test::CanonicalWav(kStereo16, CountingBytes(c.Present, 1));
  // Overwrites the low three bytes of the data size at offset 40. Byte 43 keeps CanonicalWav's
  // value, which is 0 for sizes below 2^24.
  file[40] = static_cast<std::uint8_t>(c.Declared);
  file[41] = static_cast<std::uint8_t>(c.Declared >> 8);
  file[42] = static_cast<std::uint8_t>(c.Declared >> 16);
  Open(file);
  // A short file is floored to whole 4-byte frames (5002 gives 5000, 2 gives 0). A complete file
  // keeps its declared size, partial last frame included (10001).
  const std::uint64_t available = c.Present < c.Declared ? c.Present / 4 * 4 : c.Declared;
  EXPECT_EQ(FReader.AvailableDataBytes(), available);
  std::vector<std::uint32_t> reads;
  while (const std::uint32_t n = FReader.ReadBlock()) reads.push_back(n);
  EXPECT_EQ(reads, c.Reads);
  EXPECT_EQ(FReader.MissingBytes(), c.Missing);
}

// For example, EndsInTheSecondBlock has 8822 bytes present: it reads 8820 and leaves 20000 − 8820
// = 11180 missing.
INSTANTIATE_TEST_SUITE_P(
    Files, ShortDataTest,
    ::testing::Values(TShortCase{"Complete", 10000, 10000, {8820, 1180}, 0},
                      TShortCase{"CompleteWithPartialLastFrame", 10001, 10001, {8820, 1181}, 0},
                      TShortCase{"EndsOnAFrame", 10000, 5000, {5000}, 5000},
                      TShortCase{"EndsInsideAFrame", 10000, 5002, {5000}, 5000},
                      TShortCase{"EndsInsideTheFirstFrame", 10000, 2, {}, 10000},
                      TShortCase{"EndsInTheSecondBlock", 20000, 8822, {8820}, 11180},
                      TShortCase{"EndsAtABlock", 20000, 8820, {8820}, 11180}),
    [](const auto& info) { return std::string(info.param.Name); });

// A recorder still writing: what arrives after a short read is never read
// with its frames shifted.
TEST_F(ReadBlockTest, GrowingFileEndsWhereItWasCut) {
  TBytes file = test::CanonicalWav(kStereo16, CountingBytes(8822, 1));
  // 0x9C40 = 40000 is declared but 8822 bytes are present, so the first read stops at 8820, on a
  // frame boundary.
  file[40] = 0x40;  // declared: 40 000 bytes
  file[41] = 0x9C;
  Open(file);
  EXPECT_EQ(FReader.ReadBlock(), 8820U);
  EXPECT_EQ(FReader.ReadBlock(), 0U);
  // Appends 20000 bytes after the reader has reached its end. The reader stays there: 0 again, and
  // 40000 − 8820 = 31180 missing.
  std::ofstream(FReader.Filename, std::ios::binary | std::ios::app) << std::string(20000, 'x');
  EXPECT_EQ(FReader.ReadBlock(), 0U);
  EXPECT_EQ(FReader.MissingBytes(), 40000U - 8820U);
  // Every empty call after the end raises eof again, followed by its "ready 0".
  EXPECT_EQ(FLog.Events,
            (std::vector<std::string>{"ready 8820", "eof", "ready 0", "eof", "ready 0"}));
}

// What a recorder leaves when it loses power: sizes it never set. The data
// runs to the end of the file, in whole frames, and nothing after it is
// taken for chunks; a finished file's empty data chunk stays empty.
struct TUnsetSizeCase {
  // RiffSize and DataSize go into the header fields. After is appended after the data chunk
  // header. Expected is the data size to recover, and Recovered is the expected
  // DataSizeRecovered().
  const char* Name;
  std::uint32_t RiffSize;
  std::uint32_t DataSize;
  TBytes After;  // the bytes after the data chunk header
  std::uint64_t Expected;
  bool Recovered;
};
void PrintTo(const TUnsetSizeCase& c, std::ostream* os) { *os << c.Name; }

class UnsetSizeTest : public ::testing::TestWithParam<TUnsetSizeCase> {};

// head then after: the data read is the first expected bytes of after.
void ExpectDataOf(TBytes file, const TBytes& after, const std::uint64_t expected,
                  const bool recovered) {
  // The header and After together make the whole file, so After is the only thing the data can be
  // taken from.
  file.insert(file.end(), after.begin(), after.end());
  const test::TTempDir dir;
  TWavFileIn reader;
  reader.Filename = dir.Write("in.wav", file);
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_EQ(reader.DataSizeRecovered(), recovered);
  EXPECT_EQ(reader.DataSize(), expected);
  EXPECT_EQ(reader.AvailableDataBytes(), expected);
  // Recovered data runs to the end of the file, so no chunk after it may be listed as metadata.
  if (recovered) {
    EXPECT_TRUE(reader.MetadataChunks().empty());
  }
  TBytes read;
  while (const std::uint32_t n = reader.ReadBlock())
    read.insert(read.end(), reader.Buffer().begin(), reader.Buffer().begin() + n);
  // The bytes read must be the leading bytes of After, in order.
  EXPECT_EQ(read, TBytes(after.begin(), after.begin() + static_cast<long>(read.size())));
  EXPECT_EQ(read.size(), expected);
  EXPECT_EQ(reader.MissingBytes(), 0U);
}

TEST_P(UnsetSizeTest, DataRunsToTheEndOfTheFile) {
  const TUnsetSizeCase& c = GetParam();
  ExpectDataOf(
      Riff({Chunk("fmt ", FmtBody(kStereo16)), ChunkHeader("data", c.DataSize)}, c.RiffSize),
      c.After, c.Expected, c.Recovered);
}

std::vector<TUnsetSizeCase> UnsetSizeCases() {
  // 20000 bytes are 5000 stereo 16-bit frames.
  const TBytes audio = CountingBytes(20000, 0x81);
  TBytes oddTail = audio;
  // One extra byte leaves a partial frame at the end, and it must be left out.
  oddTail.push_back(7);
  // A LIST chunk of 8 + 8 = 16 bytes.
  const TBytes list = Chunk("LIST", CountingBytes(8, 'a'));
  TBytes audioThenList = audio;
  audioThenList.insert(audioThenList.end(), list.begin(), list.end());
  // The 16 LIST bytes after a header with nothing set are read as 4 frames of data. A set data
  // size is kept even when the RIFF size is 0, and the LIST after it is not read. A RIFF size of
  // 36 + 16 = 52 that covers a LIST after an empty data chunk marks a finished file, so the data
  // stays empty. A file with no bytes after the header recovers nothing.
  return {
      {"DataSizeZero", 36, 0, audio, 20000, true},
      {"DataSizeUnknown", 0xFFFFFFFF, 0xFFFFFFFF, audio, 20000, true},
      {"DataSizeUnknownRiffSizeSet", 36 + 20000, 0xFFFFFFFF, audio, 20000, true},
      {"PartialLastFrameLeftOut", 36, 0, oddTail, 20000, true},
      {"RiffAndDataSizeZero", 0, 0, audio, 20000, true},
      {"RiffSizeCoversAudioDataSizeZero", 36 + 20000, 0, audio, 20000, true},
      // A chunk right after the header of a file whose RIFF size was never set.
      {"DataSizeZeroRiffSizeUnsetListAfter", 36, 0, list, 16, true},
      {"RiffSizeZeroDataSizeSet", 0, 20000, audioThenList, 20000, false},
      {"FinishedEmptyDataChunk", 36 + 16, 0, list, 0, false},
      {"NothingAfterTheHeader", 0, 0, {}, 0, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, UnsetSizeTest, ::testing::ValuesIn(UnsetSizeCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The same in an RF64/BW64 file, whose unset sizes are the ds64 chunk's:
// 0 or all ones, or a RIFF size field of 0.
struct TUnsetRf64Case {
  // RiffField and DataField are the 32-bit size fields. Ds64Riff and Ds64Data are the ds64 chunk's
  // 64-bit sizes.
  const char* Name;
  const char* Form;
  std::uint32_t RiffField;
  std::uint64_t Ds64Riff, Ds64Data;
  std::uint32_t DataField;
  TBytes After;
  std::uint64_t Expected;
  bool Recovered;
};
void PrintTo(const TUnsetRf64Case& c, std::ostream* os) { *os << c.Name; }

class UnsetRf64SizeTest : public ::testing::TestWithParam<TUnsetRf64Case> {};

TEST_P(UnsetRf64SizeTest, DataRunsToTheEndOfTheFile) {
  const TUnsetRf64Case& c = GetParam();
  ExpectDataOf(test::Rf64({test::Ds64Chunk(c.Ds64Riff, c.Ds64Data, 0),
                           Chunk("fmt ", FmtBody(kStereo16)), ChunkHeader("data", c.DataField)},
                          c.Form, c.RiffField),
               c.After, c.Expected, c.Recovered);
}

std::vector<TUnsetRf64Case> UnsetRf64SizeCases() {
  // All ones in 64 bits; inDs64 is the 32-bit value that defers a size to ds64.
  constexpr std::uint64_t unknown = ~std::uint64_t{0};
  constexpr std::uint32_t inDs64 = 0xFFFFFFFF;
  // 4 for the form + 36 for ds64 + 24 for fmt + 8 for the data header = 72.
  constexpr std::uint64_t head = 4 + 36 + 24 + 8;  // RIFF body up to the data
  const TBytes audio = CountingBytes(20000, 0x81);
  TBytes oddTail = audio;
  oddTail.push_back(7);
  const TBytes list = Chunk("LIST", CountingBytes(8, 'a'));
  TBytes audioThenList = audio;
  audioThenList.insert(audioThenList.end(), list.begin(), list.end());
  // A ds64 RIFF size of 72 stops exactly where the data begins and is still treated as unset. A
  // size of 72 + 16 covers the LIST after an empty data chunk, so that file is finished. A set
  // ds64 data size of 20000 is kept, and the LIST after the audio is not read.
  return {
      {"Ds64SizesZero", "RF64", inDs64, 0, 0, inDs64, audio, 20000, true},
      {"Ds64SizesUnknown", "RF64", inDs64, unknown, unknown, inDs64, audio, 20000, true},
      {"Bw64Ds64SizesZero", "BW64", inDs64, 0, 0, inDs64, audio, 20000, true},
      {"Ds64DataSizeZeroRiffSizeSet", "RF64", inDs64, head + 20000, 0, inDs64, audio, 20000,
       true},
      {"Ds64DataSizeUnknownRiffSizeSet", "RF64", inDs64, head + 20000, unknown, inDs64, audio,
       20000, true},
      {"RiffFieldZero", "RF64", 0, 0, 0, inDs64, audio, 20000, true},
      {"DataFieldZero", "BW64", inDs64, 0, 0, 0, audio, 20000, true},
      {"Ds64RiffSizeEndsAtTheData", "RF64", inDs64, head, 0, inDs64, audio, 20000, true},
      {"PartialLastFrameLeftOut", "RF64", inDs64, 0, 0, inDs64, oddTail, 20000, true},
      {"Ds64RiffSizeZeroDataSizeSet", "RF64", inDs64, 0, 20000, inDs64, audioThenList, 20000,
       false},
      {"FinishedEmptyDataChunk", "RF64", inDs64, head + 16, 0, inDs64, list, 0, false},
      {"NothingAfterTheHeader", "RF64", inDs64, 0, 0, inDs64, {}, 0, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, UnsetRf64SizeTest, ::testing::ValuesIn(UnsetRf64SizeCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A RIFF size of 0 alone does not trigger recovery while the data size is set. The walk continues
// past the 40 data bytes and lists the LIST chunk.
TEST(UnsetSizeTest, RiffSizeZeroStillFindsTheChunksAfterTheData) {
  const test::TTempDir dir;
  TWavFileIn reader;
  reader.Filename = dir.Write(
      "in.wav", Riff({Chunk("fmt ", FmtBody(kStereo16)), Chunk("data", CountingBytes(40)),
                      Chunk("LIST", CountingBytes(8))},
                     0));
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  EXPECT_FALSE(reader.DataSizeRecovered());
  EXPECT_EQ(reader.DataSize(), 40U);
  ASSERT_EQ(reader.MetadataChunks().size(), 1U);
  EXPECT_EQ(reader.MetadataChunks()[0].Id, MakeFourCC("LIST"));
}

// Millions of empty chunks: the walk is quick and can be stopped.
TEST(ReadHeaderTest, LongChunkWalkIsBufferedAndStoppable) {
  const test::TTempDir dir;
  TBytes junk;
  // 2^20 zero-size JUNK headers of 8 bytes each, 8388608 bytes in all.
  for (int i = 0; i < 1 << 20; ++i) {
    test::AppendTag(junk, "JUNK");
    test::AppendLE32(junk, 0);
  }
  TWavFileIn reader;
  reader.Filename = dir.Write(
      "in.wav", Riff({junk, Chunk("fmt ", FmtBody(kStereo16)), Chunk("data", CountingBytes(8))}));
  ASSERT_TRUE(reader.OpenFile());
  EXPECT_EQ(reader.ReadHeader(), 0);
  // The data starts after the RIFF header (12), the JUNK headers, the fmt chunk (24) and the data
  // header (8).
  EXPECT_EQ(reader.DataStart(), 12U + junk.size() + 24U + 8U);
  int asked = 0;
  // StopHeaderWalk is asked as the walk goes on; returning true on the third ask ends ReadHeader
  // with kHeaderWalkStopped.
  reader.StopHeaderWalk = [&] { return ++asked == 3; };
  // A second ReadHeader on the same open file walks the chunks again, and this time it is stopped.
  EXPECT_EQ(reader.ReadHeader(), kHeaderWalkStopped);
  // Once the callback says stop, it is not asked again.
  EXPECT_EQ(asked, 3);
}

TEST(WavFileInTest, OpenFileRefusesWhatItCannotRead) {
  const test::TTempDir dir;
  TWavFileIn reader;
  EXPECT_EQ(reader.Data(), nullptr);
  // File gives a path in the temporary directory without creating it.
  reader.Filename = dir.File("missing.wav");
  EXPECT_FALSE(reader.OpenFile());
  EXPECT_FALSE(reader.IsOpen());
  // The directory itself also fails to open as a file.
  reader.Filename = dir.Path();
  EXPECT_FALSE(reader.OpenFile());
  EXPECT_EQ(reader.Data(), nullptr);
}

TEST(WavFileInTest, ReopeningSwitchesToTheNewFile) {
  const test::TTempDir dir;
  const std::string first = dir.Write("a.wav", test::CanonicalWav(kStereo16, CountingBytes(8)));
  const std::string second = dir.Write("b.wav", test::CanonicalWav(kStereo16, CountingBytes(8)));
  // Each path's file id, which the reader must report while that file is open.
  const std::optional<TFileId> firstId = FileIdOfPath(first);
  const std::optional<TFileId> secondId = FileIdOfPath(second);
  ASSERT_TRUE(firstId.has_value());
  ASSERT_NE(firstId, secondId);
  TWavFileIn reader;
  reader.Filename = first;
  ASSERT_TRUE(reader.OpenFile());
  EXPECT_NE(reader.Data(), nullptr);
  EXPECT_EQ(reader.FileId(), firstId);
  reader.Filename = second;
  // Opening with a new Filename switches files without a CloseFile in between.
  ASSERT_TRUE(reader.OpenFile());
  EXPECT_EQ(reader.FileId(), secondId);
  reader.CloseFile();
  EXPECT_FALSE(reader.IsOpen());
  // CloseFile leaves no file id behind.
  EXPECT_FALSE(reader.FileId().has_value());
}

}  // namespace
}  // namespace q7
