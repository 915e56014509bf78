#include "BatchPlan.h"

#include <sys/stat.h>

#include <map>
#include <optional>

#include "OutputTarget.h"
#include "PathName.h"
#include "WavFormat.h"

namespace q7 {

std::string DefaultOutputPath(const std::string& input) {
  const std::size_t nameStart = NameStart(input);
  const std::size_t dot = input.rfind('.');
  // A name's leading dot (".take1") starts no extension.
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  const std::size_t stemEnd = hasExtension ? dot : input.size();
  return input.substr(0, stemEnd) + "_dec" + input.substr(stemEnd);
}

std::vector<TPlannedFile> PlanBatch(const std::vector<std::string>& inputs,
                                    const std::string& output) {
  std::vector<TPlannedFile> plan;
  std::vector<std::string> inputKeys;
  std::vector<std::optional<TFileId>> inputIds;
  std::map<std::string, std::vector<std::size_t>> byOutput;
  for (const std::string& input : inputs) {
    plan.push_back({input, output.empty() ? DefaultOutputPath(input) : output, {}});
    inputKeys.push_back(PathKey(input));
    inputIds.push_back(FileIdOf(input));
  }
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string key = PathKey(plan[i].Output);
    byOutput[key].push_back(i);
    const std::optional<TFileId> outputId = FileIdOf(plan[i].Output);
    for (std::size_t j = 0; j < plan.size(); ++j) {
      // Its own input is the writer's same-file guard's to refuse.
      if (j == i) continue;
      if (key == inputKeys[j] || (outputId && inputIds[j] && *outputId == *inputIds[j]))
        plan[i].Refusal = "it is an input of this run (" + plan[j].Input + ")";
    }
  }
  for (const auto& [key, users] : byOutput) {
    if (users.size() < 2) continue;
    for (const std::size_t i : users) {
      if (!plan[i].Refusal.empty()) continue;
      const std::size_t other = users[0] == i ? users[1] : users[0];
      plan[i].Refusal = "it is also the output of " + plan[other].Input;
    }
  }
  return plan;
}

}  // namespace q7
