#include "DecodeFile.h"

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Metadata.h"
#include "SampleConversion.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;
using test::TFmt;

constexpr TFmt kStereo16{1, 2, 44100, 4, 16};

// Two different tones, left and right, as 16-bit stereo bytes.
TBytes ToneBytes(const std::size_t frames) {
  TBytes b;
  for (std::size_t i = 0; i < frames; ++i) {
    test::AppendLE16(b, static_cast<std::uint16_t>(
                            static_cast<std::int16_t>(9000 * std::sin(0.03 * double(i)))));
    test::AppendLE16(b, static_cast<std::uint16_t>(
                            static_cast<std::int16_t>(4000 * std::sin(0.21 * double(i)))));
  }
  return b;
}

class DecodeFileTest : public ::testing::Test {
 protected:
  TDecodeResult Decode(const TBytes& file, const TDecodeSettings& settings = {},
                       const TStopRequest& stop = {}) {
    TQ7Calc decoder;
    return Decode(file, decoder, settings, TDecodeHooks{stop, {}, {}});
  }
  // Through the caller's decoder, with hooks.
  TDecodeResult Decode(const TBytes& file, TQ7Calc& decoder, const TDecodeSettings& settings,
                       const TDecodeHooks& hooks) {
    FReader.Filename = FDir.Write("in.wav", file);
    EXPECT_TRUE(FReader.OpenFile());
    EXPECT_EQ(FReader.ReadHeader(), 0);
    EXPECT_TRUE(FWriter.NewFile(FDir.File("out.wav")));
    const TDecodeResult r = DecodeFile(FReader, FWriter, decoder, settings, hooks);
    FWriter.CloseFile();
    FReader.CloseFile();
    FOut = test::ReadFileBytes(FDir.File("out.wav"));
    return r;
  }

  test::TTempDir FDir;
  TWavFileIn FReader;
  TWavFileOut FWriter;
  TBytes FOut;
};

// Independent of reader and writer: the whole signal through a fresh decoder
// in blocks of 2205 frames.
TEST_F(DecodeFileTest, OutputIsTheDecoderOverConsecutiveBlocks) {
  const std::size_t frames = 2205 * 3 + 1000;
  const TBytes data = ToneBytes(frames);
  const TDecodeResult r = Decode(test::CanonicalWav(kStereo16, data), {-7.5, 0});
  EXPECT_EQ(r.Status, TDecodeStatus::Done);
  EXPECT_EQ(r.Error, 0);
  EXPECT_EQ(r.NonFiniteSamples, 0U);
  EXPECT_EQ(r.MissingBytes, 0U);
  EXPECT_EQ(r.BytesRead, data.size());

  const TSampleLayout layout{4, 2, 1};
  std::vector<double> inL(4 * 2205, 0.0), inR(4 * 2205, 0.0), outL(2205), outR(2205);
  BytesToSamples(layout, data, static_cast<std::uint32_t>(data.size()), inL, inR);
  TQ7Calc decoder;
  decoder.Setup(44100, 2, 0);
  decoder.SetLevel(-7.5);
  TBytes expected(data.size() + 4);
  for (std::size_t b = 0; b < 4; ++b) {
    ASSERT_EQ(decoder.Process(std::span(inL).subspan(b * 2205, 2205),
                              std::span(inR).subspan(b * 2205, 2205), outL, outR, 2205),
              2205);
    const std::size_t len = std::min<std::size_t>(2205 * 4, data.size() - b * 2205 * 4);
    SamplesToBytes(layout, outL, outR, std::span(expected).subspan(b * 2205 * 4),
                   static_cast<std::uint32_t>(len));
  }
  ASSERT_EQ(FOut.size(), 44 + data.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(data.size()),
                         FOut.begin() + 44));
  EXPECT_NE(TBytes(FOut.begin() + 44, FOut.end()), data);
}

// The longest blocks fit the reader's buffer and the decoder, and decode
// to the same bytes as the default ones: mono, stereo, many channels, up
// to frames so wide that the reader cuts the block to its buffer.
TEST_F(DecodeFileTest, LongestBlocksFitAndDecodeAlike) {
  const struct {
    TFmt Fmt;
    std::uint32_t Frames;  // per block
  } cases[] = {
      {{1, 2, 44100, 4, 16}, 9569},   {{1, 1, 192000, 2, 16}, 9600},
      {{1, 2, 192000, 6, 24}, 9600},  {{3, 2, 96000, 16, 64}, 4800},
      {{1, 8, 48000, 32, 32}, 2400},  {{1, 24, 192000, 48, 16}, 1600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fmt.Channels * 1000000 + c.Fmt.SampleRate);
    // Three blocks of the longest and a part, of a slow tone in every channel.
    const std::size_t frames = 3 * c.Frames + 77;
    TBytes data;
    for (std::size_t i = 0; i < frames; ++i)
      for (std::uint32_t ch = 0; ch < c.Fmt.Channels; ++ch) {
        const double v = 0.5 * std::sin(0.01 * double(i) * (ch + 1));
        if (c.Fmt.FormatTag == 3) {
          for (int k = 0; k < 8; ++k) data.push_back(std::bit_cast<std::uint64_t>(v) >> (8 * k));
        } else {
          const auto s = static_cast<std::int32_t>(v * 8388607.0) << 8;  // 24 significant bits
          for (int k = 4 - c.Fmt.BlockAlign / c.Fmt.Channels; k < 4; ++k)
            data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(s) >> (8 * k)));
        }
      }
    const TBytes file = test::CanonicalWav(c.Fmt, data);
    ASSERT_EQ(Decode(file, {}).Status, TDecodeStatus::Done);
    const TBytes byDefault = FOut;

    TWavFileIn reader;
    reader.Filename = FDir.Write("in.wav", file);
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    UseLongestBlocks(reader);
    EXPECT_EQ(reader.FramesPerBlock(), c.Frames);
    EXPECT_LE(reader.BlockBytes(), kWavBufferSize);
    ASSERT_TRUE(FWriter.NewFile(FDir.File("out.wav")));
    TQ7Calc decoder;
    TDecodeSettings settings;
    settings.Threads = 2;
    EXPECT_EQ(DecodeFile(reader, FWriter, decoder, settings, TDecodeHooks{}).Status,
              TDecodeStatus::Done);
    FWriter.CloseFile();
    test::ExpectSameBytes(test::ReadFileBytes(FDir.File("out.wav")), byDefault);
  }
}

// Header bytes 0..35 of the input with a 16-byte fmt chunk and the plain tag;
// exactly the bytes read, even a partial last frame.
TEST_F(DecodeFileTest, HeaderAndSizesFollowTheInput) {
  const TFmt stereo24{1, 2, 48000, 6, 24};
  const TBytes data = test::CountingBytes(1181);
  const TBytes file = test::Riff({test::Chunk("fmt ", test::ExtensibleFmtBody(stereo24, 1, 24)),
                                  test::Chunk("LIST", TBytes(6, 1)), test::Chunk("data", data)});
  Decode(file);
  // The LIST chunk follows the odd data after a pad byte.
  ASSERT_EQ(FOut.size(), 44U + 1181U + 1U + 14U);
  EXPECT_EQ(test::LE32At(FOut, 4), 36U + 1181U + 1U + 14U);
  EXPECT_EQ(TBytes(FOut.end() - 15, FOut.end()), [] {
    TBytes pad{0};
    const TBytes list = test::Chunk("LIST", TBytes(6, 1));
    pad.insert(pad.end(), list.begin(), list.end());
    return pad;
  }());
  EXPECT_EQ(test::LE32At(FOut, 16), 16U);
  EXPECT_EQ(test::LE16At(FOut, 20), 1U);
  EXPECT_TRUE(std::equal(file.begin() + 22, file.begin() + 36, FOut.begin() + 22));
  EXPECT_EQ(std::string(FOut.begin() + 36, FOut.begin() + 40), "data");
  EXPECT_EQ(test::LE32At(FOut, 40), 1181U);
}

TEST_F(DecodeFileTest, StopFinalisesTheBytesWritten) {
  int asked = 0;
  const TDecodeResult r =
      Decode(test::CanonicalWav(kStereo16, ToneBytes(5000)), {}, [&] { return ++asked > 1; });
  EXPECT_EQ(r.Status, TDecodeStatus::Aborted);
  EXPECT_EQ(r.BytesRead, 8820U);
  ASSERT_EQ(FOut.size(), 44U + 8820U);
  EXPECT_EQ(test::LE32At(FOut, 40), 8820U);
  EXPECT_EQ(test::LE32At(FOut, 4), 36U + 8820U);
}

TEST_F(DecodeFileTest, ReadersOwnEndEventIsKept) {
  int ends = 0;
  FReader.OnEOFReached = [&] { ++ends; };
  EXPECT_EQ(Decode(test::CanonicalWav(kStereo16, ToneBytes(100))).Status, TDecodeStatus::Done);
  EXPECT_EQ(ends, 1);
  ASSERT_TRUE(FReader.OnEOFReached);
  FReader.OnEOFReached();
  EXPECT_EQ(ends, 2);
}

// A rate the decoder cannot set up for: it refuses the block and the loop
// leaves at once.
TEST_F(DecodeFileTest, RefusedBlockEndsTheRun) {
  const TDecodeResult r = Decode(test::CanonicalWav({1, 2, 22050, 4, 16}, ToneBytes(100)));
  EXPECT_EQ(r.Status, TDecodeStatus::CountMismatch);
  EXPECT_EQ(r.BytesRead, 0U);
}

// NaN and infinities in one channel reach the decoder as 0 and are counted;
// the decoder's state stays finite, so the rest of the file is decoded as if
// those samples had been silence.
TEST_F(DecodeFileTest, NonFiniteSamplesAreSilencedAndCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float huge = std::numeric_limits<float>::max();
  const std::size_t frames = 2400 * 4;
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::size_t, float>> Bad;
    std::uint64_t Count;
  };
  const TCase cases[] = {
      {"nan", {{100, nan}}, 1},
      {"inf", {{2500, inf}, {2501, -inf}}, 2},
      {"all", {{10, nan}, {20, inf}, {30, -inf}, {5000, huge}}, 3},
  };
  const auto file = [&](const std::vector<std::pair<std::size_t, float>>& bad, bool silenced) {
    TBytes data;
    for (std::size_t i = 0; i < frames; ++i) {
      float l = 0.4f * static_cast<float>(std::sin(0.02 * double(i)));
      const float r = 0.3f * static_cast<float>(std::sin(0.11 * double(i)));
      for (const auto& [at, v] : bad)
        if (at == i) l = silenced && !std::isfinite(v) ? 0.0f : v;
      test::AppendLE32(data, std::bit_cast<std::uint32_t>(l));
      test::AppendLE32(data, std::bit_cast<std::uint32_t>(r));
    }
    return test::CanonicalWav({3, 2, 48000, 8, 32}, data);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Decode(file(c.Bad, true));
    const TBytes expected = FOut;
    const TDecodeResult r = Decode(file(c.Bad, false));
    EXPECT_EQ(r.Status, TDecodeStatus::Done) << c.Name;
    EXPECT_EQ(r.NonFiniteSamples, c.Count) << c.Name;
    EXPECT_EQ(FOut, expected) << c.Name;
    for (std::size_t i = 44; i + 4 <= FOut.size(); i += 4)
      ASSERT_TRUE(std::isfinite(std::bit_cast<float>(test::LE32At(FOut, i)))) << c.Name << i;
  }
}

// A data chunk that claims more than the file holds: the bytes present are
// decoded, the output's sizes say what was written, the shortfall is told.
TEST_F(DecodeFileTest, ShortDataChunkIsDecodedAsFarAsItGoes) {
  TBytes file = test::CanonicalWav(kStereo16, ToneBytes(3000));
  test::TBytes complete = file;
  file[40] = 0x00;  // declares 65536 bytes, holds 12000
  file[41] = 0x00;
  file[42] = 0x01;
  file.resize(file.size() - 2);  // and ends inside a frame
  const TDecodeResult r = Decode(file);
  EXPECT_EQ(r.Status, TDecodeStatus::Done);
  EXPECT_EQ(r.BytesRead, 11996U);
  EXPECT_EQ(r.MissingBytes, 65536U - 11996U);
  ASSERT_EQ(FOut.size(), 44U + 11996U);
  EXPECT_EQ(test::LE32At(FOut, 4), 36U + 11996U);
  EXPECT_EQ(test::LE32At(FOut, 40), 11996U);
  const TBytes shortOut = FOut;
  Decode(complete);
  EXPECT_TRUE(std::equal(shortOut.begin() + 44, shortOut.end(), FOut.begin() + 44));
}

// The first failed write ends the file, with the system's reason.
TEST_F(DecodeFileTest, FailedWriteEndsTheRunWithItsReason) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  FReader.Filename = FDir.Write("in.wav", test::CanonicalWav(kStereo16, ToneBytes(5000)));
  ASSERT_TRUE(FReader.OpenFile());
  ASSERT_EQ(FReader.ReadHeader(), 0);
  ASSERT_TRUE(FWriter.NewFile("/dev/full"));
  TQ7Calc decoder;
  int blocks = 0;
  const TDecodeResult r = DecodeFile(FReader, FWriter, decoder, {}, {}, [&](auto) { ++blocks; });
  EXPECT_EQ(r.Status, TDecodeStatus::WriteFailed);
  EXPECT_EQ(r.Error, ENOSPC);
  EXPECT_EQ(blocks, 0);
}

// A write that fails half way (here the file size limit) ends the run, and
// the head still describes the bytes that reached the file.
TEST_F(DecodeFileTest, FailedWriteLeavesSizesOfWhatWasWritten) {
  FReader.Filename = FDir.Write("in.wav", test::CanonicalWav(kStereo16, ToneBytes(10000)));
  ASSERT_TRUE(FReader.OpenFile());
  ASSERT_EQ(FReader.ReadHeader(), 0);
  ASSERT_TRUE(FWriter.NewFile(FDir.File("out.wav")));
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 20000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  TQ7Calc decoder;
  const TDecodeResult r = DecodeFile(FReader, FWriter, decoder, {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  FWriter.CloseFile();
  EXPECT_EQ(r.Status, TDecodeStatus::WriteFailed);
  EXPECT_EQ(r.Error, EFBIG);
  const TBytes out = test::ReadFileBytes(FDir.File("out.wav"));
  ASSERT_EQ(out.size(), 20000U);
  EXPECT_EQ(test::LE32At(out, 4), 20000U - 8);
  EXPECT_EQ(test::LE32At(out, 40), 20000U - 44);
}

// An output whose sizes would not fit the 32-bit fields is written as RF64:
// ds64 ahead of fmt, its sizes set at the end, the same data as a plain file.
// The threshold is lowered so that a small file crosses it.
TEST_F(DecodeFileTest, OutputBeyondTheRiffLimitIsRf64) {
  const TBytes input = test::CanonicalWav(kStereo16, ToneBytes(5000));
  Decode(input);
  const TBytes plain = FOut;
  for (const std::uint64_t limit : {std::uint64_t{36 + 20000}, std::uint64_t{36 + 20000 - 1}}) {
    FWriter.MaxRiffSize = limit;
    const TDecodeResult r = Decode(input);
    EXPECT_EQ(r.Status, TDecodeStatus::Done);
    if (limit == 36 + 20000) {
      EXPECT_EQ(FOut, plain);
      continue;
    }
    ASSERT_EQ(FOut.size(), 80U + 20000U);
    EXPECT_EQ(std::string(FOut.begin(), FOut.begin() + 4), "RF64");
    EXPECT_EQ(test::LE32At(FOut, 4), 0xFFFFFFFFU);
    EXPECT_EQ(std::string(FOut.begin() + 12, FOut.begin() + 16), "ds64");
    EXPECT_EQ(test::LE32At(FOut, 16), 28U);
    EXPECT_EQ(test::LE64At(FOut, 20), FOut.size() - 8);
    EXPECT_EQ(test::LE64At(FOut, 28), 20000U);
    EXPECT_EQ(test::LE64At(FOut, 36), 5000U);
    EXPECT_EQ(test::LE32At(FOut, 44), 0U);
    EXPECT_TRUE(std::equal(plain.begin() + 12, plain.begin() + 36, FOut.begin() + 48));
    EXPECT_EQ(std::string(FOut.begin() + 72, FOut.begin() + 76), "data");
    EXPECT_EQ(test::LE32At(FOut, 76), 0xFFFFFFFFU);
    EXPECT_TRUE(std::equal(plain.begin() + 44, plain.end(), FOut.begin() + 80));
    // Our own reader takes it back.
    TWavFileIn back;
    back.Filename = FDir.Write("back.wav", FOut);
    ASSERT_TRUE(back.OpenFile());
    ASSERT_EQ(back.ReadHeader(), 0);
    EXPECT_EQ(back.DataSize(), 20000U);
    EXPECT_EQ(back.DataStart(), 80U);
  }
}

// Abort and a short input: the RF64 sizes describe what was written.
TEST_F(DecodeFileTest, Rf64SizesFollowWhatWasWritten) {
  FWriter.MaxRiffSize = 100;
  int asked = 0;
  const TDecodeResult r =
      Decode(test::CanonicalWav(kStereo16, ToneBytes(5000)), {}, [&] { return ++asked > 1; });
  EXPECT_EQ(r.Status, TDecodeStatus::Aborted);
  ASSERT_EQ(FOut.size(), 80U + 8820U);
  EXPECT_EQ(test::LE64At(FOut, 20), 72U + 8820U);
  EXPECT_EQ(test::LE64At(FOut, 28), 8820U);
  EXPECT_EQ(test::LE64At(FOut, 36), 8820U / 4);
}

// The hooks come in the window's order: stop asked before each block, the
// decoder's count right after its call and before the block is written,
// the bytes read once it is written.
TEST_F(DecodeFileTest, HooksComeBetweenTheStepsOfEachBlock) {
  // Which hook, what it was told, the bytes written by then.
  using TSeen = std::tuple<char, std::uint64_t, std::uint64_t>;
  std::vector<TSeen> seen;
  TQ7Calc decoder;
  const TDecodeHooks hooks{
      [&] {
        seen.emplace_back('s', 0, FWriter.TotalBytes());
        return false;
      },
      [&](const std::int32_t count) {
        seen.emplace_back('p', count, FWriter.TotalBytes());
        return count;
      },
      [&](const std::uint64_t bytes) { seen.emplace_back('w', bytes, FWriter.TotalBytes()); }};
  const TDecodeResult r =
      Decode(test::CanonicalWav(kStereo16, ToneBytes(2205 + 100)), decoder, {}, hooks);
  EXPECT_EQ(r.Status, TDecodeStatus::Done);
  EXPECT_EQ(seen, (std::vector<TSeen>{{'s', 0, 0},
                                      {'p', 2205, 0},
                                      {'w', 8820, 8820},
                                      {'s', 0, 8820},
                                      {'p', 2205, 8820},
                                      {'w', 9220, 9220},
                                      {'s', 0, 9220}}));
}

// A wrong count and an exception (of the run or of a hook) end the run
// after the first block, and the head describes that block.
TEST_F(DecodeFileTest, FaultsEndTheRunWithTheSizesOfWhatWasWritten) {
  const struct {
    const char* Name;
    bool Throw;
    TDecodeStatus Status;
    const char* Fault;
  } cases[] = {{"count", false, TDecodeStatus::CountMismatch, ""},
               {"exception", true, TDecodeStatus::Fault, "disk on fire"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int blocks = 0;
    TQ7Calc decoder;
    const TDecodeHooks hooks{{},
                             [&](const std::int32_t count) {
                               if (++blocks < 2) return count;
                               if (c.Throw) throw std::runtime_error("disk on fire");
                               return count - 1;
                             },
                             {}};
    const TDecodeResult r =
        Decode(test::CanonicalWav(kStereo16, ToneBytes(5000)), decoder, {}, hooks);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Fault, c.Fault);
    EXPECT_EQ(r.BytesRead, 8820U);
    ASSERT_EQ(FOut.size(), 44U + 8820U);
    EXPECT_EQ(test::LE32At(FOut, 4), 36U + 8820U);
    EXPECT_EQ(test::LE32At(FOut, 40), 8820U);
  }
}

// The thread budget decides the decoder's worker for the run (mono and the
// debug output included) and changes no byte, also when the decoder's
// state carries over from one run to the next; afterwards the worker is as
// the caller had it.
TEST_F(DecodeFileTest, ThreadsChangeNothingAndTheWorkerIsPutBack) {
  const struct {
    TFmt Format;
    std::int32_t Debug;
    unsigned Threads;
    bool WorkerBefore;
    bool WorkerDuring;
  } cases[] = {
      {kStereo16, 0, 2, false, true},       {kStereo16, 0, 2, true, true},
      {kStereo16, 0, 1, true, false},       {kStereo16, 0, 1, false, false},
      {kStereo16, 2, 2, false, true},       {{1, 1, 44100, 2, 16}, 0, 2, false, true},
      {{1, 1, 44100, 2, 16}, 0, 1, true, false},
      {kStereo16, 0, 64, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Format.Channels << " ch, debug " << c.Debug << ", "
                                    << c.Threads << " threads, worker " << c.WorkerBefore);
    TBytes data = ToneBytes(3 * 2205 + 700);
    data.resize(data.size() / 4 * c.Format.BlockAlign);
    const TBytes file = test::CanonicalWav(c.Format, data);
    TQ7Calc plain, tried;
    ASSERT_TRUE(tried.SetThreaded(c.WorkerBefore));
    for (int run = 0; run < 2; ++run) {
      Decode(file, plain, {-4.0, c.Debug}, {});
      const TBytes expected = FOut;
      std::vector<bool> during;
      TDecodeSettings settings{-4.0, c.Debug};
      settings.Threads = c.Threads;
      const TDecodeResult r = Decode(file, tried, settings,
                                     {{},
                                      [&](const std::int32_t count) {
                                        during.push_back(tried.Threaded());
                                        return count;
                                      },
                                      {}});
      EXPECT_EQ(r.Status, TDecodeStatus::Done);
      EXPECT_EQ(FOut, expected) << "run " << run;
      EXPECT_EQ(during, std::vector<bool>(4, c.WorkerDuring));
      EXPECT_EQ(tried.Threaded(), c.WorkerBefore);
    }
  }
}

// The window's output keeps the 16-byte fmt chunk of the input's format
// fields where q7dec keeps the input's own (fewer valid bits than the container).
TEST_F(DecodeFileTest, PlainFmtWritesTheSixteenFormatBytes) {
  const TFmt mono32{1, 1, 48000, 4, 32};
  const TBytes body = test::ExtensibleFmtBody(mono32, 1, 24);
  const TBytes file = test::Riff({test::Chunk("fmt ", body), test::Chunk("data", ToneBytes(300))});
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    TDecodeSettings settings;
    settings.PlainFmt = plain;
    EXPECT_EQ(Decode(file, settings).Status, TDecodeStatus::Done);
    const std::size_t fmtSize = plain ? 16 : body.size();
    ASSERT_EQ(FOut.size(), 20 + fmtSize + 8 + 1200);
    EXPECT_EQ(test::LE32At(FOut, 16), fmtSize);
    EXPECT_EQ(test::LE16At(FOut, 20), plain ? 1U : 0xFFFEU);
    EXPECT_TRUE(std::equal(body.begin() + 2, body.begin() + 16, FOut.begin() + 22));
  }
}

// A fact chunk states the frames the output holds, however the run ends;
// one that cannot hold a length is left out with a warning.
TEST_F(DecodeFileTest, FactStatesTheFramesWritten) {
  const TBytes data = ToneBytes(5000);
  const struct {
    const char* Name;
    TBytes FactBody;
    int BlocksBeforeStop;  // 0: to the end
    TBytes Expected;       // the output's chunks after the data
    std::vector<std::string> Warnings;
  } cases[] = {
      {"Stale", {0x40, 0x42, 0x0F, 0x00}, 0, test::Chunk("fact", {0x88, 0x13, 0, 0}), {}},
      {"Aborted", {0x88, 0x13, 0, 0}, 1, test::Chunk("fact", {0x9D, 0x08, 0, 0}), {}},
      {"LongerBody", {1, 2, 3, 4, 5, 6}, 0, test::Chunk("fact", {0x88, 0x13, 0, 0, 5, 6}), {}},
      {"TooShort",
       {1, 2},
       0,
       {},
       {"metadata chunk 'fact' of 2 bytes cannot hold the audio's length; not copied"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int asked = 0;
    const TDecodeResult r = Decode(
        test::Riff({test::Chunk("fmt ", test::FmtBody(kStereo16)), test::Chunk("fact", c.FactBody),
                    test::Chunk("data", data)}),
        {}, [&] { return c.BlocksBeforeStop > 0 && asked++ == c.BlocksBeforeStop; });
    const std::size_t written = c.BlocksBeforeStop > 0 ? 8820U : data.size();
    ASSERT_EQ(FOut.size(), 44 + written + c.Expected.size());
    EXPECT_EQ(TBytes(FOut.begin() + 44 + static_cast<long>(written), FOut.end()), c.Expected);
    EXPECT_EQ(test::LE32At(FOut, 4), FOut.size() - 8);
    EXPECT_EQ(DecodeWarnings(r), c.Warnings);
  }
}

// What the run tells about its input, word for word.
TEST(DecodeWarningsTest, Texts) {
  TDecodeResult one;
  one.MissingBytes = 1;
  one.NonFiniteSamples = 1;
  EXPECT_EQ(DecodeWarnings(one),
            (std::vector<std::string>{"data chunk is 1 byte short of its declared size",
                                      "1 non-finite sample (NaN or infinity) replaced by 0"}));
  TDecodeResult many;
  many.MissingBytes = 4352;
  EXPECT_EQ(DecodeWarnings(many),
            std::vector<std::string>{"data chunk is 4352 bytes short of its declared size"});
}

// A recording that never set its data size is read to the end of the file,
// and the warning says how much that was.
TEST_F(DecodeFileTest, UnfinishedRecordingIsDecodedToTheEndOfTheFile) {
  const TBytes data = ToneBytes(44100);
  const TBytes complete = test::CanonicalWav(kStereo16, data);
  for (const std::uint32_t sizeField : {0U, 0xFFFFFFFFU}) {
    SCOPED_TRACE(sizeField);
    TBytes file = complete;
    for (const std::size_t at : {4U, 40U}) {
      TBytes field;
      test::AppendLE32(field, sizeField);
      std::copy(field.begin(), field.end(), file.begin() + static_cast<long>(at));
    }
    file.push_back(0x55);  // and a partial frame
    const TDecodeResult r = Decode(file);
    EXPECT_EQ(r.Status, TDecodeStatus::Done);
    EXPECT_EQ(r.BytesRead, data.size());
    EXPECT_EQ(DecodeWarnings(r),
              std::vector<std::string>{"data chunk size is " + std::to_string(sizeField) +
                                       " (an unfinished recording): decoded to the end of the "
                                       "file, 44100 frames (1.000 s)"});
    const TBytes recovered = FOut;
    Decode(complete);
    EXPECT_EQ(recovered, FOut);
  }
}

// Chunk ids as text never carry raw bytes.
TEST(EscapedChunkIdTest, ControlAndHighBytesAreEscaped) {
  EXPECT_EQ(EscapedChunkId(MakeFourCC("LIST")), "LIST");
  EXPECT_EQ(EscapedChunkId(MakeFourCC("cue ")), "cue ");
  EXPECT_EQ(EscapedChunkId({'\x01', '\xff', 'a', 'b'}), "\\x01\\xffab");
  EXPECT_EQ(EscapedChunkId({'a', '\\', '\x7f', '\0'}), "a\\x5c\\x7f\\x00");
}

}  // namespace
}  // namespace q7
