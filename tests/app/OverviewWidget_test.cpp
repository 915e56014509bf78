// The overview widget offscreen: it fills in the background (input first,
// then decoded), asks for a position on a click, exports the picture q7dec
// draws, follows a run with its cursor, and lets go of a file at once.
#include "OverviewWidget.h"

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <deque>
#include <latch>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "Main.h"
#include "OverviewPicture.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

constexpr std::uint32_t Rate = 44100;

// 16-bit stereo: a 1 kHz tone, then noise.
test::TBytes ToneThenNoise(const double toneSeconds, const double noiseSeconds) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-12000, 12000);
  test::TBytes data;
  const auto tone = static_cast<std::size_t>(toneSeconds * Rate);
  const auto all = tone + static_cast<std::size_t>(noiseSeconds * Rate);
  for (std::size_t i = 0; i < all; ++i) {
    const auto v = static_cast<std::int16_t>(
        i < tone ? 6000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / Rate) : noise(random));
    for (int ch = 0; ch < 2; ++ch) test::AppendLE16(data, static_cast<std::uint16_t>(v));
  }
  return test::CanonicalWav({1, 2, Rate, 4, 16}, data);
}

// Waits for the widget's pass to end.
bool WaitFinished(TOverviewWidget& w) {
  QSignalSpy finished(&w, &TOverviewWidget::Finished);
  return !w.Busy() || finished.wait(60000);
}

class OverviewWidgetTest : public ::testing::Test {
 protected:
  std::string Write(const char* name, const test::TBytes& bytes) { return FDir.Write(name, bytes); }
  test::TTempDir FDir;
};

TEST_F(OverviewWidgetTest, ClickAsksForThatPosition) {
  TOverviewView view;
  TOverviewWidget w(view);
  w.resize(400, 120);
  QSignalSpy chosen(&w, &TOverviewWidget::PositionChosen);
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(100, 60));
  EXPECT_EQ(chosen.count(), 0);  // nothing open

  view.Overview =
      AnalyseOverview(Write("in.wav", ToneThenNoise(1.0, 3.0)), {kDefaultOverviewColumns, -10.0, false})
          .Overview;
  w.Refresh();
  for (const int x : {0, 100, 399}) {
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, 60));
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_NEAR(chosen.takeLast().at(0).toDouble(), 4.0 * x / 400, 1e-9) << x;
  }
}

// ---------------------------------------------------------------- in the window

struct TExportDialogs final : TDialogs {
  QString In;
  std::deque<QString> Saves;
  QStringList Messages;
  QString Proposed;  // the last name the save dialog was offered
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return In;
  }
  QString SaveFileName(QWidget*, const QString&, const QString& FileName, const QString&) override {
    Proposed = FileName;
    if (Saves.empty()) return {};
    QString s = Saves.front();
    Saves.pop_front();
    return s;
  }
  bool ConfirmOverwrite(QWidget*, const QString&, const QString&) override { return true; }
  void ShowMessage(QWidget*, const QString&, const QString& Text) override { Messages << Text; }
  bool OpenUrl(const QUrl&) override { return true; }
};

// A core whose run waits in its second block (the first shown) until the
// test lets it go on.
class TGateCore final : public TWindowCore {
 public:
  using TWindowCore::TWindowCore;
  std::latch Reached{1}, Go{1};

 protected:
  std::int32_t BlockProcessed(const std::int32_t Count) override {
    if (FCalls++ == 1) {
      Reached.count_down();
      Go.wait();
    }
    return Count;
  }

 private:
  int FCalls = 0;
};

TEST_F(OverviewWidgetTest, WindowFillsItSeeksFromItExportsItAndFollowsTheRun) {
  TGateCore* core = nullptr;
  TForm1 form(nullptr, [&core](TWindowFace& Face) {
    auto c = std::make_unique<TGateCore>(Face);
    core = c.get();
    return c;
  });
  auto dialogs = std::make_unique<TExportDialogs>();
  TExportDialogs& d = *dialogs;
  form.SetDialogs(std::move(dialogs));
  auto* overview = form.findChild<TOverviewWidget*>(QStringLiteral("OverviewWidget"));
  ASSERT_NE(overview, nullptr);
  // Below the designed controls it takes the room a taller window gives.
  form.resize(930, 615 + 160);
  form.show();
  QApplication::processEvents();
  EXPECT_TRUE(overview->isVisible());
  EXPECT_GE(overview->height(), 140);
  EXPECT_GE(overview->mapTo(&form, QPoint(0, 0)).y(),
            form.findChild<QWidget*>(QStringLiteral("StartButton"))->mapTo(&form, QPoint(0, 0)).y());

  d.In = QString::fromStdString(Write("in.wav", ToneThenNoise(2.0, 2.0)));
  form.FileOpenInExecute();
  ASSERT_TRUE(WaitFinished(*overview));
  EXPECT_TRUE(overview->Overview().Decoded);
  // What is on screen is the shared picture: the tone bar over the tone only.
  const QImage shown = overview->grab().toImage();
  const TRgb bar = overview_colours::kToneBar;
  EXPECT_EQ(shown.pixelColor(overview->width() / 4, 0), QColor(bar.R, bar.G, bar.B));
  EXPECT_NE(shown.pixelColor(overview->width() * 3 / 4, 0), QColor(bar.R, bar.G, bar.B));

  // A click sets where listening starts.
  auto* slider = form.findChild<QSlider*>(QStringLiteral("PositionSlider"));
  QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(overview->width() / 2, 20));
  EXPECT_NEAR(slider->value(), 20, 1);

  auto* exportAction = form.findChild<QAction*>(QStringLiteral("ExportOverview1"));
  ASSERT_NE(exportAction, nullptr);
  EXPECT_EQ(exportAction->text(), QStringLiteral("&Export overview\u2026"));
  const QString png = QString::fromStdString(FDir.File("exported.png"));
  d.Saves = {png, QString::fromStdString(FDir.File("no/such/dir.png"))};
  exportAction->trigger();
  EXPECT_EQ(d.Proposed, QString::fromStdString(FDir.File("in_overview.png")));
  const test::TBytes written = test::ReadFileBytes(png.toStdString());
  ASSERT_GE(written.size(), 4U);
  EXPECT_EQ(test::TBytes(written.begin(), written.begin() + 4),
            (test::TBytes{0x89, 'P', 'N', 'G'}));
  EXPECT_TRUE(d.Messages.isEmpty());
  exportAction->trigger();
  ASSERT_EQ(d.Messages.size(), 1);
  EXPECT_TRUE(d.Messages[0].startsWith(QStringLiteral("Cannot create: ")))
      << d.Messages[0].toStdString();

  // A run at another level: its own decoded blocks make the picture, the
  // same as the analysis at that level; its cursor moves forward through
  // the file and goes when it ends.
  form.findChild<QScrollBar*>(QStringLiteral("LevelBar"))->setValue(-200);
  d.Saves = {QString::fromStdString(FDir.File("out.wav"))};
  form.FileOpenOutExecute();
  form.StartButtonClick();
  core->Reached.wait();
  QTest::qWait(20);
  // The cursor follows the decode, the picture is being made.
  EXPECT_TRUE(overview->Busy());
  ASSERT_TRUE(overview->Cursor());
  EXPECT_GT(*overview->Cursor(), 0.0);
  core->Go.count_down();
  while (form.Running()) QTest::qWait(2);
  EXPECT_FALSE(overview->Busy());
  EXPECT_TRUE(overview->Overview().Decoded);
  const QString afterRun = QString::fromStdString(FDir.File("run.png"));
  ASSERT_EQ(form.Core().ExportOverview(afterRun.toStdString()), "");
  // As q7dec --overview writes it, caption and all.
  const TOverviewResult r =
      AnalyseOverview(d.In.toStdString(), {kDefaultOverviewColumns, -20.0, true});
  TOverviewStyle style;
  style.Caption = OverviewCaption(r.Overview, "in.wav", -20.0);
  ASSERT_EQ(WritePng(FDir.File("a.png"), DrawOverview(r.Overview, r.Overview.Columns,
                                                      kDefaultOverviewHeight, style)),
            "");
  test::ExpectSameBytes(test::ReadFileBytes(afterRun.toStdString()), test::ReadFileBytes(FDir.File("a.png")));
  EXPECT_FALSE(overview->Cursor());
}

}  // namespace
}  // namespace q7
