#pragma once

// A private, headless PulseAudio server with one null sink, for the tests
// that play through a real audio server. It lives in its own runtime folder,
// so it never meets a desktop's server, and is stopped with the tests.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

namespace q7::test {

class TPulseServer {
 public:
  static constexpr int Rate = 48000;
  static constexpr const char* Sink = "q7test";
  // A second sink for playing at the highest rate without resampling.
  static constexpr int HighRate = 192000;
  static constexpr const char* HighSink = "q7test192";

  // Empty when the server runs; otherwise why not.
  QString Start() {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
      return QStringLiteral("pulseaudio and pactl are not installed");
    if (!FDir.isValid()) return QStringLiteral("no temporary folder");
    const QString run = FDir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The client side (Qt, pactl, parecord) finds the server through these.
    qputenv("HOME", FDir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    qputenv("PULSE_COOKIE", FDir.filePath(QStringLiteral("cookie")).toUtf8());
    qunsetenv("PULSE_SERVER");
    // Without norewinds the first 20 ms of every stream are garbled in the
    // monitor; float samples so that the capture holds them unchanged.
    FServer.setProgram(QStringLiteral("pulseaudio"));
    FServer.setArguments({QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--disallow-exit"),
                          QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2 channels=2 "
                                         "format=float32le norewinds=1")
                              .arg(QString::fromLatin1(Sink))
                              .arg(Rate),
                          QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2 channels=2 "
                                         "format=float32le norewinds=1")
                              .arg(QString::fromLatin1(HighSink))
                              .arg(HighRate),
                          QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1")});
    FServer.setProcessChannelMode(QProcess::MergedChannels);
    FServer.start();
    if (!FServer.waitForStarted(5000)) return QStringLiteral("pulseaudio did not start");
    for (int i = 0; i < 100; ++i) {
      QProcess info;
      info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
      if (info.waitForFinished(2000) && info.exitStatus() == QProcess::NormalExit &&
          info.exitCode() == 0) {
        QProcess set;
        set.start(QStringLiteral("pactl"),
                  {QStringLiteral("set-default-sink"), QString::fromLatin1(Sink)});
        if (!set.waitForFinished(5000) || set.exitCode() != 0)
          return QStringLiteral("pactl set-default-sink failed");
        return {};
      }
      if (FServer.state() == QProcess::NotRunning)
        return QStringLiteral("pulseaudio ended: ") + QString::fromLocal8Bit(FServer.readAll());
      QThread::msleep(50);
    }
    return QStringLiteral("pulseaudio did not answer");
  }

  void Stop() {
    if (FServer.state() == QProcess::NotRunning) return;
    FServer.terminate();
    if (!FServer.waitForFinished(5000)) {
      FServer.kill();
      FServer.waitForFinished(5000);
    }
  }

  bool Running() const { return FServer.state() == QProcess::Running; }
  QString Folder() const { return FDir.path(); }

  ~TPulseServer() { Stop(); }

 private:
  QTemporaryDir FDir;
  QProcess FServer;
};

}  // namespace q7::test
