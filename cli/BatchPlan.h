#pragma once

#include <string>
#include <vector>

// The outputs of one q7dec run, settled before anything is decoded: no two
// inputs may write the same output, and no output may be an input of the run.

namespace q7 {

struct TPlannedFile {
  std::string Input;
  std::string Output;
  std::string Refusal;  // why this input is not decoded; empty when it is
};

// Input path without its extension + "_dec" + extension, beside the input,
// whatever the path's length.
std::string DefaultOutputPath(const std::string& input);

// output names the one output when given (and not "-").
std::vector<TPlannedFile> PlanBatch(const std::vector<std::string>& inputs,
                                    const std::string& output);

}  // namespace q7
