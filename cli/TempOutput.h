#pragma once

#include <string>

#include "platform/OutputTarget.h"

// A temporary file beside the final output, given the final name only once
// the output is complete; removed otherwise, also by a fault or abort signal.

namespace q7 {

class TTempOutput {
 public:
  TTempOutput() = default;
  ~TTempOutput() { Discard(); }
  TTempOutput(const TTempOutput&) = delete;
  TTempOutput& operator=(const TTempOutput&) = delete;

  // Creates an empty, uniquely named file in the directory of the target with
  // the mode (and, for root, the owner) of the file it will replace, or the
  // permissions a new file would get there. 0 or the errno of the failure.
  int Create(const TOutputTarget& target);
  // Moves the temporary file to the final path; 0 or errno. Without replace,
  // a file that has taken the final name meanwhile (another run's output)
  // stays, and the move fails with EEXIST, the temporary file still there.
  int Commit(bool replace = true);
  // Removes the temporary file unless it has been committed.
  void Discard();

  const std::string& Path() const { return FPath; }

 private:
  void Forget();

  std::string FPath;
  int FSlot = -1;  // of the fault-signal removal
  std::string FFinalPath;
};

}  // namespace q7
