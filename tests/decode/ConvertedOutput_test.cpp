// Decodes written in another sample format than the input's, or dithered:
// what the file says about itself and what its samples are.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "DecodeFile.h"
#include "OutputFormat.h"
#include "SampleConversion.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;
using test::TFmt;

// Tones of a different pitch per channel, loud and quiet in turn, in the
// frames of layout f.
TBytes Signal(const TFmt& f, const std::size_t frames) {
  const TSampleLayout layout{f.BlockAlign, f.Channels, f.FormatTag};
  TBytes data(frames * f.BlockAlign);
  std::vector<double> channel(frames);
  for (std::uint32_t c = 0; c < f.Channels; ++c) {
    for (std::size_t i = 0; i < frames; ++i)
      channel[i] = ((i / 3000) % 2 == 0 ? 0.6 : 0.01) * std::sin(0.02 * double(i) * (c + 1));
    ChannelSamplesToBytes(layout, channel, c, data, static_cast<std::uint32_t>(data.size()));
  }
  return data;
}

struct TRun {
  TDecodeResult Result;
  TBytes File;
};

class ConvertedOutputTest : public ::testing::Test {
 protected:
  TRun Decode(const TBytes& file, const TSampleFormat format, const bool dither = false,
              const bool longestBlocks = false, const TStopRequest& stop = {},
              const std::uint64_t maxRiffSize = 0xFFFFFFFF, const double levelDb = -12.0,
              const TBlockDecoded& decoded = {}) {
    TWavFileIn reader;
    TWavFileOut writer;
    TQ7Calc decoder;
    reader.Filename = FDir.Write("in.wav", file);
    EXPECT_TRUE(reader.OpenFile());
    EXPECT_EQ(reader.ReadHeader(), 0);
    if (longestBlocks) UseLongestBlocks(reader);
    writer.MaxRiffSize = maxRiffSize;
    EXPECT_TRUE(writer.NewFile(FDir.File("out.wav")));
    TDecodeSettings settings{levelDb, 0};
    settings.Format = format;
    settings.Dither = dither;
    settings.Threads = 2;
    TDecodeHooks hooks{stop, {}, {}};
    hooks.Decoded = decoded;
    TRun run{DecodeFile(reader, writer, decoder, settings, hooks), {}};
    writer.CloseFile();
    run.File = test::ReadFileBytes(FDir.File("out.wav"));
    return run;
  }

  // The output read back with our reader: its format, data and chunks after it.
  struct TBack {
    TWavFormat Format;
    std::uint32_t FmtSize = 0;
    TBytes Data;
    std::vector<std::string> Chunks;
    std::uint32_t Fact = 0;
  };
  TBack ReadBack(const TBytes& file) const {
    TWavFileIn reader;
    reader.Filename = FDir.Write("back.wav", file);
    TBack back;
    EXPECT_TRUE(reader.OpenFile());
    EXPECT_EQ(reader.ReadHeader(), 0);
    back.Format = FormatOf(reader);
    back.FmtSize = static_cast<std::uint32_t>(reader.FmtBody().size());
    back.Data.resize(reader.DataSize());
    EXPECT_EQ(reader.ReadRaw(reader.DataStart(), back.Data), back.Data.size());
    for (const TMetadataChunk& c : reader.MetadataChunks()) {
      back.Chunks.emplace_back(c.Id.begin(), c.Id.end());
      if (back.Chunks.back() == "fact") {
        TBytes body(4);
        reader.ReadRaw(c.BodyStart, body);
        back.Fact = test::LE32At(body, 0);
      }
    }
    return back;
  }

  test::TTempDir FDir;
};

// The doubles of channel c in f64 data.
std::vector<double> Doubles(const TBytes& data, const std::uint32_t channels,
                            const std::uint32_t c) {
  std::vector<double> v(data.size() / (8 * channels));
  ChannelBytesToSamples({8 * channels, channels, 3}, data, static_cast<std::uint32_t>(data.size()),
                        c, v);
  return v;
}

struct TInputCase {
  const char* Name;
  TFmt Fmt;
  bool Extensible;
  std::size_t Frames;
};

// Every format holds the decoder's doubles by its own rule: f64 exactly,
// the others as the sample conversion turns the f64 values into them.
// Whole frames, the fmt chunk of the format, a fact chunk for float only,
// the other chunks kept; the longest blocks need several pieces of the
// writer's buffer.
TEST_F(ConvertedOutputTest, EachFormatHoldsTheDecodersDoubles) {
  const TInputCase inputs[] = {
      {"stereo16", {1, 2, 44100, 4, 16}, false, 20001},
      {"monoFloat", {3, 1, 48000, 4, 32}, false, 7000},
      {"threeTracks24", {1, 3, 96000, 9, 24}, true, 12000},
  };
  const TBytes list = test::Chunk("LIST", TBytes(5, 'x'));
  for (const TInputCase& in : inputs) {
    SCOPED_TRACE(in.Name);
    const TBytes fmt = in.Extensible
                           ? test::ExtensibleFmtBody(in.Fmt, in.Fmt.FormatTag, in.Fmt.BitsPerSample)
                           : test::FmtBody(in.Fmt, in.Fmt.FormatTag == 3);
    TBytes factBody;
    test::AppendLE32(factBody, static_cast<std::uint32_t>(in.Frames));
    const TBytes file = test::Riff({test::Chunk("fmt ", fmt), test::Chunk("fact", factBody),
                                    test::Chunk("data", Signal(in.Fmt, in.Frames)), list});
    const TRun f64 = Decode(file, TSampleFormat::F64, false, true);
    ASSERT_EQ(f64.Result.Status, TDecodeStatus::Done);
    const TBytes doubles = ReadBack(f64.File).Data;
    ASSERT_EQ(doubles.size(), in.Frames * 8 * in.Fmt.Channels);

    for (const TSampleFormatInfo& f : kSampleFormats) {
      if (f.Format == TSampleFormat::Same) continue;
      SCOPED_TRACE(f.Name);
      const TRun run = Decode(file, f.Format, false, true);
      ASSERT_EQ(run.Result.Status, TDecodeStatus::Done);
      const TBack back = ReadBack(run.File);
      const std::uint32_t align = in.Fmt.Channels * f.BitsPerSample / 8;
      EXPECT_EQ(back.Format.FormatTag, f.FormatTag);
      EXPECT_EQ(back.Format.Channels, in.Fmt.Channels);
      EXPECT_EQ(back.Format.SampleRate, in.Fmt.SampleRate);
      EXPECT_EQ(back.Format.BitsPerSample, f.BitsPerSample);
      EXPECT_EQ(back.Format.BlockAlign, align);
      const bool unchanged =
          f.FormatTag == in.Fmt.FormatTag && f.BitsPerSample == in.Fmt.BitsPerSample;
      if (!unchanged) {
        EXPECT_EQ(back.FmtSize, in.Extensible ? 40U : f.FormatTag == 3 ? 18U : 16U);
      }
      // The input's fact chunk stays only where the format is the input's.
      const bool fact = f.FormatTag == 3 || unchanged;
      const std::vector<std::string> chunks =
          fact ? std::vector<std::string>{"fact", "LIST"} : std::vector<std::string>{"LIST"};
      EXPECT_EQ(back.Chunks, chunks);
      if (fact) {
        EXPECT_EQ(back.Fact, in.Frames);
      }

      TBytes expected(in.Frames * align);
      const TSampleLayout layout{align, in.Fmt.Channels, f.FormatTag};
      for (std::uint32_t c = 0; c < in.Fmt.Channels; ++c)
        ChannelSamplesToBytes(layout, Doubles(doubles, in.Fmt.Channels, c), c, expected,
                              static_cast<std::uint32_t>(expected.size()));
      EXPECT_EQ(back.Data, expected);
    }
  }
}

// A loud input at a low level drives the decoder well past full scale in
// every channel. An integer output counts exactly the samples whose
// truncated value lies outside its range (found here from the f64 output's
// doubles), with the frames of the first and last; a float output holds
// them all and counts none. The blocks' own counts add up to the run's.
TEST_F(ConvertedOutputTest, ClippedSamplesAreCountedPerChannelWhereTheFormatClamps) {
  const struct {
    const char* Name;
    TFmt Fmt;
  } inputs[] = {{"stereo16", {1, 2, 44100, 4, 16}}, {"threeTracks24", {1, 3, 48000, 9, 24}}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.Name);
    const std::size_t frames = 5 * 2205 + 321;
    const TBytes file = test::CanonicalWav(in.Fmt, Signal(in.Fmt, frames));
    const TRun f64 = Decode(file, TSampleFormat::F64, false, false, {}, 0xFFFFFFFF, -40.0);
    ASSERT_EQ(f64.Result.Status, TDecodeStatus::Done);
    const TBytes doubles = ReadBack(f64.File).Data;

    const struct {
      TSampleFormat Format;
      std::uint32_t Bits;  // 0: float
    } formats[] = {{TSampleFormat::Same, in.Fmt.BitsPerSample},
                   {TSampleFormat::S16, 16},
                   {TSampleFormat::S32, 32},
                   {TSampleFormat::F32, 0},
                   {TSampleFormat::F64, 0}};
    for (const auto& f : formats) {
      SCOPED_TRACE(SampleFormatInfo(f.Format).Name);
      std::vector<TClipCount> blocks(in.Fmt.Channels);
      std::uint64_t frame = 0;
      const TRun run = Decode(file, f.Format, false, false, {}, 0xFFFFFFFF, -40.0,
                              [&](const TDecodedBlock& block) {
                                ASSERT_EQ(block.Clipped.size(), in.Fmt.Channels);
                                for (std::size_t c = 0; c < blocks.size(); ++c)
                                  blocks[c].Add(block.Clipped[c], frame);
                                frame += block.InLeft.size();
                                EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(),
                                                       block.ClippedSoFar.begin(),
                                                       block.ClippedSoFar.end()));
                              });
      ASSERT_EQ(run.Result.Status, TDecodeStatus::Done);
      ASSERT_EQ(run.Result.Clipped.size(), in.Fmt.Channels);
      EXPECT_EQ(run.Result.Clipped, blocks);
      for (std::uint32_t c = 0; c < in.Fmt.Channels; ++c) {
        SCOPED_TRACE(c);
        TClipCount expected;
        const std::vector<double> x = Doubles(doubles, in.Fmt.Channels, c);
        if (f.Bits != 0) {
          const double full = std::ldexp(1.0, static_cast<int>(f.Bits) - 1);
          for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = std::trunc(double(static_cast<float>(x[i])) * full);
            if (v >= full || v < -full) expected.Add(i);
          }
          EXPECT_GT(expected.Samples, 100U);  // the case is worth its name
        }
        EXPECT_EQ(run.Result.Clipped[c], expected);
      }
    }
  }
}

// Dither moves samples near full scale by up to one step either way: the
// samples clamped lie between those beyond full scale and those within one
// step of it.
TEST_F(ConvertedOutputTest, DitheredClippingIsCountedToo) {
  const TFmt stereo16{1, 2, 44100, 4, 16};
  const std::size_t frames = 3 * 2205;
  const TBytes file = test::CanonicalWav(stereo16, Signal(stereo16, frames));
  const TBytes doubles =
      ReadBack(Decode(file, TSampleFormat::F64, false, false, {}, 0xFFFFFFFF, -40.0).File).Data;
  const TRun run = Decode(file, TSampleFormat::S16, true, false, {}, 0xFFFFFFFF, -40.0);
  ASSERT_EQ(run.Result.Clipped.size(), 2U);
  for (std::uint32_t c = 0; c < 2; ++c) {
    std::uint64_t beyond = 0, near = 0;
    for (const double x : Doubles(doubles, 2, c)) {
      beyond += x * 32768.0 >= 32767.5 || x * 32768.0 < -32768.5;
      near += x * 32768.0 >= 32765.5 || x * 32768.0 < -32766.5;
    }
    EXPECT_GT(beyond, 100U);
    EXPECT_GE(run.Result.Clipped[c].Samples, beyond);
    EXPECT_LE(run.Result.Clipped[c].Samples, near);
  }
}

// f64 holds what the decoder computes, bit for bit: the signal through a
// fresh decoder, independent of the run.
TEST_F(ConvertedOutputTest, F64IsTheDecodersOwnValues) {
  const TFmt stereo16{1, 2, 44100, 4, 16};
  const std::size_t frames = 3 * 2205 + 100;
  const TBytes data = Signal(stereo16, frames);
  const TRun run = Decode(test::CanonicalWav(stereo16, data), TSampleFormat::F64);
  ASSERT_EQ(run.Result.Status, TDecodeStatus::Done);
  const TBytes out = ReadBack(run.File).Data;

  std::vector<double> inL(4 * 2205), inR(4 * 2205), outL(4 * 2205), outR(4 * 2205);
  BytesToSamples({4, 2, 1}, data, static_cast<std::uint32_t>(data.size()), inL, inR);
  TQ7Calc decoder;
  decoder.Setup(44100, 2, 0);
  decoder.SetLevel(-12.0);
  ASSERT_EQ(decoder.Process(inL, inR, outL, outR, 4 * 2205), 4 * 2205);
  const std::vector<double> left = Doubles(out, 2, 0), right = Doubles(out, 2, 1);
  ASSERT_EQ(left.size(), frames);
  int different = 0;
  for (std::size_t i = 0; i < frames; ++i)
    different += std::bit_cast<std::uint64_t>(left[i]) != std::bit_cast<std::uint64_t>(outL[i]) ||
                 std::bit_cast<std::uint64_t>(right[i]) != std::bit_cast<std::uint64_t>(outR[i]);
  EXPECT_EQ(different, 0);
  // Not single precision in disguise.
  int wide = 0;
  for (const double v : left) wide += static_cast<double>(static_cast<float>(v)) != v;
  EXPECT_GT(wide, static_cast<int>(frames / 2));
}

// "same" and a format equal to the input's write the bytes of a decode
// without the choice; dither leaves float outputs alone.
TEST_F(ConvertedOutputTest, TheInputsFormatIsWrittenAsWithoutTheChoice) {
  const struct {
    TFmt Fmt;
    TSampleFormat Equal;
  } cases[] = {{{1, 2, 44100, 4, 16}, TSampleFormat::S16},
               {{1, 1, 48000, 3, 24}, TSampleFormat::S24},
               {{3, 2, 96000, 8, 32}, TSampleFormat::F32},
               {{1, 4, 44100, 16, 32}, TSampleFormat::S32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(SampleFormatInfo(c.Equal).Name);
    const TBytes file =
        test::Riff({test::Chunk("fmt ", test::FmtBody(c.Fmt)),
                    test::Chunk("data", Signal(c.Fmt, 5000)), test::Chunk("LIST", TBytes(3, 'y'))});
    TWavFileIn reader;
    TWavFileOut writer;
    TQ7Calc decoder;
    reader.Filename = FDir.Write("in.wav", file);
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    ASSERT_TRUE(writer.NewFile(FDir.File("plain.wav")));
    ASSERT_EQ(DecodeFile(reader, writer, decoder, TDecodeSettings{-12.0, 0}).Status,
              TDecodeStatus::Done);
    writer.CloseFile();
    const TBytes plain = test::ReadFileBytes(FDir.File("plain.wav"));

    EXPECT_EQ(Decode(file, TSampleFormat::Same).File, plain);
    EXPECT_EQ(Decode(file, c.Equal).File, plain);
    const TRun dithered = Decode(file, c.Equal, true);
    if (c.Fmt.FormatTag == 3) {
      EXPECT_EQ(dithered.File, plain);
    } else {
      EXPECT_NE(dithered.File, plain);
    }
  }
}

// Dither: the same file on every run, whatever the blocks and threads;
// each sample within one and a half steps of the exact value.
TEST_F(ConvertedOutputTest, DitheredOutputIsRepeatableAndNearTheDoubles) {
  for (const TFmt& fmt : {TFmt{1, 2, 44100, 4, 16}, TFmt{3, 3, 48000, 12, 32}}) {
    SCOPED_TRACE(fmt.Channels);
    const TBytes file = test::CanonicalWav(fmt, Signal(fmt, 12000));
    const TRun first = Decode(file, TSampleFormat::S16, true);
    ASSERT_EQ(first.Result.Status, TDecodeStatus::Done);
    EXPECT_EQ(Decode(file, TSampleFormat::S16, true).File, first.File);
    EXPECT_EQ(Decode(file, TSampleFormat::S16, true, true).File, first.File);
    EXPECT_NE(Decode(file, TSampleFormat::S16).File, first.File);

    const TBytes doubles = ReadBack(Decode(file, TSampleFormat::F64).File).Data;
    const TBytes samples = ReadBack(first.File).Data;
    ASSERT_EQ(samples.size() * 4, doubles.size());
    double worst = 0;
    for (std::uint32_t c = 0; c < fmt.Channels; ++c) {
      const std::vector<double> exact = Doubles(doubles, fmt.Channels, c);
      for (std::size_t i = 0; i < exact.size(); ++i) {
        const auto q = static_cast<std::int16_t>(test::LE16At(samples, 2 * (i * fmt.Channels + c)));
        const double scaled = std::clamp(exact[i] * 32768.0, -32768.0, 32767.0);
        worst = std::max(worst, std::abs(q - scaled));
      }
    }
    EXPECT_LT(worst, 1.5);
    EXPECT_GT(worst, 0.5);
  }
}

// The coding history in bext names the word length that was written.
TEST_F(ConvertedOutputTest, CodingHistoryNamesTheWrittenWordLength) {
  const TFmt stereo16{1, 2, 44100, 4, 16};
  TBytes bext(602, 0);
  const TBytes file =
      test::Riff({test::Chunk("fmt ", test::FmtBody(stereo16)),
                  test::Chunk("data", Signal(stereo16, 3000)), test::Chunk("bext", bext)});
  for (const auto& [format, word] :
       {std::pair{TSampleFormat::Same, "W=16,"}, std::pair{TSampleFormat::S16, "W=16,"},
        std::pair{TSampleFormat::S24, "W=24,"}, std::pair{TSampleFormat::F64, "W=64,"}}) {
    const TBytes out = Decode(file, format).File;
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find(std::string(",F=44100,") + word + "M=stereo"), std::string::npos)
        << SampleFormatInfo(format).Name;
  }
}

// Beyond the RIFF limit a changed format is RF64 with the output's sizes;
// a stopped run's fact chunk counts the frames that reached the file.
TEST_F(ConvertedOutputTest, SizesAndFactFollowWhatWasWritten) {
  const TFmt stereo16{1, 2, 44100, 4, 16};
  const TBytes file = test::CanonicalWav(stereo16, Signal(stereo16, 5000));
  const TRun rf64 = Decode(file, TSampleFormat::F64, false, false, {}, 1000);
  ASSERT_EQ(rf64.Result.Status, TDecodeStatus::Done);
  const TBytes& out = rf64.File;
  ASSERT_EQ(std::string(out.begin(), out.begin() + 4), "RF64");
  EXPECT_EQ(test::LE64At(out, 20), out.size() - 8);
  EXPECT_EQ(test::LE64At(out, 28), 5000U * 16);
  EXPECT_EQ(test::LE64At(out, 36), 5000U);
  const TBack back = ReadBack(out);
  EXPECT_EQ(back.Data.size(), 5000U * 16);
  EXPECT_EQ(back.Fact, 5000U);
  test::ExpectSameBytes(back.Data, ReadBack(Decode(file, TSampleFormat::F64).File).Data);

  int asked = 0;
  const TRun stopped = Decode(file, TSampleFormat::F32, false, false, [&] { return ++asked > 1; });
  EXPECT_EQ(stopped.Result.Status, TDecodeStatus::Aborted);
  const TBack part = ReadBack(stopped.File);
  EXPECT_EQ(part.Data.size(), 2205U * 8);
  EXPECT_EQ(part.Fact, 2205U);
  EXPECT_EQ(part.Chunks, std::vector<std::string>{"fact"});

  // A started last frame of the input is a whole frame of the output, on a
  // stream too, whose sizes are set before the data.
  TBytes ragged = Signal(stereo16, 1001);
  ragged.resize(ragged.size() - 1);
  const TBytes raggedFile = test::CanonicalWav(stereo16, ragged);
  const TBack whole = ReadBack(Decode(raggedFile, TSampleFormat::S24).File);
  EXPECT_EQ(whole.Data.size(), 1001U * 6);
  TWavFileIn reader;
  TWavFileOut writer;
  TQ7Calc decoder;
  reader.Filename = FDir.Write("ragged.wav", raggedFile);
  ASSERT_TRUE(reader.OpenFile());
  ASSERT_EQ(reader.ReadHeader(), 0);
  const int fd = ::open(FDir.File("stream.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_TRUE(writer.AttachStream(fd));
  TDecodeSettings settings{-12.0, 0};
  settings.Format = TSampleFormat::S24;
  EXPECT_EQ(DecodeFile(reader, writer, decoder, settings).Status, TDecodeStatus::Done);
  writer.CloseFile();
  ::close(fd);
  test::ExpectSameBytes(ReadBack(test::ReadFileBytes(FDir.File("stream.wav"))).Data, whole.Data);
}

}  // namespace
}  // namespace q7
