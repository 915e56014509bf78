#include "ReportIndex.h"

#include "OutputTarget.h"
#include "System.h"

namespace q7 {

using nlohmann::json;

TReportIndex::TReportIndex(const TReportSink& sink) {
  std::vector<json> all = sink.ReadRecords(FDamaged);
  for (json& record : all) {
    if (record.value("type", "") != "file" || record.value("status", "") != "decoded") continue;
    const auto input = record.find("input");
    const auto output = record.find("output");
    if (input == record.end() || output == record.end()) continue;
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
  return FindPath(FByOutput, path);
}

const json* TReportIndex::ByInput(const std::string& path) const { return FindPath(FByInput, path); }

const json* TReportIndex::ByInputAudio(const std::string& sha256) const {
  return Find(FByAudio, sha256);
}

}  // namespace q7
