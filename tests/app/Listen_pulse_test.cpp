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
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>

#include "ListenSource.h"
#include "Main.h"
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

// 16-bit stereo at the sink's rate: tones and bursts that make the loops move.
test::TBytes Programme(double Seconds) {
  test::TBytes data;
  const int rate = test::TPulseServer::Rate;
  for (int i = 0; i < static_cast<int>(Seconds * rate); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::fmod(t, 0.5) < 0.2 ? 0.5 : 0.03;
    const double l = env * std::sin(2 * std::numbers::pi * 440 * t);
    const double r = 0.2 * std::sin(2 * std::numbers::pi * 3000 * t) +
                     env * 0.3 * std::sin(2 * std::numbers::pi * 90 * t);
    test::AppendLE16(data,
                     static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(l * 32767))));
    test::AppendLE16(data,
                     static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(r * 32767))));
  }
  return test::CanonicalWav(test::TFmt{1, 2, static_cast<std::uint32_t>(rate), 4, 16}, data);
}

class PulseListenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerProblem.isEmpty()) GTEST_SKIP() << ServerProblem.toStdString();
    FPath = QString::fromStdString(FDir.Write("take.wav", Programme(2.0)));
  }

  std::unique_ptr<TForm1> NewForm() {
    auto f = std::make_unique<TForm1>();
    auto d = std::make_unique<TAnswers>();
    d->Opens.push_back(FPath);
    Answers = d.get();
    f->SetDialogs(std::move(d));
    f->findChild<QToolButton*>(QStringLiteral("InputFileButton"))->click();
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

  test::TTempDir FDir;
  QString FPath;
  TAnswers* Answers = nullptr;
};

TEST_F(PulseListenTest, TheServerReceivesExactlyTheDecodedSignal) {
  auto form = NewForm();
  ASSERT_TRUE(Play(*form)->isEnabled()) << Play(*form)->toolTip().toStdString();

  const QString capture = QString::fromStdString(FDir.File("capture.raw"));
  QProcess rec;
  rec.start(
      QStringLiteral("parecord"),
      {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), QStringLiteral("q7test.monitor"),
       QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
       QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), capture});
  ASSERT_TRUE(rec.waitForStarted(5000));
  ASSERT_TRUE(WaitUntil([&] { return QFile(capture).size() > 0; }, 5000)) << "nothing recorded";

  // While it plays, how far the frames the window has decoded run ahead of
  // those that reached the sink: a new reference level is heard that late.
  std::vector<std::pair<std::uint64_t, qint64>> progress;  // frames decoded, bytes captured
  Play(*form)->click();
  ASSERT_TRUE(form->Listening()) << Answers->Messages.join(QLatin1Char('\n')).toStdString();
  QElapsedTimer clock;
  clock.start();
  while (form->Listening() && clock.elapsed() < 20000) {
    QTest::qWait(25);
    progress.emplace_back(form->ListenSource().Position(), QFile(capture).size());
  }
  ASSERT_FALSE(form->Listening()) << "never reached the end";
  EXPECT_TRUE(Answers->Messages.isEmpty())
      << Answers->Messages.join(QLatin1Char('\n')).toStdString();
  QTest::qWait(200);
  rec.terminate();  // parecord finishes its file on SIGTERM
  ASSERT_TRUE(rec.waitForFinished(5000));

  // What the window must have played: the file decoded from its start.
  TListenSource ref;
  ASSERT_FALSE(ref.Open(FPath.toStdString()).has_value());
  ref.SetLevel(-10.0);
  std::vector<float> want(2 * 48000 * 3);
  want.resize(ref.Render(want) * 2);
  ASSERT_EQ(want.size(), 2u * 2 * 48000);

  QFile f(capture);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  std::vector<float> got(static_cast<std::size_t>(bytes.size()) / 4);
  std::memcpy(got.data(), bytes.constData(), got.size() * 4);

  // Line the two up at their first sound, then every sample must agree.
  const auto firstSound = [](const std::vector<float>& v) {
    return static_cast<std::size_t>(
        std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) - v.begin());
  };
  const std::size_t w0 = firstSound(want), g0 = firstSound(got);
  ASSERT_LT(w0, want.size());
  ASSERT_LT(g0, got.size()) << "the capture is silent";
  ASSERT_GE(g0, w0);
  ASSERT_EQ((g0 - w0) % 2, 0u) << "channels swapped";
  // Frame by frame; silence the sink filled in while the window was late
  // (a loaded machine) is skipped and counted, never taken for sound.
  std::size_t i = w0 / 2, j = (g0 - w0) / 2, wrong = 0, gaps = 0;
  bool inGap = false;
  const auto frameAt = [](const std::vector<float>& v, std::size_t k) {
    return std::pair{v[2 * k], v[2 * k + 1]};
  };
  while (i < want.size() / 2 && j < got.size() / 2) {
    if (frameAt(got, j) == frameAt(want, i)) {
      ++i, ++j;
      inGap = false;
    } else if (frameAt(got, j) == std::pair{0.0f, 0.0f}) {
      gaps += inGap ? 0 : 1;
      inGap = true;
      ++j;
    } else {
      ++wrong, ++i, ++j;
    }
  }
  EXPECT_EQ(i, want.size() / 2) << "the end was cut off";
  EXPECT_EQ(wrong, 0u) << "frames differ of " << want.size() / 2;
  RecordProperty("Gaps", static_cast<int>(gaps));

  // The monitor's own latency only adds to the figure.
  const auto firstFrame = static_cast<std::int64_t>(g0 / 2);
  std::int64_t lead = 0;
  for (const auto& [decoded, captured] : progress) {
    const std::int64_t heard = captured / 8 - firstFrame;
    if (heard > 0 && decoded < 2 * 48000)
      lead = std::max(lead, static_cast<std::int64_t>(decoded) - heard);
  }
  RecordProperty("LeadMs", static_cast<int>(lead * 1000 / 48000));
  EXPECT_LT(lead, 48000 / 10) << "decoding runs " << lead * 1000 / 48000 << " ms ahead of the sink";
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
