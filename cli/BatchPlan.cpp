/*
 * Settles each input's output path, and whether that input is decoded at all, in two passes over
 * the inputs. The first pass indexes every input by resolved path key and, where one is known, by
 * file identity. It marks a repeat of an earlier input as a duplicate and, with several inputs,
 * marks a file the own-output test accepts; neither kind enters the index. The second pass
 * resolves each remaining output and refuses one that names another indexed input or that another
 * input also writes. TakeLeftOut then splits the left-out entries off the plan, and LeftOutNote
 * words each one's message.
 */
#include "BatchPlan.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/OutputTarget.h"
#include "OwnOutput.h"
#include "platform/PathName.h"
#include "WavFormat.h"

namespace q7 {

namespace {

struct TFileIdHash {
  std::size_t operator()(const TFileId& id) const {
    // Folds inode and device into one value for the map's buckets; matching entries are still
    // decided by TFileId equality.
    return std::hash<std::uint64_t>()(id.Inode * 0x9E3779B97F4A7C15ULL ^ id.Device);
  }
};

// Where each input of the run can be found, by path and by identity; none
// appears twice in either.
struct TInputIndex {
  std::unordered_map<std::string, std::size_t> ByKey;
  std::unordered_map<TFileId, std::size_t, TFileIdHash> ById;

  // The path key is tried first and then the identity, so a hard link or a second path to an
  // indexed file is found even when its key differs.
  std::optional<std::size_t> Find(const std::string& key, const std::optional<TFileId>& id) const {
    if (const auto at = ByKey.find(key); at != ByKey.end()) return at->second;
    if (id)
      if (const auto at = ById.find(*id); at != ById.end()) return at->second;
    return std::nullopt;
  }
};

}  // namespace

std::string DefaultOutputPath(const std::string& input) {
  const std::size_t nameStart = NameStart(input);
  const std::size_t dot = input.rfind('.');
  // A name's leading dot (".take1") starts no extension.
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  const std::size_t stemEnd = hasExtension ? dot : input.size();
  // "take.wav" gives "take_dec.wav"; a name with no extension, such as "take", gives "take_dec".
  return input.substr(0, stemEnd) + "_dec" + input.substr(stemEnd);
}

std::vector<TPlannedFile> PlanBatch(const std::vector<std::string>& inputs,
                                    const std::string& output) {
  return PlanBatch(inputs, output, IsDecodedOutput);
}

std::vector<TPlannedFile> PlanBatch(const std::vector<std::string>& inputs,
                                    const std::string& output,
                                    const TOwnOutputTest& isOwnOutput) {
  std::vector<TPlannedFile> plan;
  plan.reserve(inputs.size());
  TPathResolver paths;
  TInputIndex index;
  index.ByKey.reserve(inputs.size());
  index.ById.reserve(inputs.size());
  // Own outputs are looked for only when several inputs are given, so a file named alone is always
  // decoded.
  const bool several = inputs.size() > 1;
  for (const std::string& input : inputs) {
    // The entry is added before any check, so positions in plan match the inputs and the index's
    // values point into plan.
    TPlannedFile& file = plan.emplace_back(
        TPlannedFile{input, output.empty() ? DefaultOutputPath(input) : output, {}});
    // Not read, it is no input of this run either: its name may be written.
    if (several && isOwnOutput(input)) {
      file.OwnOutput = true;
      continue;
    }
    auto [key, id] = paths.Resolve(input);
    if (const auto first = index.Find(key, id)) {
      file.DuplicateOf = plan[*first].Input;
      continue;
    }
    // The stored position is that of the entry just added; the key is moved because it is not used
    // again.
    index.ByKey.emplace(std::move(key), plan.size() - 1);
    if (id) index.ById.emplace(*id, plan.size() - 1);
  }

  std::unordered_map<std::string, std::vector<std::size_t>> byOutput;
  byOutput.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Left-out entries write nothing, so they neither get refused nor count as writers of an
    // output.
    if (plan[i].LeftOut()) continue;
    auto [key, outputId] = paths.Resolve(plan[i].Output);
    // Its own input is the writer's same-file guard's to refuse.
    std::optional<std::size_t> other;
    // An output that resolves to its own input is not refused here.
    if (const auto at = index.ByKey.find(key); at != index.ByKey.end() && at->second != i)
      other = at->second;
    if (outputId)
      if (const auto at = index.ById.find(*outputId); at != index.ById.end() && at->second != i)
        other = std::max(other.value_or(0), at->second);
    if (other) plan[i].Refusal = "it is an input of this run (" + plan[*other].Input + ")";
    // Refused outputs are still grouped, so the other inputs sharing that output are refused too.
    byOutput[std::move(key)].push_back(i);
  }
  for (const auto& [key, users] : byOutput) {
    if (users.size() < 2) continue;
    for (const std::size_t i : users) {
      // A refusal for naming an input is kept rather than replaced by this one.
      if (!plan[i].Refusal.empty()) continue;
      // Names the first other writer: for users {2, 5, 7}, input 2 names 5, while 5 and 7 both
      // name 2.
      const std::size_t other = users[0] == i ? users[1] : users[0];
      plan[i].Refusal = "it is also the output of " + plan[other].Input;
    }
  }
  return plan;
}

std::string LeftOutNote(const TPlannedFile& file) {
  if (!file.DuplicateOf.empty())
    return file.Input + ": warning: same file as " + file.DuplicateOf + ", decoded once";
  if (file.OwnOutput)
    return file.Input +
           ": skipped: it is a decoded output of this program (name it alone to decode it again)";
  return {};
}

std::vector<TPlannedFile> TakeLeftOut(std::vector<TPlannedFile>& plan) {
  std::vector<TPlannedFile> leftOut;
  std::vector<TPlannedFile> kept;
  kept.reserve(plan.size());
  // Each entry moves to one of two lists, keeping its order in both; plan ends up holding only the
  // entries to decode.
  for (TPlannedFile& file : plan) (file.LeftOut() ? leftOut : kept).push_back(std::move(file));
  plan = std::move(kept);
  return leftOut;
}

}  // namespace q7
