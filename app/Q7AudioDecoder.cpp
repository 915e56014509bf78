#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ABOUT.h"
#include "GetExeVersionUnit.h"
#include "Main.h"

namespace {

constexpr const char* kCommandName = "q7-audio-decoder";

constexpr const char* kUsage =
    "Usage: q7-audio-decoder [INPUT.wav]\n"
    "Open the q7 Audio Decoder window; INPUT.wav becomes the input selection.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "The window needs a display. To decode without one, use q7dec (q7dec --help).\n"
    "See q7-audio-decoder(1) and q7dec(1) for more.\n";

// Answers --help and --version without a window; true when one was answered.
bool AnswerInformationOption(const int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("%s (%s) %s\n", kCommandName, q7::kProgramTitle,
                  q7::GetExeVersion().toStdString().c_str());
      return true;
    }
  }
  return false;
}

void SayNoDisplay(const char* reason) {
  std::fprintf(stderr,
               "%s: cannot open the window: %s.\n"
               "%s: to decode without a display use q7dec (q7dec --help).\n",
               kCommandName, reason, kCommandName);
}

bool HasValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A display is needed unless a platform that needs none was chosen.
bool PlatformChosen(const int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  return HasValue("QT_QPA_PLATFORM");
}

// Qt ends the program with an abort when its platform cannot start (a
// display that is set but cannot be reached); this says why and exits 1.
// Installed only while QApplication starts.
void StartupMessageHandler(const QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type == QtFatalMsg) {
    SayNoDisplay("the display cannot be reached (the Qt platform plugin did not start)");
    std::_Exit(1);
  }
  qt_message_output(type, context, message);
}

// Our icon, drawn at the sizes window managers and task bars ask for.
QIcon ProgramIcon() {
  QSvgRenderer svg(QStringLiteral(":/q7-audio-decoder.svg"));
  QIcon icon;
  if (!svg.isValid()) return icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerInformationOption(argc, argv)) return 0;
  if (!PlatformChosen(argc, argv) && !HasValue("DISPLAY") && !HasValue("WAYLAND_DISPLAY")) {
    SayNoDisplay("there is no display ($DISPLAY and $WAYLAND_DISPLAY are unset)");
    return 1;
  }

  const QtMessageHandler qtHandler = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  QApplication::setApplicationName(QString::fromLatin1(q7::kProgramTitle));
  QApplication::setWindowIcon(ProgramIcon());

  q7::TForm1 form;
  // A child window of the form, so it never keeps the program alive alone.
  q7::TAboutBox aboutBox(&form);
  form.SetAboutBox(&aboutBox);

  // The frame is not known before the window manager has decorated the
  // window; a title bar and thin borders are assumed so the title shows.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.FitToScreen(screen->availableGeometry(), QMargins(4, 32, 4, 4));
  form.show();
  // After QApplication has taken its own options: a .wav to open, as the
  // desktop entry passes it.
  if (argc > 1) form.OpenInputFile(QString::fromLocal8Bit(argv[1]));
  return QApplication::exec();
}
