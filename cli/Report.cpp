#include "Report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>

#include "OutputTarget.h"
#include "PlatformFile.h"
#include "PosixFile.h"
#include "System.h"
#include "TempOutput.h"

namespace q7 {

namespace {

using nlohmann::json;

// Enough digits for any use of the figure, without binary noise in the text.
double Rounded(const double value, const double scale) { return std::round(value * scale) / scale; }

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

template <typename T>
json ValueOrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm utc = UtcTime(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json ProgramJson(const std::string& kernel) {
  return {{"name", "q7dec"}, {"version", ProgramVersion()}, {"kernel", TextOrNull(kernel)}};
}

json BandsJson(const std::vector<TChannelBands>& channels) {
  json list = json::array();
  for (std::size_t c = 0; c < channels.size(); ++c) {
    json bands = json::array();
    for (std::size_t b = 0; b < 4; ++b) {
      const TBandSummary& s = channels[c][b];
      bands.push_back({{"band", std::string(1, static_cast<char>('A' + b))},
                       {"at_lower_limit", Rounded(s.AtLowerLimit, 1e6)},
                       {"at_upper_limit", Rounded(s.AtUpperLimit, 1e6)},
                       {"min_db", Rounded(s.MinDb, 1e3)},
                       {"max_db", Rounded(s.MaxDb, 1e3)},
                       {"median_db", Rounded(s.MedianDb, 10)}});
    }
    list.push_back({{"channel", c + 1}, {"bands", bands}});
  }
  return list;
}

json LevelJson(const TDecodeRecord& r) {
  json tone = nullptr;
  if (r.Tone) {
    json levels = json::array();
    for (const double db : r.Tone->ChannelDb) levels.push_back(Rounded(db, 100));
    tone = {{"frequency_hz", Rounded(r.Tone->FrequencyHz, 10)},
            {"start_seconds", Rounded(r.Tone->StartSeconds, 1000)},
            {"end_seconds", Rounded(r.Tone->EndSeconds, 1000)},
            {"channel_db", levels}};
  }
  return {{"db", Rounded(r.LevelDb, 10)}, {"source", LevelSourceName(r.LevelSource)},
          {"tone", tone}};
}

bool Ran(const TDecodeRecord& r) {
  return r.Status == TFileStatus::Decoded || r.Status == TFileStatus::Verified ||
         r.Status == TFileStatus::Mismatch;
}

std::string ReadAll(const std::string& path, bool& ok) {
  const int fd = OpenForStreaming(path);
  ok = fd >= 0;
  std::string text;
  if (!ok) return text;
  std::array<std::uint8_t, 65536> buffer{};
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
  try {
    if (!record.is_object() || record.value("type", "") != "file" ||
        record.value("status", "") != "decoded")
      return false;
    const std::string path = record.at("output").at("path").get<std::string>();
    return path == output || PathKey(path) == PathKey(output);
  } catch (const json::exception&) {
    return false;
  }
}

// "4.2 s", "3 min 5 s", "2 h 1 min"
std::string Duration(const double seconds) {
  char text[64];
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
  std::snprintf(text, sizeof text, "; %.2f h of audio in %s, %.1fx realtime",
                t.AudioSeconds / 3600.0, Duration(t.WallSeconds).c_str(),
                t.WallSeconds > 0.0 ? t.AudioSeconds / t.WallSeconds : 0.0);
  return line + text;
}

void KeepTone(TDecodeRecord& record, const TToneFinding& tone) {
  record.LevelSource = TLevelSource::Measured;
  record.LevelDb = tone.LevelDb;
  record.Tone = TRecordTone{tone.FrequencyHz, tone.StartSeconds, tone.EndSeconds, {}};
  for (std::uint32_t c = 0; c < std::min<std::uint32_t>(tone.Channels, 2); ++c)
    record.Tone->ChannelDb.push_back(tone.ChannelDb[c]);
  if (tone.ChannelsDiffer()) {
    char text[96];
    std::snprintf(text, sizeof text, "the channels' tones differ by more than %.1f dB",
                  kChannelMismatchDb);
    record.Warnings.push_back({WarningToneChannels, text});
  }
}

// In a folder of reports, two outputs of the same name would share one report.
void RefuseSharedReports(std::vector<TPlannedFile>& planned, const TReportSink& reports) {
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (!planned[i].Refusal.empty()) continue;
    const auto [at, fresh] = first.emplace(reports.FileFor(planned[i].Output), i);
    if (!fresh)
      planned[i].Refusal = "its report " + at->first + " would also be that of " +
                           planned[at->second].Output;
  }
}

void Stamp(TDecodeRecord& record) {
  record.Host = HostName();
  record.FinishedAt = UtcNow();
  if (record.Version.empty()) record.Version = ProgramVersion();
}

json RecordJson(const TDecodeRecord& r) {
  json input = {{"path", r.InputPath},
                {"size_bytes", ValueOrNull(r.InputBytes)},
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
  json warnings = json::array();
  for (const TRecordWarning& w : r.Warnings) warnings.push_back({{"code", w.Code}, {"text", w.Text}});
  const bool ran = Ran(r);
  return {{"type", "file"},
          {"schema", ReportSchemaVersion},
          {"status", StatusName(r.Status)},
          {"exit_status", r.ExitStatus},
          {"error", TextOrNull(r.Error)},
          {"input", input},
          {"output",
           {{"path", r.OutputPath},
            {"size_bytes", ValueOrNull(r.OutputBytes)},
            {"form", TextOrNull(r.OutputForm)},
            {"audio_sha256", TextOrNull(r.OutputAudioSha256)}}},
          {"level", LevelJson(r)},
          {"debug_band", r.DebugChannel == 0
                             ? json(nullptr)
                             : json(std::string(1, static_cast<char>('A' + r.DebugChannel - 1)))},
          {"program", ProgramJson(r.Kernel)},
          {"warnings", warnings},
          {"bands", BandsJson(r.Bands)},
          {"decode_seconds", ran ? json(Rounded(r.DecodeSeconds, 1e6)) : json(nullptr)},
          {"realtime_factor", ran ? json(Rounded(r.RealtimeFactor, 1e3)) : json(nullptr)},
          {"host", r.Host},
          {"finished_at", r.FinishedAt}};
}

json SummaryJson(const TBatchTotals& t) {
  return {{"type", "summary"},
          {"schema", ReportSchemaVersion},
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

std::optional<TReportSink> TReportSink::Open(const std::string& path, std::string& error) {
  TReportSink sink;
  sink.FPath = path;
  if (!path.empty() && path.back() == '/' && !PathExists(path)) {
    if (const int made = MakeFolder(path); made != 0) {
      error = std::strerror(made);
      return std::nullopt;
    }
  }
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
  CloseDescriptor(fd);
  return sink;
}

std::string TReportSink::FileFor(const std::string& output) const {
  const std::size_t slash = output.rfind('/');
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  return FPath + (FPath.back() == '/' ? "" : "/") + name + ".json";
}

std::string TReportSink::WriteWhole(const std::string& path, const std::string& text) const {
  const TTargetResult target = ResolveOutputTarget(path);
  if (!target.Target) return target.Reason;
  TTempOutput temp;
  if (const int error = temp.Create(*target.Target); error != 0) return std::strerror(error);
  const int fd = OpenForWriting(temp.Path());
  if (fd < 0) return std::strerror(errno);
  errno = 0;
  const std::size_t written =
      WriteFully(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const int writeError = written != text.size() ? errno : 0;
  // On the disk before it takes its name, as the outputs.
  const bool synced = SyncFile(fd);
  const bool closed = CloseDescriptor(fd);
  if (written != text.size() || !synced || !closed)
    return std::strerror(writeError != 0 ? writeError : EIO);
  if (const int error = temp.Commit(); error != 0) return std::strerror(error);
  return {};
}

std::string TReportSink::Write(const std::string& output, const json& record) const {
  if (FFolder) {
    const std::string path = FileFor(output);
    // The report of the decode that made an output gives way to a newer
    // decode only: a skip, a failure or an interruption leave that output
    // as it was.
    if (!IsDecodeOf(record, output)) {
      bool ok = false;
      const std::string old = ReadAll(path, ok);
      if (ok && IsDecodeOf(json::parse(old, nullptr, false), output)) return {};
    }
    return WriteWhole(path, record.dump(2) + "\n");
  }
  // One write with O_APPEND: lines of several processes never mix.
  const std::string line = record.dump() + "\n";
  const int fd = OpenForAppending(FPath);
  if (fd < 0) return std::strerror(errno);
  errno = 0;
  const std::size_t written =
      WriteFully(fd, reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  const int writeError = written != line.size() ? errno : 0;
  const bool synced = SyncFile(fd);
  const bool closed = CloseDescriptor(fd);
  if (written != line.size() || !synced || !closed)
    return std::strerror(writeError != 0 ? writeError : EIO);
  return {};
}

std::string TReportSink::WriteSummary(const json& summary) const {
  if (!FFolder) return Write({}, summary);
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  const std::tm utc = UtcTime(now);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return WriteWhole(FPath + (FPath.back() == '/' ? "" : "/") + "q7dec-summary-" + stamp + "-" +
                        std::to_string(ProcessId()) + ".json",
                    summary.dump(2) + "\n");
}

std::optional<json> TReportSink::FindDecode(const std::string& output) const {
  bool ok = false;
  if (FFolder) {
    const std::string text = ReadAll(FileFor(output), ok);
    if (!ok) return std::nullopt;
    json record = json::parse(text, nullptr, false);
    if (!IsDecodeOf(record, output)) return std::nullopt;
    return record;
  }
  std::istringstream lines(ReadAll(FPath, ok));
  std::optional<json> found;
  std::string line;
  while (std::getline(lines, line)) {
    json record = json::parse(line, nullptr, false);
    if (IsDecodeOf(record, output)) found = std::move(record);
  }
  return found;
}

}  // namespace q7
