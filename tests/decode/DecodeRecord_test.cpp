#include "DecodeRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BandStatistics.h"
#include "DecodeTally.h"
#include "Sha256.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;
using test::TFmt;

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Published test vectors, whole and in uneven pieces.
TEST(Sha256Test, KnownDigestsWholeAndInPieces) {
  const struct {
    std::string Text, Digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Sha256Hex(Bytes(c.Text)), c.Digest);
    TSha256 pieces;
    for (std::size_t at = 0; at < c.Text.size(); at += 7)
      pieces.Update(Bytes(c.Text).subspan(at, std::min<std::size_t>(7, c.Text.size() - at)));
    EXPECT_EQ(pieces.HexDigest(), c.Digest);
    // Ended: a second digest is never taken for the first.
    EXPECT_EQ(pieces.HexDigest(), "");
  }
}

// Blocks of given voltages and frames for one band; the summary weighs by frames.
TEST(BandStatisticsTest, SharesExtremesAndMedianWeighByFrames) {
  TQ7Calc decoder;
  ASSERT_TRUE(decoder.Setup(48000, 1, 0));
  const TBandControl& a = decoder.Controls[0];
  const double low = a.MinVoltage, high = a.MaxVoltage;
  const double db = 20.0 / 3.64;  // dB per volt
  const struct {
    std::vector<std::pair<double, std::uint64_t>> Blocks;  // voltage, frames
    double Lower, Upper, MinDb, MaxDb, MedianDb;
  } cases[] = {
      {{{low, 100}}, 1.0, 0.0, low * db, low * db, std::round(low * db * 10) / 10},
      {{{low, 100}, {high, 300}}, 0.25, 0.75, low * db, high * db, std::round(high * db * 10) / 10},
      {{{-1.0, 10}, {0.0, 10}, {1.0, 30}}, 0.0, 0.0, -db, db, std::round(db * 10) / 10},
      // Half the frames at or below a gain: the lower median.
      {{{-1.0, 20}, {1.0, 20}}, 0.0, 0.0, -db, db, std::round(-db * 10) / 10},
  };
  for (const auto& c : cases) {
    TBandStatistics stats(2);
    for (const auto& [voltage, frames] : c.Blocks) {
      decoder.Controls[0].ControlVoltage = voltage;
      stats.Observe(0, std::span<const TBandControl, 4>(&decoder.Controls[0], 4), frames);
    }
    const std::vector<TChannelBands> s = stats.Summaries();
    ASSERT_EQ(s.size(), 2U);
    EXPECT_DOUBLE_EQ(s[0][0].AtLowerLimit, c.Lower);
    EXPECT_DOUBLE_EQ(s[0][0].AtUpperLimit, c.Upper);
    EXPECT_NEAR(s[0][0].MinDb, c.MinDb, 1e-9);
    EXPECT_NEAR(s[0][0].MaxDb, c.MaxDb, 1e-9);
    EXPECT_NEAR(s[0][0].MedianDb, c.MedianDb, 1e-9);
    // A channel that saw no block stays zero.
    EXPECT_EQ(s[1][0].MaxDb, 0.0);
  }
}

// Every warning the run reports keeps its text and gets the code of its kind.
TEST(DecodeRecordTest, WarningsCarryTheRunsTextsWithStableCodes) {
  TDecodeResult r;
  r.MissingBytes = 5000;
  r.NonFiniteSamples = 3;
  r.MetadataNotCopied = {"metadata chunk 'LIST' is incomplete; not copied"};
  const std::vector<std::string> texts = DecodeWarnings(r);
  const std::vector<TRecordWarning> coded = CodedWarnings(r);
  ASSERT_EQ(coded.size(), texts.size());
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < coded.size(); ++i) {
    EXPECT_EQ(coded[i].Text, texts[i]);
    codes.push_back(coded[i].Code);
  }
  EXPECT_EQ(codes, (std::vector<std::string>{kWarningDataShort, kWarningNonFinite, kWarningMetadata}));
  EXPECT_TRUE(CodedWarnings(TDecodeResult{}).empty());
}

// Digests of what was read and written, bands of every channel, and the
// same output bytes as a decode without a tally: mono, stereo, five channels.
TEST(DecodeRecordTest, TallyDigestsTheDataAndLeavesTheOutputAlone) {
  for (const TFmt fmt : {TFmt{1, 1, 44100, 2, 16}, TFmt{1, 2, 48000, 6, 24},
                         TFmt{3, 5, 48000, 20, 32}}) {
    SCOPED_TRACE(fmt.Channels);
    const std::size_t frames = 30000;
    TBytes data;
    for (std::size_t i = 0; i < frames * fmt.BlockAlign; ++i)
      data.push_back(static_cast<std::uint8_t>((i * 2654435761U) >> 13));
    // Floats: a tone in every channel but the fourth, which is silent.
    if (fmt.FormatTag == 3) {
      data.clear();
      for (std::size_t i = 0; i < frames * fmt.Channels; ++i) {
        const float v =
            i % fmt.Channels == 3 ? 0.0F : static_cast<float>(0.4 * std::sin(0.001 * double(i)));
        const auto bits = std::bit_cast<std::uint32_t>(v);
        test::AppendLE32(data, bits);
      }
    }
    test::TTempDir dir;
    const std::string in = dir.Write("in.wav", test::CanonicalWav(fmt, data));
    TBytes outputs[2];
    TDecodeRecord record;
    for (int withTally = 0; withTally < 2; ++withTally) {
      TWavFileIn reader;
      TWavFileOut writer;
      reader.Filename = in;
      ASSERT_TRUE(reader.OpenFile());
      ASSERT_EQ(reader.ReadHeader(), 0);
      const std::string out = dir.File("out" + std::to_string(withTally) + ".wav");
      ASSERT_TRUE(writer.NewFile(out));
      TDecodeTally tally(reader.Channels());
      TQ7Calc decoder;
      const TDecodeResult r = DecodeFile(reader, writer, decoder, TDecodeSettings{-12.0},
                                         TDecodeHooks{{}, {}, {}, withTally ? &tally : nullptr});
      ASSERT_EQ(r.Status, TDecodeStatus::Done);
      if (withTally) {
        DescribeInput(record, reader);
        DescribeRun(record, r, &tally, reader.BlockAlign(), 0.5);
      }
      writer.CloseFile();
      reader.CloseFile();
      outputs[withTally] = test::ReadFileBytes(out);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(record.InputAudioSha256, Sha256Hex(data));
    EXPECT_EQ(record.OutputAudioSha256,
              Sha256Hex(std::span(outputs[1]).subspan(44, data.size())));
    EXPECT_EQ(record.Frames, frames);
    EXPECT_DOUBLE_EQ(record.RealtimeFactor, record.DurationSeconds / 0.5);
    ASSERT_EQ(record.Bands.size(), fmt.Channels);
    if (fmt.Channels == 5) {
      // Each channel's own bands: the silent one rests, the others move.
      for (std::size_t c = 0; c < 5; ++c)
        EXPECT_EQ(record.Bands[c][0].AtLowerLimit == 1.0, c == 3) << c;
    }
    for (const TChannelBands& channel : record.Bands)
      for (const TBandSummary& band : channel) {
        EXPECT_LE(band.MinDb, band.MedianDb + 0.05);
        EXPECT_GE(band.MaxDb, band.MedianDb - 0.05);
        EXPECT_LE(band.AtLowerLimit + band.AtUpperLimit, 1.0);
      }
  }
}

// The coding-history line summarises the record.
TEST(DecodeRecordTest, CodingHistoryLineSummarisesTheRecord) {
  TDecodeRecord r;
  r.SampleRate = 48000;
  r.BitsPerSample = 24;
  r.Channels = 2;
  r.LevelDb = -16.0;
  EXPECT_EQ(CodingHistoryLine(r), "A=PCM,F=48000,W=24,M=stereo,T=q7 Audio Decoder " +
                                      ProgramVersion() + " decode;ref -16.0 dB\r\n");
  r.Channels = 6;
  EXPECT_NE(CodingHistoryLine(r).find("M=multitrack"), std::string::npos);
}

}  // namespace
}  // namespace q7
