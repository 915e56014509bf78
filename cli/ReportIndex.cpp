#include "ReportIndex.h"

#include <algorithm>

#include "Base64.h"
#include "platform/OutputTarget.h"
#include "platform/System.h"

namespace q7 {

using nlohmann::json;

namespace {

// Picks the keys out of a record as the parser passes them, building nothing.
class TKeyScan : public json::json_sax_t {
 public:
  explicit TKeyScan(TReportIndex::TKeys& keys) : FKeys(keys) {}

  bool null() override { return Value({}); }
  bool boolean(bool) override { return Value({}); }
  bool number_integer(number_integer_t) override { return Value({}); }
  bool number_unsigned(number_unsigned_t) override { return Value({}); }
  bool number_float(number_float_t, const string_t&) override { return Value({}); }
  bool string(string_t& text) override { return Value(text); }
  bool binary(binary_t&) override { return Value({}); }
  bool start_object(std::size_t) override {
    FPath.push_back(FKey);
    FKey.clear();
    return true;
  }
  bool key(string_t& name) override {
    FKey = name;
    return true;
  }
  bool end_object() override {
    FPath.pop_back();
    FKey.clear();
    return true;
  }
  bool start_array(std::size_t) override {
    FPath.push_back(FKey);
    FKey.clear();
    return true;
  }
  bool end_array() override {
    FPath.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The paths as the record holds them: exact bytes first, then text.
  std::string Absolute(const bool input) const {
    const TSide& side = input ? FIn : FOut;
    if (!side.Bytes.empty())
      if (std::optional<std::string> path = FromBase64(side.Bytes)) return *path;
    if (!side.Absolute.empty()) return side.Absolute;
    return side.Path.empty() ? std::string{} : AbsolutePath(side.Path);
  }

 private:
  struct TSide {
    std::string Path, Absolute, Bytes;
  };

  bool Value(const std::string& text) {
    // FPath: "" for the record itself, then its keys.
    if (FPath.size() == 1) {
      if (FKey == "type") FKeys.Type = text;
      if (FKey == "status") FKeys.Status = text;
    } else if (FPath.size() == 2 && (FPath[1] == "input" || FPath[1] == "output")) {
      TSide& side = FPath[1] == "input" ? FIn : FOut;
      if (FKey == "path") side.Path = text;
      if (FKey == "absolute_path") side.Absolute = text;
      if (FKey == "absolute_path_bytes") side.Bytes = text;
      if (FKey == "audio_sha256" && FPath[1] == "input") FKeys.InputAudio = text;
    }
    return true;
  }

  TReportIndex::TKeys& FKeys;
  std::vector<std::string> FPath;
  std::string FKey;
  TSide FIn, FOut;
};

}  // namespace

std::optional<TReportIndex::TKeys> ScanRecordKeys(const std::string_view text) {
  TReportIndex::TKeys keys;
  TKeyScan scan(keys);
  if (!json::sax_parse(text, &scan)) return std::nullopt;
  keys.Input = scan.Absolute(true);
  keys.Output = scan.Absolute(false);
  return keys;
}

TReportIndex::TReportIndex(const TReportSink& sink) : FSink(sink) {
  if (FSink.IsFolder()) return;
  FText = FSink.ReadText().value_or(std::string{});
  ScanLines();
  FReadAll = true;
}

std::vector<std::string> TReportIndex::Damaged() const {
  const std::lock_guard lock(FLock);
  return FDamaged;
}

// Called with the lock held, or from the constructor.
void TReportIndex::Enter(const TKeys& keys, TEntry entry) const {
  if (keys.Type != "file" || keys.Status != "decoded") return;
  const std::size_t at = FEntries.size();
  FEntries.push_back(std::move(entry));
  // In file order: a later record of the same file is the newer one.
  if (!keys.Output.empty()) FByOutput[keys.Output] = at;
  if (!keys.Input.empty()) FByInput[keys.Input] = at;
  if (!keys.InputAudio.empty()) FByAudio[keys.InputAudio] = at;
}

void TReportIndex::ScanLines() const {
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < FText.size()) {
    std::size_t end = FText.find('\n', start);
    if (end == std::string::npos) end = FText.size();
    ++number;
    const std::string_view line(FText.data() + start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::optional<TKeys> keys = ScanRecordKeys(line);
    if (!keys || keys->Type.empty()) {
      FDamaged.push_back(FSink.Path() + ":" + std::to_string(number));
      continue;
    }
    Enter(*keys, {line, {}, std::nullopt});
  }
}

// Called with the lock held. A file that cannot be read is not there.
void TReportIndex::EnterFile(const std::string& path) const {
  std::optional<std::string> text = TReportSink::ReadFile(path);
  if (!text) return;
  const std::optional<TKeys> keys = ScanRecordKeys(*text);
  if (!keys || keys->Type.empty()) {
    if (std::find(FDamaged.begin(), FDamaged.end(), path) == FDamaged.end())
      FDamaged.push_back(path);
    return;
  }
  Enter(*keys, {{}, std::move(*text), std::nullopt});
}

// Called with the lock held.
void TReportIndex::ReadAll() const {
  if (FReadAll) return;
  FReadAll = true;
  // Records read one by one before stay where they are: callers hold them.
  for (const std::string& path : FSink.RecordFiles()) EnterFile(path);
}

// Called with the lock held.
const json* TReportIndex::Find(const TMap& map, const std::string& key) const {
  const auto found = map.find(key);
  if (found == map.end()) return nullptr;
  TEntry& entry = FEntries[found->second];
  if (!entry.Record) {
    entry.Record = json::parse(entry.Line.empty() ? std::string_view(entry.Text) : entry.Line,
                               nullptr, false);
    if (entry.Record->is_discarded()) return nullptr;
  }
  return &*entry.Record;
}

// By the path made absolute, then with its folder's links resolved.
const json* TReportIndex::FindPath(const TMap& map, const std::string& path) const {
  if (const json* record = Find(map, AbsolutePath(path))) return record;
  return Find(map, PathKey(path));
}

const json* TReportIndex::ByOutput(const std::string& path) const {
  const std::lock_guard lock(FLock);
  if (FSink.IsFolder() && !FReadAll) {
    // Where the record of this output is written.
    EnterFile(FSink.FileFor(path));
    if (const json* record = Find(FByOutput, AbsolutePath(path))) return record;
    ReadAll();
  }
  return FindPath(FByOutput, path);
}

const json* TReportIndex::ByInput(const std::string& path) const {
  const std::lock_guard lock(FLock);
  ReadAll();
  return FindPath(FByInput, path);
}

const json* TReportIndex::ByInputAudio(const std::string& sha256) const {
  const std::lock_guard lock(FLock);
  ReadAll();
  return Find(FByAudio, sha256);
}

}  // namespace q7
