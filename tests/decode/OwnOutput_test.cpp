// Telling this program's outputs by the last line of their coding history.

#include "OwnOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "DecodeRecord.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

// The decoder's own history line: this program's name, a version, the word decode and a level,
// ending in CR LF. File cases append it after another tool's line.
const std::string OwnLine =
    "A=PCM,F=48000,W=16,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB\r\n";

// Expected answers: any version token counts, and the line end is optional. A line with encode in
// place of decode, with no version, or with decode followed by more words is not this program's.
TEST(OwnOutputTest, LinesOfTheHistory) {
  const struct {
    const char* Line;
    bool Own;
  } cases[] = {
      {"A=PCM,F=48000,W=16,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB\r\n", true},
      {"A=PCM,F=44100,W=24,M=mono,T=q7 Audio Decoder 2.3.0-rc1 decode;ref -10.0 dB", true},
      {"A=PCM,F=48000,W=16,M=stereo,T=q7 Audio Decoder 9 decode", true},
      {"A=ANALOGUE,M=stereo,T=Studer A80\r\n", false},
      // Another program's words, or this program's name in another role.
      {"A=PCM,F=48000,W=16,M=stereo,T=q7 Audio Decoder 1.0.1 encode;ref -16.0 dB", false},
      {"A=PCM,F=48000,T=q7 Audio Decoder decode", false},
      {"A=PCM,T=q7 Audio Decoder 1.0.1 decoded by hand", false},
      {"", false},
  };
  // Streaming the line names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(IsOwnCodingHistoryLine(c.Line), c.Own) << c.Line;
}

// The line the decoder writes is the line it knows, whatever the version.
TEST(OwnOutputTest, KnowsTheLineItWrites) {
  TDecodeRecord record;
  record.SampleRate = 96000;
  record.BitsPerSample = 24;
  record.Channels = 2;
  record.LevelDb = -12.5;
  // Round trip: whatever CodingHistoryLine writes for a 96000 Hz, 24-bit, two-channel record at
  // -12.5 dB must be recognised as this program's own line.
  EXPECT_TRUE(IsOwnCodingHistoryLine(CodingHistoryLine(record))) << CodingHistoryLine(record);
}

// 602 filler bytes put the history at the offset where a BWF bext chunk's coding history begins.
// Optional trailing NULs model padding after the text.
TBytes Bext(const std::string& history, const std::size_t nuls = 0) {
  std::string b(602, 'd');
  b += history;
  b.append(nuls, '\0');
  return TBytes(b.begin(), b.end());
}

TEST(OwnOutputTest, FilesByTheirHistory) {
  // With four-byte frames, 400 data bytes make 100 frames. oddData has an odd length, so finding
  // the chunks after it depends on the walk stepping past it correctly.
  const TBytes fmt = test::Chunk("fmt ", test::FmtBody({1, 2, 48000, 4, 16}));
  const TBytes data = test::Chunk("data", test::CountingBytes(4 * 100));
  const TBytes oddData = test::Chunk("data", test::CountingBytes(3));
  const std::string older = "A=ANALOGUE,M=stereo,T=Studer A80\r\n";
  const struct {
    const char* Name;
    TBytes File;
    bool Own;
  } cases[] = {
      {"OutputWithLineAfterData",
       test::Riff({fmt, data, test::Chunk("bext", Bext(older + OwnLine))}), true},
      {"LineBeforeNulPadding",
       test::Riff({fmt, data, test::Chunk("bext", Bext(older + OwnLine, 10000))}), true},
      {"LineWithoutLineEnd",
       test::Riff({fmt, data, test::Chunk("bext", Bext(OwnLine.substr(0, OwnLine.size() - 2)))}),
       true},
      {"AfterOddDataAndOtherChunks",
       test::Riff({fmt, oddData, test::Chunk("LIST", TBytes(33, 'l')),
                   test::Chunk("bext", Bext(OwnLine))}),
       true},
      // The first bext that can carry the line is the one that would have it.
      {"ShortBextFirst",
       test::Riff({fmt, data, test::Chunk("bext", TBytes(100, 's')),
                   test::Chunk("bext", Bext(OwnLine))}),
       true},
      {"OtherBextFirst",
       test::Riff({fmt, data, test::Chunk("bext", Bext(older)),
                   test::Chunk("bext", Bext(OwnLine))}),
       false},
      {"LaterLineOfAnotherTool",
       test::Riff({fmt, data, test::Chunk("bext", Bext(OwnLine + older))}), false},
      {"NoHistory", test::Riff({fmt, data, test::Chunk("bext", Bext(""))}), false},
      {"OnlyPadding", test::Riff({fmt, data, test::Chunk("bext", Bext("", 3000))}), false},
      {"NoBext", test::Riff({fmt, data}), false},
      {"CutShortBext", [&] {
         // Dropping the last 20 bytes leaves the bext chunk shorter than its header declares, and
         // such a file must not count as an output.
         TBytes f = test::Riff({fmt, data, test::Chunk("bext", Bext(OwnLine))});
         f.resize(f.size() - 20);
         return f;
       }(),
       false},
      {"Rf64",
       test::Rf64({test::Ds64Chunk(0, 400, 100), fmt, test::ChunkHeader("data", 0xFFFFFFFF),
                   test::CountingBytes(400), test::Chunk("bext", Bext(OwnLine))}),
       true},
      {"NotWav", TBytes(200, 'x'), false},
      {"Empty", TBytes(), false},
  };
  // Each case is written to a file named after the case, and SCOPED_TRACE tags every expectation
  // with that name.
  test::TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsDecodedOutput(dir.Write(std::string(c.Name) + ".wav", c.File)), c.Own);
  }
}

// Never stalls on what is not a file, never fails on what is not there.
TEST(OwnOutputTest, OtherKindsAreNoOutputs) {
  test::TTempDir dir;
  // A FIFO with no writer could block an open for reading, so the expectation below checks for a
  // plain false rather than a hang.
  ASSERT_EQ(::mkfifo(dir.File("fifo.wav").c_str(), 0600), 0);
  EXPECT_FALSE(IsDecodedOutput(dir.File("fifo.wav")));
  // A directory and a path that does not exist must also give false rather than an error.
  EXPECT_FALSE(IsDecodedOutput(dir.Path()));
  EXPECT_FALSE(IsDecodedOutput(dir.File("missing.wav")));
}

}  // namespace
}  // namespace q7
