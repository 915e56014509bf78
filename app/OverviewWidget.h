#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Overview.h"

// The whole input at a glance, as q7dec --overview draws it: filled in the
// background when a file is opened (first the input alone, many times
// faster than realtime, then decoded at the reference level), never holding
// up the window or the sound, and refined from a run's own decoded blocks.
// A click asks for that position; during a run a cursor follows the decode.

namespace q7 {

class TOverviewWidget final : public QWidget {
  Q_OBJECT

 public:
  explicit TOverviewWidget(QWidget* parent = nullptr);
  ~TOverviewWidget() override;
  TOverviewWidget(const TOverviewWidget&) = delete;
  TOverviewWidget& operator=(const TOverviewWidget&) = delete;

  // Starts over for the file: its input first, then its decode at levelDb.
  // Whatever was shown or under way before is dropped.
  void Open(const QString& path, double levelDb);
  // Shows nothing and stops any pass.
  void Clear();
  // The reference level has changed: the picture is decoded again at that
  // level unless it already is, or is being.
  void Refine(double levelDb);
  // A run of the window: any pass stops, and the run's decoded blocks
  // (reader: the run's input, open and parsed) take the place of the
  // picture's decode as they come, on the caller's thread.
  void BeginRun(const TWavFileIn& reader, double levelDb);
  void RunBlock(const TDecodedBlock& block);
  // complete: the whole input went through the run. Hides the cursor.
  void EndRun(bool complete);
  // The decode's position, 0..1 of the file; below 0 hides the cursor.
  void SetCursor(double fraction);

  // What the picture shows now.
  const TOverview& Overview() const { return FShown; }
  // Whether a pass is under way.
  bool Busy() const { return FBusy; }
  // Share of the current pass done, 0..1.
  double Progress() const { return FProgress; }
  std::optional<double> Cursor() const { return FCursor; }
  const QString& Path() const { return FPath; }

  // Writes the picture as q7dec --overview does; empty, or what went wrong.
  QString ExportPng(const QString& path) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A click on the picture: the time in seconds it stands for.
  void PositionChosen(double seconds);
  // The picture has new content.
  void Updated();
  // A pass has ended: the file's overview is complete (decoded when
  // Overview().Decoded), or could not be made.
  void Finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TSnapshot {
    std::uint64_t Generation = 0;
    TOverview Overview;
    double Progress = 0.0;
    bool Decoding = false;
    bool Done = false;
    QString Error;
  };
  void Start(bool inputFirst);
  void Stop();
  // The passes, on the worker; input is the input's picture when the first is skipped.
  void Work(std::stop_token stop, std::uint64_t generation, std::string path, double levelDb,
            bool inputFirst, TOverview input);
  void Post(TSnapshot snapshot);
  void Take(std::uint64_t generation);
  void Render();

  QString FPath;
  double FLevelDb = -10.0;
  std::uint64_t FGeneration = 0;
  std::jthread FWorker;
  std::mutex FLock;
  std::optional<TSnapshot> FPending;  // the worker's latest, under FLock

  TOverview FShown;
  bool FBusy = false;
  bool FDecoding = false;
  double FProgress = 0.0;
  QString FError;
  std::optional<double> FCursor;
  QImage FImage;
  // A run under way and the input's picture to show beyond it.
  std::optional<TOverviewBuilder> FRun;
  TOverview FRunBase;
  std::chrono::steady_clock::time_point FRunShown;
};

}  // namespace q7
