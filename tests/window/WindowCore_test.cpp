// The window core driven as a face drives it, without a toolkit: the choice
// of files with their messages, the run on its own thread with its true
// outcome, closing during a run, and how events reach the face.
#include "WindowCore.h"

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <cmath>
#include <numbers>
#include <cstring>
#include <filesystem>

#include "DecodeFile.h"
#include "EventQueue.h"
#include "ProgrammeSignals.h"
#include "RoundTrip.h"
#include "TestFace.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

TBytes StereoWav(const std::size_t Frames) {
  TBytes data;
  for (std::size_t i = 0; i < Frames; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const auto l = static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * std::numbers::pi * 440 * t)));
    const auto r = static_cast<std::int16_t>(std::lround(3000 * std::sin(2 * std::numbers::pi * 3000 * t)));
    test::AppendLE16(data, static_cast<std::uint16_t>(l));
    test::AppendLE16(data, static_cast<std::uint16_t>(r));
  }
  return test::CanonicalWav({1, 2, 44100, 4, 16}, data);
}

// What DecodeFile writes for the file at the level on a fresh decoder.
TBytes Reference(const std::string& In, const std::string& Out, const double LevelDb) {
  TWavFileIn reader;
  TWavFileOut writer;
  TQ7Calc decoder;
  reader.Filename = In;
  EXPECT_TRUE(reader.OpenFile());
  EXPECT_EQ(reader.ReadHeader(), 0);
  EXPECT_TRUE(writer.NewFile(Out));
  TDecodeSettings settings;
  settings.LevelDb = LevelDb;
  settings.PlainFmt = true;
  EXPECT_EQ(DecodeFile(reader, writer, decoder, settings).Status, TDecodeStatus::Done);
  writer.CloseFile();
  return test::ReadFileBytes(Out);
}

class WindowCoreTest : public ::testing::Test {
 protected:
  bool WaitForRun() {
    return Face.PumpUntil(Core, [this] { return Face.Outcome.has_value(); });
  }
  test::TTempDir Dir;
  test::TTestFace Face;
  TWindowCore Core{Face};
};

TEST_F(WindowCoreTest, ARunOnItsOwnThreadWritesWhatTheSharedDecodeWrites) {
  const std::string in = Dir.Write("in.wav", StereoWav(44100));
  const TInputChoice input = Core.ChooseInput(in);
  ASSERT_TRUE(input.Accepted) << input.Error;
  EXPECT_EQ(Core.InputChannels(), 2u);
  ASSERT_EQ(Core.ChooseOutput(Dir.File("out.wav"), {}).Kind, TOutputChoice::TKind::Chosen);
  Core.SetLevelTenths(-123);
  ASSERT_EQ(Core.StartOrAbort(), TStartAnswer::Started);
  EXPECT_TRUE(Core.Running());
  EXPECT_FALSE(Core.CanStart());
  ASSERT_TRUE(WaitForRun());

  EXPECT_FALSE(Core.Running());
  EXPECT_EQ(Face.Outcome->Kind, TRunOutcome::TKind::Committed);
  EXPECT_EQ(Face.Outcome->Text, "Done");
  EXPECT_EQ(Face.Outcome->TimeText.rfind("elapsed time: ", 0), 0u);
  EXPECT_FALSE(Face.Outcome->CloseNow);
  EXPECT_EQ(Face.Outcome->Channels, 2u);
  for (std::size_t b = 0; b < 8; ++b)
    EXPECT_EQ(Face.Outcome->Meters[b], MeterValue(Core.Decoder().Controls[b].GetControlVoltage()))
        << b;
  // The face hears of the run's progress, in order, however far behind it is.
  ASSERT_FALSE(Face.Progress.empty());
  for (std::size_t i = 1; i < Face.Progress.size(); ++i)
    EXPECT_GE(Face.Progress[i].Fraction, Face.Progress[i - 1].Fraction);
  test::ExpectSameBytes(test::ReadFileBytes(Dir.File("out.wav")), Reference(in, Dir.File("ref.wav"), -12.3));
  // The run took the files: the next needs new choices.
  EXPECT_FALSE(Core.HasInput());
  EXPECT_FALSE(Core.HasOutput());
}

TEST_F(WindowCoreTest, ChoicesSayWhyTheyCannotBeTaken) {
  const std::string in = Dir.Write("in.wav", StereoWav(1000));
  const struct {
    const char* What;
    std::string Path;
    std::string Error;
  } inputs[] = {
      {"missing", Dir.File("missing.wav"),
       std::string(MessageText(TMessageId::CannotOpen)) + Dir.File("missing.wav")},
      {"not RIFF", Dir.Write("x.wav", TBytes{'R', 'I', 'F', 'X'}),
       std::string(MessageText(TMessageId::NoRiffFile)) + Dir.File("x.wav")},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.What);
    const TInputChoice r = Core.ChooseInput(c.Path);
    EXPECT_FALSE(r.Accepted);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_FALSE(Core.HasInput());
  }

  ASSERT_TRUE(Core.ChooseInput(in).Accepted);
  // The input itself is never the output: creating it would empty it.
  const TBytes before = test::ReadFileBytes(in);
  int asked = 0;
  const auto yes = [&](const std::string&) { return ++asked, true; };
  const TOutputChoice same = Core.ChooseOutput(in, yes);
  EXPECT_EQ(same.Kind, TOutputChoice::TKind::Failed);
  EXPECT_EQ(same.Error, std::string(MessageText(TMessageId::CannotCreate)) + in);
  test::ExpectSameBytes(test::ReadFileBytes(in), before);

  // An existing file is asked about by its name, and kept when declined.
  const std::string old = Dir.Write("old.wav", TBytes{'k', 'e', 'e', 'p'});
  std::string question;
  const TOutputChoice declined = Core.ChooseOutput(old, [&](const std::string& Q) {
    question = Q;
    return false;
  });
  EXPECT_EQ(declined.Kind, TOutputChoice::TKind::Declined);
  EXPECT_EQ(question, "OK to overwrite old.wav ?");
  EXPECT_EQ(test::ReadFileBytes(old), (TBytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(Core.CanStart());

  // An output the choice created and nothing wrote goes with the choice.
  ASSERT_EQ(Core.ChooseOutput(Dir.File("new.wav"), yes).Kind, TOutputChoice::TKind::Chosen);
  EXPECT_TRUE(std::filesystem::exists(Dir.File("new.wav")));
  EXPECT_TRUE(Core.CanStart());
  Core.DropOutput();
  EXPECT_FALSE(std::filesystem::exists(Dir.File("new.wav")));
  // Debug output on mono input is refused with the window's message.
  const std::string mono = Dir.Write(
      "mono.wav", test::CanonicalWav({1, 1, 44100, 2, 16}, test::CountingBytes(2000)));
  ASSERT_TRUE(Core.ChooseInput(mono).Accepted);
  ASSERT_EQ(Core.ChooseOutput(Dir.File("m.wav"), yes).Kind, TOutputChoice::TKind::Chosen);
  Core.SetDebugChannel(2);
  EXPECT_EQ(Core.StartOrAbort(), TStartAnswer::Refused);
  EXPECT_EQ(Face.Messages,
            std::vector<std::string>{std::string(MessageText(TMessageId::DebugNeedsStereo))});
  EXPECT_FALSE(Core.Running());
}

// The face that wants to close during a run is told to once the output is
// finished, which is then whole.
TEST_F(WindowCoreTest, CloseDuringARunWaitsForTheOutput) {
  ASSERT_TRUE(Core.ChooseInput(Dir.Write("in.wav", StereoWav(44100))).Accepted);
  ASSERT_EQ(Core.ChooseOutput(Dir.File("out.wav"), {}).Kind, TOutputChoice::TKind::Chosen);
  ASSERT_EQ(Core.StartOrAbort(), TStartAnswer::Started);
  EXPECT_FALSE(Core.RequestClose());
  EXPECT_TRUE(Core.CloseRequested());
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Face.Outcome->CloseNow);
  EXPECT_EQ(Face.Outcome->Text, "Done");
  EXPECT_EQ(test::ReadFileBytes(Dir.File("out.wav")).size(), 44u + 44100u * 4u);
  EXPECT_TRUE(Core.RequestClose());
}

// Tone bursts as the matching encoder leaves them at -12 dB: mono float.
TBytes EncodedBursts() {
  TRoundTripSettings s;
  s.SampleRate = 48000;
  s.EncodeDb = s.DecodeDb = -12.0;
  TRoundTripSignals signals;
  TEncoderCounts counts;
  const std::vector<std::vector<double>> programme{ToneBursts(48000, 5.0, -6.0)};
  EXPECT_TRUE(RunRoundTrip(programme, s, signals, counts));
  TBytes data;
  for (const double v : signals.Encoded[0]) {
    const auto f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    test::AppendLE32(data, bits);
  }
  return test::CanonicalWav({3, 1, 48000, 4, 32}, data);
}

// Five seconds of 1 kHz at -14 dB in both channels.
TBytes ToneWav() {
  TBytes data;
  for (std::size_t i = 0; i < 5 * 44100; ++i) {
    const double v = std::pow(10.0, -14.0 / 20) * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 44100.0);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
    test::AppendLE16(data, s);
    test::AppendLE16(data, s);
  }
  return test::CanonicalWav({1, 2, 44100, 4, 16}, data);
}

// Estimate is offered for an input that Measure found no tone in, sets the
// level as Measure does, and is withdrawn with that input.
TEST_F(WindowCoreTest, EstimateIsOfferedWhereMeasureFindsNoTone) {
  const auto measured = [this](const bool estimate) {
    Face.Measured.reset();
    EXPECT_TRUE(estimate ? Core.Estimate() : Core.Measure());
    EXPECT_TRUE(Face.PumpUntil(Core, [this] { return Face.Measured.has_value(); }));
    return *Face.Measured;
  };
  const std::string tone = Dir.Write("tone.wav", ToneWav());
  ASSERT_TRUE(Core.ChooseInput(tone).Accepted);
  EXPECT_FALSE(Core.CanEstimate());
  EXPECT_FALSE(Core.Estimate());
  EXPECT_FALSE(measured(false).NoTone);
  EXPECT_FALSE(Core.CanEstimate());

  const std::string bursts = Dir.Write("bursts.wav", EncodedBursts());
  ASSERT_TRUE(Core.ChooseInput(bursts).Accepted);
  EXPECT_FALSE(Core.CanEstimate());  // not before Measure has looked
  const TMeasureOutcome none = measured(false);
  EXPECT_TRUE(none.NoTone);
  EXPECT_FALSE(none.LevelTenths);
  ASSERT_TRUE(Core.CanEstimate());
  const TMeasureOutcome blind = measured(true);
  ASSERT_TRUE(blind.LevelTenths) << blind.Text;
  EXPECT_NEAR(*blind.LevelTenths, -120, 15);
  EXPECT_EQ(Core.LevelTenths(), *blind.LevelTenths);
  ASSERT_TRUE(blind.Confidence);
  EXPECT_EQ(blind.Text.rfind("Reference level ", 0), 0U) << blind.Text;

  ASSERT_TRUE(Core.ChooseInput(tone).Accepted);
  EXPECT_FALSE(Core.CanEstimate());
}

TEST(EventQueueTest, WakesOnceUntilDeliveredAndKeepsTheOrder) {
  test::TTestFace face;
  TEventQueue queue(face);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) queue.Push([&seen, i](TWindowFace&) { seen.push_back(i); });
  EXPECT_EQ(face.Wakes, 1);
  queue.Deliver();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  // What a handler pushes waits for the next delivery, and wakes again.
  queue.Push([&](TWindowFace&) { queue.Push([&seen](TWindowFace&) { seen.push_back(9); }); });
  EXPECT_EQ(face.Wakes, 2);
  queue.Deliver();
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(face.Wakes, 3);
  queue.Deliver();
  EXPECT_EQ(seen.back(), 9);
}

TEST(WindowTextsTest, ClockAndTenths) {
  EXPECT_EQ(ClockText(std::chrono::seconds(65)), "1:05");
  EXPECT_EQ(ClockText(std::chrono::seconds(3723)), "1:02:03");
  EXPECT_EQ(ClockText(std::chrono::seconds(-4)), "0:00");
  EXPECT_EQ(TenthsClockText(653), "1:05.3");
}

}  // namespace
}  // namespace q7
