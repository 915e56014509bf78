// Kept decoder states for listening: which are kept and found, and that
// sound decoded on from one (a jump, a start, Play after Stop) is the decode
// of the whole file frame for frame, as the shared decode writes it.
#include "ListenCheckpoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "DecodeFile.h"
#include "EventQueue.h"
#include "ListenPlayer.h"
#include "OverviewFeed.h"
#include "TestFace.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kLevel = -12.0;

// 16-bit programme whose bands swell at different paces (band A's slow loop
// included) and never fall silent; Seconds need not end on a block.
test::TBytes Programme(const double Seconds, const std::uint16_t Channels) {
  test::TBytes data;
  std::uint32_t noise = 7;
  for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    const double bass =
        (std::fmod(t, 3.7) < 1.1 ? 0.5 : 0.01) * std::sin(2 * std::numbers::pi * 80 * t);
    const double mid =
        (std::fmod(t, 1.3) < 0.4 ? 0.3 : 0.02) * std::sin(2 * std::numbers::pi * 1000 * t);
    const double high =
        (std::fmod(t, 0.7) < 0.2 ? 0.2 : 0.01) * std::sin(2 * std::numbers::pi * 7000 * t);
    const double both[] = {bass + mid + hiss, 0.6 * bass + high + hiss};
    for (std::uint16_t c = 0; c < Channels; ++c)
      test::AppendLE16(data, static_cast<std::uint16_t>(
                                 static_cast<std::int16_t>(std::lround(both[c] * 32767))));
  }
  return test::CanonicalWav(
      {1, Channels, kRate, static_cast<std::uint16_t>(2 * Channels), 16}, data);
}

// The shared decode's float output of the whole file, as stereo frames (one
// channel on both sides, as listening sounds it).
std::vector<float> WholeFileDecode(const std::string& In, const std::string& Out) {
  TWavFileIn reader;
  TWavFileOut writer;
  TQ7Calc decoder;
  reader.Filename = In;
  EXPECT_TRUE(reader.OpenFile());
  EXPECT_EQ(reader.ReadHeader(), 0);
  const std::uint32_t channels = reader.Channels();
  EXPECT_TRUE(writer.NewFile(Out));
  TDecodeSettings settings;
  settings.LevelDb = kLevel;
  settings.Format = TSampleFormat::F32;
  settings.KeepMetadata = false;
  EXPECT_EQ(DecodeFile(reader, writer, decoder, settings).Status, TDecodeStatus::Done);
  writer.CloseFile();
  const test::TBytes bytes = test::ReadFileBytes(Out);
  std::vector<float> frames;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = test::LE32At(bytes, at + 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      for (std::size_t i = 0; i < size / 4 / channels; ++i)
        for (std::uint32_t c = 0; c < 2; ++c) {
          float v = 0.0f;
          std::memcpy(&v, &bytes[at + 8 + 4 * (i * channels + std::min(c, channels - 1))], 4);
          frames.push_back(v);
        }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return frames;
}

// Stereo frames from Frame on equal Whole's bit for bit: where they first
// part, or Got's frame count.
std::size_t FirstDifference(const std::vector<float>& Got, const std::vector<float>& Whole,
                            const std::uint64_t Frame) {
  for (std::size_t i = 0; i < Got.size() / 2; ++i)
    if (2 * (Frame + i) + 1 >= Whole.size() ||
        std::memcmp(&Got[2 * i], &Whole[2 * (Frame + i)], 2 * sizeof(float)) != 0)
      return i;
  return Got.size() / 2;
}

std::vector<float> RenderToEnd(TListenSource& S) {
  std::vector<float> all, piece(2 * 4096);
  while (const std::size_t n = S.Render(piece)) all.insert(all.end(), piece.begin(), piece.begin() + 2 * n);
  return all;
}

TEST(ListenCheckpointsStore, KeepsTheFirstStateOfEachStretchForItsKeyOnly) {
  TListenCheckpoints kept;
  const TCheckpointKey key{"a.wav", kLevel, kRate, 2, 10 * kRate};
  kept.Begin(key);
  EXPECT_EQ(kept.Spacing(), kRate);
  TListenState s;
  // Told the way a pass and a player tell them: some early in a stretch,
  // some later, one for another level.
  const std::uint64_t offered[] = {4096, 8192, kRate + 100, kRate + 50, 3 * kRate + 7};
  for (const std::uint64_t f : offered) {
    s.Frame = f;
    s.Controls[0].ControlVoltage = static_cast<double>(f);
    kept.Offer(key, s);
  }
  TCheckpointKey other = key;
  other.LevelDb = kLevel - 1;
  s.Frame = 2 * kRate;
  kept.Offer(other, s);
  EXPECT_EQ(kept.Count(), 3u);

  const struct {
    std::uint64_t Target;
    bool Found;
    std::uint64_t Frame;
  } cases[] = {{0, false, 0},
               {4095, false, 0},
               {4096, true, 4096},
               {kRate + 49, true, 4096},
               {kRate + 50, true, kRate + 50},
               {3 * kRate + 6, true, kRate + 50},
               {3 * kRate + 7, true, 3 * kRate + 7},
               {10 * kRate, true, 3 * kRate + 7},
               {20 * kRate, true, 3 * kRate + 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    TListenState into;
    ASSERT_EQ(kept.Before("a.wav", kLevel, c.Target, into), c.Found);
    if (!c.Found) continue;
    EXPECT_EQ(into.Frame, c.Frame);
    EXPECT_EQ(into.Controls[0].ControlVoltage, static_cast<double>(c.Frame));
    EXPECT_TRUE(into.Exact);
  }
  TListenState into;
  EXPECT_FALSE(kept.Before("a.wav", kLevel - 1, 5 * kRate, into));
  EXPECT_FALSE(kept.Before("b.wav", kLevel, 5 * kRate, into));

  // Another key drops them; two hours at 192 kHz stay within a few MB.
  kept.Begin({"long.wav", kLevel, 192000, 2, 2ull * 3600 * 192000});
  EXPECT_EQ(kept.Count(), 0u);
  EXPECT_FALSE(kept.Before("a.wav", kLevel, 5 * kRate, into));
  EXPECT_LE(kept.Bytes(), 6u << 20);
}

// Each file is decoded whole by the overview's decoded pass, which keeps
// the states, and by the shared decode, the reference.
class ListenCheckpointsTest : public ::testing::TestWithParam<std::uint16_t> {
 protected:
  void SetUp() override {
    FPath = FDir.Write("take.wav", Programme(kSeconds, GetParam()));
    FWhole = WholeFileDecode(FPath, FDir.File("whole.wav"));
    FFrames = FWhole.size() / 2;
    ASSERT_EQ(FFrames, static_cast<std::size_t>(kSeconds * kRate));
  }
  void KeepFromTheOverview() {
    test::TTestFace face;
    TEventQueue queue(face);
    TOverviewFeed feed(queue, &FKept);
    feed.Open(FPath, kLevel);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (feed.View().Busy && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      queue.Deliver();
    }
    ASSERT_FALSE(feed.View().Busy);
  }
  // A listen source at the target, from the kept state before it if any.
  std::unique_ptr<TListenSource> SourceAt(std::uint64_t Target, double LevelDb = kLevel) {
    auto s = std::make_unique<TListenSource>();
    EXPECT_FALSE(s->Open(FPath).has_value());
    s->SetLevel(LevelDb);
    TListenState from = s->State();
    const bool have = FKept.Before(FPath, LevelDb, Target, from);
    EXPECT_TRUE(s->Seek(Target, {}, have ? &from : nullptr));
    return s;
  }

  static constexpr double kSeconds = 12.3;
  test::TTempDir FDir;
  std::string FPath;
  std::vector<float> FWhole;
  std::uint64_t FFrames = 0;
  TListenCheckpoints FKept;
};

TEST_P(ListenCheckpointsTest, AJumpFromAKeptStateIsTheWholeFileDecodeFrameForFrame) {
  KeepFromTheOverview();
  ASSERT_GE(FKept.Count(), 11u);
  // A kept state's own frame, to land on it, just before and just after.
  TListenState probe;
  ASSERT_TRUE(FKept.Before(FPath, kLevel, 7 * kRate, probe));
  const std::uint64_t at = probe.Frame;
  ASSERT_GT(at, 6 * kRate);
  const std::uint64_t targets[] = {0, 1, at - 1, at, at + 1, 9 * kRate + 4321, FFrames - 1, FFrames};
  for (const std::uint64_t target : targets) {
    SCOPED_TRACE(target);
    auto s = SourceAt(target);
    EXPECT_TRUE(s->Exact());
    EXPECT_EQ(s->Position(), target);
    const auto got = RenderToEnd(*s);
    EXPECT_EQ(got.size() / 2, FFrames - target);
    EXPECT_EQ(FirstDifference(got, FWhole, target), got.size() / 2);
  }
  // The pre-roll only comes close: the check has teeth.
  auto s = std::make_unique<TListenSource>();
  ASSERT_FALSE(s->Open(FPath).has_value());
  s->SetLevel(kLevel);
  ASSERT_TRUE(s->Seek(at + 1));
  EXPECT_FALSE(s->Exact());
  const auto rolled = RenderToEnd(*s);
  EXPECT_LT(FirstDifference(rolled, FWhole, at + 1), rolled.size() / 2);
  // At another level nothing kept applies: the pre-roll it is.
  EXPECT_FALSE(SourceAt(at + 1, kLevel - 3)->Exact());
}

// Listening from the start keeps states of its own; a start from a kept
// state, and Play after Stop from the state Heard gave, play on exactly.
TEST_P(ListenCheckpointsTest, ThePlayerKeepsStatesAndStartsAndResumesFromThem) {
  FKept.Begin({FPath, kLevel, kRate, GetParam(), FFrames});
  TListenPlayer player;
  player.SetCheckpoints(&FKept);
  std::vector<float> heard;
  std::uint64_t next = 0;  // input frame the device takes next
  // The device takes only what the ring holds, however slowly a sanitizer
  // build decodes: this checks the frames, not the machine's speed.
  const auto pull = [&](std::size_t Frames) {
    std::vector<float> v(2 * 480);
    for (std::size_t done = 0; done < Frames; done += 480) {
      const std::uint64_t want = std::min<std::uint64_t>(next + 480, FFrames);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (player.RenderedFrame() < want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      player.Read(v);
      next += 480;
      heard.insert(heard.end(), v.begin(), v.end());
    }
  };
  const auto start = [&](std::uint64_t Frame, const TListenState* From) {
    ASSERT_FALSE(player.Start(FPath, Frame, kLevel, TListenKind::Decoded, From).has_value());
    while (!player.Primed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    heard.clear();
    next = Frame;
  };

  start(0, nullptr);
  pull(2 * kRate + kRate / 4);
  EXPECT_EQ(FirstDifference(heard, FWhole, 0), heard.size() / 2);
  EXPECT_GE(FKept.Count(), 2u);
  TListenState kept;
  ASSERT_TRUE(FKept.Before(FPath, kLevel, 2 * kRate, kept));
  EXPECT_GE(kept.Frame, kRate);
  player.Stop();

  // Starts past what was kept: from the nearest kept state, exact.
  const std::uint64_t target = kept.Frame + kRate / 3;
  start(target, nullptr);
  EXPECT_EQ(player.Heard(0).Frame, target);
  pull(kRate / 4);
  EXPECT_EQ(FirstDifference(heard, FWhole, target), heard.size() / 2);

  // Stopped where it was heard, it goes on from there, exactly.
  const TListenPlayer::THeard at = player.Heard(kRate / 20);
  ASSERT_TRUE(at.From.has_value());
  EXPECT_LE(at.From->Frame, at.Frame);
  player.Stop();
  start(at.Frame, &*at.From);
  EXPECT_EQ(player.Heard(0).Frame, at.Frame);
  pull(kRate / 4);
  EXPECT_EQ(FirstDifference(heard, FWhole, at.Frame), heard.size() / 2);
  EXPECT_EQ(player.Underruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Channels, ListenCheckpointsTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return Info.param == 1 ? "Mono" : "Stereo"; });

}  // namespace
}  // namespace q7
