/*
 * Turns each file's decode record and a batch's totals into JSON, and writes them through
 * TReportSink either as one file per output in a folder or as lines appended to one file. Totals
 * and SummaryLine count records by status, KeepTone and KeepBlind fill a record's level, and Stamp
 * adds host and time before RecordJson renders the record. In a folder, a report is written under
 * a temporary name, synced, then committed, and a decode's report gives way only to another
 * decode. In a file, each record is one append, and an unfinished last line is ended first.
 * ReportFileRefusal and RefuseSharedReports check a plan's paths, and RecordedAbsolutePath reads
 * paths back out of old records.
 */
#include "Report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "Base64.h"
#include "FileDigests.h"
#include "platform/OutputTarget.h"
#include "platform/File.h"
#include "Sha256.h"
#include "platform/System.h"
#include "TempOutput.h"
#include "platform/PathName.h"

namespace q7 {

namespace {

using nlohmann::json;

// Enough digits for any use of the figure, without binary noise in the text.
double Rounded(const double value, const double scale) { return std::round(value * scale) / scale; }

// An empty string stands for "unknown", so it is written as JSON null rather than as "".
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

template <typename T>
json ValueOrNull(const std::optional<T>& value) {
  // An absent optional becomes null, so the key is still present in the record.
  return value ? json(*value) : json(nullptr);
}

// The current time in UTC, as YYYY-MM-DDTHH:MM:SSZ. Its 20 characters and the terminator fit in
// the 32-byte buffer.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm utc = UtcTime(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The name is fixed. The kernel is null when empty, as in SummaryJson, which passes {}.
json ProgramJson(const std::string& kernel) {
  return {{"name", "q7dec"}, {"version", ProgramVersion()}, {"kernel", TextOrNull(kernel)}};
}

json BandsJson(const std::vector<TChannelBands>& channels) {
  json list = json::array();
  for (std::size_t c = 0; c < channels.size(); ++c) {
    json bands = json::array();
    // Each channel has exactly four bands, lettered from 'A', so b = 2 gives "C". The limit
    // fractions keep six decimals, min and max keep 0.001 dB, and the median keeps 0.1 dB.
    for (std::size_t b = 0; b < 4; ++b) {
      const TBandSummary& s = channels[c][b];
      bands.push_back({{"band", std::string(1, static_cast<char>('A' + b))},
                       {"at_lower_limit", Rounded(s.AtLowerLimit, 1e6)},
                       {"at_upper_limit", Rounded(s.AtUpperLimit, 1e6)},
                       {"min_db", Rounded(s.MinDb, 1e3)},
                       {"max_db", Rounded(s.MaxDb, 1e3)},
                       {"median_db", Rounded(s.MedianDb, 10)}});
    }
    // Channels are numbered from 1 in the report, not from 0.
    list.push_back({{"channel", c + 1}, {"bands", bands}});
  }
  return list;
}

json ClippedJson(const TDecodeRecord& r) {
  json list = json::array();
  for (std::size_t c = 0; c < r.Clipped.size(); ++c) {
    const TClipCount& clip = r.Clipped[c];
    // first_frame is null when nothing clipped. first_seconds also needs a positive sample rate,
    // which keeps it from dividing by zero. For example, frame 96000 at 48000 Hz gives 2.0 s.
    const bool any = clip.Samples > 0;
    list.push_back({{"channel", c + 1},
                    {"samples", clip.Samples},
                    {"first_frame", any ? json(clip.FirstFrame) : json(nullptr)},
                    {"first_seconds", any && r.SampleRate > 0
                                          ? json(Rounded(double(clip.FirstFrame) / r.SampleRate, 1e3))
                                          : json(nullptr)}});
  }
  return list;
}

json LevelJson(const TDecodeRecord& r) {
  json tone = nullptr;
  if (r.Tone) {
    json levels = json::array();
    // Each channel's tone level is kept to 0.01 dB.
    for (const double db : r.Tone->ChannelDb) levels.push_back(Rounded(db, 100));
    tone = {{"frequency_hz", Rounded(r.Tone->FrequencyHz, 10)},
            {"start_seconds", Rounded(r.Tone->StartSeconds, 1000)},
            {"end_seconds", Rounded(r.Tone->EndSeconds, 1000)},
            {"channel_db", levels}};
  }
  // A measured level that -l auto refused was never decoded with.
  const bool refused = r.LevelSource == TLevelSource::Measured &&
                       (r.LevelDb < kLevelMinDb || r.LevelDb > kLevelMaxDb);
  // blind stays null unless a blind estimate was kept on the record.
  json blind = nullptr;
  if (r.Blind)
    blind = {{"confidence", Rounded(r.Blind->Confidence, 100)},
             {"start_seconds", Rounded(r.Blind->StartSeconds, 1000)},
             {"end_seconds", Rounded(r.Blind->EndSeconds, 1000)}};
  // "source" and "chosen_by" both come from LevelSource. db is null only for a refused measured
  // level.
  return {{"db", refused ? json(nullptr) : json(Rounded(r.LevelDb, 10))},
          {"source", LevelSourceName(r.LevelSource)},
          {"chosen_by", LevelChoiceName(r.LevelSource)},
          {"tone", tone},
          {"blind", blind}};
}

// A path as text (U+FFFD where it is not UTF-8, when written) and as its exact bytes.
void AddPaths(json& side, const std::string& given, const std::string& absolute) {
  // The given path is stored twice: as text, which RecordText may alter where it is not UTF-8, and
  // as Base64 of its exact bytes.
  side["path"] = given;
  side["path_bytes"] = Base64(given);
  side["absolute_path"] = TextOrNull(absolute);
  // Without an absolute path, both absolute fields are null together.
  side["absolute_path_bytes"] = absolute.empty() ? json(nullptr) : json(Base64(absolute));
}

json PartsJson(const std::optional<TFileDigests>& file) {
  // Null means there are no digests of the output file. That differs from an empty array, which
  // means digests exist but there are no parts.
  if (!file) return nullptr;
  json parts = json::array();
  for (const TPartDigest& p : file->Parts)
    parts.push_back({{"name", p.Name}, {"name_bytes", Base64(p.Name)}, {"offset", p.Offset},
                     {"size", p.Size}, {"sha256", p.Sha256}});
  return parts;
}

// These are the statuses in which audio was actually processed. Only they add audio seconds in
// Totals and carry decode timings in RecordJson.
bool Ran(const TDecodeRecord& r) {
  return r.Status == TFileStatus::Decoded || r.Status == TFileStatus::Verified ||
         r.Status == TFileStatus::Mismatch;
}

// ok tells only whether the file could be opened. The text is read in 64 KiB chunks.
std::string ReadAll(const std::string& path, bool& ok) {
  const int fd = OpenForStreaming(path);
  ok = fd >= 0;
  std::string text;
  if (!ok) return text;
  std::array<std::uint8_t, 65536> buffer{};
  // Reading stops when ReadFully returns 0, or returns less than a full buffer, which is taken as
  // the end of the file.
  while (const std::size_t n = ReadFully(fd, buffer.data(), buffer.size())) {
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
    if (n < buffer.size()) break;
  }
  CloseDescriptor(fd);
  return text;
}

// A record of a completed decode that wrote this output, by its path as
// given or by the file it names.
bool IsDecodeOf(const json& record, const std::string& output) {
  // A missing key or a value of the wrong type makes at() or get() throw. That is caught and
  // counted as "not a decode of this output".
  try {
    if (!record.is_object() || record.value("type", "") != "file" ||
        record.value("status", "") != "decoded")
      return false;
    const json& side = record.at("output");
    const std::string path = side.at("path").get<std::string>();
    // The record matches if its path as given is the same text, or if its recorded absolute path
    // equals this output's absolute path. The second test catches a record written from another
    // working folder.
    return path == output || RecordedAbsolutePath(side) == AbsolutePath(output);
  } catch (const json::exception&) {
    return false;
  }
}

// "4.2 s", "3 min 5 s", "2 h 1 min"
std::string Duration(const double seconds) {
  char text[64];
  // Under a minute the raw seconds are shown with one decimal. Above that, the total is rounded to
  // whole seconds first. For example, 185.4 gives whole = 185, so "3 min 5 s", and 7260 gives "2 h
  // 1 min".
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (seconds < 60.0)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (whole < 3600)
    std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %lld min", whole / 3600, whole / 60 % 60);
  return text;
}

}  // namespace

// Each record adds one to exactly one status count. Warnings are summed over all records, but
// audio time only over records that ran. NotAttempted and RunId are left for the caller to fill.
TBatchTotals Totals(const std::vector<TDecodeRecord>& records, const double wallSeconds,
                    const int exitStatus) {
  TBatchTotals t;
  t.Files = records.size();
  t.WallSeconds = wallSeconds;
  t.ExitStatus = exitStatus;
  for (const TDecodeRecord& r : records) {
    switch (r.Status) {
      case TFileStatus::Decoded:
        ++t.Decoded;
        break;
      case TFileStatus::Skipped:
        ++t.Skipped;
        break;
      case TFileStatus::Failed:
        ++t.Failed;
        break;
      case TFileStatus::Interrupted:
        ++t.Interrupted;
        break;
      case TFileStatus::Verified:
        ++t.Verified;
        break;
      case TFileStatus::Mismatch:
        ++t.Mismatched;
        break;
    }
    t.Warnings += r.Warnings.size();
    if (Ran(r)) t.AudioSeconds += r.DurationSeconds;
  }
  return t;
}

// The interrupted part appears only when some file was interrupted, and the verified/mismatched
// pair only when verification happened. "warning" is singular only for exactly 1.
std::string SummaryLine(const TBatchTotals& t) {
  std::string line = std::to_string(t.Files) + " files: " + std::to_string(t.Decoded) +
                     " decoded, " + std::to_string(t.Skipped) + " skipped, " +
                     std::to_string(t.Failed) + " failed";
  if (t.Interrupted > 0) line += ", " + std::to_string(t.Interrupted) + " interrupted";
  if (t.Verified + t.Mismatched > 0)
    line += ", " + std::to_string(t.Verified) + " verified, " + std::to_string(t.Mismatched) +
            " mismatched";
  line += ", " + std::to_string(t.Warnings) + (t.Warnings == 1 ? " warning" : " warnings");
  char text[160];
  // The realtime factor is audio seconds over wall seconds, or 0 when the wall time is 0. For
  // example, 9000 s of audio in 100 s prints "2.50 h of audio in 1 min 40 s, 90.0x realtime".
  std::snprintf(text, sizeof text, "; %.2f h of audio in %s, %.1fx realtime",
                t.AudioSeconds / 3600.0, Duration(t.WallSeconds).c_str(),
                t.WallSeconds > 0.0 ? t.AudioSeconds / t.WallSeconds : 0.0);
  return line + text;
}

// Replaces any earlier level on the record with the blind estimate and marks it Estimated. An
// earlier Tone entry is left in place.
void KeepBlind(TDecodeRecord& record, const TBlindEstimate& estimate) {
  record.LevelSource = TLevelSource::Estimated;
  record.LevelDb = estimate.LevelDb;
  record.Blind = TRecordBlind{estimate.Confidence, estimate.StartSeconds, estimate.EndSeconds};
}

// Replaces the record's level with the tone's and marks it Measured, so LevelJson may later null
// it if it lies outside kLevelMinDb..kLevelMaxDb.
void KeepTone(TDecodeRecord& record, const TToneFinding& tone) {
  record.LevelSource = TLevelSource::Measured;
  record.LevelDb = tone.LevelDb;
  record.Tone = TRecordTone{tone.FrequencyHz, tone.StartSeconds, tone.EndSeconds, {}};
  // At most tone.Channels values are copied, and never more than ChannelDb holds.
  const std::size_t channels = std::min<std::size_t>(tone.Channels, tone.ChannelDb.size());
  record.Tone->ChannelDb.assign(tone.ChannelDb.begin(),
                                tone.ChannelDb.begin() + static_cast<long>(channels));
  // Only tones whose channels disagree add a warning, with the threshold in its text.
  if (tone.ChannelsDiffer()) {
    char text[96];
    std::snprintf(text, sizeof text, "the channels' tones differ by more than %.1f dB",
                  kChannelMismatchDb);
    record.Warnings.push_back({kWarningToneChannels, text});
  }
}

// In a folder of reports, two outputs of the same name would share one report.
void RefuseSharedReports(std::vector<TPlannedFile>& planned, const TReportSink& reports) {
  // Maps each report file name to the first plan entry that claimed it. Entries already refused
  // are skipped, so they claim no name.
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (!planned[i].Refusal.empty()) continue;
    // emplace fails on a name seen before. The later entry is then refused, and the refusal names
    // the report and the earlier output.
    const auto [at, fresh] = first.emplace(reports.FileFor(planned[i].Output), i);
    if (!fresh)
      planned[i].Refusal = "its report " + at->first + " would also be that of " +
                           planned[at->second].Output;
  }
}

// Host and time are overwritten on every call. The version is filled only if the record does not
// have one yet.
void Stamp(TDecodeRecord& record) {
  record.Host = HostName();
  record.FinishedAt = UtcNow();
  if (record.Version.empty()) record.Version = ProgramVersion();
}

// Every key is always present. The format fields stay null unless HaveFormat is set, so a file
// that failed before its format was read still yields a full record.
json RecordJson(const TDecodeRecord& r) {
  json input = {{"size_bytes", ValueOrNull(r.InputBytes)},
                {"form", nullptr},
                {"sample_format", nullptr},
                {"bits_per_sample", nullptr},
                {"channels", nullptr},
                {"sample_rate", nullptr},
                {"frames", nullptr},
                {"duration_seconds", nullptr},
                {"audio_sha256", TextOrNull(r.InputAudioSha256)}};
  if (r.HaveFormat) {
    input["form"] = r.Form;
    input["sample_format"] = r.SampleFormat;
    input["bits_per_sample"] = r.BitsPerSample;
    input["channels"] = r.Channels;
    input["sample_rate"] = r.SampleRate;
    input["frames"] = r.Frames;
    input["duration_seconds"] = Rounded(r.DurationSeconds, 1e6);
  }
  AddPaths(input, r.InputPath, r.InputAbsolute);
  json output = {{"size_bytes", ValueOrNull(r.OutputBytes)},
                 {"form", TextOrNull(r.OutputForm)},
                 {"sample_format", TextOrNull(r.OutputSampleFormat)},
                 {"dither", r.Dither},
                 {"audio_sha256", TextOrNull(r.OutputAudioSha256)},
                 {"file_sha256", r.OutputFile ? json(r.OutputFile->Whole) : json(nullptr)},
                 {"parts", PartsJson(r.OutputFile)}};
  AddPaths(output, r.OutputPath, r.OutputAbsolute);
  json warnings = json::array();
  for (const TRecordWarning& w : r.Warnings) warnings.push_back({{"code", w.Code}, {"text", w.Text}});
  // Decode time and realtime factor mean something only for records that ran; other records write
  // null for them.
  const bool ran = Ran(r);
  // debug_band is null for DebugChannel 0; otherwise 1 maps to "A", 2 to "B", and so on.
  return {{"type", "file"},
          {"run_id", r.RunId},
          {"working_folder", r.WorkingFolder},
          {"working_folder_bytes", Base64(r.WorkingFolder)},
          {"schema", kReportSchemaVersion},
          {"status", StatusName(r.Status)},
          {"exit_status", r.ExitStatus},
          {"error", TextOrNull(r.Error)},
          {"input", input},
          {"output", output},
          {"level", LevelJson(r)},
          {"debug_band", r.DebugChannel == 0
                             ? json(nullptr)
                             : json(std::string(1, static_cast<char>('A' + r.DebugChannel - 1)))},
          {"program", ProgramJson(r.Kernel)},
          {"warnings", warnings},
          {"bands", BandsJson(r.Bands)},
          {"clipped", ClippedJson(r)},
          {"decode_seconds", ran ? json(Rounded(r.DecodeSeconds, 1e6)) : json(nullptr)},
          {"realtime_factor", ran ? json(Rounded(r.RealtimeFactor, 1e3)) : json(nullptr)},
          {"host", r.Host},
          {"finished_at", r.FinishedAt}};
}

// Each not-attempted input is listed with its exact bytes as well. The realtime factor is 0 when
// no wall time passed, and the summary's program kernel is null.
json SummaryJson(const TBatchTotals& t) {
  json notAttempted = json::array();
  for (const std::string& path : t.NotAttempted)
    notAttempted.push_back({{"path", path}, {"path_bytes", Base64(path)}});
  return {{"type", "summary"},
          {"schema", kReportSchemaVersion},
          {"run_id", t.RunId},
          {"not_attempted", notAttempted},
          {"files", t.Files},
          {"decoded", t.Decoded},
          {"skipped", t.Skipped},
          {"failed", t.Failed},
          {"interrupted", t.Interrupted},
          {"verified", t.Verified},
          {"mismatched", t.Mismatched},
          {"warnings", t.Warnings},
          {"audio_hours", Rounded(t.AudioSeconds / 3600.0, 1e6)},
          {"wall_seconds", Rounded(t.WallSeconds, 1e3)},
          {"realtime_factor",
           t.WallSeconds > 0.0 ? Rounded(t.AudioSeconds / t.WallSeconds, 1e3) : 0.0},
          {"exit_status", t.ExitStatus},
          {"program", ProgramJson({})},
          {"host", HostName()},
          {"finished_at", UtcNow()}};
}

// MakeFolder and CanCreateIn return an errno value, with 0 meaning success, which becomes the
// error text. A path ending in a separator is created as a folder only when nothing exists there
// yet.
std::optional<TReportSink> TReportSink::Open(const std::string& path, std::string& error) {
  TReportSink sink;
  sink.FPath = path;
  if (EndsInSeparator(path) && !PathExists(path)) {
    if (const int made = MakeFolder(path); made != 0) {
      error = std::strerror(made);
      return std::nullopt;
    }
  }
  // The qualifier reaches the free function, since inside the class an unqualified IsFolder would
  // name the member.
  if (q7::IsFolder(path)) {
    sink.FFolder = true;
    if (const int denied = CanCreateIn(path); denied != 0) {
      error = std::strerror(denied);
      return std::nullopt;
    }
    return sink;
  }
  // The file is tried now, so that a batch does not run for hours into a report it cannot write.
  const int fd = OpenForAppending(path);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  // Only the check keeps the descriptor: Append opens the file again for every record.
  CloseDescriptor(fd);
  return sink;
}

// The name is the part after the last separator, and the hash is the first 16 hex digits of the
// SHA-256 of the whole absolute path. So outputs with the same name in different folders get
// different reports.
std::string TReportSink::FileFor(const std::string& output) const {
  const std::string name = output.substr(NameStart(output));
  const std::string absolute = AbsolutePath(output);
  const std::string hash =
      Sha256Hex({reinterpret_cast<const std::uint8_t*>(absolute.data()), absolute.size()})
          .substr(0, 16);
  // 255 bytes in all: ".", 16 digits and ".json" leave 233; 180 keeps room
  // for the temporary name a report is written under first.
  std::string kept = name.substr(0, 180);
  // A cut inside a UTF-8 sequence would leave a broken character.
  while (!kept.empty() && kept.size() < name.size() &&
         (static_cast<unsigned char>(name[kept.size()]) & 0xC0) == 0x80)
    kept.pop_back();
  // For example, output "take.wav" gives FOLDER/take.wav.<16 hex>.json. If a 3-byte character
  // starts at byte 179, the cut at 180 leaves its second byte next, so one byte is popped and the
  // name ends before that character.
  return InFolder(FPath, kept + "." + hash + ".json");
}

// Returns an empty string on success, or the reason for failure. If ResolveOutputTarget gives no
// target, its own reason is returned as is.
std::string TReportSink::WriteWhole(const std::string& path, const std::string& text) const {
  const TTargetResult target = ResolveOutputTarget(path);
  if (!target.Target) return target.Reason;
  TTempOutput temp;
  if (const int error = temp.Create(*target.Target); error != 0) return std::strerror(error);
  const int fd = OpenForWriting(temp.Path());
  if (fd < 0) return std::strerror(errno);
  // Cleared so that a short write that sets no errno is reported as EIO rather than as a stale
  // error.
  errno = 0;
  const std::size_t written =
      WriteFully(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const int writeError = written != text.size() ? errno : 0;
  // On the disk before it takes its name, as the outputs.
  const bool synced = SyncFile(fd);
  const bool closed = CloseDescriptor(fd);
  if (written != text.size() || !synced || !closed)
    return std::strerror(writeError != 0 ? writeError : EIO);
  // Only after the data is synced and closed does Commit give the report its final name.
  if (const int error = temp.Commit(); error != 0) return std::strerror(error);
  return {};
}

// A folder sink writes indented JSON to the output's own file. A file sink writes compact JSON as
// one line.
std::string TReportSink::Write(const std::string& output, const json& record) const {
  if (FFolder) {
    const std::string path = FileFor(output);
    // The report of the decode that made an output gives way to a newer
    // decode only: a skip, a failure or an interruption leave that output
    // as it was.
    if (!IsDecodeOf(record, output)) {
      // parse with exceptions off yields a discarded value for damaged text, which IsDecodeOf
      // rejects, so a damaged old report is overwritten.
      bool ok = false;
      const std::string old = ReadAll(path, ok);
      if (ok && IsDecodeOf(json::parse(old, nullptr, false), output)) return {};
    }
    return WriteWhole(path, RecordText(record, 2) + "\n");
  }
  // With indent -1, RecordText produces a single line, as JSON Lines needs.
  return Append(RecordText(record) + "\n");
}

// Returns an empty string on success, or the reason for failure.
std::string TReportSink::Append(const std::string& line) const {
  const int fd = OpenForAppending(FPath);
  if (fd < 0) return std::strerror(errno);
  // A line that an earlier crash left unfinished is ended first, so that
  // this record stays a line of its own.
  std::string text = line;
  // The last byte is read through a second descriptor. If that open fails, last stays '\n' and no
  // separator is added.
  if (const std::optional<std::uint64_t> size = SizeOfFile(fd); size && *size > 0) {
    std::uint8_t last = '\n';
    const int reader = OpenForReading(FPath);
    if (reader >= 0) {
      PreadFully(reader, &last, 1, *size - 1);
      CloseDescriptor(reader);
    }
    if (last != '\n') text.insert(text.begin(), '\n');
  }
  // One write with O_APPEND: lines of several processes never mix.
  errno = 0;
  const std::size_t written =
      WriteFully(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const int writeError = written != text.size() ? errno : 0;
  if (written != text.size() && written > 0) {
    // Whole or not at all: the part that landed is cut off again where no
    // other writer has appended after it.
    const std::optional<std::uint64_t> end = SizeOfFile(fd);
    // For example, if 100 of 150 bytes landed and the file now ends at 10100, it is cut back to
    // 10000. The guard keeps the subtraction from wrapping below zero.
    if (end && *end >= written) TruncateFile(fd, *end - written);
  }
  const bool synced = SyncFile(fd);
  const bool closed = CloseDescriptor(fd);
  if (written != text.size() || !synced || !closed)
    return std::strerror(writeError != 0 ? writeError : EIO);
  return {};
}

// A file sink appends the summary as one more line; the empty output name is not used there. In a
// folder, the second-level UTC stamp plus the process id gives each run's summary its own file.
std::string TReportSink::WriteSummary(const json& summary) const {
  if (!FFolder) return Write({}, summary);
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  const std::tm utc = UtcTime(now);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return WriteWhole(
      InFolder(FPath, std::string("q7dec-summary-") + stamp + "-" + std::to_string(ProcessId()) + ".json"),
      RecordText(summary, 2) + "\n");
}

// Reads the sink's path as one file, through the same reader as ReadFile.
std::optional<std::string> TReportSink::ReadText() const { return ReadFile(FPath); }

std::vector<std::string> TReportSink::RecordFiles() const {
  std::vector<std::string> names = FolderNames(FPath);
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    // Hidden names are reports still under their temporary name.
    if (name.size() < 5 || name.front() == '.' || name.compare(name.size() - 5, 5, ".json") != 0)
      continue;
    paths.push_back(InFolder(FPath, name));
  }
  return paths;
}

// Nothing is returned only when the file cannot be opened.
std::optional<std::string> TReportSink::ReadFile(const std::string& path) {
  bool ok = false;
  std::string text = ReadAll(path, ok);
  if (!ok) return std::nullopt;
  return text;
}

// A missing key or a value that is not a string both give an empty string, never an exception.
std::string TextField(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// Four 32-bit draws, each printed as 8 hex digits, make 32 digits. They fit with the terminator in
// 40 bytes.
std::string NewRunId() {
  std::random_device device;
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", device(), device(), device(), device());
  return text;
}

// The replace handler writes U+FFFD for invalid UTF-8 instead of throwing. Non-ASCII text stays
// unescaped because ensure_ascii is false.
std::string RecordText(const json& record, const int indent) {
  return record.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Sources are tried in order of exactness: the Base64 bytes, then the absolute text, then the
// given path made absolute against the current folder.
std::string RecordedAbsolutePath(const json& side) {
  if (!side.is_object()) return {};
  // Base64 that does not decode falls through to the text fields instead of failing.
  if (const auto bytes = side.find("absolute_path_bytes"); bytes != side.end() && bytes->is_string())
    if (std::optional<std::string> path = FromBase64(bytes->get<std::string>())) return *path;
  if (const auto text = side.find("absolute_path"); text != side.end() && text->is_string())
    return text->get<std::string>();
  // Records of earlier versions hold the path as given, against the folder of their run.
  if (const auto text = side.find("path"); text != side.end() && text->is_string())
    return AbsolutePath(text->get<std::string>());
  return {};
}

// Folder sinks and paths ending in a separator are never refused here.
std::string ReportFileRefusal(const std::string& path, const std::vector<TPlannedFile>& plan) {
  if (IsFolder(path) || EndsInSeparator(path)) return {};
  // The report is compared with each input and output of the plan, both by path key and by file
  // id, so another spelling of the same file is caught too.
  const std::string key = PathKey(path);
  const std::optional<TFileId> id = FileIdOfPath(path);
  for (const TPlannedFile& file : plan) {
    for (const std::string* other : {&file.Input, &file.Output}) {
      if (PathKey(*other) == key || (id && FileIdOfPath(*other) == id))
        return std::string("it is ") + (other == &file.Input ? "an input" : "an output") +
               " of this run (" + *other + ")";
    }
  }
  const int fd = OpenForReading(path);
  if (fd < 0) return {};  // a new report, or the open will say why not
  std::array<std::uint8_t, 65536> head{};
  // Only the first 64 KiB are read, enough for the first line of a report.
  const std::size_t n = PreadFully(fd, head.data(), head.size(), 0);
  CloseDescriptor(fd);
  const std::string_view text(reinterpret_cast<const char*>(head.data()), n);
  // These are the four-byte signatures that open RIFF, RF64 and BW64 WAV files.
  if (text.substr(0, 4) == "RIFF" || text.substr(0, 4) == "RF64" || text.substr(0, 4) == "BW64")
    return "it is a WAV file, not a report";
  // An empty report is one still to be written.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
  // Only the first line is parsed, with exceptions off. A line that is not a JSON object holding
  // "type" refuses the file.
  const json first = json::parse(text.substr(0, text.find('\n')), nullptr, false);
  if (!first.is_object() || !first.contains("type"))
    return "it is not a JSON Lines report of q7dec (its first line is not a record)";
  return {};
}

}  // namespace q7
