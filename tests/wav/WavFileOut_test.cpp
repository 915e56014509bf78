/*
 * Tests TWavFileOut. NewFile or AttachStream gives the writer a target. WriteHeader and
 * WriteDataHeader emit the 36-byte and 8-byte header parts, and WriteBlock appends data from the
 * writer's buffer, reporting each write through OnBufferWritten. A final header rewrite records
 * the real sizes. A second route, BeginFile, WriteTrailing and FinishFile, pads odd data. The
 * tests also check the default header, the clamping and halving of the timer interval, writes that
 * fail, and OutputHeaderFor.
 */
#include "WavFileOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/File.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::LE16At;
using test::LE32At;
using test::TBytes;

TEST(WavFileOutTest, NewInstanceHeaderIsTheInitialTable) {
  const TWavFileOut writer;
  const TBytes expected = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                           'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                           1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E, 0,   0,   2,
                           0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
  // The default header, encoded, must match the 44-byte table, and decoding it must give the same
  // header back.
  const THeaderBytes image = EncodeHeader(writer.Header);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), expected.begin(), expected.end()));
  EXPECT_EQ(DecodeHeader(image), writer.Header);
  EXPECT_EQ(writer.Filename, "pcwout.wav");
  EXPECT_EQ(writer.TimerInterval(), 100U);
  EXPECT_EQ(writer.HeaderBytes(), 0U);
  EXPECT_EQ(writer.TotalBytes(), 0U);
}

TEST(WavFileOutTest, NewFileWithEmptyNameChangesNothing) {
  TWavFileOut writer;
  writer.Filename = "kept.wav";
  // An empty name is refused before anything changes: the old Filename stays and nothing is
  // opened.
  EXPECT_FALSE(writer.NewFile(""));
  EXPECT_EQ(writer.Filename, "kept.wav");
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.Data(), nullptr);
}

TEST(WavFileOutTest, NewFileEmptiesAnExistingFileAtOnce) {
  const test::TTempDir dir;
  const std::string path = dir.Write("out.wav", TBytes(500, 7));
  TWavFileOut writer;
  ASSERT_TRUE(writer.NewFile(path));
  EXPECT_TRUE(writer.IsOpen());
  EXPECT_NE(writer.Data(), nullptr);
  // NewFile cuts the 500 bytes of the existing file to 0 as soon as it opens it.
  EXPECT_EQ(std::filesystem::file_size(path), 0U);
  // A NewFile that fails also leaves the writer closed, not holding the earlier file.
  EXPECT_FALSE(writer.NewFile(dir.File("no/such/dir.wav")));
  EXPECT_FALSE(writer.IsOpen());
}

// The run's sequence: header with the input's sizes, blocks, final rewrite.
class WriterRunTest : public ::testing::Test {
 protected:
  // Starts a run: the header comes from input, but the fmt chunk is forced to 16 bytes, so the
  // header is 12 + 24 = 36 bytes and the data header brings it to 44.
  void Start(const TWavHeader& input) {
    ASSERT_TRUE(FWriter.NewFile(FPath));
    FWriter.OnBufferWritten = [this](const std::uint8_t* pb, std::uint32_t l) {
      EXPECT_EQ(pb, FWriter.Data());
      FWritten.push_back(l);
    };
    FWriter.Header = input;
    FWriter.Header.FmtSize = 16;
    EXPECT_TRUE(FWriter.WriteHeader());
    EXPECT_EQ(FWriter.HeaderBytes(), 36U);
    EXPECT_TRUE(FWriter.WriteDataHeader());
    EXPECT_EQ(FWriter.HeaderBytes(), 44U);
  }
  void Block(const std::uint32_t count, const std::uint8_t value) {
    std::fill_n(FWriter.Buffer().begin(), count, value);
    FWriter.WriteBlock(count);
  }
  TBytes Finish() {
    // The RIFF size counts everything after its own 8-byte header.
    FWriter.Header.RiffSize = FWriter.HeaderBytes() + FWriter.TotalBytes() - 8;
    FWriter.Header.DataSize = FWriter.TotalBytes();
    // Rewrites both header parts over the first 44 bytes, now with the real sizes.
    EXPECT_TRUE(FWriter.WriteHeader());
    EXPECT_TRUE(FWriter.WriteDataHeader());
    FWriter.CloseFile();
    return test::ReadFileBytes(FPath);
  }
  // A header shaped like an input with an 18-byte fmt chunk, so its RIFF size is 4 + 26 + 8 +
  // dataSize = 38 + dataSize.
  static TWavHeader InputHeader(const std::uint16_t channels, const std::uint16_t blockAlign,
                                const std::uint32_t dataSize) {
    TWavHeader h = TWavFileOut::InitialHeader();
    h.Channels = channels;
    h.SampleRate = 44100;
    h.BlockAlign = blockAlign;
    h.BitsPerSample = static_cast<std::uint16_t>(8 * blockAlign / channels);
    h.ByteRate = 44100U * blockAlign;
    h.FmtSize = 18;
    h.DataSize = dataSize;
    h.RiffSize = 38 + dataSize;
    return h;
  }

  test::TTempDir FDir;
  std::string FPath = FDir.File("out.wav");
  TWavFileOut FWriter;
  std::vector<std::uint32_t> FWritten;
};

TEST_F(WriterRunTest, HeaderBeforeTheDataCarriesTheInputSizes) {
  const TWavHeader input = InputHeader(2, 4, 18820);
  Start(input);
  FWriter.CloseFile();
  const TBytes file = test::ReadFileBytes(FPath);
  ASSERT_EQ(file.size(), 44U);
  // The input's RIFF size (18858) is written as given, even though the fmt chunk is cut to 16
  // bytes; offset 16 holds the fmt size and offset 40 the data size.
  EXPECT_EQ(LE32At(file, 4), input.RiffSize);
  EXPECT_EQ(LE32At(file, 16), 16U);
  EXPECT_EQ(LE32At(file, 40), 18820U);
}

TEST_F(WriterRunTest, FinalHeaderDescribesTheBytesWritten) {
  Start(InputHeader(2, 4, 99999));
  Block(8820, 1);
  Block(8820, 2);
  Block(1180, 3);
  // 8820 + 8820 + 1180 = 18820.
  EXPECT_EQ(FWriter.TotalBytes(), 18820U);
  const TBytes file = Finish();
  // 44 + 18820 = 18864 bytes, and the RIFF size is 18864 − 8 = 18856. Channels are at offset 22
  // and block align at 32.
  ASSERT_EQ(file.size(), 18864U);
  EXPECT_EQ(LE32At(file, 4), 18856U);
  EXPECT_EQ(LE32At(file, 40), 18820U);
  EXPECT_EQ(LE16At(file, 22), 2U);
  EXPECT_EQ(LE16At(file, 32), 4U);
  EXPECT_EQ(file[44], 1);
  EXPECT_EQ(file[44 + 8820], 2);
  EXPECT_EQ(file.back(), 3);
  EXPECT_EQ(FWritten, (std::vector<std::uint32_t>{8820, 8820, 1180}));
}

TEST_F(WriterRunTest, NoDataGivesTheBareHeader) {
  Start(InputHeader(1, 2, 5000));
  const TBytes file = Finish();
  ASSERT_EQ(file.size(), 44U);
  EXPECT_EQ(LE32At(file, 4), 36U);
  EXPECT_EQ(LE32At(file, 40), 0U);
}

TEST_F(WriterRunTest, OddDataSizeHasNoPadByte) {
  Start(InputHeader(1, 3, 0));
  // 1001 frames of 3 bytes = 3003, an odd size that this route writes without a pad byte: 3047
  // bytes in the file.
  Block(3 * 1001, 9);
  const TBytes file = Finish();
  ASSERT_EQ(file.size(), 44U + 3003U);
  EXPECT_EQ(LE32At(file, 4), 36U + 3003U);
  EXPECT_EQ(LE32At(file, 40), 3003U);
}

// The run's way: odd data gets its pad byte whether chunks follow it or not,
// and the RIFF size covers it, in a file and on a stream alike.
TEST(WavFileOutTest, OddDataIsPaddedWhereverItEnds) {
  const TBytes fmt = test::FmtBody({1, 1, 44100, 3, 24});
  const TBytes list = test::Chunk("LIST", test::CountingBytes(6));
  // 1000 frames give 3000 bytes and no pad; 1001 frames give 3003 bytes and one pad byte. Each
  // combination runs on a file and on a stream, with and without a trailing chunk.
  for (const bool stream : {false, true}) {
    for (const std::uint32_t frames : {1000U, 1001U}) {
      for (const bool trailing : {false, true}) {
        SCOPED_TRACE(testing::Message() << "stream " << stream << " frames " << frames
                                        << " trailing " << trailing);
        const test::TTempDir dir;
        const std::string path = dir.File("out.wav");
        TWavFileOut writer;
        // A stream's descriptor stays the caller's.
        const int streamFd = stream ? OpenForWriting(path) : -1;
        if (stream) {
          ASSERT_TRUE(writer.AttachStream(streamFd));
        } else {
          ASSERT_TRUE(writer.NewFile(path));
        }
        const std::uint32_t data = 3 * frames;
        // BeginFile takes the fmt body, the data size, and the size of the chunks that will
        // follow.
        ASSERT_TRUE(writer.BeginFile(fmt, data, trailing ? list.size() : 0));
        std::fill_n(writer.Buffer().begin(), data, std::uint8_t{0x5A});
        writer.WriteBlock(data);
        if (trailing) {
          ASSERT_TRUE(writer.WriteTrailing(list));
        }
        EXPECT_TRUE(writer.FinishFile());
        writer.CloseFile();
        if (stream) CloseDescriptor(streamFd);
        const TBytes file = test::ReadFileBytes(path);
        const std::size_t pad = data % 2;
        // The file size is 44 + data + pad + trailing, and always even.
        ASSERT_EQ(file.size(), 44 + data + pad + (trailing ? list.size() : 0));
        EXPECT_EQ(file.size() % 2, 0U);
        // The RIFF size covers the pad byte and the trailing chunk.
        EXPECT_EQ(LE32At(file, 4), file.size() - 8);
        EXPECT_EQ(LE32At(file, 40), data);
        if (pad != 0) {
          EXPECT_EQ(file[44 + data], 0);
        }
        if (trailing) {
          EXPECT_TRUE(std::equal(list.begin(), list.end(), file.end() - list.size()));
        }
      }
    }
  }
}

// A disk that accepts nothing: the counts follow what was accepted.
TEST(WavFileOutTest, FailedWritesAreCountedAsTheyCame) {
  // /dev/full opens for writing, but every write to it fails.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TWavFileOut writer;
  ASSERT_TRUE(writer.NewFile("/dev/full"));
  EXPECT_FALSE(writer.WriteHeader());
  // The header counts still advance by 36 and then 8 when the write fails, while the data count
  // and the reported length stay 0.
  EXPECT_EQ(writer.HeaderBytes(), 36U);
  EXPECT_FALSE(writer.WriteDataHeader());
  EXPECT_EQ(writer.HeaderBytes(), 44U);
  std::uint32_t reported = 99;
  writer.OnBufferWritten = [&](const std::uint8_t*, std::uint32_t l) { reported = l; };
  writer.WriteBlock(100);
  EXPECT_EQ(reported, 0U);
  EXPECT_EQ(writer.TotalBytes(), 0U);
}

TEST(WavFileOutTest, TimerIntervalIsClampedAndHalvedByTheHeaderWrite) {
  const test::TTempDir dir;
  TWavFileOut writer;
  // The timer interval is clamped to 10..500 ms.
  writer.SetTimerInterval(0);
  EXPECT_EQ(writer.TimerInterval(), 10U);
  writer.SetTimerInterval(600);
  EXPECT_EQ(writer.TimerInterval(), 500U);
  writer.SetTimerInterval(100);
  ASSERT_TRUE(writer.NewFile(dir.File("out.wav")));
  writer.Header.SampleRate = 192000;
  writer.Header.BlockAlign = 8;
  // 192000 × 8 bytes at 100 ms would be 153600, so WriteHeader halves the interval to 50 ms: 9600
  // frames × 8 = 76800 bytes.
  writer.WriteHeader();
  EXPECT_EQ(writer.TimerInterval(), 50U);
  EXPECT_EQ(writer.BlockBytes(), 76800U);
}

TEST(WavHeaderTest, OutputHeaderIsCanonicalWithThePlainTag) {
  TWavHeader input = TWavFileOut::InitialHeader();
  input.FmtSize = 40;
  input.FormatTag = kWaveFormatExtensible;
  input.RiffSize = 1234;
  input.DataSize = 1000;
  // The output keeps the input's sizes and block align, but gets a 16-byte fmt and the tag passed
  // in.
  const TWavHeader out = OutputHeaderFor(input, kWaveFormatPcm);
  EXPECT_EQ(out.FmtSize, 16U);
  EXPECT_EQ(out.FormatTag, kWaveFormatPcm);
  EXPECT_EQ(out.RiffSize, 1234U);
  EXPECT_EQ(out.DataSize, 1000U);
  EXPECT_EQ(out.BlockAlign, input.BlockAlign);
}

}  // namespace
}  // namespace q7
