#pragma once

#include <optional>
#include <string>

#include "platform/File.h"
#include "WavFileOut.h"

// The window writes its output in place, under the name chosen, from the
// moment of the choice. Writes into a file whose folder was removed or whose
// name was taken away still succeed, so a run has saved its output only once
// the bytes are on the disk and the chosen name still leads to the file
// written.

namespace q7 {

struct TCommitOutcome {
  enum class TKind {
    Committed,
    SyncFailed,  // the system reported a failure forcing the bytes to the disk
    Lost,        // the name leads nowhere any more (folder removed, file moved)
    Replaced,    // another file holds the name now
  };
  TKind Kind = TKind::Committed;
  int Error = 0;  // errno behind SyncFailed and Lost
  bool Committed() const { return Kind == TKind::Committed; }
};

class TOutputCommit {
 public:
  // Notes the file the writer has just created under Path.
  void Created(const std::string& Path);
  // Forces the writer's bytes to the disk, closes it and checks that the
  // name still leads to the file written; the writer is closed in any case.
  TCommitOutcome Commit(TWavFileOut& Writer);

 private:
  std::string FPath;
  std::optional<TFileId> FId;
};

}  // namespace q7
