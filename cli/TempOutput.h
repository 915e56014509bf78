#pragma once

#include <string>

// A temporary file beside the final output, renamed over it only once the
// output is complete; removed otherwise.

namespace q7 {

class TTempOutput {
 public:
  TTempOutput() = default;
  ~TTempOutput() { Discard(); }
  TTempOutput(const TTempOutput&) = delete;
  TTempOutput& operator=(const TTempOutput&) = delete;

  // Creates an empty, uniquely named file in the directory of finalPath with
  // the permissions a new file would get there.
  bool Create(const std::string& finalPath);
  // Moves the temporary file to the final path.
  bool Commit();
  // Removes the temporary file unless it has been committed.
  void Discard();

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
  std::string FFinalPath;
};

}  // namespace q7
