// Listening: the listen source's own decoder, its pre-roll, the A/B switch
// and the window's Play, driven through a stand-in for the sound device.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>

#include "ALProgressBar.h"
#include "AudioOutput.h"
#include "ListenSource.h"
#include "ListenPanel.h"
#include "Main.h"
#include "SampleConversion.h"
#include "WavFixtures.h"
#include "bandcontrol.h"

namespace q7 {
namespace {

using std::chrono::milliseconds;

// 16-bit stereo programme whose bands swing between loud and quiet at
// different paces, so that every loop, band A's slow one included, keeps
// moving.
struct TProgramme {
  std::uint32_t Rate = 48000;
  std::vector<std::int16_t> Frames;  // interleaved

  TProgramme(double Seconds, std::uint32_t SampleRate) : Rate(SampleRate) {
    std::uint32_t noise = 7;
    const auto n = static_cast<std::size_t>(Seconds * Rate);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / Rate;
      noise = noise * 1664525u + 1013904223u;
      const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
      const double bass =
          (std::fmod(t, 3.7) < 1.1 ? 0.5 : 0.01) * std::sin(2 * std::numbers::pi * 80 * t);
      const double mid =
          (std::fmod(t, 1.3) < 0.4 ? 0.3 : 0.02) * std::sin(2 * std::numbers::pi * 1000 * t);
      const double high =
          (std::fmod(t, 0.7) < 0.2 ? 0.2 : 0.01) * std::sin(2 * std::numbers::pi * 7000 * t);
      const double l = bass + mid + hiss;
      const double r = 0.6 * bass + high + hiss;
      Frames.push_back(static_cast<std::int16_t>(std::lround(l * 32767)));
      Frames.push_back(static_cast<std::int16_t>(std::lround(r * 32767)));
    }
  }
  std::size_t Count() const { return Frames.size() / 2; }
  double Sample(std::size_t Frame, int Ch) const { return Frames[2 * Frame + Ch] / 32768.0; }

  test::TBytes Wav() const {
    test::TBytes data;
    for (const std::int16_t s : Frames) test::AppendLE16(data, static_cast<std::uint16_t>(s));
    return test::CanonicalWav(test::TFmt{1, 2, Rate, 4, 16}, data);
  }
};

// A decoder run from the first frame, as a decode of the whole file runs.
class TFromStart {
 public:
  TFromStart(const TProgramme& P, double LevelDb) : FP(P) {
    FDecoder.Setup(static_cast<std::int32_t>(P.Rate), 2, 0);
    FDecoder.SetLevel(LevelDb);
  }
  // Decodes up to End; the decoded frames are appended to Out.
  void DecodeTo(std::size_t End, std::vector<float>* Out = nullptr) {
    std::vector<double> li, ri, lo, ro;
    while (FAt < End) {
      const std::size_t n = std::min<std::size_t>(2400, End - FAt);
      li.resize(n), ri.resize(n), lo.resize(n), ro.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        li[i] = FP.Sample(FAt + i, 0);
        ri[i] = FP.Sample(FAt + i, 1);
      }
      FDecoder.Process(li, ri, lo, ro, static_cast<std::uint32_t>(n));
      if (Out)
        for (std::size_t i = 0; i < n; ++i) {
          Out->push_back(static_cast<float>(lo[i]));
          Out->push_back(static_cast<float>(ro[i]));
        }
      FAt += n;
    }
  }
  TQ7Calc& Decoder() { return FDecoder; }

 private:
  const TProgramme& FP;
  TQ7Calc FDecoder;
  std::size_t FAt = 0;
};

double GainDb(double Volts) { return 20.0 * Volts / VoltsPerDecade; }

std::vector<float> Render(TListenSource& S, std::size_t Frames) {
  std::vector<float> out(Frames * 2);
  out.resize(S.Render(out) * 2);
  return out;
}

class ListenSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { FPath = FDir.Write("take.wav", FProgramme.Wav()); }
  TProgramme FProgramme{16.0, 48000};
  test::TTempDir FDir;
  std::string FPath;
};

TEST(ListenPreRoll, CoversTheSlowestFullRelease) {
  // Band A needs 5.1 s to fall from +10 to -32 dB.
  EXPECT_GE(ListenPreRollSeconds(), 5.09929);
  EXPECT_LE(ListenPreRollSeconds(), 8.0);
}

TEST_F(ListenSourceTest, GainsAtThePositionMatchADecodeFromTheStart) {
  TListenSource s;
  ASSERT_FALSE(s.Open(FPath).has_value());
  s.SetLevel(-14.0);
  double worstWithoutPreRoll = 0.0;
  for (const double at : {7.3, 10.0, 14.2}) {
    SCOPED_TRACE(at);
    const auto frame = static_cast<std::size_t>(at * 48000);
    TFromStart ref(FProgramme, -14.0);
    ref.DecodeTo(frame);
    ASSERT_TRUE(s.Seek(frame));
    EXPECT_EQ(s.Position(), frame);
    TQ7Calc fresh;  // what starting at the position itself would give
    fresh.Setup(48000, 2, 0);
    for (std::size_t b = 0; b < 8; ++b) {
      const double want = GainDb(ref.Decoder().Controls[b].GetControlVoltage());
      EXPECT_NEAR(GainDb(s.Decoder()->Controls[b].GetControlVoltage()), want, 0.5) << b;
      worstWithoutPreRoll = std::max(
          worstWithoutPreRoll, std::abs(GainDb(fresh.Controls[b].GetControlVoltage()) - want));
    }
  }
  // The check has teeth: without a pre-roll the gains are far off.
  EXPECT_GT(worstWithoutPreRoll, 3.0);
}

TEST_F(ListenSourceTest, FromTheStartItIsTheDecodedSignal) {
  TListenSource s;
  ASSERT_FALSE(s.Open(FPath).has_value());
  s.SetLevel(-12.0);
  s.Seek(0);
  std::vector<float> want;
  TFromStart ref(FProgramme, -12.0);
  ref.DecodeTo(FProgramme.Count(), &want);
  std::vector<float> got;
  // Uneven pulls, as a sound device makes them.
  for (std::size_t n : {1u, 333u, 4096u, 10000u})
    for (const float v : Render(s, n)) got.push_back(v);
  while (true) {
    const auto more = Render(s, 3000);
    if (more.empty()) break;
    got.insert(got.end(), more.begin(), more.end());
  }
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(s.Position(), FProgramme.Count());
}

TEST_F(ListenSourceTest, SwitchAndLevelTakeEffectAtTheNextFrame) {
  TListenSource s;
  ASSERT_FALSE(s.Open(FPath).has_value());
  s.SetLevel(-10.0);
  s.Seek(0);
  TFromStart ref(FProgramme, -10.0);
  std::vector<float> want;
  ref.DecodeTo(4800, &want);
  EXPECT_EQ(Render(s, 4800), want);

  // As recorded: the input frames, continuing where the decoded ones ended.
  s.SetKind(TListenKind::Recorded);
  const auto recorded = Render(s, 2400);
  ASSERT_EQ(recorded.size(), 4800u);
  for (std::size_t i = 0; i < 2400; ++i) {
    EXPECT_EQ(recorded[2 * i], static_cast<float>(FProgramme.Sample(4800 + i, 0)));
    EXPECT_EQ(recorded[2 * i + 1], static_cast<float>(FProgramme.Sample(4800 + i, 1)));
  }
  // The decoder kept running underneath: back to decoded without a seam,
  // and a new level applies from the next frame on.
  s.SetKind(TListenKind::Decoded);
  s.SetLevel(-20.0);
  ref.DecodeTo(7200);
  ref.Decoder().SetLevel(-20.0);
  want.clear();
  ref.DecodeTo(9600, &want);
  EXPECT_EQ(Render(s, 2400), want);
}

TEST(ListenSourceFile, UnreadableInputsSayWhy) {
  test::TTempDir dir;
  TListenSource s;
  EXPECT_EQ(s.Open(dir.File("missing.wav")), TMessageId::CannotOpen);
  EXPECT_EQ(s.Open(dir.Write("x.wav", test::TBytes{'R', 'I', 'F', 'X'})), TMessageId::NoRiffFile);
  EXPECT_FALSE(s.IsOpen());
}

// ---------------------------------------------------------------- window

struct TFakeOutput final : TAudioOutput {
  QString Missing;     // non-empty: no device
  QString StartError;  // non-empty: the device refuses
  QIODevice* Source = nullptr;
  int Rate = 0;
  int Stops = 0;

  QString Unavailable() const override { return Missing; }
  QString Start(QIODevice* S, int R) override {
    if (!StartError.isEmpty()) return StartError;
    Source = S;
    Rate = R;
    return {};
  }
  void Stop() override {
    Source = nullptr;
    ++Stops;
  }
  milliseconds Latency() const override { return milliseconds(100); }

  std::vector<float> Pull(std::size_t Frames) {
    const QByteArray b = Source->read(static_cast<qint64>(Frames * 8));
    std::vector<float> v(static_cast<std::size_t>(b.size()) / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
  }
};

struct TMessages final : TDialogs {
  QStringList Messages;
  std::deque<QString> Opens, Saves;
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return Take(Opens);
  }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return Take(Saves);
  }
  bool ConfirmOverwrite(QWidget*, const QString&, const QString&) override { return true; }
  void ShowMessage(QWidget*, const QString&, const QString& Text) override { Messages << Text; }
  bool OpenUrl(const QUrl&) override { return true; }
  static QString Take(std::deque<QString>& Q) {
    if (Q.empty()) return {};
    QString s = Q.front();
    Q.pop_front();
    return s;
  }
};

class ListenWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto out = std::make_unique<TFakeOutput>();
    Out = out.get();
    Form.SetAudioOutput(std::move(out));
    auto d = std::make_unique<TMessages>();
    Dialogs = d.get();
    Form.SetDialogs(std::move(d));
    FPath = QString::fromStdString(FDir.Write("take.wav", FProgramme.Wav()));
  }
  template <typename T>
  T* Child(const char* Name) {
    T* w = Form.findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  QPushButton* Play() { return Child<QPushButton>("PlayButton"); }
  // The pre-roll is decoded in the background: the sound is ready later.
  void WaitPrimed() {
    for (int i = 0; i < 30000 && !Form.ListenPanel().Player().Primed(); ++i) QTest::qWait(1);
  }
  void ChooseInput() {
    Dialogs->Opens.push_back(FPath);
    Child<QToolButton>("InputFileButton")->click();
  }

  TProgramme FProgramme{8.0, 48000};
  test::TTempDir FDir;
  QString FPath;
  TForm1 Form;
  TFakeOutput* Out = nullptr;
  TMessages* Dialogs = nullptr;
};

TEST_F(ListenWindowTest, PlayNeedsAnInputAndADevice) {
  EXPECT_FALSE(Play()->isEnabled());
  ChooseInput();
  EXPECT_TRUE(Play()->isEnabled());
  EXPECT_EQ(Child<QSlider>("PositionSlider")->maximum(), 80);
  EXPECT_EQ(Child<QLabel>("PositionLabel")->text(), QStringLiteral("0:00.0 / 0:08.0"));

  auto none = std::make_unique<TFakeOutput>();
  none->Missing = QStringLiteral("No audio output device was found.");
  Form.SetAudioOutput(std::move(none));
  EXPECT_FALSE(Play()->isEnabled());
  EXPECT_EQ(Play()->toolTip(), QStringLiteral("No audio output device was found."));
}

TEST_F(ListenWindowTest, PlaySoundsTheDecodedSignalFromThePosition) {
  ChooseInput();
  Child<QScrollBar>("LevelBar")->setValue(-123);
  Child<QSlider>("PositionSlider")->setValue(30);  // 3.0 s
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  ASSERT_NE(Out->Source, nullptr);
  WaitPrimed();
  EXPECT_EQ(Out->Rate, 48000);
  EXPECT_EQ(Play()->text(), QStringLiteral("Sto&p"));

  TListenSource ref;
  ASSERT_FALSE(ref.Open(FPath.toStdString()).has_value());
  ref.SetLevel(-12.3);
  ref.Seek(3 * 48000);
  EXPECT_EQ(Out->Pull(4800), Render(ref, 4800));
  std::array<double, 8> heard{};
  for (std::size_t b = 0; b < 8; ++b) heard[b] = ref.Decoder()->Controls[b].GetControlVoltage();

  // The meters show the gains of what is heard: the output (100 ms here)
  // is 4800 frames behind the decoding.
  Out->Pull(2400);
  Out->Pull(2400);
  QTest::qWait(120);
  for (std::size_t b = 0; b < 8; ++b) {
    const char* names[] = {"ALProgressBarA1", "ALProgressBarB1", "ALProgressBarC1",
                           "ALProgressBarD1", "ALProgressBarA2", "ALProgressBarB2",
                           "ALProgressBarC2", "ALProgressBarD2"};
    const auto* m = Form.findChild<TALProgressBar*>(QString::fromLatin1(names[b]));
    EXPECT_EQ(m->Position(), std::clamp(MeterValue(heard[b]), -350, 350)) << names[b];
    EXPECT_TRUE(m->ShowPosText());
  }

  // A/B: the other source from the very next frame.
  Child<QRadioButton>("SourceRecorded")->click();
  const auto recorded = Out->Pull(10);
  EXPECT_EQ(recorded[0], static_cast<float>(FProgramme.Sample(3 * 48000 + 9600, 0)));

  Play()->click();
  EXPECT_FALSE(Form.Listening());
  EXPECT_EQ(Out->Source, nullptr);
  EXPECT_EQ(Play()->text(), QStringLiteral("&Play"));
}

// Stop keeps the decoder as it stood at the frame heard last: Play goes on
// from there as if the sound had never stopped.
TEST_F(ListenWindowTest, PlayAfterStopGoesOnAsIfItHadNotStopped) {
  ChooseInput();
  Child<QScrollBar>("LevelBar")->setValue(-123);
  // Past the pre-roll, so that a start from the frame alone sounds different.
  Child<QSlider>("PositionSlider")->setValue(65);  // 6.5 s
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  WaitPrimed();
  // Taken a little at a time, as a device does.
  const auto pull = [this](std::size_t Frames) {
    std::vector<float> all;
    for (std::size_t done = 0; done < Frames; done += 2400) {
      QTest::qWait(5);
      const auto v = Out->Pull(2400);
      all.insert(all.end(), v.begin(), v.end());
    }
    return all;
  };
  const auto first = pull(24000);
  Play()->click();
  ASSERT_FALSE(Form.Listening());
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  WaitPrimed();
  const auto second = pull(9600);

  // Heard last: the output's 100 ms (4800 frames) behind what it took.
  TListenSource ref;
  ASSERT_FALSE(ref.Open(FPath.toStdString()).has_value());
  ref.SetLevel(-12.3);
  ref.Seek(65 * 4800);
  const auto want = Render(ref, 24000 - 4800 + 9600);
  EXPECT_EQ(first, std::vector<float>(want.begin(), want.begin() + 2 * 24000));
  EXPECT_EQ(second, std::vector<float>(want.begin() + 2 * (24000 - 4800), want.end()));
}

TEST_F(ListenWindowTest, PlayingToTheEndStopsAfterTheLastFrameIsHeard) {
  ChooseInput();
  Child<QSlider>("PositionSlider")->setValue(75);
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  WaitPrimed();
  // Pulled as a device does, a little at a time: 0.5 s of sound, then
  // silence.
  std::vector<float> heard;
  const auto pull = [&](std::size_t Frames) {
    for (std::size_t done = 0; done < Frames; done += 1200) {
      ASSERT_TRUE(Form.Listening()) << "stopped after " << heard.size() / 2 << " frames";
      const auto v = Out->Pull(1200);
      heard.insert(heard.end(), v.begin(), v.end());
      QTest::qWait(5);
    }
  };
  pull(24000);
  EXPECT_NE(heard[2 * 1000], 0.0f);
  EXPECT_NE(heard[2 * 23999], 0.0f);
  // Silence shorter than twice the output's latency (100 ms here) and a
  // little more keeps the stream going: the last frames are on their way.
  pull(12000);
  EXPECT_EQ(heard[2 * 24000], 0.0f);
  QTest::qWait(120);
  ASSERT_TRUE(Form.Listening());
  Out->Pull(4800);  // now past it
  QTest::qWait(120);
  EXPECT_FALSE(Form.Listening());
  // The slider stands at the end: Play starts again from the beginning.
  ASSERT_EQ(Child<QSlider>("PositionSlider")->value(), 80);
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  WaitPrimed();
  TListenSource ref;
  ASSERT_FALSE(ref.Open(FPath.toStdString()).has_value());
  ref.SetLevel(-10.0);
  EXPECT_EQ(Out->Pull(2400), Render(ref, 2400));
}

// While listening, each channel's clip mark says whether what has been heard
// since Play went beyond full scale; a level that clips nothing hides them.
TEST_F(ListenWindowTest, TheClipMarksFollowWhatIsHeard) {
  ChooseInput();
  const struct {
    int LevelTenths;
    bool Clips;
  } cases[] = {{-300, true}, {-100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.LevelTenths);
    Child<QScrollBar>("LevelBar")->setValue(c.LevelTenths);
    Child<QSlider>("PositionSlider")->setValue(0);
    Play()->click();
    ASSERT_TRUE(Form.Listening());
    WaitPrimed();
    std::array<std::uint64_t, 2> beyond{};
    for (int i = 0; i < 6; ++i) {
      const auto v = Out->Pull(4800);
      for (std::size_t k = 0; k < v.size(); ++k)
        if (std::fabs(v[k]) > 1.0f) ++beyond[k % 2];
      QTest::qWait(5);
    }
    QTest::qWait(120);
    for (int ch = 0; ch < 2; ++ch) {
      auto* mark = Child<QLabel>(ch == 0 ? "ClipLabel1" : "ClipLabel2");
      // The mark trails the pull by the output's latency (100 ms here).
      EXPECT_EQ(mark->isVisibleTo(&Form), c.Clips && beyond[ch] > 0) << ch;
    }
    if (c.Clips) {
      EXPECT_GT(beyond[0] + beyond[1], 0u);
    }
    Play()->click();
    EXPECT_FALSE(Form.Listening());
  }
}

TEST_F(ListenWindowTest, ARunStopsListeningAndDisablesPlay) {
  ChooseInput();
  Dialogs->Saves.push_back(QString::fromStdString(FDir.File("out.wav")));
  Child<QToolButton>("OutPutFileButton")->click();
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  bool playDuring = true, listeningDuring = true;
  QTimer::singleShot(0, &Form, [&] {
    playDuring = Play()->isEnabled();
    listeningDuring = Form.Listening();
  });
  Child<QPushButton>("StartButton")->click();
  while (Form.Running()) QTest::qWait(2);
  EXPECT_FALSE(playDuring);
  EXPECT_FALSE(listeningDuring);
  EXPECT_TRUE(Play()->isEnabled());  // the input can still be heard
}

TEST_F(ListenWindowTest, DeviceErrorsAreShown) {
  ChooseInput();
  Out->StartError = QStringLiteral("The audio device cannot be opened.");
  Play()->click();
  EXPECT_FALSE(Form.Listening());
  EXPECT_EQ(Dialogs->Messages,
            QStringList{QStringLiteral("Listening stopped: The audio device cannot be opened.")});

  Out->StartError.clear();
  Play()->click();
  ASSERT_TRUE(Form.Listening());
  Out->OnError(QStringLiteral("The audio device failed while playing."));
  QTest::qWait(10);  // the error reaches the window as a queued call
  EXPECT_FALSE(Form.Listening());
  EXPECT_EQ(Dialogs->Messages.last(),
            QStringLiteral("Listening stopped: The audio device failed while playing."));
}

}  // namespace
}  // namespace q7
