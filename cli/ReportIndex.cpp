#include "ReportIndex.h"

#include <algorithm>

#include "OutputTarget.h"
#include "System.h"

namespace q7 {

using nlohmann::json;

TReportIndex::TReportIndex(const TReportSink& sink) : FSink(sink) {
  if (!FSink.IsFolder()) ReadAll();
}

std::vector<std::string> TReportIndex::Damaged() const {
  const std::lock_guard lock(FLock);
  return FDamaged;
}

// Called with the lock held.
void TReportIndex::Add(json record) const {
  if (record.value("type", "") != "file" || record.value("status", "") != "decoded") return;
  const auto input = record.find("input");
  const auto output = record.find("output");
  if (input == record.end() || output == record.end()) return;
  const std::string in = RecordedAbsolutePath(*input);
  const std::string out = RecordedAbsolutePath(*output);
  std::string audio;
  if (const auto sha = input->find("audio_sha256"); sha != input->end() && sha->is_string())
    audio = sha->get<std::string>();
  const std::size_t at = FRecords.size();
  FRecords.push_back(std::move(record));
  // In file order: a later record of the same file is the newer one.
  if (!out.empty()) FByOutput[out] = at;
  if (!in.empty()) FByInput[in] = at;
  if (!audio.empty()) FByAudio[audio] = at;
}

// Called with the lock held.
void TReportIndex::ReadAll() const {
  if (FReadAll) return;
  FReadAll = true;
  // Records read one by one before stay where they are: callers hold them.
  std::vector<std::string> damaged;
  for (json& record : FSink.ReadRecords(damaged)) Add(std::move(record));
  for (std::string& where : damaged)
    if (std::find(FDamaged.begin(), FDamaged.end(), where) == FDamaged.end())
      FDamaged.push_back(std::move(where));
}

const json* TReportIndex::Find(const TMap& map, const std::string& key) const {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &FRecords[found->second];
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
    for (json& record : FSink.ReadRecordOf(path, FDamaged)) Add(std::move(record));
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
