#pragma once

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Report.h"

// The records of completed decodes in a report, found by the output's path,
// the input's path or the input's audio digest: what --skip-existing and
// --verify stand on, however large the report. A report file is read once,
// when the index is made, and its lines scanned for those keys alone; a
// record is parsed whole only when it is asked for. A report folder holds
// one file per output, so an output's record is read where it lies, and the
// whole folder only once and only when a record must be found by its input.
// Safe to use from several threads at once.

namespace q7 {

class TReportIndex {
 public:
  explicit TReportIndex(const TReportSink& sink);

  // "r.jsonl:17" for each line or file found so far that is not a record.
  std::vector<std::string> Damaged() const;

  // The newest record of a decode that wrote path / read path / read this
  // audio; null when there is none.
  const nlohmann::json* ByOutput(const std::string& path) const;
  const nlohmann::json* ByInput(const std::string& path) const;
  const nlohmann::json* ByInputAudio(const std::string& sha256) const;

  // What a lookup needs of a record.
  struct TKeys {
    std::string Type, Status, Input, Output, InputAudio;  // the paths absolute
  };

 private:
  // A record's text (a line of the report file, or a folder's record file
  // held here), parsed the first time it is asked for.
  struct TEntry {
    std::string_view Line;
    std::string Text;
    std::optional<nlohmann::json> Record;
  };
  using TMap = std::unordered_map<std::string, std::size_t>;
  void Enter(const TKeys& keys, TEntry entry) const;
  void ScanLines() const;
  // A folder's record file; one that is no record is named as damaged.
  void EnterFile(const std::string& path) const;
  void ReadAll() const;
  const nlohmann::json* Find(const TMap& map, const std::string& key) const;
  const nlohmann::json* FindPath(const TMap& map, const std::string& path) const;

  const TReportSink& FSink;
  std::string FText;  // of a report file
  mutable std::mutex FLock;
  mutable bool FReadAll = false;
  mutable std::deque<TEntry> FEntries;  // addresses stay as entries are added
  mutable std::vector<std::string> FDamaged;
  mutable TMap FByOutput;
  mutable TMap FByInput;
  mutable TMap FByAudio;
};

// The keys of one record's text; nothing when it is not JSON.
std::optional<TReportIndex::TKeys> ScanRecordKeys(std::string_view text);

}  // namespace q7
