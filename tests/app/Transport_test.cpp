// The window's transport conventions: Space, the level field and its scale,
// focus that shows, and the folder the open dialog starts in.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <deque>
#include <functional>
#include <numbers>

#include "AudioOutput.h"
#include "LevelScale.h"
#include "ListenPanel.h"
#include "Main.h"
#include "OverviewWidget.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

// Stands in for the sound device. Start keeps the QIODevice the form plays from and returns an
// empty string, which the form takes as success; Stop drops it. Nothing reads Source unless a test
// does, so playback moves on only as far as the test reads.
struct TOutput final : TAudioOutput {
  QIODevice* Source = nullptr;
  QString Unavailable() const override { return {}; }
  QString Start(QIODevice* S, int) override {
    Source = S;
    return {};
  }
  void Stop() override { Source = nullptr; }
  std::chrono::milliseconds Latency() const override { return std::chrono::milliseconds(100); }
};

// OpenFileName records the proposed name in AskedOpen and runs WhileOpen while the dialog would be
// open. It then hands out the queued Opens in order; an empty queue, or a queued empty string,
// reads as a cancelled dialog.
struct TDialogsStub final : TDialogs {
  std::deque<QString> Opens;
  QString AskedOpen;
  std::function<void()> WhileOpen;
  QString OpenFileName(QWidget*, const QString&, const QString& FileName,
                       const QString&) override {
    AskedOpen = FileName;
    if (WhileOpen) WhileOpen();
    if (Opens.empty()) return {};
    QString s = Opens.front();
    Opens.pop_front();
    return s;
  }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  bool ConfirmOverwrite(QWidget*, const QString&, const QString&) override { return true; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  bool OpenUrl(const QUrl&) override { return true; }
};

// 16-bit stereo at 44100 Hz: a 440 Hz sine of amplitude 8000, the same sample in both channels.
// Three seconds gives 132300 frames.
test::TBytes Take(double Seconds) {
  test::TBytes data;
  for (int i = 0; i < static_cast<int>(Seconds * 44100); ++i) {
    const auto v = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0))));
    test::AppendLE16(data, v);
    test::AppendLE16(data, v);
  }
  return test::CanonicalWav(test::TFmt{1, 2, 44100, 4, 16}, data);
}

class TransportTest : public ::testing::Test {
 protected:
  // Each test starts with a 3-second take on disk and a fresh form that has not opened it yet.
  void SetUp() override {
    FPath = QString::fromStdString(FDir.Write("take.wav", Take(3.0)));
    Form = NewForm();
  }
  // The form owns the stubs; Dialogs and Output only point at them. Assigning Form = NewForm()
  // builds the new form before the old one goes, so both pointers already refer to the new form's
  // stubs.
  std::unique_ptr<TForm1> NewForm() {
    auto f = std::make_unique<TForm1>();
    auto d = std::make_unique<TDialogsStub>();
    Dialogs = d.get();
    f->SetDialogs(std::move(d));
    auto o = std::make_unique<TOutput>();
    Output = o.get();
    f->SetAudioOutput(std::move(o));
    return f;
  }
  template <typename T>
  T* Child(const char* Name) const {
    T* w = Form->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  void ChooseInput() {
    Dialogs->Opens.push_back(FPath);
    Child<QToolButton>("InputFileButton")->click();
  }
  // The window must be active for key clicks and focus to reach its widgets. A failed ASSERT here
  // only returns from this helper.
  void ShowActive() {
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  test::TTempDir FDir;
  QString FPath;
  std::unique_ptr<TForm1> Form;
  TDialogsStub* Dialogs = nullptr;
  TOutput* Output = nullptr;
};

TEST(TenthsClockTextTest, ShowsTenthsOfASecond) {
  // 653 tenths is 65.3 s, shown as 1:05.3; 36009 is 3600.9 s, which gains an hours field; a
  // negative count shows as zero.
  const struct {
    std::int64_t Tenths;
    const char* Text;
  } cases[] = {{0, "0:00.0"}, {7, "0:00.7"}, {653, "1:05.3"}, {36009, "1:00:00.9"}, {-5, "0:00.0"}};
  for (const auto& c : cases) EXPECT_EQ(TenthsClockText(c.Tenths), c.Text);
}

// Each named control is focused in turn, and Space must start listening and then stop it. The
// input is chosen first so there is something to hear.
TEST_F(TransportTest, SpacePlaysAndStopsFromAnyControlButATextField) {
  ChooseInput();
  ShowActive();
  for (const char* name :
       {"InputFileButton", "PlayButton", "PositionSlider", "LevelBar", "SourceRecorded"}) {
    SCOPED_TRACE(name);
    auto* w = Child<QWidget>(name);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_TRUE(Form->Listening());
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(Form->Listening());
  }
  // The level field is typed in: Space stays there.
  auto* field = Child<QDoubleSpinBox>("LevelField");
  field->setFocus();
  QTest::keyClick(field->findChild<QLineEdit*>(), Qt::Key_Space);
  EXPECT_FALSE(Form->Listening());
}

// The bar counts tenths of a dB, so -77 on the bar shows -7.7 in the field. Typed "-3" leaves the
// bar at -30. The decoder level is 10^(tenths/200), i.e. 10^(dB/20); -12.5 dB gives about 0.237.
TEST_F(TransportTest, TheLevelFieldAndTheBarFollowEachOther) {
  auto* field = Child<QDoubleSpinBox>("LevelField");
  auto* bar = Child<QScrollBar>("LevelBar");
  EXPECT_DOUBLE_EQ(field->minimum(), -30.0);
  EXPECT_DOUBLE_EQ(field->maximum(), 0.0);
  EXPECT_DOUBLE_EQ(field->singleStep(), 0.1);
  EXPECT_DOUBLE_EQ(field->value(), -10.0);

  bar->setValue(-77);
  EXPECT_DOUBLE_EQ(field->value(), -7.7);
  ShowActive();
  const struct {
    const char* Typed;
    int Bar;
  } cases[] = {{"-12.5", -125}, {"-3", -30}, {"-30.0", -300}, {"0.0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field->findChild<QLineEdit*>(), QString::fromLatin1(c.Typed));
    QTest::keyClick(field->findChild<QLineEdit*>(), Qt::Key_Tab);
    EXPECT_EQ(bar->value(), c.Bar);
    EXPECT_EQ(Child<QLabel>("RefLabel")->text(), ReferenceLevelText(c.Bar / 10.0));
    EXPECT_DOUBLE_EQ(Form->Decoder().Level(), std::pow(10.0, c.Bar / 200.0));
  }
  // A step of the field's arrows is a tenth of a dB.
  field->setFocus();
  // The last case left 0.0 dB, so one step down is -0.1 dB, which is -1 on the bar.
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(bar->value(), -1);
}

TEST_F(TransportTest, TheScaleMarksStandUnderTheKnob) {
  Form->show();
  auto* bar = Child<QScrollBar>("LevelBar");
  auto* scale = Child<TLevelScale>("LevelScale");
  for (const int tenths : {-300, -150, 0}) {
    SCOPED_TRACE(tenths);
    bar->setValue(tenths);
    // The knob rectangle is rebuilt from the bar's own style options at each value. Its centre is
    // mapped into the scale's coordinates and must land within a pixel of the tick.
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.orientation = Qt::Horizontal;
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.sliderPosition = o.sliderValue = tenths;
    o.pageStep = bar->pageStep();
    const QRect knob =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
    const int knobMiddle = scale->mapFrom(bar->parentWidget(), bar->pos() + knob.center()).x();
    EXPECT_NEAR(scale->TickX(tenths), knobMiddle, 1);
  }
}

TEST_F(TransportTest, EveryTabStopShowsItHasTheFocus) {
  ChooseInput();
  ShowActive();
  auto* first = Child<QToolButton>("InputFileButton");
  first->setFocus();
  // Focus moved by the keyboard, as the styles draw it only then.
  QTest::keyClick(first, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_TRUE(first->hasFocus());
  QStringList seen;
  // Round the tab chain once: each stop looks different with the focus.
  for (int i = 0; i < 40; ++i) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    // A spin box keeps focus in its inner line edit, so the spin box itself is grabbed.
    QWidget* shown = w->parentWidget() && qobject_cast<QAbstractSpinBox*>(w->parentWidget())
                         ? w->parentWidget()
                         : w;
    const QImage with = shown->grab().toImage();
    QTest::keyClick(w, Qt::Key_Tab);
    QApplication::processEvents();
    // Once the chain comes back to the first stop the round is over. A widget still focused after
    // Tab uses the key itself and is not compared.
    if (i > 0 && w == first) break;
    if (QApplication::focusWidget() == w) continue;  // takes Tab itself
    seen << shown->objectName();
    EXPECT_NE(shown->grab().toImage(), with) << shown->objectName().toStdString();
  }
  EXPECT_TRUE(seen.contains(QStringLiteral("LevelBar"))) << seen.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("LevelField")));
}

TEST_F(TransportTest, TheSoundPlaysOnWhileTheOpenDialogIsOpen) {
  ChooseInput();
  Form->PlayButtonClick();
  ASSERT_TRUE(Form->Listening());
  // WhileOpen samples Listening while the dialog is up. The queued empty string cancels the
  // dialog, which leaves no input, so listening ends and Play is disabled.
  bool during = false;
  Dialogs->WhileOpen = [&] { during = Form->Listening(); };
  Dialogs->Opens.push_back({});
  Child<QToolButton>("InputFileButton")->click();
  EXPECT_TRUE(during);
  EXPECT_FALSE(Form->Listening());  // cancelled: no input to hear
  EXPECT_FALSE(Child<QPushButton>("PlayButton")->isEnabled());
}

TEST_F(TransportTest, TheOpenDialogStartsInTheFolderOfTheLastInput) {
  ChooseInput();
  Dialogs->Opens.push_back({});
  Child<QToolButton>("InputFileButton")->click();
  // Within one session the dialog is offered the full path of the last input.
  EXPECT_EQ(Dialogs->AskedOpen, FPath);  // this session: the last choice

  Form = NewForm();  // the next session
  // A new form reads the stored folder and offers input.wav inside it. Its queue is empty, so the
  // dialog cancels.
  Child<QToolButton>("InputFileButton")->click();
  EXPECT_EQ(Dialogs->AskedOpen, QDir(QString::fromStdString(FDir.File(""))).filePath(QStringLiteral("input.wav")));

  // A folder that has gone since is not offered.
  WindowSettings()->setValue(QStringLiteral("InputFolder"), QString::fromStdString(FDir.File("gone")));
  Form = NewForm();
  Child<QToolButton>("InputFileButton")->click();
  // When the stored folder no longer exists, only the bare name input.wav is offered.
  EXPECT_EQ(Dialogs->AskedOpen, QStringLiteral("input.wav"));
}

TEST_F(TransportTest, TheOverviewMovesListeningAndItsCursorFollowsWhatIsHeard) {
  ChooseInput();
  Form->resize(930, 615 + 160);
  ShowActive();
  auto* overview = Child<TOverviewWidget>("OverviewWidget");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !overview->Busy(); }, 20000));
  auto* slider = Child<QSlider>("PositionSlider");
  // Before listening a click sets where it starts.
  QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(overview->width() / 4, 10));
  // The slider counts tenths of a second. A quarter of the 3-second take is 0.75 s, about 8.
  EXPECT_NEAR(slider->value(), 8, 1);
  EXPECT_FALSE(overview->Cursor());

  Form->PlayButtonClick();
  ASSERT_TRUE(Form->Listening());
  QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(overview->width() / 2, 10));
  // The cursor shows where the sound is, from the place chosen on; the sound
  // moves on only as the device takes it, a few milliseconds at a time.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Each poll reads 1024 bytes from the source, as the device would take them. Without this
        // read the sound, and with it the cursor, would not move past the chosen place.
        if (Output->Source != nullptr) Output->Source->read(1024);
        return overview->Cursor() && *overview->Cursor() >= 0.45;
      },
      30000));  // the jump is prepared at a lower priority: a busy machine delays it
  // The cursor is a fraction of the file. After a click at half it must start at about 0.5 and can
  // only have moved on a little.
  EXPECT_LE(*overview->Cursor(), 0.8);
  Form->PlayButtonClick();
  // Stopping listening removes the cursor.
  EXPECT_FALSE(overview->Cursor());
}

}  // namespace
}  // namespace q7
