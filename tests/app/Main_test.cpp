// The main window driven through its controls, with scripted answers in
// place of the file dialogs and message boxes.
#include "Main.h"

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <deque>
#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ABOUT.h"
#include "ALProgressBar.h"
#include "DecodeFile.h"
#include "WavFixtures.h"
#include "q7version.h"

namespace q7 {
namespace {

// ---------------------------------------------------------------- fixtures

struct TScriptedDialogs final : TDialogs {
  // Each OpenFileName call takes the front answer; an empty string, or an empty queue, reads as a
  // cancelled dialog, so a test that queues nothing sees every open dialog cancelled.
  std::deque<QString> OpenAnswers;  // an empty answer cancels
  std::deque<QString> SaveAnswers;
  // Returned by every ConfirmOverwrite call and kept until the test changes it, so one "false"
  // declines each later overwrite question too.
  bool ConfirmAnswer = true;

  // Arguments of the most recent call of each dialog, overwritten on every call, so a test checks
  // what the window asked last.
  QString OpenTitle, OpenFile, OpenFilter, SaveTitle, SaveFile, SaveFilter;
  QString ConfirmCaption;
  // Questions and Messages grow by one entry per call, in call order, so tests can count how often
  // the window asked or told something.
  QStringList Questions;
  QStringList Messages;
  QString MessageTitle;
  QList<QUrl> Urls;

  // Records title, proposed name and filter, then answers from the open queue.
  QString OpenFileName(QWidget*, const QString& Title, const QString& FileName,
                       const QString& Filter) override {
    OpenTitle = Title;
    OpenFile = FileName;
    OpenFilter = Filter;
    return Next(OpenAnswers);
  }
  // Same as OpenFileName but fed from the save queue, so open and save answers can be queued
  // independently.
  QString SaveFileName(QWidget*, const QString& Title, const QString& FileName,
                       const QString& Filter) override {
    SaveTitle = Title;
    SaveFile = FileName;
    SaveFilter = Filter;
    return Next(SaveAnswers);
  }
  // Keeps every question text; the caption is overwritten.
  bool ConfirmOverwrite(QWidget*, const QString& Caption, const QString& Text) override {
    ConfirmCaption = Caption;
    Questions << Text;
    return ConfirmAnswer;
  }
  void ShowMessage(QWidget*, const QString& Title, const QString& Text) override {
    MessageTitle = Title;
    Messages << Text;
  }
  // Every address the window tries to open is kept; the answer lets a test make the desktop refuse
  // it.
  bool OpenUrl(const QUrl& Url) override {
    Urls << Url;
    return UrlAnswer;
  }
  bool UrlAnswer = true;  // false: the desktop has nothing that opens it

  // Pops the front answer; with nothing queued it returns an empty QString, which the window
  // treats as a cancel.
  static QString Next(std::deque<QString>& Answers) {
    if (Answers.empty()) return {};
    QString a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

using TBytes = QByteArray;

// The WAV builders of the file-layer tests, in the byte type of Qt.
TBytes FromStd(const test::TBytes& b) {
  // Copies the standard byte vector into a QByteArray of the same length, so the shared WAV
  // builders can be used with Qt file calls.
  return TBytes(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}
test::TBytes ToStd(const TBytes& b) { return test::TBytes(b.begin(), b.end()); }

// Little-endian: low byte first, e.g. 0x1234 appends 0x34 then 0x12.
void PutLE16(TBytes& b, std::uint16_t v) {
  b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
}
// Converts the whole array to the standard byte type on each call, then reads the 32-bit
// little-endian value at the offset.
std::uint32_t LE32At(const TBytes& b, qsizetype at) {
  return test::LE32At(ToStd(b), static_cast<std::size_t>(at));
}

// Defaults describe 16-bit stereo integer PCM at 44100 Hz; tests override single fields with
// designated initialisers, e.g. TFmt{.Channels = 1}.
struct TFmt {
  std::uint16_t Tag = 1;
  std::uint16_t Channels = 2;
  std::uint32_t Rate = 44100;
  std::uint16_t Bits = 16;
};

// Bytes per frame are channels times bytes per sample rounded up: stereo 16-bit gives 2 × 2 = 4,
// mono 24-bit gives 1 × 3 = 3, mono 64-bit float gives 8.
test::TFmt Layout(const TFmt& f) {
  return {f.Tag, f.Channels, f.Rate, static_cast<std::uint16_t>(f.Channels * ((f.Bits + 7) / 8)),
          f.Bits};
}

TBytes FmtChunk(const TFmt& f) { return FromStd(test::Chunk("fmt ", test::FmtBody(Layout(f)))); }
TBytes DataChunk(const TBytes& Data) { return FromStd(test::Chunk("data", ToStd(Data), false)); }
TBytes Riff(const TBytes& Body) { return FromStd(test::Riff({ToStd(Body)})); }
// A complete WAV file with the given format and data bytes; the tests below read its data size at
// offset 40 and its data from offset 44.
TBytes Wav(const TFmt& f, const TBytes& Data) {
  return FromStd(test::CanonicalWav(Layout(f), ToStd(Data)));
}

// 16-bit frames with loud and quiet passages in different bands, so that the
// control loops move.
TBytes Signal16(int Frames, int Channels) {
  // Deterministic: the same Frames and Channels always give the same bytes, so outputs can be
  // compared byte for byte across runs and with q7dec.
  TBytes b;
  std::uint32_t noise = 12345;
  for (int i = 0; i < Frames; ++i) {
    const double t = i / 44100.0;
    // The envelope switches every 1500 frames: frames 0–1499 at 0.6, 1500–2999 at 0.02, and so on.
    const double env = (i / 1500) % 2 == 0 ? 0.6 : 0.02;
    // Fixed-seed pseudo-random step, so the noise is the same in every build of the fixture.
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits scaled to [0, 1), centred and scaled to at most ±0.05.
    const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
    // Left: a 440 Hz tone following the envelope plus noise; right: a steady 3000 Hz tone plus a
    // 90 Hz tone following the envelope. Peaks stay near 0.65 and 0.54, inside the 16-bit range.
    const double l = env * std::sin(2 * std::numbers::pi * 440 * t) + n;
    const double r = 0.3 * std::sin(2 * std::numbers::pi * 3000 * t) +
                     env * 0.4 * std::sin(2 * std::numbers::pi * 90 * t);
    // Rounded to 16-bit, then passed through int16 to uint16 so negative samples keep their
    // two's-complement bits.
    PutLE16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(l * 32767))));
    // Mono frames carry only the left signal.
    if (Channels == 2)
      PutLE16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(r * 32767))));
  }
  return b;
}

// 44100 Hz blocks are 2205 frames; three whole blocks and a short one.
constexpr int kBlockBytesStereo16 = 2205 * 4;
// 3 × 2205 + 1000 = 7615 frames, which is 30460 data bytes in 16-bit stereo.
constexpr int kFixtureFrames = 3 * 2205 + 1000;

TBytes ReadAll(const QString& Path) {
  QFile f(Path);
  // An unopenable or missing file reads as empty, so a test can compare a lost output against an
  // empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : TBytes();
}

void WriteAll(const QString& Path, const TBytes& Bytes) {
  QFile f(Path);
  // ASSERT in a void helper returns from the helper only; the calling test goes on after the
  // recorded failure.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
  ASSERT_EQ(f.write(Bytes), Bytes.size());
}

// Descriptors of this process that refer to Path.
int OpenDescriptors(const QString& Path) {
  // Linux only: each entry of /proc/self/fd is a symlink to the open file, compared with the
  // canonical path. A file that no longer exists has an empty canonical path, so it counts 0.
  const QString target = QFileInfo(Path).canonicalFilePath();
  int n = 0;
  for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
    if (fd.symLinkTarget() == target) ++n;
  return n;
}

// The output of a valid finished file: 44 header bytes and Data.
void ExpectFinishedWav(const TBytes& File, qsizetype DataBytes) {
  // Checks only the sizes and the two tags: for 30460 data bytes the file is 30504 bytes and the
  // RIFF size at offset 4 is 30496.
  ASSERT_EQ(File.size(), 44 + DataBytes);
  EXPECT_EQ(File.left(4), TBytes("RIFF"));
  EXPECT_EQ(LE32At(File, 4), static_cast<std::uint32_t>(36 + DataBytes));
  EXPECT_EQ(File.mid(36, 4), TBytes("data"));
  EXPECT_EQ(LE32At(File, 40), static_cast<std::uint32_t>(DataBytes));
}

// A core whose clock the test sets and whose run calls the test after each
// block's decoder call, on the run's thread.
class TTestCore final : public TWindowCore {
 public:
  using TWindowCore::TWindowCore;
  // Now returns this value, so for the core time moves only when the test calls Advance; Advance
  // loads and stores separately rather than in one atomic step.
  std::atomic<TClock::time_point> Time{TClock::now()};
  std::function<std::int32_t(std::int32_t)> OnBlock;
  void Advance(std::chrono::milliseconds By) { Time.store(Time.load() + By); }

 protected:
  // The returned count is what the core goes on with: returning Count keeps the run normal, while
  // a smaller count or a throw lets a test fail a block on purpose.
  std::int32_t BlockProcessed(std::int32_t Count) override {
    return OnBlock ? OnBlock(Count) : Count;
  }
  TClock::time_point Now() const override { return Time.load(); }
};

// Holds a run after its first block until the test lets it go on.
struct TFirstBlockGate {
  // Each latch is single use, so one gate serves one run; tests make a new gate for each run.
  std::latch Reached{1}, Go{1};
  std::function<void()> AtFirst;  // on the run's thread, before Reached
  int Calls = 0;
  // Only the first call parks the run's thread: it runs AtFirst, signals Reached and waits for Go;
  // every later call passes the count straight through.
  std::int32_t operator()(std::int32_t Count) {
    if (Calls++ == 0) {
      if (AtFirst) AtFirst();
      Reached.count_down();
      Go.wait();
    }
    return Count;
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Each test starts with a window on the default core; UseForm can replace it later.
    UseForm(std::make_unique<TForm1>());
  }

  // Makes fresh scripted dialogs for every window and keeps a raw pointer; the form owns them
  // after SetDialogs, so Dialogs is valid only while this Form lives. Replacing Form destroys the
  // previous window.
  void UseForm(std::unique_ptr<TForm1> F) {
    auto d = std::make_unique<TScriptedDialogs>();
    Dialogs = d.get();
    Form = std::move(F);
    Form->SetDialogs(std::move(d));
  }

  template <typename T>
  T* Child(const char* Name) const {
    // EXPECT rather than ASSERT, so a missing child is reported by name and the test goes on.
    T* w = Form->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  QString Text(const char* Label) const { return Child<QLabel>(Label)->text(); }
  QPushButton* StartButton() const { return Child<QPushButton>("StartButton"); }
  // Indices 0–3 are the first channel's meters A1–D1, 4–7 the second channel's A2–D2, as the mono
  // test relies on.
  TALProgressBar* Meter(int Index) const {
    static const char* const names[] = {"ALProgressBarA1", "ALProgressBarB1", "ALProgressBarC1",
                                        "ALProgressBarD1", "ALProgressBarA2", "ALProgressBarB2",
                                        "ALProgressBarC2", "ALProgressBarD2"};
    return Child<TALProgressBar>(names[Index]);
  }
  // The tool button and the File menu action must agree; the check runs on every query.
  bool OutputSelectionEnabled() const {
    const bool button = Child<QToolButton>("OutPutFileButton")->isEnabled();
    EXPECT_EQ(button, Child<QAction>("Save1")->isEnabled());
    return button;
  }
  bool InputSelectionEnabled() const {
    const bool button = Child<QToolButton>("InputFileButton")->isEnabled();
    EXPECT_EQ(button, Child<QAction>("Open1")->isEnabled());
    return button;
  }

  QString Path(const char* Name) const { return FDir.filePath(QString::fromLatin1(Name)); }
  QString Fixture(const char* Name, const TBytes& Bytes) const {
    const QString p = Path(Name);
    WriteAll(p, Bytes);
    return p;
  }
  QString StereoFixture() const {
    return Fixture("stereo.wav", Wav(TFmt{}, Signal16(kFixtureFrames, 2)));
  }

  // Queues exactly one answer and clicks, so the open dialog the click raises gets this answer.
  void ChooseInput(const QString& Answer) {
    Dialogs->OpenAnswers.push_back(Answer);
    Child<QToolButton>("InputFileButton")->click();
  }
  void ChooseOutput(const QString& Answer) {
    Dialogs->SaveAnswers.push_back(Answer);
    Child<QToolButton>("OutPutFileButton")->click();
  }
  // A window over a TTestCore.
  TTestCore* UseTestCore() {
    TTestCore* core = nullptr;
    UseForm(std::make_unique<TForm1>(nullptr, [&core](TWindowFace& Face) {
      auto c = std::make_unique<TTestCore>(Face);
      core = c.get();
      return c;
    }));
    return core;
  }
  // The run, on its own thread, has ended and the window has shown it.
  // Measure clicked and its answer shown.
  void Measure() {
    // Polls with 2 ms event-loop passes, up to 60 s, so results posted from the measuring thread
    // reach the window before the checks.
    auto* button = Child<QPushButton>("MeasureButton");
    button->click();
    QElapsedTimer t;
    t.start();
    while (Form->Core().Measuring() && t.elapsed() < 60000) QTest::qWait(2);
    ASSERT_FALSE(Form->Core().Measuring());
  }
  // Pumps events while polling so the window handles the run's updates and its end; fails if the
  // run takes over 120 s.
  void WaitForRun() {
    QElapsedTimer t;
    t.start();
    while (Form->Running() && t.elapsed() < 120000) QTest::qWait(2);
    ASSERT_FALSE(Form->Running());
  }
  // Input and output chosen, the run started and ended.
  void Decode(const QString& In, const QString& Out) {
    ChooseInput(In);
    ChooseOutput(Out);
    // The input label's text is printed on failure, since it carries the reason a selection was
    // refused.
    ASSERT_TRUE(StartButton()->isEnabled()) << Text("InputFileLabel").toStdString();
    StartButton()->click();
    WaitForRun();
  }

  // What q7dec writes for the same file and level on a fresh start.
  TBytes Q7dec(const QString& In, const char* Level, const QStringList& Options = {}) const {
#ifdef Q7DEC_PATH
    // The previous output is removed first, so a q7dec run that writes nothing gives empty bytes
    // rather than stale ones.
    const QString out = In + QStringLiteral(".q7dec.wav");
    QFile::remove(out);
    QProcess p;
    // Invoked as: -q --level=<Level> [Options] -o <out> <In>; Level is a dB string such as
    // "-12.3".
    p.start(
        QStringLiteral(Q7DEC_PATH),
        QStringList{QStringLiteral("-q"), QStringLiteral("--level=") + QString::fromLatin1(Level)}
            << Options << QStringList{QStringLiteral("-o"), out, In});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return ReadAll(out);
#else
    (void)In;
    (void)Level;
    (void)Options;
    // Without the q7dec binary nothing is compared; tests that need it skip through REQUIRE_Q7DEC.
    return {};
#endif
  }

  static void Wheel(QWidget* W, int Delta) {
    // The wheel event is sent straight to the widget at its centre; 120 units of angle delta make
    // one notch.
    const QPointF at(W->width() / 2.0, W->height() / 2.0);
    QWheelEvent e(at, W->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(W, &e);
  }

  // Each test gets its own temporary folder, removed with the fixture.
  QTemporaryDir FDir;
  TScriptedDialogs* Dialogs = nullptr;
  std::unique_ptr<TForm1> Form;
};

#ifdef Q7DEC_PATH
#define REQUIRE_Q7DEC()
#else
// Skips the test, rather than failing it, when the comparison binary is not part of the build.
#define REQUIRE_Q7DEC() GTEST_SKIP() << "q7dec is not built"
#endif

// ---------------------------------------------------------------- values

TEST(MeterValueTest, TruncatesTheExtendedPrecisionQuotient) {
  // Control voltage in, meter value in tenths of dB out; the limits of the control voltage map to
  // -321 and 98, inside the meters' ±350.
  const struct {
    double Volts;
    std::int32_t Tenths;
  } cases[] = {
      {0.0, -2}, {3.64, 198}, {-1.0, -56}, {MinControlVoltage, -321}, {MaxControlVoltage, 98}};
  for (const auto& c : cases) EXPECT_EQ(MeterValue(c.Volts), c.Tenths) << c.Volts;
}

TEST(ElapsedTimeTextTest, ShowsEachUnitFromItsRange) {
  // The text starts at the largest unit that is nonzero: 61005 ms is 1 min 1 sec 5 msec, while
  // 3600000 ms still lists the zero minutes, seconds and milliseconds.
  const struct {
    std::uint32_t Ms;
    const char* Text;
  } cases[] = {{0, "elapsed time: 0 msec"},
               {999, "elapsed time: 999 msec"},
               {1000, "elapsed time: 1 sec 0 msec"},
               {61005, "elapsed time: 1 min 1 sec 5 msec"},
               {3600000, "elapsed time: 1 h 0 min 0 sec 0 msec"},
               {3723004, "elapsed time: 1 h 2 min 3 sec 4 msec"}};
  for (const auto& c : cases) EXPECT_EQ(ElapsedTimeText(c.Ms), c.Text);
}

// ---------------------------------------------------------------- design

TEST_F(MainWindowTest, WindowStartsAsDesigned) {
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("q7 Audio Decoder"));
  // Taller than the controls by room for a readable overview.
  EXPECT_EQ(Form->size(), QSize(930, 815));
  // Positions and sizes in the panel's coordinates on a screen large enough for the designed
  // layout.
  const struct {
    const char* Name;
    QRect Geometry;
  } controls[] = {
      {"InputFileButton", {40, 8, 33, 33}},     {"OutPutFileButton", {40, 72, 33, 33}},
      {"ALProgressBarA1", {104, 184, 300, 20}}, {"ALProgressBarD1", {104, 280, 300, 20}},
      {"ALProgressBarA2", {520, 184, 300, 20}}, {"ALProgressBarD2", {520, 280, 300, 20}},
      {"LevelBar", {311, 368, 300, 20}},        {"StartButton", {408, 440, 113, 33}},
      {"DebugGroup", {648, 432, 257, 121}}};
  for (const auto& c : controls)
    EXPECT_EQ(Child<QWidget>(c.Name)->geometry(), c.Geometry) << c.Name;
  for (const char* name : {"RefLabel", "DoneLabel", "TimeLabel"})
    EXPECT_EQ(Child<QLabel>(name)->pos().y(), name == std::string("RefLabel") ? 400 : 496) << name;

  EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("no file selected"));
  EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("no file selected"));
  EXPECT_EQ(Text("WavParamsLabel"), QString());
  EXPECT_EQ(Text("TimeLabel"), QString());
  EXPECT_EQ(Text("RefLabel"), QStringLiteral("-10.0 dB"));
  EXPECT_TRUE(Child<QLabel>("DoneLabel")->isHidden());
  EXPECT_TRUE(Child<QGroupBox>("DebugGroup")->isHidden());
  EXPECT_TRUE(Child<QProgressBar>("RunProgress")->isHidden());
  EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
  EXPECT_FALSE(StartButton()->isEnabled());
  EXPECT_TRUE(InputSelectionEnabled());
  EXPECT_FALSE(OutputSelectionEnabled());
  // The bar counts tenths of a dB from -30.0 to 0.0; its start of -100 is the -10.0 dB shown in
  // RefLabel.
  auto* level = Child<QScrollBar>("LevelBar");
  EXPECT_EQ(level->minimum(), -300);
  EXPECT_EQ(level->maximum(), 0);
  EXPECT_EQ(level->value(), -100);
  // All eight meters span ±35.0 dB in tenths and start at their minimum, with no value text.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Meter(i)->Min(), -350);
    EXPECT_EQ(Meter(i)->Max(), 350);
    EXPECT_EQ(Meter(i)->Position(), -350);
    EXPECT_FALSE(Meter(i)->ShowPosText());
    EXPECT_EQ(Meter(i)->PosTextSuffix(), QStringLiteral(" dB"));
  }
}

TEST_F(MainWindowTest, TextsFitTheirLabelsWithoutOverlap) {
  Form->show();
  const QList<QLabel*> labels = Child<QWidget>("Panel1")->findChildren<QLabel*>();
  // Every label under the panel, nested ones included; the count pins the set so an added label
  // must be checked here too.
  ASSERT_EQ(labels.size(), 32);
  for (const QLabel* l : labels) {
    if (l->text().isEmpty()) continue;
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width())
        << l->objectName().toStdString();
    EXPECT_LE(l->fontMetrics().height(), l->height()) << l->objectName().toStdString();
  }
  // Fixed-text labels must not run into the controls beside them.
  const struct {
    const char* Label;
    const char* Neighbour;
  } pairs[] = {{"Label1", "InputFileLabel"},   {"Label2", "OutputFileLabel"},
               {"Label3", "WavParamsLabel"},   {"Label23", "ALProgressBarA2"},
               {"Label24", "ALProgressBarB2"}, {"Label25", "ALProgressBarC2"},
               {"Label26", "ALProgressBarD2"}, {"Label5", "ALProgressBarA1"}};
  for (const auto& p : pairs) {
    const QLabel* l = Child<QLabel>(p.Label);
    // The right end of the drawn text, not of the label widget, which may be wider than its text.
    const int right = l->x() + l->fontMetrics().horizontalAdvance(l->text());
    EXPECT_LT(right, Child<QWidget>(p.Neighbour)->x()) << p.Label;
  }
}

TEST_F(MainWindowTest, MenusCarryTheirCaptionsAndOpenHelpAndHomepage) {
  const struct {
    const char* Name;
    const char* Caption;
  } items[] = {{"Open1", "&Input File"},
               {"Save1", "&Output File"},
               {"Exit1", "E&xit"},
               {"Help2", "&Help"},
               {"Showq7AudioDecoderHomepage1", "&Show q7 Audio Decoder Homepage"},
               {"About", "&About"}};
  for (const auto& i : items)
    EXPECT_EQ(Child<QAction>(i.Name)->text(), QString::fromLatin1(i.Caption));
  // Alt+F and Alt+H open them.
  EXPECT_EQ(Child<QMenu>("Menu")->title(), QStringLiteral("&File"));
  EXPECT_EQ(Child<QMenu>("Help1")->title(), QStringLiteral("&Help"));
  EXPECT_EQ(Child<QAction>("Help2")->shortcut(), QKeySequence(Qt::Key_F1));

  // The help page is a local file in help/ beside the running program.
  const QUrl help = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/help/helpQ7AudioDecoder.htm"));
  Child<QAction>("Help2")->trigger();
  Child<QAction>("Showq7AudioDecoderHomepage1")->trigger();
  ASSERT_EQ(Dialogs->Urls.size(), 2);
  EXPECT_EQ(Dialogs->Urls[0], help);
  // Without a homepage of its own the build shows the help page there.
  const QString homepage = QString::fromUtf8(kHomepageUrl);
  // An empty homepage constant means the homepage item opens the help page.
  EXPECT_EQ(Dialogs->Urls[1], homepage.isEmpty() ? help : QUrl(homepage));
  EXPECT_TRUE(Dialogs->Messages.isEmpty());

  auto* box = new TAboutBox(Form.get());
  Form->SetAboutBox(box);
  // Triggered twice: the second trigger must leave the box shown.
  for (int i = 0; i < 2; ++i) Child<QAction>("About")->trigger();
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(
      box->findChild<QLabel*>(QStringLiteral("Version"))->text(),
      QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch));
}

TEST_F(MainWindowTest, ReferenceLevelFollowsTheBar) {
  auto* level = Child<QScrollBar>("LevelBar");
  const struct {
    int Position;
    const char* Text;
  } cases[] = {{-300, "-30.0 dB"}, {0, "0.0 dB"}, {-123, "-12.3 dB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    level->setValue(c.Position);
    EXPECT_EQ(Text("RefLabel"), QString::fromLatin1(c.Text));
    // The bar value in tenths of a dB divided by 200 is dB/20, so the decoder level is the
    // amplitude ratio: -123 gives 10^-0.615 ≈ 0.243.
    EXPECT_DOUBLE_EQ(Form->Decoder().Level(), std::pow(10.0, c.Position / 200.0));
  }
}

// ---------------------------------------------------------------- selection

TEST_F(MainWindowTest, EnablingFollowsTheSelections) {
  const QString good = StereoFixture();
  const QString bad = Fixture("bad.wav", TBytes("RIFX0000WAVE"));
  const QString out = Path("out.wav");
  const QString missingDir = Path("missing/out.wav");
  const QString none = QStringLiteral("no file selected");
  // Steps run in order and each sees the state the ones before left, so the expected columns
  // describe the window after that step.
  const struct {
    const char* What;
    std::function<void()> Do;
    bool Output, Start;
    QString InLabel, OutLabel;
  } steps[] = {
      {"created", [] {}, false, false, none, none},
      {"input cancelled", [&] { ChooseInput({}); }, false, false, none, none},
      {"input rejected", [&] { ChooseInput(bad); }, false, false, "No RIFF File: " + bad, none},
      {"input accepted", [&] { ChooseInput(good); }, true, false, good, none},
      {"output cancelled", [&] { ChooseOutput({}); }, true, false, good, none},
      {"output created", [&] { ChooseOutput(out); }, true, true, good, out},
      {"overwrite declined",
       [&] {
         // Declining the overwrite question clears the output that was chosen before.
         Dialogs->ConfirmAnswer = false;
         ChooseOutput(out);
       },
       true, false, good, none},
      {"overwrite accepted",
       [&] {
         Dialogs->ConfirmAnswer = true;
         ChooseOutput(out);
       },
       true, true, good, out},
      {"output not created", [&] { ChooseOutput(missingDir); }, true, false, good,
       "Cannot create: " + missingDir},
      {"output created again", [&] { ChooseOutput(out); }, true, true, good, out},
      {"same input again", [&] { ChooseInput(good); }, true, true, good, out},
      {"input cancelled with both files ready", [&] { ChooseInput({}); }, false, false, none, none},
      {"start pressed regardless", [&] { StartButton()->click(); }, false, false, none, none},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.What);
    s.Do();
    EXPECT_EQ(OutputSelectionEnabled(), s.Output);
    EXPECT_EQ(StartButton()->isEnabled(), s.Start);
    EXPECT_EQ(Text("InputFileLabel"), s.InLabel);
    EXPECT_EQ(Text("OutputFileLabel"), s.OutLabel);
    EXPECT_TRUE(InputSelectionEnabled());
  }
  // No run wrote into an output the labels no longer named, and the empty
  // file the selection had created is gone.
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_EQ(OpenDescriptors(good), 0);
}

TEST_F(MainWindowTest, AnotherInputLetsGoOfTheOutput) {
  const QString first = StereoFixture();
  const QString second = Fixture("second.wav", Wav(TFmt{}, Signal16(500, 2)));
  const QString bad = Fixture("bad.wav", TBytes("RIFX0000WAVE"));
  const QString existing = Fixture("existing.wav", TBytes("old"));
  // Kept says whether the output file still exists after the window let go of it: a file the
  // selection created is removed, while one that existed before and was overwritten stays.
  const struct {
    const char* What;
    QString Output;
    std::function<void()> Then;
    bool Kept;
  } cases[] = {
      {"other input, new output", Path("new.wav"), [&] { ChooseInput(second); }, false},
      {"rejected input, new output", Path("new.wav"), [&] { ChooseInput(bad); }, false},
      {"cancelled input, new output", Path("new.wav"), [&] { ChooseInput({}); }, false},
      {"other input, overwritten output", existing, [&] { ChooseInput(second); }, true},
      {"other output", Path("new.wav"), [&] { ChooseOutput(Path("other.wav")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ChooseInput(first);
    ChooseOutput(c.Output);
    ASSERT_TRUE(StartButton()->isEnabled());
    c.Then();
    EXPECT_EQ(OpenDescriptors(c.Output), 0);
    EXPECT_EQ(QFileInfo::exists(c.Output), c.Kept);
    // Only when the output was cleared must Start be off.
    if (Text("OutputFileLabel") == QStringLiteral("no file selected")) {
      EXPECT_FALSE(StartButton()->isEnabled());
    }
  }
}

TEST_F(MainWindowTest, LongPathsLoseTheirMiddleAndKeepATooltip) {
  QString dir = FDir.path();
  // Six long folder names make the path much wider than either label.
  for (int i = 0; i < 6; ++i) dir += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString in = dir + QStringLiteral("/take.wav");
  WriteAll(in, Wav(TFmt{}, Signal16(100, 2)));
  const QString out = dir + QStringLiteral("/take_dec.wav");
  ChooseInput(in);
  ChooseOutput(out);
  for (const auto& [label, path] : {std::pair{"InputFileLabel", in}, {"OutputFileLabel", out}}) {
    SCOPED_TRACE(label);
    const QLabel* l = Child<QLabel>(label);
    EXPECT_NE(l->text(), path);
    // U+2026 is the ellipsis that replaces the middle of the path.
    EXPECT_TRUE(l->text().contains(QChar(0x2026)));
    // The start of the path and the file name survive the shortening; the full path is in the
    // tooltip.
    EXPECT_TRUE(l->text().startsWith(FDir.path().left(4)));
    EXPECT_TRUE(l->text().endsWith(QFileInfo(path).fileName()));
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width());
    EXPECT_EQ(l->toolTip(), path);
  }
  EXPECT_TRUE(StartButton()->isEnabled());
}

TEST_F(MainWindowTest, AddressesTheDesktopCannotOpenAreShown) {
  // The desktop refuses every address, so the window must tell the user instead.
  Dialogs->UrlAnswer = false;
  Child<QAction>("Help2")->trigger();
  ASSERT_EQ(Dialogs->Urls.size(), 1);
  ASSERT_EQ(Dialogs->Messages.size(), 1);
  EXPECT_EQ(Dialogs->MessageTitle, QStringLiteral("q7 Audio Decoder"));
  EXPECT_TRUE(Dialogs->Messages[0].startsWith(QStringLiteral("The desktop cannot open")));
  // The message ends with the local path of the refused help page.
  EXPECT_TRUE(Dialogs->Messages[0].endsWith(Dialogs->Urls[0].toLocalFile()));
}

TEST_F(MainWindowTest, LevelBarAnswersKeysAndWheel) {
  auto* level = Child<QScrollBar>("LevelBar");
  EXPECT_TRUE(level->focusPolicy() & Qt::TabFocus);
  const struct {
    const char* What;
    std::function<void()> Do;
    int Value;
  } steps[] = {
      {"right", [&] { QTest::keyClick(level, Qt::Key_Right); }, -99},
      {"up", [&] { QTest::keyClick(level, Qt::Key_Up); }, -98},
      {"left", [&] { QTest::keyClick(level, Qt::Key_Left); }, -99},
      {"down", [&] { QTest::keyClick(level, Qt::Key_Down); }, -100},
      {"page up", [&] { QTest::keyClick(level, Qt::Key_PageUp); }, -90},
      {"page down", [&] { QTest::keyClick(level, Qt::Key_PageDown); }, -100},
      {"home", [&] { QTest::keyClick(level, Qt::Key_Home); }, -300},
      {"end", [&] { QTest::keyClick(level, Qt::Key_End); }, 0},
      {"wheel down two notches", [&] { Wheel(level, -240); }, -2},
      {"wheel up one notch", [&] { Wheel(level, 120); }, -1},
      {"half a notch", [&] { Wheel(level, 60); }, -1},
      {"another half", [&] { Wheel(level, 60); }, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.What);
    s.Do();
    EXPECT_EQ(level->value(), s.Value);
    // Every value change also updates RefLabel through the same formatting the window uses.
    EXPECT_EQ(Text("RefLabel"), ReferenceLevelText(s.Value / 10.0));
  }
}

TEST_F(MainWindowTest, TabReachesTheLevelBar) {
  Form->show();
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Child<QToolButton>("InputFileButton")->setFocus();
  auto* level = Child<QScrollBar>("LevelBar");
  // Tab is pressed at most ten times; failing to reach the bar within that is a failure.
  for (int i = 0; i < 10 && !level->hasFocus(); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(level->hasFocus());
  QTest::keyClick(level, Qt::Key_Right);
  EXPECT_EQ(level->value(), -99);
}

TEST_F(MainWindowTest, WindowFitsSmallScreensAndKeepsADecodeInView) {
  Form->show();
  ChooseInput(StereoFixture());
  // Left, top, right and bottom window frame sizes in pixels, removed from the available area
  // before fitting.
  const QMargins frame(4, 32, 4, 4);
  // Scrolls: too short for the compact controls with the overview's least
  // height, the panel scrolls (downwards only).
  const struct {
    const char* What;
    QRect Available;
    bool Scrolls;
  } screens[] = {{"1280x800 at 200 %", {0, 0, 640, 400 - 24}, true},
                 {"1280x900 at 200 %", {0, 0, 640, 450 - 40}, true},
                 {"1920x1080 at 200 %", {0, 0, 960, 540 - 40}, false},
                 {"1920x1080 at 100 %", {0, 0, 1920, 1040}, false},
                 {"second screen", {1920, 0, 1280, 1024}, false}};
  // What a decode needs in view, none of it covering another.
  const std::vector<const char*> needed = {
      "InputFileButton", "OutPutFileButton", "ALProgressBarA1", "ALProgressBarB1",
      "ALProgressBarC1", "ALProgressBarD1",  "ALProgressBarA2", "ALProgressBarB2",
      "ALProgressBarC2", "ALProgressBarD2",  "PlayButton",      "PositionSlider",
      "SourceDecoded",   "SourceRecorded",   "LevelField",      "LevelBar",
      "MeasureButton",   "StartButton",      "Label9",          "Label18",
      "Label10",         "RefLabel",        "OutputFormatBox"};
  auto* scroller = Child<QScrollArea>("PanelScroller");
  for (const auto& c : screens) {
    SCOPED_TRACE(c.What);
    Form->FitToScreen(c.Available, frame);
    QApplication::processEvents();
    const QRect g = Form->geometry();
    EXPECT_TRUE(c.Available.marginsRemoved(frame).contains(g));
    EXPECT_EQ(g.size(), QSize(930, 815).boundedTo(c.Available.marginsRemoved(frame).size()));
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), c.Scrolls);
    const QWidget* panel = Child<QWidget>("Panel1");
    std::vector<QRect> placed;
    // The overview below the controls, at least as tall as its time axis
    // and dB marks need.
    for (const char* name : needed) {
      const QWidget* w = Child<QWidget>(name);
      QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
      // A label counts only as wide as its text, so empty space at its right cannot make an
      // overlap.
      if (const auto* l = qobject_cast<const QLabel*>(w))
        r.setWidth(l->fontMetrics().horizontalAdvance(l->text()));
      EXPECT_TRUE(panel->rect().contains(r)) << name;
      for (const QRect& o : placed) EXPECT_FALSE(o.intersects(r)) << name;
      placed.push_back(r);
    }
    const QWidget* overview = Child<QWidget>("OverviewSlot");
    // The overview must keep at least the compact layout's least height and not cover any needed
    // control.
    EXPECT_GE(overview->height(), TPanelLayout::kCompactOverview);
    EXPECT_TRUE(panel->rect().contains(overview->geometry()));
    for (const QRect& o : placed) EXPECT_FALSE(o.intersects(overview->geometry()));
    // Scrolled to its end, the whole overview is in view.
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QRect shown(overview->mapTo(scroller->viewport(), QPoint(0, 0)), overview->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(shown));
    scroller->verticalScrollBar()->setValue(0);
  }
  // Back on a large screen every control is where it was designed.
  EXPECT_EQ(Child<QWidget>("ALProgressBarA2")->geometry(), QRect(520, 184, 300, 20));
  EXPECT_EQ(Child<QWidget>("LevelBar")->geometry(), QRect(311, 368, 300, 20));
  EXPECT_EQ(Child<QWidget>("PlayButton")->mapTo(Child<QWidget>("Panel1"), QPoint(0, 0)),
            QPoint(40, 304));
}

// Run by its own test entry with QT_SCALE_FACTOR=2.
TEST(HiDpi, MetersDrawWithTheScreensPixelsAndTheWindowFitsTheScreen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Skipped unless the test entry ran with a device pixel ratio of 2 or more.
  if (screen->devicePixelRatio() < 2.0)
    GTEST_SKIP() << "needs a screen scaled by 2 (QT_SCALE_FACTOR=2)";
  TForm1 form;
  form.FitToScreen(screen->availableGeometry(), QMargins(4, 32, 4, 4));
  form.show();
  EXPECT_TRUE(screen->availableGeometry().contains(form.geometry()));
  auto* meter = form.findChild<TALProgressBar*>(QStringLiteral("ALProgressBarA1"));
  ASSERT_NE(meter, nullptr);
  meter->SetShowPosText(true);
  // A position with value text shown, so the image has text drawn at device resolution.
  meter->SetPosition(123);
  const QImage& img = meter->OffscreenImage();
  EXPECT_EQ(img.devicePixelRatio(), 2.0);
  // The screen is small: the compact layout may have narrowed the meter.
  EXPECT_EQ(img.size(), meter->size() * 2);
  // The text is drawn with the fine pixels: some text pixel has a neighbour
  // across a device pixel that differs, which a doubled 1x picture never has.
  bool fine = false;
  // Steps over 2×2 device-pixel blocks; a 1x picture scaled by two has each block one colour, so
  // any difference within a block shows drawing at the finer pixels.
  for (int y = 0; y + 1 < img.height() && !fine; y += 2)
    for (int x = 0; x + 1 < img.width() && !fine; x += 2)
      fine = img.pixel(x, y) != img.pixel(x + 1, y) || img.pixel(x, y) != img.pixel(x, y + 1);
  EXPECT_TRUE(fine);
}

TEST(RunProgressTextTest, ShowsShareTimesAndSpeed) {
  using std::chrono::milliseconds;
  // Fraction of the input done, wall time, and seconds of audio decoded.
  const struct {
    double Fraction;
    milliseconds Elapsed;
    double Audio;
    const char* Text;
  } cases[] = {
      {0.0, milliseconds(0), 0.0, "0 %   elapsed 0:00"},
      {0.29, milliseconds(2900), 29.0, "29 %   elapsed 0:02   left 0:08   10.0x realtime"},
      {0.5, milliseconds(61000), 3660.0, "50 %   elapsed 1:01   left 1:01   60.0x realtime"},
      {0.9999, milliseconds(3723000), 37230.0,
       "99 %   elapsed 1:02:03   left 0:01   10.0x realtime"},
      {1.0, milliseconds(500), 100.0, "100 %   elapsed 0:00   left 0:00   200.0x realtime"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunProgressText(c.Fraction, c.Elapsed, c.Audio), c.Text) << c.Fraction;
}

// A run that clamps samples of the first channel alone marks that channel:
// beside its heading in the designed layout, in place of its "-dB+" in the
// compact one, over no other control in either.
TEST_F(MainWindowTest, ClipMarkStandsBesideItsChannelInEitherLayout) {
  Form->show();
  TBytes loud;
  // A 0.95-peak 440 Hz tone on the left and silence on the right.
  for (int i = 0; i < kFixtureFrames; ++i) {
    const double l = 0.95 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0);
    PutLE16(loud, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(l * 32767))));
    PutLE16(loud, 0);
  }
  // Set to -30.0 dB, the lowest reference level on the bar, for the decode of this loud input.
  Child<QScrollBar>("LevelBar")->setValue(-300);
  Decode(Fixture("loud.wav", Wav(TFmt{}, loud)), Path("out.wav"));
  ASSERT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
  QWidget* panel = Child<QWidget>("Panel1");
  auto* mark = Child<QLabel>("ClipLabel1");
  EXPECT_TRUE(mark->isVisibleTo(panel));
  EXPECT_EQ(mark->text(), QStringLiteral("clipped"));
  EXPECT_TRUE(mark->toolTip().endsWith(QStringLiteral(" samples clamped to the output's range")));
  EXPECT_FALSE(Child<QLabel>("ClipLabel2")->isVisibleTo(panel));
  const struct {
    const char* What;
    QRect Available;
    bool Compact;
  } screens[] = {{"1280x800 at 200 %", {0, 0, 640, 400 - 24}, true},
                 {"1920x1080 at 100 %", {0, 0, 1920, 1040}, false}};
  // A widget's rectangle in panel coordinates, a label only as wide as its text.
  const auto placed = [panel](const QWidget* w) {
    QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
    if (const auto* l = qobject_cast<const QLabel*>(w))
      r.setWidth(l->fontMetrics().horizontalAdvance(l->text()));
    return r;
  };
  for (const auto& c : screens) {
    SCOPED_TRACE(c.What);
    Form->FitToScreen(c.Available, QMargins(4, 32, 4, 4));
    QApplication::processEvents();
    EXPECT_TRUE(mark->isVisibleTo(panel));
    // Label4 is shown only in the designed layout; the compact layout puts the mark in its place.
    EXPECT_EQ(Child<QLabel>("Label4")->isVisibleTo(panel), !c.Compact);
    EXPECT_TRUE(Child<QLabel>("Label17")->isVisibleTo(panel));
    const QRect r = placed(mark);
    EXPECT_TRUE(panel->rect().contains(r));
    const QRect heading = placed(Child<QLabel>("Label9"));
    // The mark is vertically centred on the channel heading within half its height and starts
    // right of it.
    EXPECT_LT(std::abs(r.center().y() - heading.center().y()), heading.height() / 2);
    EXPECT_GT(r.left(), heading.right());
    // Checked against all visible direct children of the panel except the overview slot.
    for (const QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w != mark && w->isVisibleTo(panel) && w->objectName() != QStringLiteral("OverviewSlot")) {
        EXPECT_FALSE(placed(w).intersects(r)) << w->objectName().toStdString();
      }
  }
}

TEST_F(MainWindowTest, DialogsAreAskedAsDesigned) {
  const QString good = Fixture("take.one.wav", Wav(TFmt{}, Signal16(100, 2)));
  ChooseInput(good);
  EXPECT_EQ(Dialogs->OpenTitle, QStringLiteral("Input File"));
  // With no earlier choice the open dialog proposes input.wav; after a choice it proposes that
  // file.
  EXPECT_EQ(Dialogs->OpenFile, QStringLiteral("input.wav"));
  EXPECT_TRUE(Dialogs->OpenFilter.startsWith(QStringLiteral("WAV sound files (*.wav);;all files")));
  ChooseInput({});
  EXPECT_EQ(Dialogs->OpenFile, good);  // the dialog keeps the last choice

  ChooseInput(good);
  const QString out = Fixture("existing.wav", TBytes("x"));
  ChooseOutput(out);
  EXPECT_EQ(Dialogs->SaveTitle, QStringLiteral("Output File"));
  // The proposed output is the input's name with its last suffix removed plus "_dec.wav", in the
  // input's folder: take.one.wav gives take.one_dec.wav.
  EXPECT_EQ(Dialogs->SaveFile, Path("take.one_dec.wav"));
  EXPECT_TRUE(Dialogs->SaveFilter.startsWith(QStringLiteral("WAV sound files [*.wav] (*.wav)")));
  EXPECT_EQ(Dialogs->ConfirmCaption, QStringLiteral("Confirm"));
  // The overwrite question names the file without its folder.
  EXPECT_EQ(Dialogs->Questions, QStringList{QStringLiteral("OK to overwrite existing.wav ?")});
  // Choosing an output creates it empty at once, which is why a cancelled run leaves an empty
  // file.
  EXPECT_EQ(ReadAll(out).size(), 0);  // created empty at once
  // 16 bit per sample and 4 bytes per frame for the stereo fixture.
  EXPECT_EQ(Text("WavParamsLabel"),
            QStringLiteral("fs = 44100  ch = 2   16 bit/sample  total 4 byte/sample  integer"));
}

TEST_F(MainWindowTest, RejectedInputsShowTheirMessageInRed) {
  const TBytes data = Signal16(10, 1);
  const TBytes fmt = FmtChunk(TFmt{.Channels = 1});
  const struct {
    const char* Name;
    TBytes Bytes;
    const char* Message;
  } cases[] = {
      {"rifx.wav", "RIFX" + Wav(TFmt{}, data).mid(4), "No RIFF File: "},
      {"avi.wav", Wav(TFmt{}, data).replace(8, 4, "AVI "), "No WAV File: "},
      {"nofmt.wav", Riff(DataChunk(data)), "No fmt chunk in WAV File: "},
      {"nodata.wav", Riff(fmt), "No data chunk in WAV File: "},
      {"float64.wav", Wav(TFmt{.Tag = 3, .Channels = 1, .Bits = 64}, data),
       "Not supported audio format: "},
      {"quad.wav", Wav(TFmt{.Channels = 4}, data), "Not supported number of audio channels: "},
      {"22050.wav", Wav(TFmt{.Rate = 22050}, data), "Not supported sampling rate: "},
  };
  // Each case starts from a valid input and output, so the refused input must also switch Start
  // off and drop the output selection.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString good = Fixture("good.wav", Wav(TFmt{}, data));
    ChooseInput(good);
    ChooseOutput(Path("out.wav"));
    ASSERT_TRUE(StartButton()->isEnabled());
    const QString path = Fixture(c.Name, c.Bytes);
    ChooseInput(path);
    EXPECT_EQ(Text("InputFileLabel"), QString::fromLatin1(c.Message) + path);
    EXPECT_EQ(Child<QLabel>("InputFileLabel")->palette().color(QPalette::WindowText),
              QColor(Qt::red));
    EXPECT_EQ(Text("WavParamsLabel"), QString());
    EXPECT_FALSE(StartButton()->isEnabled());
    // A refused input is not kept open.
    EXPECT_EQ(OpenDescriptors(path), 0);
  }
  // A missing file gets its own message; a valid file afterwards gives the label back the window's
  // own text colour.
  const QString missing = Path("missing.wav");
  ChooseInput(missing);
  EXPECT_EQ(Text("InputFileLabel"), "Cannot open: " + missing);
  ChooseInput(Fixture("ok.wav", Wav(TFmt{}, data)));
  EXPECT_EQ(Child<QLabel>("InputFileLabel")->palette().color(QPalette::WindowText),
            Form->palette().color(QPalette::WindowText));
}

TEST_F(MainWindowTest, OutputIsNeverTheInputFile) {
  const TBytes bytes = Wav(TFmt{}, Signal16(500, 2));
  const QString in = Fixture("in.wav", bytes);
  const QString link = Path("link.wav");
  // A symbolic link to the input must be refused the same as the input itself.
  ASSERT_TRUE(QFile::link(in, link));
  for (const QString& out : {in, link}) {
    SCOPED_TRACE(out.toStdString());
    ChooseInput(in);
    ChooseOutput(out);
    EXPECT_EQ(Text("OutputFileLabel"), "Cannot create: " + out);
    EXPECT_EQ(Child<QLabel>("OutputFileLabel")->palette().color(QPalette::WindowText),
              QColor(Qt::red));
    EXPECT_FALSE(StartButton()->isEnabled());
    // The refusal happens before anything is written into the input.
    test::ExpectSameBytes(ReadAll(in), bytes);
  }
}

TEST_F(MainWindowTest, DroppedWavFileIsTakenAsTheInput) {
  const QString in = StereoFixture();
  const QString text = Fixture("notes.txt", TBytes("hello"));
  // As in a real drag, the drop is sent only if the enter event was accepted; the helper returns
  // whether the file was taken.
  const auto drop = [&](const QString& Path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &dropped);
    return dropped.isAccepted();
  };
  // A text file is refused already at the enter event.
  EXPECT_FALSE(drop(text));
  EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("no file selected"));
  EXPECT_TRUE(drop(in));
  EXPECT_EQ(Text("InputFileLabel"), in);
  EXPECT_TRUE(OutputSelectionEnabled());
  ChooseInput({});
  // The next open dialog proposes the dropped file, as it does for a chosen one.
  EXPECT_EQ(Dialogs->OpenFile, in);  // as if chosen in the dialog
}

TEST_F(MainWindowTest, FileFromTheCommandLineIsTakenAsTheInput) {
  const QString in = StereoFixture();
  Form->OpenInputFile(in);
  EXPECT_EQ(Text("InputFileLabel"), in);
  EXPECT_TRUE(OutputSelectionEnabled());
  // A command-line file that does not exist gets the same "Cannot open" message as a dialog
  // choice.
  Form->OpenInputFile(in + QStringLiteral(".missing"));
  EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("Cannot open: ") + in + QStringLiteral(".missing"));
}

// Build tree: help/ beside the program; installed: the data folder that the
// build names relative to the program's folder; the former wins.
TEST(HelpPagePathTest, BesideTheProgramElseWhereTheInstallPutsIt) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // bin stands for the program's folder; Q7_HELP_RELATIVE_DIR is a build-time path relative to it.
  const QString bin = root.path() + QStringLiteral("/bin/");
  const QString installed =
      QDir::cleanPath(bin + QStringLiteral(Q7_HELP_RELATIVE_DIR "/helpQ7AudioDecoder.htm"));
  const QString beside = bin + QStringLiteral("help/helpQ7AudioDecoder.htm");
  const auto touch = [](const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
  };
  // With neither page present the path beside the program is returned.
  EXPECT_EQ(HelpPagePath(bin), beside);
  ASSERT_TRUE(touch(installed));
  EXPECT_EQ(HelpPagePath(bin), installed);
  ASSERT_TRUE(touch(beside));
  EXPECT_EQ(HelpPagePath(bin), beside);
}

// ---------------------------------------------------------------- the run

TEST_F(MainWindowTest, RunMatchesQ7decAndLeavesTheMetersOnTheLastBlock) {
  REQUIRE_Q7DEC();
  const QString in = StereoFixture();
  const QString out = Path("out.wav");
  Child<QScrollBar>("LevelBar")->setValue(-123);
  Decode(in, out);

  const TBytes written = ReadAll(out);
  // 7615 stereo 16-bit frames give 30460 data bytes.
  ExpectFinishedWav(written, kFixtureFrames * 4);
  // The first 36 header bytes equal the input's, so the output keeps its format.
  EXPECT_EQ(written.left(36), ReadAll(in).left(36));
  // -123 on the bar is the -12.3 dB level given to q7dec.
  EXPECT_EQ(written, Q7dec(in, "-12.3"));

  EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
  EXPECT_TRUE(Child<QLabel>("DoneLabel")->isVisible() || !Form->isVisible());
  EXPECT_TRUE(Text("TimeLabel").startsWith(QStringLiteral("elapsed time: ")));
  EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
  EXPECT_EQ(StartButton()->palette().color(QPalette::Active, QPalette::ButtonText),
            Form->palette().color(QPalette::Active, QPalette::ButtonText));
  EXPECT_FALSE(StartButton()->isEnabled());
  EXPECT_FALSE(OutputSelectionEnabled());
  EXPECT_TRUE(InputSelectionEnabled());
  EXPECT_TRUE(Child<QScrollBar>("LevelBar")->isEnabled());
  EXPECT_TRUE(Child<QProgressBar>("RunProgress")->isHidden());
  EXPECT_EQ(OpenDescriptors(in), 0);
  EXPECT_EQ(OpenDescriptors(out), 0);

  bool moved = false;
  // Each meter shows its control voltage as a meter value clamped to ±350, with its text on; at
  // least one must have left the rest value, so the signal moved the control loops.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const double v = Form->Decoder().Controls[static_cast<std::size_t>(i)].GetControlVoltage();
    EXPECT_EQ(Meter(i)->Position(), std::clamp(MeterValue(v), -350, 350));
    EXPECT_TRUE(Meter(i)->ShowPosText());
    moved = moved || Meter(i)->Position() != MeterValue(MinControlVoltage);
  }
  EXPECT_TRUE(moved);
}

// The output's sample format is chosen below the output file, "same as
// input" unless changed, together with the output; the file is what
// q7dec --format writes.
TEST_F(MainWindowTest, OutputFormatChoiceReachesTheFile) {
  REQUIRE_Q7DEC();
  auto* box = Child<QComboBox>("OutputFormatBox");
  // One entry per sample format.
  ASSERT_EQ(box->count(), static_cast<int>(kSampleFormats.size()));
  EXPECT_EQ(box->currentText(), QStringLiteral("same as input"));
  EXPECT_FALSE(box->isEnabled());
  // The box lies between the output file label and the first channel heading.
  EXPECT_GE(box->y(), Child<QWidget>("OutputFileLabel")->geometry().bottom());
  EXPECT_LT(box->geometry().bottom(), Child<QWidget>("Label9")->y());
  const QString in = StereoFixture();
  const struct {
    const char* Label;
    const char* Option;
    std::uint16_t Tag, Bits;
  } cases[] = {{"64-bit float", "f64", 3, 64},
               {"24-bit integer", "s24", 1, 24},
               {"32-bit float", "f32", 3, 32},
               {"same as input", "same", 1, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Option);
    // A fresh window, as q7dec starts a fresh decoder.
    UseForm(std::make_unique<TForm1>());
    box = Child<QComboBox>("OutputFormatBox");
    const QString out = Path(c.Option) + QStringLiteral(".wav");
    ChooseInput(in);
    EXPECT_TRUE(box->isEnabled());
    box->setCurrentIndex(box->findText(QString::fromLatin1(c.Label)));
    ChooseOutput(out);
    StartButton()->click();
    WaitForRun();
    EXPECT_FALSE(box->isEnabled());
    const TBytes written = ReadAll(out);
    ASSERT_GT(written.size(), 44);
    // The format tag is the low half of the word at offset 20; bits per sample are the high half
    // of the word at offset 32, i.e. offset 34.
    EXPECT_EQ(LE32At(written, 20) & 0xFFFF, c.Tag);
    EXPECT_EQ(LE32At(written, 32) >> 16, c.Bits);
    EXPECT_EQ(written,
              Q7dec(in, "-10.0", {QStringLiteral("--format"), QString::fromLatin1(c.Option)}));
  }
}

// An archive's metadata chunks follow the data as q7dec writes them; the
// head stays the 44-byte layout.
TEST_F(MainWindowTest, MetadataChunksFollowTheDataAsQ7decWritesThem) {
  REQUIRE_Q7DEC();
  TBytes file = ReadAll(StereoFixture());
  // A 22-byte chunk appended after the data.
  const TBytes list = TBytes("LIST\x0e\0\0\0INFOICMT\x02\0\0\0a\0", 22);
  file.append(list);
  // The RIFF size at offset 4 grows by the appended chunk's length and is written back byte by
  // byte, little-endian.
  const std::uint32_t riff = LE32At(file, 4) + static_cast<std::uint32_t>(list.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<char>(riff >> (8 * i));
  const QString in = Fixture("list.wav", file);
  Decode(in, Path("out.wav"));

  const TBytes written = ReadAll(Path("out.wav"));
  EXPECT_EQ(written, Q7dec(in, "-10.0"));
  // The chunk follows the data unchanged; the data size at offset 40 stays 30460.
  EXPECT_EQ(written.left(36), file.left(36));
  EXPECT_EQ(written.right(list.size()), list);
  EXPECT_EQ(LE32At(written, 40), static_cast<std::uint32_t>(kFixtureFrames * 4));
}

TEST_F(MainWindowTest, SecondRunStartsFromTheStateTheFirstLeft) {
  REQUIRE_Q7DEC();
  const QString in = StereoFixture();
  Decode(in, Path("first.wav"));
  Decode(in, Path("second.wav"));
  // q7dec starts fresh, so only the first run of the window must match it.
  const TBytes fresh = Q7dec(in, "-10.0");
  const TBytes second = ReadAll(Path("second.wav"));
  test::ExpectSameBytes(ReadAll(Path("first.wav")), fresh);
  ExpectFinishedWav(second, kFixtureFrames * 4);
  // The second run has the same length but other bytes, since the decoder carried its state over.
  EXPECT_NE(second, fresh);
}

TEST_F(MainWindowTest, MonoRunLeavesTheRightMetersAtRest) {
  const QString in = Fixture("mono.wav", Wav(TFmt{.Channels = 1}, Signal16(3000, 1)));
  Decode(in, Path("out.wav"));
  // 3000 mono 16-bit frames are 6000 data bytes.
  ExpectFinishedWav(ReadAll(Path("out.wav")), 3000 * 2);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Only the first channel's four meters get text; the second channel's stay at -350.
    EXPECT_EQ(Meter(i)->ShowPosText(), i < 4);
    if (i >= 4) {
      EXPECT_EQ(Meter(i)->Position(), -350);
    }
  }
}

// What the run found wrong with its input shows below "Done": a data chunk
// that claims more than the file holds, NaN or infinite float samples.
TEST_F(MainWindowTest, InputFaultsShowBelowDone) {
  TBytes cut = Wav(TFmt{.Channels = 1}, Signal16(3000, 1));
  // Offset 42 is the third byte of the data size at 40; 6000 plus 65536 declares 71536 bytes, so
  // the warning reports 65536 bytes short.
  cut[42] = 0x01;  // declares 65536 more than the 6000 bytes present
  const std::uint32_t declared = static_cast<std::uint8_t>(cut[40]) |
                                 (static_cast<std::uint8_t>(cut[41]) << 8) |
                                 (static_cast<std::uint8_t>(cut[42]) << 16);
  TBytes floats;
  // Four 32-bit float samples, two of them non-finite, so the warning counts 2.
  for (const float v : {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f,
                        std::numeric_limits<float>::infinity()}) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) floats.append(static_cast<char>(u >> (8 * i)));
  }
  const struct {
    const char* Name;
    TBytes File;
    QString Warning;
  } cases[] = {
      {"short.wav", cut,
       QStringLiteral("Warning: data chunk is %1 bytes short of its declared size")
           .arg(declared - 6000)},
      {"nan.wav", Wav(TFmt{.Tag = 3, .Channels = 1, .Bits = 32}, floats),
       QStringLiteral("Warning: 2 non-finite samples (NaN or infinity) replaced by 0")},
      {"good.wav", Wav(TFmt{.Channels = 1}, Signal16(3000, 1)), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Decode(Fixture(c.Name, c.File), Path("out.wav"));
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
    EXPECT_EQ(Text("WarningLabel"), c.Warning);
    // The warning label is hidden exactly when there is nothing to warn about.
    EXPECT_EQ(Child<QLabel>("WarningLabel")->isHidden(), c.Warning.isEmpty());
  }
}

TEST_F(MainWindowTest, WindowIsBusyWhileRunning) {
  const QString in = StereoFixture();
  ChooseInput(in);
  ChooseOutput(Path("out.wav"));
  struct {
    bool Running = false, InputSel = true, OutputSel = true, Level = true, Dropped = true;
    QString Caption, Done;
    QColor CaptionColor;
    int Progress = -1;
    bool ProgressVisible = false;
  } seen;
  // A zero-delay timer fires on the first event-loop pass after the click, while WaitForRun is
  // pumping events, so it sees the window during the run.
  QTimer::singleShot(0, Form.get(), [&] {
    seen.Running = Form->Running();
    seen.InputSel = InputSelectionEnabled();
    seen.OutputSel = OutputSelectionEnabled();
    seen.Level = Child<QScrollBar>("LevelBar")->isEnabled();
    seen.Caption = StartButton()->text();
    seen.CaptionColor = StartButton()->palette().color(QPalette::ButtonText);
    seen.Done = Text("DoneLabel");
    seen.ProgressVisible = !Child<QProgressBar>("RunProgress")->isHidden();
    seen.Progress = Child<QProgressBar>("RunProgress")->value();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(in)});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &enter);
    // A drag entering during the run must be refused.
    seen.Dropped = enter.isAccepted();
  });
  // Start is clicked after the timer is set, so the timer is still pending when the run begins.
  StartButton()->click();
  WaitForRun();
  EXPECT_TRUE(seen.Running);
  EXPECT_FALSE(seen.InputSel);
  EXPECT_FALSE(seen.OutputSel);
  EXPECT_FALSE(seen.Level);
  EXPECT_FALSE(seen.Dropped);
  EXPECT_EQ(seen.Caption, QStringLiteral("Abort"));
  EXPECT_EQ(seen.CaptionColor, QColor(Qt::red));
  EXPECT_EQ(seen.Done, QStringLiteral("Working"));
  EXPECT_TRUE(seen.ProgressVisible);
  // The first block's message pass comes before the block is counted.
  EXPECT_EQ(seen.Progress, 0);
  EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
}

TEST_F(MainWindowTest, AbortSoonAfterStartIsTakenForADoubleClick) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds After;
    const char* Done;
  } cases[] = {
      {milliseconds(0), "Done"}, {milliseconds(499), "Done"}, {milliseconds(500), "aborted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.After.count());
    TTestCore* core = UseTestCore();
    TFirstBlockGate gate;
    core->OnBlock = std::ref(gate);
    const QString out = Path("out.wav");
    ChooseInput(StereoFixture());
    ChooseOutput(out);
    StartButton()->click();
    // The run is parked after its first block, so the clock can be set before the second click.
    gate.Reached.wait();
    core->Advance(c.After);
    StartButton()->click();
    gate.Go.count_down();
    WaitForRun();
    EXPECT_EQ(Text("DoneLabel"), QString::fromLatin1(c.Done));
    // An accepted abort ends after the first block, 2205 frames or 8820 bytes; an ignored one
    // writes all 30460.
    ExpectFinishedWav(ReadAll(out),
                      c.After.count() >= 500 ? kBlockBytesStereo16 : kFixtureFrames * 4);
  }
}

TEST_F(MainWindowTest, AbortAfterTheFirstBlockFinalisesWhatWasWritten) {
  REQUIRE_Q7DEC();
  TTestCore* core = UseTestCore();
  TFirstBlockGate gate;
  core->OnBlock = std::ref(gate);
  const QString in = StereoFixture();
  const QString out = Path("out.wav");
  ChooseInput(in);
  ChooseOutput(out);
  StartButton()->click();
  gate.Reached.wait();
  core->Advance(std::chrono::seconds(1));
  StartButton()->click();
  // Abort answers at once; the run ends after the block it is in.
  EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
  gate.Go.count_down();
  WaitForRun();

  const TBytes written = ReadAll(out);
  ExpectFinishedWav(written, kBlockBytesStereo16);
  // The data written before the abort equals the first block of a fresh q7dec decode.
  test::ExpectSameBytes(written.mid(44), Q7dec(in, "-10.0").mid(44, kBlockBytesStereo16));
  EXPECT_EQ(Text("DoneLabel"), QStringLiteral("aborted"));
  EXPECT_TRUE(Text("TimeLabel").startsWith(QStringLiteral("elapsed time: ")));
  EXPECT_FALSE(StartButton()->isEnabled());
  EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
  EXPECT_FALSE(OutputSelectionEnabled());
  EXPECT_EQ(OpenDescriptors(in), 0);
  EXPECT_EQ(OpenDescriptors(out), 0);
}

TEST_F(MainWindowTest, ClosingDuringARunWaitsForTheWholeOutput) {
  const struct {
    const char* What;
    std::function<void()> Close;
  } ways[] = {{"window closed", [&] { Form->close(); }},
              {"File > Exit", [&] { Child<QAction>("Exit1")->trigger(); }}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.What);
    TTestCore* core = UseTestCore();
    TFirstBlockGate gate;
    core->OnBlock = std::ref(gate);
    const QString out = Path("out.wav");
    ChooseInput(StereoFixture());
    ChooseOutput(out);
    Form->show();
    StartButton()->click();
    gate.Reached.wait();
    w.Close();
    // Still visible and still running after the close request, with the message telling the user.
    EXPECT_TRUE(Form->Running() && Form->isVisible());
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("The window closes when the decode is done"));
    gate.Go.count_down();
    WaitForRun();
    // The window closes only after the run has finished the whole output.
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
    ExpectFinishedWav(ReadAll(out), kFixtureFrames * 4);
    EXPECT_EQ(OpenDescriptors(out), 0);
  }
}

TEST_F(MainWindowTest, FaultEndsTheRunWithTheHeaderForTheBytesWritten) {
  const struct {
    bool Throw;
    const char* Text;
  } cases[] = {{false, "Error: Number of processed samples does not match data"},
               {true, "Error: disk on fire"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Fails in the second block, as a faulty decoder or file layer would.
    TTestCore* core = UseTestCore();
    // calls is per lambda; the first block passes, the second either throws or reports one item
    // fewer than it got.
    core->OnBlock = [Throw = c.Throw, calls = 0](const std::int32_t Count) mutable {
      if (++calls < 2) return Count;
      if (Throw) throw std::runtime_error("disk on fire");
      return Count - 1;
    };
    const QString in = StereoFixture();
    const QString out = Path("out.wav");
    Decode(in, out);
    // The header describes the one block written before the fault.
    ExpectFinishedWav(ReadAll(out), kBlockBytesStereo16);
    // A thrown exception's message follows "Error: ".
    EXPECT_EQ(Text("DoneLabel"), QString::fromLatin1(c.Text));
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(StartButton()->isEnabled());
    EXPECT_TRUE(Child<QScrollBar>("LevelBar")->isEnabled());
    EXPECT_TRUE(InputSelectionEnabled());
    EXPECT_FALSE(OutputSelectionEnabled());
    EXPECT_EQ(OpenDescriptors(in), 0);
    EXPECT_EQ(OpenDescriptors(out), 0);
  }
}

// A write that fails (here at the file size limit) ends the run with the
// system's reason instead of "Done"; the head describes what reached the file.
TEST_F(MainWindowTest, FailedWriteEndsTheRunWithItsReason) {
  const QString in = StereoFixture();
  const QString out = Path("out.wav");
  ChooseInput(in);
  ChooseOutput(out);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limit = old;
  // With a 20000-byte limit the output stops there, so the finished header describes 20000 - 44 =
  // 19956 data bytes.
  limit.rlim_cur = 20000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  StartButton()->click();
  WaitForRun();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Error: writing the output failed: File too large"));
  // In red, as every other problem the window shows.
  EXPECT_EQ(Child<QLabel>("DoneLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
  // A failed run shows no elapsed time.
  EXPECT_TRUE(Text("TimeLabel").isEmpty());
  ExpectFinishedWav(ReadAll(out), 20000 - 44);
  EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
  EXPECT_TRUE(InputSelectionEnabled());
  EXPECT_EQ(OpenDescriptors(in), 0);
  EXPECT_EQ(OpenDescriptors(out), 0);
}

// Writes into a file whose name was taken away all succeed: the run must
// still end in red with the reason, never with "Done".
TEST_F(MainWindowTest, OutputLostDuringTheRunEndsInRed) {
  const QString folder = Path("out");
  const QString out = folder + QStringLiteral("/out.wav");
  const QString moved = Path("moved.wav");
  const struct {
    const char* What;
    std::function<void()> Act;
    const char* Done;
  } cases[] = {
      {"folder removed", [&] { QDir(folder).removeRecursively(); },
       "Error: the output file was lost during the run: No such file or directory"},
      {"file moved away", [&] { QFile::rename(out, moved); },
       "Error: the output file was lost during the run: No such file or directory"},
      {"name taken by another file",
       [&] {
         QFile::remove(out);
         WriteAll(out, TBytes("not ours"));
       },
       "Error: the output file was replaced by another file during the run"},
  };
  const QString in = StereoFixture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    QFile::remove(moved);
    ASSERT_TRUE(QDir().mkpath(folder));
    TTestCore* core = UseTestCore();
    // std::exchange empties Act before calling it, so the action runs on the first block only.
    core->OnBlock = [Act = c.Act](const std::int32_t Count) mutable {
      if (Act) std::exchange(Act, nullptr)();
      return Count;
    };
    Decode(in, out);
    EXPECT_EQ(Text("DoneLabel"), QString::fromLatin1(c.Done));
    EXPECT_EQ(Child<QLabel>("DoneLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(Text("TimeLabel").isEmpty());
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
    EXPECT_TRUE(InputSelectionEnabled());
    EXPECT_EQ(OpenDescriptors(in), 0);
    EXPECT_EQ(OpenDescriptors(out), 0);
  }
}

// An aborted run keeps what it wrote; lost, that is a failure too.
TEST_F(MainWindowTest, OutputLostBeforeAnAbortEndsInRed) {
  const QString folder = Path("out");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString out = folder + QStringLiteral("/out.wav");
  TTestCore* core = UseTestCore();
  TFirstBlockGate gate;
  // The output's folder disappears while the run is parked at its first block.
  gate.AtFirst = [&] { QDir(folder).removeRecursively(); };
  core->OnBlock = std::ref(gate);
  ChooseInput(StereoFixture());
  ChooseOutput(out);
  StartButton()->click();
  gate.Reached.wait();
  // One second of core time, well past the 500 ms window, so the Abort is taken.
  core->Advance(std::chrono::seconds(1));
  StartButton()->click();
  gate.Go.count_down();
  WaitForRun();
  EXPECT_EQ(Text("DoneLabel"),
            QStringLiteral("Error: the output file was lost during the run: No such file or "
                           "directory"));
  EXPECT_TRUE(Text("TimeLabel").isEmpty());
  // Nothing is recreated under the lost name.
  EXPECT_FALSE(QFileInfo::exists(out));
}

// The run keeps both cores busy on stereo input, yet run after run the
// output is what one thread gives from the same decoder state.
TEST_F(MainWindowTest, RunsOnTwoThreadsGiveTheBytesOfOne) {
  const QString in = StereoFixture();
  // One reference decoder for both runs, so its state carries over like the window's and the
  // second run is compared with the reference's second run.
  TQ7Calc reference;
  TTestCore* core = UseTestCore();
  std::atomic<bool> threaded{false};
  core->OnBlock = [&](const std::int32_t Count) {
    // Read on the run's thread during a block, since Threaded is true only while a run is going.
    threaded = Form->Decoder().Threaded();
    return Count;
  };
  for (const char* name : {"first.wav", "second.wav"}) {
    SCOPED_TRACE(name);
    threaded = false;
    Decode(in, Path(name));
    // Two threads are expected only when the machine reports more than one.
    EXPECT_EQ(threaded.load(), std::thread::hardware_concurrency() > 1);
    TWavFileIn reader;
    TWavFileOut writer;
    reader.Filename = in.toStdString();
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    ASSERT_TRUE(writer.NewFile(Path("reference.wav").toStdString()));
    ASSERT_EQ(DecodeFile(reader, writer, reference, {}).Status, TDecodeStatus::Done);
    writer.CloseFile();
    test::ExpectSameBytes(ReadAll(Path(name)), ReadAll(Path("reference.wav")));
    // After the run the decoder is no longer threaded.
    EXPECT_FALSE(Form->Decoder().Threaded());
  }
}

// The decode runs off the window's thread: the window keeps answering (here
// a timer fires between blocks) and shows each block's meters.
TEST_F(MainWindowTest, WindowAnswersDuringARun) {
  TTestCore* core = UseTestCore();
  TFirstBlockGate gate;
  core->OnBlock = std::ref(gate);
  ChooseInput(StereoFixture());
  ChooseOutput(Path("out.wav"));
  StartButton()->click();
  gate.Reached.wait();
  bool answered = false;
  // Posted while the run's thread is parked at its first block, so only a window thread that keeps
  // running its event loop can fire it.
  QTimer::singleShot(0, Form.get(), [&] { answered = true; });
  // Pumps the event loop for 20 ms.
  QTest::qWait(20);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(Form->Running());
  gate.Go.count_down();
  WaitForRun();
  EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
}

// 16-bit stereo at 44100 Hz: a second of changing chord, then four seconds
// of 1 kHz at Db peak (none when Db is empty), then chord again.
TBytes TakeWithTone(std::optional<double> Db) {
  TBytes b;
  // Each value goes into both channels as one 16-bit sample.
  const auto put = [&](double v) {
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
    PutLE16(b, s);
    PutLE16(b, s);
  };
  const auto chord = [](double t) {
    // Two tones averaged under an envelope of 0.2 ± 0.15 at 3 Hz, so the chord never holds a
    // steady level.
    return (0.2 + 0.15 * std::sin(2 * std::numbers::pi * 3 * t)) *
           (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t)) /
           2;
  };
  for (int i = 0; i < 44100; ++i) put(chord(i / 44100.0));
  // 4 s of tone at 10^(Db/20) peak: -14 dB gives about 0.1995. With a tone the take is 6 s long,
  // without one 2 s.
  if (Db)
    for (int i = 0; i < 4 * 44100; ++i)
      put(std::pow(10.0, *Db / 20) * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0));
  for (int i = 0; i < 44100; ++i) put(chord(i / 44100.0));
  return Wav(TFmt{}, b);
}

TEST_F(MainWindowTest, MeasureSetsTheLevelFromTheTone) {
  auto* measure = Child<QPushButton>("MeasureButton");
  auto* level = Child<QScrollBar>("LevelBar");
  // Measure is off until an input is chosen.
  EXPECT_FALSE(measure->isEnabled());  // nothing to measure yet

  ChooseInput(Fixture("tone.wav", TakeWithTone(-14.0)));
  ASSERT_TRUE(measure->isEnabled());
  Measure();
  // A -14 dB tone sets the bar to -140 and the level to 10^(-0.7) ≈ 0.1995.
  EXPECT_EQ(level->value(), -140);
  EXPECT_EQ(Text("RefLabel"), QStringLiteral("-14.0 dB"));
  // The tone is found at 0:01–0:05, where it was put after the 1 s of chord.
  EXPECT_EQ(Text("MeasureLabel"), QStringLiteral("1000 Hz tone at 0:01–0:05: -14.0 dB"));
  EXPECT_DOUBLE_EQ(Form->Decoder().Level(), std::pow(10.0, -140 / 200.0));

  ChooseInput(Fixture("none.wav", TakeWithTone(std::nullopt)));
  // A new input clears the previous measurement text.
  EXPECT_EQ(Text("MeasureLabel"), QString());
  Measure();
  EXPECT_EQ(level->value(), -140);  // left as it was
  EXPECT_EQ(Text("MeasureLabel"),
            QStringLiteral("No steady tone of 2 s or more in the first five minutes"));
  // No tone: the button now offers the estimate from the programme.
  EXPECT_EQ(measure->text(), QStringLiteral("&Estimate"));
  Measure();
  // Either an estimate or the reason for none is accepted; the text is printed on failure.
  EXPECT_TRUE(Text("MeasureLabel").startsWith(QStringLiteral("Reference level ")) ||
              Text("MeasureLabel").startsWith(QStringLiteral("No level estimated from the programme: ")))
      << Text("MeasureLabel").toStdString();

  // A tone quieter than the slider goes is told, not clamped into it.
  ChooseInput(Fixture("quiet.wav", TakeWithTone(-35.0)));
  EXPECT_EQ(measure->text(), QStringLiteral("&Measure"));
  Measure();
  EXPECT_EQ(level->value(), -140);
  EXPECT_EQ(Text("MeasureLabel"),
            QStringLiteral("1000 Hz tone at 0:01–0:05: -35.0 dB; outside -30.0 to 0.0 dB"));

  ChooseInput(Fixture("bad.wav", TBytes("RIFX0000WAVE")));
  EXPECT_FALSE(measure->isEnabled());
}

TEST_F(MainWindowTest, MeasureIsNotOfferedDuringARun) {
  ChooseInput(Fixture("tone.wav", TakeWithTone(-14.0)));
  ChooseOutput(Path("out.wav"));
  bool during = true;
  // Fires on the first event-loop pass after the click, during the run.
  QTimer::singleShot(0, Form.get(),
                     [&] { during = Child<QPushButton>("MeasureButton")->isEnabled(); });
  StartButton()->click();
  WaitForRun();
  EXPECT_FALSE(during);
  // The run closed the input; a new selection offers it again.
  EXPECT_FALSE(Child<QPushButton>("MeasureButton")->isEnabled());
}

TEST_F(MainWindowTest, DebugOutputIsRefusedForMonoInput) {
  const QString out = Path("out.wav");
  ChooseInput(Fixture("mono.wav", Wav(TFmt{.Channels = 1}, Signal16(3000, 1))));
  ChooseOutput(out);
  auto* group = Child<QGroupBox>("DebugGroup");
  // The second radio button asks for control-signal debug output, which needs stereo.
  group->findChildren<QRadioButton*>().at(1)->click();
  StartButton()->click();
  EXPECT_EQ(Dialogs->MessageTitle, QStringLiteral("q7 Audio Decoder"));
  EXPECT_EQ(Dialogs->Messages,
            QStringList{
                QStringLiteral("Control signal debug output in (R) needs 2-ch stereo input file")});
  // The refusal happens before the run begins: Start, the bar and the empty output stay as they
  // were.
  EXPECT_EQ(StartButton()->text(), QStringLiteral("Start"));
  EXPECT_TRUE(StartButton()->isEnabled());
  EXPECT_TRUE(Child<QScrollBar>("LevelBar")->isEnabled());
  EXPECT_EQ(ReadAll(out).size(), 0);

  // The first radio button returns to normal output; the same mono selection then decodes all 6000
  // bytes.
  group->findChildren<QRadioButton*>().at(0)->click();
  StartButton()->click();
  WaitForRun();
  ExpectFinishedWav(ReadAll(out), 3000 * 2);
}

}  // namespace
}  // namespace q7
