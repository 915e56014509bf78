#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "Report.h"

// The records of completed decodes in a report, read once per run and found
// by the output's path, the input's path or the input's audio digest: what
// --skip-existing and --verify stand on, however large the report.

namespace q7 {

class TReportIndex {
 public:
  TReportIndex() = default;
  explicit TReportIndex(const TReportSink& sink);

  // "r.jsonl:17" for each line or file that is not a record.
  const std::vector<std::string>& Damaged() const { return FDamaged; }

  // The newest record of a decode that wrote path / read path / read this
  // audio; null when there is none.
  const nlohmann::json* ByOutput(const std::string& path) const;
  const nlohmann::json* ByInput(const std::string& path) const;
  const nlohmann::json* ByInputAudio(const std::string& sha256) const;

 private:
  using TMap = std::unordered_map<std::string, std::size_t>;
  const nlohmann::json* Find(const TMap& map, const std::string& key) const;
  const nlohmann::json* FindPath(const TMap& map, const std::string& path) const;

  std::vector<nlohmann::json> FRecords;
  std::vector<std::string> FDamaged;
  TMap FByOutput;
  TMap FByInput;
  TMap FByAudio;
};

}  // namespace q7
