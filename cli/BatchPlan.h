#pragma once

#include <functional>
#include <string>
#include <vector>

// The outputs of one q7dec run, settled before anything is decoded: no two
// inputs may write the same output, and no output may be an input of the
// run. One file named twice is decoded once, and a batch leaves this
// program's own outputs alone.

namespace q7 {

struct TPlannedFile {
  std::string Input;
  std::string Output;
  std::string Refusal;  // why this input is not decoded; empty when it is
  // Left out of the batch without a failure, each with the note LeftOutNote
  // gives: the same file as this earlier input (a second path, a hard link,
  // a symlink), decoded once under that name ...
  std::string DuplicateOf = {};
  // ... or, with more than one input, a decoded output of this program.
  bool OwnOutput = false;

  bool LeftOut() const { return !DuplicateOf.empty() || OwnOutput; }
};

// Input path without its extension + "_dec" + extension, beside the input,
// whatever the path's length.
std::string DefaultOutputPath(const std::string& input);

// Whether the file at a path is one of this program's outputs.
using TOwnOutputTest = std::function<bool(const std::string& path)>;

// output names the one output when given (and not "-"). Each path is looked
// at once, however many there are; isOwnOutput only when there are several.
std::vector<TPlannedFile> PlanBatch(const std::vector<std::string>& inputs,
                                    const std::string& output);
std::vector<TPlannedFile> PlanBatch(const std::vector<std::string>& inputs,
                                    const std::string& output,
                                    const TOwnOutputTest& isOwnOutput);

// "./b.wav: warning: same file as b.wav, decoded once" for a file left out,
// without the program's name; empty for any other.
std::string LeftOutNote(const TPlannedFile& file);

// The files left out, taken from plan in their order.
std::vector<TPlannedFile> TakeLeftOut(std::vector<TPlannedFile>& plan);

}  // namespace q7
