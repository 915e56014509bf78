#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ListenSource.h"
#include "OutputCommit.h"
#include "OutputFormat.h"
#include "Overview.h"
#include "ProductRules.h"
#include "Q7calc.h"
#include "SoundOutput.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WindowFace.h"

// The window without a toolkit: what the window does, for any face that
// shows it (the Qt window on Linux, the native window on Windows). A face
// builds its controls, calls the plain methods below on its own thread and
// shows what the handlers of TWindowFace tell it.
//
// Threads, and who owns them (one style throughout: std::jthread started
// and joined by the object that owns it; results go to the face through
// TWindowFace::Wake and Deliver):
//
//   thread            owner          started by           talks to the face by
//   face's thread     the face       the toolkit          plain calls into the core
//   run               TRunTask       StartOrAbort         queued progress / outcome
//   measure           TMeasureTask   Measure              queued outcome
//   overview pass     TOverviewFeed  input accepted,      queued "changed"
//                                    level refined
//   listen render     TListenPlayer  Play                 the ring (device reads it)
//   listen preparer   TListenPlayer  Play                 the ring
//                                    (decoder states kept by the overview
//                                    pass: TListenCheckpoints, locked)
//   listen ticker     TListenControl Play                 queued listen state
//   sound device      TSoundOutput   Play                 reads the ring only
//
// Every method here is for the face's thread.

namespace q7 {

class TEventQueue;
class TRunTask;
class TMeasureTask;
class TOverviewFeed;
class TListenControl;
class TListenCheckpoints;

// The overview as a face draws it (DrawOverview in OverviewPicture.h).
struct TOverviewView {
  TOverview Overview;
  bool Busy = false;      // a pass is under way
  bool Decoding = false;  // the pass decodes (else it reads the input)
  double Progress = 0.0;  // of the pass, 0..1
  std::string Error;
  double LevelDb = 0.0;  // the level a decoded picture is decoded at
};

// What the face shows after a choice of input.
struct TInputChoice {
  bool Accepted = false;
  // Empty when accepted; else the message to show in red in place of the name.
  std::string Error;
  // "44100 Hz, 16 bit, stereo ..." of an accepted input.
  std::string Params;
};

// What the face shows after a choice of output.
struct TOutputChoice {
  enum class TKind { Chosen, Declined, Failed };
  TKind Kind = TKind::Declined;
  std::string Error;  // Failed: the message to show in red
};

enum class TStartAnswer {
  Started,
  AbortRequested,
  Ignored,  // a second click too soon after Start, or nothing to start
  Refused,  // see the message the face was shown
};

class TWindowCore {
 public:
  using TClock = std::chrono::steady_clock;
  // Asked with "OK to overwrite NAME ?"; true only when the user agrees.
  using TConfirm = std::function<bool(const std::string& Question)>;

  explicit TWindowCore(TWindowFace& Face);
  virtual ~TWindowCore();
  TWindowCore(const TWindowCore&) = delete;
  TWindowCore& operator=(const TWindowCore&) = delete;

  // Calls the face's handlers for everything queued since the last call.
  void Deliver();

  // ------------------------------------------------------------- selection
  // Opens and checks Path as the input: the run's, listening's, measuring's
  // and the overview's. Another input lets go of the output choice.
  TInputChoice ChooseInput(const std::string& Path);
  // The input dialog was cancelled: no input, no output.
  void DropInput();
  bool HasInput() const;
  // Of the input chosen; 0 without one.
  std::uint32_t InputChannels() const { return HasInput() ? FReader.Channels() : 0; }
  const std::string& InputPath() const { return FInputPath; }
  // What the output dialog proposes for the input.
  std::string ProposedOutputName() const;
  // Asks Confirm first when Path exists; creates the output (never the input
  // file). A declined or failed choice leaves no output chosen.
  TOutputChoice ChooseOutput(const std::string& Path, const TConfirm& Confirm);
  bool HasOutput() const;
  const std::string& OutputPath() const { return FOutputPath; }
  // Closes the output choice, removing the file when the choice created it
  // and nothing was written.
  void DropOutput();
  bool CanStart() const { return HasInput() && HasOutput() && !Running(); }

  // ------------------------------------------------------------- settings
  void SetLevelTenths(std::int32_t Tenths);
  std::int32_t LevelTenths() const { return FLevelTenths; }
  void SetOutputFormat(TSampleFormat Format) { FFormat = Format; }
  TSampleFormat OutputFormat() const { return FFormat; }
  // 0 normal decoding, 1..4 band A..D on the second output channel.
  void SetDebugChannel(std::uint32_t Channel) { FDebugChannel = Channel; }

  // ------------------------------------------------------------- the run
  // Start, or Abort during a run (not within the double-click guard).
  TStartAnswer StartOrAbort();
  bool Running() const;
  bool AbortRequested() const;
  // The face wants to close: true when it may now; during a run the close
  // is put off until the output is finished (RunFinished says CloseNow).
  bool RequestClose();
  bool CloseRequested() const { return FCloseRequested; }
  const TQ7Calc& Decoder() const { return FDecoder; }

  // ------------------------------------------------------------- measuring
  // Measures the input's head tone on a worker; false when it cannot start
  // (no input, a run, a measurement under way).
  bool Measure();
  bool CanMeasure() const;
  bool Measuring() const;
  // Offered once a measurement of this input found no tone: estimates its
  // level from the programme on the same worker, setting the level as
  // Measure does; false when it cannot start.
  bool Estimate();
  bool CanEstimate() const;

  // ------------------------------------------------------------- overview
  // What the overview shows now.
  const TOverviewView& Overview() const;
  // The decode's place during a run, 0..1; empty otherwise.
  std::optional<double> RunCursor() const { return FRunCursor; }
  // Writes the overview as a PNG; empty, or what went wrong.
  std::string ExportOverview(const std::string& Path) const;

  // ------------------------------------------------------------- listening
  // The device listening plays through; a face sets one before Play.
  void SetSoundOutput(std::unique_ptr<TSoundOutput> Output);
  TSoundOutput* SoundOutput() const;
  // Why Play is not offered now (no device, a run owns the input); empty
  // when it is.
  std::string ListenUnavailable() const;
  bool CanListen() const { return ListenUnavailable().empty(); }
  bool Listening() const;
  // Play/Stop; starts from ListenPosition().
  void PlayStop();
  void StopListening();
  // Where listening starts, or jumps to while playing, in frames.
  void SetListenPosition(std::uint64_t Frame);
  std::uint64_t ListenPosition() const;
  void SetListenKind(TListenKind Kind);
  TListenControl& Listen() const { return *FListen; }

 protected:
  // Seams for tests, called on the run's thread: the decoder's count right
  // after each decoder call (returns the count the run checks), and the
  // clock of the run's times and of the Abort guard (any thread).
  virtual std::int32_t BlockProcessed(std::int32_t Count) { return Count; }
  virtual TClock::time_point Now() const { return TClock::now(); }

 private:
  friend class TRunTask;
  void RunEnded();

  TWindowFace& FFace;
  std::unique_ptr<TEventQueue> FQueue;
  TQ7Calc FDecoder;  // lives as long as the window: a run starts where the last ended
  std::unique_ptr<TRunTask> FRun;
  std::unique_ptr<TMeasureTask> FMeasure;
  std::string FNoToneIn;  // the input a measurement found no tone in
  // Decoder states the overview's decoded pass leaves for listening's jumps.
  std::unique_ptr<TListenCheckpoints> FCheckpoints;
  std::unique_ptr<TOverviewFeed> FOverview;
  std::unique_ptr<TListenControl> FListen;

  TWavFileIn FReader;
  TWavFileOut FWriter;
  TOutputCommit FCommit;  // whether the run's output ends up under its name
  std::string FInputPath, FOutputPath;
  std::string FCreatedOutput;  // the output file the selection created, if it did
  std::int32_t FLevelTenths = kLevelDefaultTenths;
  TSampleFormat FFormat = TSampleFormat::Same;
  std::uint32_t FDebugChannel = 0;
  bool FCloseRequested = false;
  std::optional<double> FRunCursor;
};

// Texts the faces share.
// "elapsed time: ..." for a run of Ms milliseconds.
std::string ElapsedTimeText(std::uint32_t Ms);
// "42 %   elapsed 0:03   left 0:04   25.3x realtime".
std::string RunProgressText(double Fraction, std::chrono::milliseconds Elapsed,
                            double AudioSeconds);
// Minutes and seconds ("1:05"), hours when needed ("1:02:03").
std::string ClockText(std::chrono::seconds Time);
// "1:05.3": minutes, seconds and tenths (hours when needed).
std::string TenthsClockText(std::int64_t Tenths);
// Meter position in tenths of a dB for a control voltage.
std::int32_t MeterValue(double Voltage);
// Beside a channel's heading where samples of it were clamped (during a run)
// or heard beyond full scale (while listening), and its tip.
inline constexpr char kClippedMark[] = "clipped";
// "1234 samples clamped to the output's range".
std::string ClippedTipText(std::uint64_t Samples);

}  // namespace q7
