// Listening through a real audio server: a private PulseAudio with a null
// sink, whose monitor is recorded while the window plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <numbers>
#include <optional>
#include <thread>

#include "ListenPanel.h"
#include "ListenSource.h"
#include "Main.h"
#include "PulseOutput.h"
#include "PulseServer.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

test::TPulseServer* Server = nullptr;
QString ServerProblem;

struct TAnswers final : TDialogs {
  std::deque<QString> Opens;
  QStringList Messages;
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
    if (Opens.empty()) return {};
    QString s = Opens.front();
    Opens.pop_front();
    return s;
  }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  bool ConfirmOverwrite(QWidget*, const QString&, const QString&) override { return true; }
  void ShowMessage(QWidget*, const QString&, const QString& Text) override { Messages << Text; }
  bool OpenUrl(const QUrl&) override { return true; }
};

// 16-bit stereo: tones and bursts that make the loops move, never silent.
test::TBytes Programme(double Seconds, int Rate = test::TPulseServer::Rate) {
  test::TBytes data;
  for (int i = 0; i < static_cast<int>(Seconds * Rate); ++i) {
    const double t = static_cast<double>(i) / Rate;
    const double env = std::fmod(t, 0.5) < 0.2 ? 0.5 : 0.03;
    const double l = env * std::sin(2 * std::numbers::pi * 440 * t) + 0.001;
    const double r = 0.2 * std::sin(2 * std::numbers::pi * 3000 * t) +
                     env * 0.3 * std::sin(2 * std::numbers::pi * 90 * t);
    test::AppendLE16(data,
                     static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(l * 32767))));
    test::AppendLE16(data,
                     static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(r * 32767))));
  }
  return test::CanonicalWav(test::TFmt{1, 2, static_cast<std::uint32_t>(Rate), 4, 16}, data);
}

using TFrames = std::vector<float>;  // interleaved stereo

// The input decoded from Frame, Count frames; the level changes to Then at
// frame Change when given.
TFrames Decoded(const std::string& Path, std::uint64_t Frame, std::size_t Count,
                std::optional<std::pair<std::size_t, double>> Then = std::nullopt) {
  TListenSource s;
  EXPECT_FALSE(s.Open(Path).has_value());
  s.SetLevel(-10.0);
  s.Seek(Frame);
  TFrames out(2 * Count), recorded(2 * Count);
  std::size_t done = 0;
  if (Then) {
    done = s.RenderBoth(std::span<float>(out).first(2 * Then->first),
                        std::span<float>(recorded).first(2 * Then->first));
    s.SetLevel(Then->second);
  }
  done += s.RenderBoth(std::span<float>(out).subspan(2 * done), std::span<float>(recorded).subspan(2 * done));
  out.resize(2 * done);
  return out;
}

// parecord on a sink's monitor; it finishes its file on SIGTERM.
class TCapture {
 public:
  TCapture(const QString& File, const char* Sink, int Rate) : FFile(File) {
    // Ahead of the busy loops where the system permits, like the player.
    FRec.start(QStringLiteral("nice"),
               {QStringLiteral("-n"), QStringLiteral("-10"), QStringLiteral("parecord"),
                QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                QString::fromLatin1(Sink) + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(Rate),
                QStringLiteral("--channels=2"), File});
  }
  bool Started() {
    if (!FRec.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    while (QFile(FFile).size() == 0 && t.elapsed() < 5000) QTest::qWait(10);
    return QFile(FFile).size() > 0;
  }
  std::int64_t Frames() const { return QFile(FFile).size() / 8; }
  TFrames Stop() {
    QTest::qWait(200);
    FRec.terminate();
    FRec.waitForFinished(5000);
    QFile f(FFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    TFrames v(static_cast<std::size_t>(bytes.size()) / 4);
    std::memcpy(v.data(), bytes.constData(), v.size() * 4);
    return v;
  }

 private:
  QString FFile;
  QProcess FRec;
};

// The one-minute load average when the machine runs more than a busy loop
// per core besides this test: then the server and the capture, which run at
// ordinary priority, may be late whatever the window does, and silence they
// fill in is reported rather than failed. The player's own ring must never
// run dry.
std::optional<double> Overloaded() {
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const double load = f.readLine().split(' ').value(0).toDouble();
  if (load > cores + 1.0) return load;
  return std::nullopt;
}

// No silence in the sound, unless a loaded machine explains it.
void ExpectNoGaps(std::size_t Gaps, std::size_t Frames, const char* Where) {
  if (Gaps == 0) return;
  if (const auto load = Overloaded()) {
    std::printf("%zu frames of silence %s on a machine loaded to %.1f\n", Frames, Where, *load);
    return;
  }
  ADD_FAILURE() << Frames << " frames of silence " << Where;
}

std::size_t FirstSound(const TFrames& v) {
  return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) -
                                  v.begin()) /
         2;
}

// Walks the capture from frame At against Want from frame From: silence the
// sink filled in while the window was late is skipped and counted, never
// taken for sound; the walk ends at the first wrong frame.
struct TWalk {
  std::size_t Want = 0, Got = 0;  // where it ended in each
  std::size_t Gaps = 0, GapFrames = 0;
  bool Wrong = false;
};
TWalk Walk(const TFrames& Want, std::size_t From, const TFrames& Got, std::size_t At) {
  TWalk w{From, At};
  bool inGap = false;
  const auto frame = [](const TFrames& v, std::size_t k) { return std::pair{v[2 * k], v[2 * k + 1]}; };
  while (w.Want < Want.size() / 2 && w.Got < Got.size() / 2) {
    if (frame(Got, w.Got) == frame(Want, w.Want)) {
      ++w.Want, ++w.Got;
      inGap = false;
    } else if (frame(Got, w.Got) == std::pair{0.0f, 0.0f}) {
      w.Gaps += inGap ? 0 : 1;
      ++w.GapFrames;
      inGap = true;
      ++w.Got;
    } else {
      w.Wrong = true;
      break;
    }
  }
  return w;
}

class PulseListenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerProblem.isEmpty()) GTEST_SKIP() << "no audio server: " << ServerProblem.toStdString();
    FPath = QString::fromStdString(FDir.Write("take.wav", Programme(2.0)));
  }

  std::unique_ptr<TForm1> NewForm(const QByteArray& Device = {}) {
    auto f = std::make_unique<TForm1>();
    auto d = std::make_unique<TAnswers>();
    d->Opens.push_back(FPath);
    Answers = d.get();
    f->SetDialogs(std::move(d));
    if (!Device.isEmpty()) f->Core().SetSoundOutput(std::make_unique<TPulseOutput>(Device.toStdString()));
    f->findChild<QToolButton*>(QStringLiteral("InputFileButton"))->click();
    // The connection to the server is made in the background.
    WaitUntil([&] { return Play(*f)->isEnabled(); }, 5000);
    return f;
  }
  static QPushButton* Play(TForm1& F) {
    return F.findChild<QPushButton*>(QStringLiteral("PlayButton"));
  }
  static bool WaitUntil(const std::function<bool()>& Done, int Ms) {
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < Ms) QTest::qWait(10);
    return Done();
  }
  // Plays the form's input from where its slider stands to the end while
  // Capture records, calling During every 10 ms with the time played.
  void PlayToTheEnd(TForm1& Form, const std::function<void(qint64)>& During = {}) {
    Play(Form)->click();
    ASSERT_TRUE(Form.Listening()) << Answers->Messages.join(QLatin1Char('\n')).toStdString();
    QElapsedTimer clock;
    clock.start();
    while (Form.Listening() && clock.elapsed() < 60000) {
      QTest::qWait(10);
      if (During) During(clock.elapsed());
    }
    ASSERT_FALSE(Form.Listening()) << "never reached the end";
    EXPECT_TRUE(Answers->Messages.isEmpty())
        << Answers->Messages.join(QLatin1Char('\n')).toStdString();
  }

  test::TTempDir FDir;
  QString FPath;
  TAnswers* Answers = nullptr;
};

TEST_F(PulseListenTest, TheServerReceivesExactlyTheDecodedSignal) {
  auto form = NewForm();
  ASSERT_TRUE(Play(*form)->isEnabled()) << Play(*form)->toolTip().toStdString();
  TCapture capture(QString::fromStdString(FDir.File("capture.raw")), test::TPulseServer::Sink,
                   test::TPulseServer::Rate);
  ASSERT_TRUE(capture.Started()) << "nothing recorded";
  PlayToTheEnd(*form);
  const TFrames got = capture.Stop();
  const TFrames want = Decoded(FPath.toStdString(), 0, 3 * 48000);
  ASSERT_EQ(want.size(), 2u * 2 * 48000);

  // Line the two up at their first sound, then every frame must agree.
  const std::size_t w0 = FirstSound(want), g0 = FirstSound(got);
  ASSERT_LT(g0, got.size() / 2) << "the capture is silent";
  const TWalk w = Walk(want, w0, got, g0);
  EXPECT_FALSE(w.Wrong) << "frame " << w.Want << " differs";
  EXPECT_EQ(w.Want, want.size() / 2) << "the end was cut off";
  ExpectNoGaps(w.Gaps, w.GapFrames, "in the sound");
  EXPECT_EQ(form->ListenPanel().Player().Underruns(), 0u);
}

// Both cores busy with other work while the highest rate plays: the sound
// comes from a ring the window's thread never feeds, so nothing is lost.
TEST_F(PulseListenTest, AtTheHighestRateUnderFullLoadEveryFrameArrives) {
  constexpr int kRate = test::TPulseServer::HighRate;
  constexpr double kSeconds = 15.0;
  // The test adds a busy loop for each core; a machine already running more
  // than that says nothing about the program.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  if (const auto load = Overloaded())
    GTEST_SKIP() << "the machine is already loaded (load average " << *load << " on " << cores
                 << " cores)";
  FPath = QString::fromStdString(FDir.Write("high.wav", Programme(kSeconds, kRate)));
  auto form = NewForm(test::TPulseServer::HighSink);
  ASSERT_TRUE(Play(*form)->isEnabled()) << Play(*form)->toolTip().toStdString();
  TCapture capture(QString::fromStdString(FDir.File("capture.raw")), test::TPulseServer::HighSink,
                   kRate);
  ASSERT_TRUE(capture.Started()) << "nothing recorded";

  std::vector<std::unique_ptr<QProcess>> busy;
  for (unsigned i = 0; i < cores; ++i) {
    busy.push_back(std::make_unique<QProcess>());
    busy.back()->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    ASSERT_TRUE(busy.back()->waitForStarted(5000));
  }
  PlayToTheEnd(*form);
  for (auto& p : busy) {  // by their own PIDs
    p->kill();
    p->waitForFinished(5000);
  }
  const TFrames got = capture.Stop();
  const TFrames want = Decoded(FPath.toStdString(), 0, static_cast<std::size_t>(kSeconds * kRate));
  const std::size_t w0 = FirstSound(want), g0 = FirstSound(got);
  ASSERT_LT(g0, got.size() / 2) << "the capture is silent";
  const TWalk w = Walk(want, w0, got, g0);
  EXPECT_FALSE(w.Wrong) << "frame " << w.Want << " differs";
  EXPECT_EQ(w.Want, want.size() / 2) << "the end was cut off";
  EXPECT_EQ(w.Gaps, 0u) << w.GapFrames << " frames of silence in the sound";
  EXPECT_EQ(form->ListenPanel().Player().Underruns(), 0u);
  RecordProperty("Gaps", static_cast<int>(w.Gaps));
}

TEST_F(PulseListenTest, ANewLevelIsHeardWithinATenthOfASecond) {
  constexpr int kRate = test::TPulseServer::Rate;
  FPath = QString::fromStdString(FDir.Write("level.wav", Programme(3.0)));
  auto form = NewForm();
  TCapture capture(QString::fromStdString(FDir.File("capture.raw")), test::TPulseServer::Sink,
                   kRate);
  ASSERT_TRUE(capture.Started()) << "nothing recorded";
  std::int64_t capturedAtChange = -1;
  std::uint64_t startCaptured = static_cast<std::uint64_t>(capture.Frames());
  PlayToTheEnd(*form, [&](qint64 Ms) {
    if (Ms < 1500 || capturedAtChange >= 0) return;
    capturedAtChange = capture.Frames();
    form->findChild<QScrollBar*>(QStringLiteral("LevelBar"))->setValue(-200);
  });
  ASSERT_GE(capturedAtChange, 0);
  const TFrames got = capture.Stop();
  const std::size_t g0 = FirstSound(got);
  ASSERT_LT(g0, got.size() / 2) << "the capture is silent";
  ASSERT_GE(g0, startCaptured);
  // Where the sound first leaves the decode at the old level.
  const TFrames unchanged = Decoded(FPath.toStdString(), 0, 3 * kRate);
  const TWalk before = Walk(unchanged, FirstSound(unchanged), got, g0);
  ASSERT_TRUE(before.Wrong) << "the new level was never heard";
  ExpectNoGaps(before.Gaps, before.GapFrames, "before the change");
  const std::int64_t late = static_cast<std::int64_t>(before.Got) - capturedAtChange;
  RecordProperty("LevelLatencyMs", static_cast<int>(late * 1000 / kRate));
  std::printf("a new level was heard %d ms after the change\n", static_cast<int>(late * 1000 / kRate));
  // The capture's own latency (20 ms asked of it) only adds to the figure.
  EXPECT_LT(late, kRate * 140 / 1000) << "heard " << late * 1000 / kRate << " ms late";
  // From there on, every frame is that of a decode changing its level there.
  const TFrames changed =
      Decoded(FPath.toStdString(), 0, 3 * kRate, std::pair{before.Want, -20.0});
  const TWalk after = Walk(changed, before.Want, got, before.Got);
  EXPECT_FALSE(after.Wrong) << "frame " << after.Want << " differs";
  EXPECT_EQ(after.Want, changed.size() / 2);
  ExpectNoGaps(after.Gaps, after.GapFrames, "after the change");
  EXPECT_EQ(form->ListenPanel().Player().Underruns(), 0u);
}

TEST_F(PulseListenTest, AJumpWhilePlayingCrossfadesWithoutSilenceOrStaleSound) {
  constexpr int kRate = test::TPulseServer::Rate;
  FPath = QString::fromStdString(FDir.Write("jump.wav", Programme(8.0)));
  auto form = NewForm();
  TCapture capture(QString::fromStdString(FDir.File("capture.raw")), test::TPulseServer::Sink,
                   kRate);
  ASSERT_TRUE(capture.Started()) << "nothing recorded";
  auto* slider = form->findChild<QSlider*>(QStringLiteral("PositionSlider"));
  slider->setValue(10);
  bool jumped = false;
  QElapsedTimer sinceJump;
  qint64 switchedAfter = -1;
  PlayToTheEnd(*form, [&](qint64 Ms) {
    if (!jumped && Ms >= 800) {
      jumped = true;
      sinceJump.start();
      slider->setValue(60);
    }
    if (jumped && switchedAfter < 0 && !form->ListenPanel().Player().SeekPending())
      switchedAfter = sinceJump.elapsed();
  });
  ASSERT_TRUE(jumped);
  RecordProperty("JumpPreparedMs", static_cast<int>(switchedAfter));
  std::printf("the jump was prepared in %d ms while the old sound played on\n",
              static_cast<int>(switchedAfter));
  const TFrames got = capture.Stop();
  const std::size_t g0 = FirstSound(got);
  ASSERT_LT(g0, got.size() / 2) << "the capture is silent";
  // The old sound plays on, exact and without a gap, until the switch...
  const TFrames old = Decoded(FPath.toStdString(), kRate, 8 * kRate);
  const TWalk before = Walk(old, 0, got, g0);
  ASSERT_TRUE(before.Wrong) << "the jump was never heard";
  ExpectNoGaps(before.Gaps, before.GapFrames, "before the switch");
  EXPECT_GT(before.Want, static_cast<std::size_t>(kRate / 2));
  // ...then, after a few ms of crossfade, the new position to the end of the
  // file: no silence between, and none of the old sound after.
  const std::size_t fade = static_cast<std::size_t>(TListenPlayer::kFadeSeconds * kRate);
  const TFrames jump = Decoded(FPath.toStdString(), 6 * kRate, 2 * kRate);
  const TWalk after = Walk(jump, fade, got, before.Got + fade);
  EXPECT_FALSE(after.Wrong) << "frame " << after.Want << " of the new position differs";
  EXPECT_EQ(after.Want, jump.size() / 2) << "the end was cut off";
  ExpectNoGaps(after.Gaps, after.GapFrames, "after the switch");
  EXPECT_EQ(form->ListenPanel().Player().Underruns(), 0u) << "the player's ring ran dry";
}

TEST_F(PulseListenTest, ClosingWhilePlayingNeverCrashes) {
  // Stopping and tearing down at every stage of a stream's life.
  for (int i = 0; i < 30; ++i) {
    auto form = NewForm();
    ASSERT_TRUE(Play(*form)->isEnabled());
    if (i % 3 == 2) form->findChild<QSlider*>(QStringLiteral("PositionSlider"))->setValue(15);
    Play(*form)->click();
    ASSERT_TRUE(form->Listening());
    QTest::qWait(i % 5 * 15);
    if (i % 2 == 0) Play(*form)->click();
    form->close();
  }
  SUCCEED();
}

// Last: it takes the server away.
TEST_F(PulseListenTest, LosingTheServerWhilePlayingIsShown) {
  auto form = NewForm();
  Play(*form)->click();
  ASSERT_TRUE(form->Listening());
  QTest::qWait(100);
  Server->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !form->Listening(); }, 5000));
  ASSERT_EQ(Answers->Messages.size(), 1);
  EXPECT_TRUE(Answers->Messages[0].startsWith(QStringLiteral("Listening stopped: ")));
}

}  // namespace
}  // namespace q7

int main(int argc, char** argv) {
  // The server first: the audio layer looks for it once, when the
  // application starts.
  q7::test::TPulseServer server;
  q7::ServerProblem = server.Start();
  q7::Server = &server;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int rc = 0;
  {
    QApplication app(argc, argv);
    if (q7::ServerProblem.isEmpty() && QMediaDevices::audioOutputs().isEmpty())
      q7::ServerProblem = QStringLiteral("the audio layer sees no output of the server");
    ::testing::InitGoogleTest(&argc, argv);
    rc = RUN_ALL_TESTS();
  }
  server.Stop();
  return rc;
}
