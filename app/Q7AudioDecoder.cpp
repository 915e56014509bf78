#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "ABOUT.h"
#include "Main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(q7::kProgramTitle));
  QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_MediaVolume));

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
