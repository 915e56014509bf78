#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "DecodeRecord.h"
#include "BlindLevel.h"
#include "ToneFinder.h"

// q7dec's reports: each file's record and a batch's summary as JSON, written
// either as one file per output into a folder or as lines appended to one
// file that several processes may share. docs/q7dec-report.schema.json
// describes them.

namespace q7 {

inline constexpr int kReportSchemaVersion = 2;

// Counts and times of one run over many files.
struct TBatchTotals {
  std::size_t Files = 0;
  std::size_t Decoded = 0;
  std::size_t Skipped = 0;
  std::size_t Failed = 0;
  std::size_t Interrupted = 0;
  std::size_t Verified = 0;
  std::size_t Mismatched = 0;
  std::size_t Warnings = 0;
  double AudioSeconds = 0.0;  // of the files decoded or verified
  double WallSeconds = 0.0;
  int ExitStatus = 0;
  std::string RunId;
  std::vector<std::string> NotAttempted;  // inputs an interruption left untouched
};

TBatchTotals Totals(const std::vector<TDecodeRecord>& records, double wallSeconds, int exitStatus);

// "12 files: 10 decoded, 1 skipped, 1 failed, 3 warnings; 2.50 h of audio in
// 1 min 40 s, 90.0x realtime"
std::string SummaryLine(const TBatchTotals& totals);

// A level measured from this tone, and the tone's warning if any.
void KeepTone(TDecodeRecord& record, const TToneFinding& tone);
// A level estimated from the programme (-l blind), with its confidence.
void KeepBlind(TDecodeRecord& record, const TBlindEstimate& estimate);

class TReportSink;
// In a folder of reports two outputs of the same name would share one
// report: the later ones are refused.
void RefuseSharedReports(std::vector<TPlannedFile>& planned, const TReportSink& reports);

// The host's name and the time now, UTC, on a record about to be written.
void Stamp(TDecodeRecord& record);

// A string field of a JSON object; empty when it is missing or not a string.
std::string TextField(const nlohmann::json& object, const char* key);

// A new run's id: 32 hex digits, random.
std::string NewRunId();

// A record or summary as text: names that are not UTF-8 become U+FFFD there
// (the exact bytes are in the *_bytes fields); never throws.
std::string RecordText(const nlohmann::json& record, int indent = -1);

// The exact bytes of one side's path ("input" or "output" object of a
// record), made absolute; empty when the record holds none.
std::string RecordedAbsolutePath(const nlohmann::json& side);

// Why path may not take the report of this run: a WAV file, a file that is
// not JSON Lines, or one of the run's inputs or outputs. Empty when it may.
std::string ReportFileRefusal(const std::string& path, const std::vector<TPlannedFile>& plan);

nlohmann::json RecordJson(const TDecodeRecord& record);
nlohmann::json SummaryJson(const TBatchTotals& totals);

// Where --report writes.
class TReportSink {
 public:
  // An existing folder, or a path ending in '/' (the folder is made): one
  // file per output. Anything else: a JSON Lines file, created or appended
  // to. Nothing and the reason when it cannot be used.
  static std::optional<TReportSink> Open(const std::string& path, std::string& error);

  bool IsFolder() const { return FFolder; }
  const std::string& Path() const { return FPath; }
  // The report file of an output in a folder sink:
  // FOLDER/<output's name>.<16 hex digits of its absolute path's SHA-256>.json,
  // the name cut so that the whole stays within a file name's 255 bytes.
  std::string FileFor(const std::string& output) const;

  // One record: in a folder replaces the output's report whole, unless the
  // old one is of a decode and the new one is not; in a file appends one
  // whole line with one write, or nothing. Empty, or why it failed.
  std::string Write(const std::string& output, const nlohmann::json& record) const;
  // A folder holds summaries as q7dec-summary-<time>-<pid>.json.
  std::string WriteSummary(const nlohmann::json& summary) const;

  // A file sink's whole text; nothing when it cannot be read.
  std::optional<std::string> ReadText() const;
  // A folder sink's record files (not the hidden ones still being written),
  // in name order; and the text of one, nothing when it cannot be read.
  std::vector<std::string> RecordFiles() const;
  static std::optional<std::string> ReadFile(const std::string& path);

 private:
  std::string WriteWhole(const std::string& path, const std::string& text) const;
  std::string Append(const std::string& line) const;

  std::string FPath;
  bool FFolder = false;
};

}  // namespace q7
