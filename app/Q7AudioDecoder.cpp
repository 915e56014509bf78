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

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form.size(),
                                         screen->availableGeometry()));
  form.show();
  // After QApplication has taken its own options: a .wav to open, as the
  // desktop entry passes it.
  if (argc > 1) form.OpenInputFile(QString::fromLocal8Bit(argv[1]));
  return QApplication::exec();
}
