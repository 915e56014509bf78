// The overview widget offscreen: it fills in the background (input first,
// then decoded), asks for a position on a click, exports the picture q7dec
// draws, follows a run with its cursor, and lets go of a file at once.
#include "OverviewWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <deque>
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

TEST_F(OverviewWidgetTest, FillsInputFirstThenDecoded) {
  const std::string path = Write("in.wav", ToneThenNoise(3.0, 2.0));
  TOverviewWidget w;
  w.resize(600, 150);
  std::vector<bool> decoded;
  QObject::connect(&w, &TOverviewWidget::Updated, [&] { decoded.push_back(w.Overview().Decoded); });
  w.Open(QString::fromStdString(path), -12.0);
  EXPECT_TRUE(w.Busy());
  ASSERT_TRUE(WaitFinished(w));
  ASSERT_FALSE(decoded.empty());
  EXPECT_FALSE(decoded.front());
  EXPECT_TRUE(decoded.back());
  EXPECT_FALSE(w.Busy());
  const TOverview o = w.Overview();
  EXPECT_EQ(o.Columns, DefaultOverviewColumns);
  EXPECT_EQ(o.FilledColumns, o.Columns);
  ASSERT_TRUE(o.Tone);
  EXPECT_NEAR(o.Tone->EndSeconds, 3.0, 0.15);

  // What is on screen is the shared picture: the tone bar over the tone only.
  const QImage shown = w.grab().toImage();
  const TRgb bar = overview_colours::ToneBar;
  EXPECT_EQ(shown.pixelColor(100, 0), QColor(bar.R, bar.G, bar.B));
  EXPECT_NE(shown.pixelColor(500, 0), QColor(bar.R, bar.G, bar.B));

  // Exported, it is the picture of the analysis drawn as q7dec draws it.
  const QString exported = QString::fromStdString(FDir.File("w.png"));
  ASSERT_EQ(w.ExportPng(exported), QString());
  const TOverviewResult r = AnalyseOverview(path, {DefaultOverviewColumns, -12.0, true});
  ASSERT_EQ(WritePng(FDir.File("a.png"),
                     DrawOverview(r.Overview, r.Overview.Columns, DefaultOverviewHeight)),
            "");
  EXPECT_EQ(test::ReadFileBytes(exported.toStdString()), test::ReadFileBytes(FDir.File("a.png")));

  // Another level decodes again; the same level does not.
  w.Refine(-12.0);
  EXPECT_FALSE(w.Busy());
  w.Refine(-25.0);
  EXPECT_TRUE(w.Busy());
  ASSERT_TRUE(WaitFinished(w));
  EXPECT_TRUE(w.Overview().Decoded);
  EXPECT_NE(w.Overview().Cell(1000, 0).GainDb, o.Cells[1000 * 2].GainDb);
}

TEST_F(OverviewWidgetTest, ClickAsksForThatPosition) {
  TOverviewWidget w;
  w.resize(400, 120);
  QSignalSpy chosen(&w, &TOverviewWidget::PositionChosen);
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(100, 60));
  EXPECT_EQ(chosen.count(), 0);  // nothing open

  w.Open(QString::fromStdString(Write("in.wav", ToneThenNoise(1.0, 3.0))), -10.0);
  ASSERT_TRUE(WaitFinished(w));
  for (const int x : {0, 100, 399}) {
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, 60));
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_NEAR(chosen.takeLast().at(0).toDouble(), 4.0 * x / 400, 1e-9) << x;
  }
}

TEST_F(OverviewWidgetTest, LetsGoAtOnceAndSaysWhatItCannotRead) {
  const std::string longFile = Write("long.wav", ToneThenNoise(0.0, 120.0));
  {
    TOverviewWidget w;
    w.Open(QString::fromStdString(longFile), -10.0);
    w.Open(QString::fromStdString(longFile), -10.0);
    w.Clear();
    EXPECT_FALSE(w.Busy());
    EXPECT_EQ(w.Overview().Columns, 0U);
    w.Open(QString::fromStdString(longFile), -10.0);
  }  // destroyed while busy

  TOverviewWidget w;
  w.Open(QString::fromStdString(Write("bad.wav", {'n', 'o', 'p', 'e'})), -10.0);
  ASSERT_TRUE(WaitFinished(w));
  EXPECT_EQ(w.Overview().Columns, 0U);
  EXPECT_NE(w.ExportPng(QString::fromStdString(FDir.File("x.png"))), QString());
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

// Records the overview's cursor as the run goes.
class TCursorForm final : public TForm1 {
 public:
  std::vector<std::optional<double>> Cursors;
  bool AlwaysBusy = true;

 protected:
  std::int32_t ProcessBlock(const std::int32_t Count) override {
    const auto* overview = findChild<TOverviewWidget*>(QStringLiteral("OverviewWidget"));
    Cursors.push_back(overview->Cursor());
    AlwaysBusy = AlwaysBusy && overview->Busy();
    return TForm1::ProcessBlock(Count);
  }
};

TEST_F(OverviewWidgetTest, WindowFillsItSeeksFromItExportsItAndFollowsTheRun) {
  TCursorForm form;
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
  EXPECT_EQ(overview->Path(), d.In);
  ASSERT_TRUE(WaitFinished(*overview));
  EXPECT_TRUE(overview->Overview().Decoded);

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
  ASSERT_FALSE(form.Running());
  EXPECT_TRUE(form.AlwaysBusy);
  EXPECT_FALSE(overview->Busy());
  EXPECT_TRUE(overview->Overview().Decoded);
  const QString afterRun = QString::fromStdString(FDir.File("run.png"));
  ASSERT_EQ(overview->ExportPng(afterRun), QString());
  const TOverviewResult r =
      AnalyseOverview(d.In.toStdString(), {DefaultOverviewColumns, -20.0, true});
  ASSERT_EQ(WritePng(FDir.File("a.png"),
                     DrawOverview(r.Overview, r.Overview.Columns, DefaultOverviewHeight)),
            "");
  EXPECT_EQ(test::ReadFileBytes(afterRun.toStdString()), test::ReadFileBytes(FDir.File("a.png")));
  ASSERT_GT(form.Cursors.size(), 2U);
  double last = 0.0;
  for (std::size_t i = 1; i < form.Cursors.size(); ++i) {
    ASSERT_TRUE(form.Cursors[i]) << i;
    EXPECT_GE(*form.Cursors[i], last);
    last = *form.Cursors[i];
  }
  EXPECT_GT(last, 0.5);
  EXPECT_FALSE(overview->Cursor());
}

}  // namespace
}  // namespace q7
