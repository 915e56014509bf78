#include "OutputCommit.h"

#include <cerrno>

namespace q7 {

void TOutputCommit::Created(const std::string& Path) {
  FPath = Path;
  FId = FileIdOfPath(Path);
}

TCommitOutcome TOutputCommit::Commit(TWavFileOut& Writer) {
  TCommitOutcome outcome;
  if (Writer.IsOpen() && !Writer.Sync()) {
    outcome = {TCommitOutcome::TKind::SyncFailed, errno != 0 ? errno : EIO};
  }
  Writer.CloseFile();
  if (!outcome.Committed()) return outcome;
  errno = 0;
  const std::optional<TFileId> now = FileIdOfPath(FPath);
  if (!now) return {TCommitOutcome::TKind::Lost, errno != 0 ? errno : ENOENT};
  // Without the identity of the file made, its name still being there is all
  // there is to go by.
  if (FId && *now != *FId) return {TCommitOutcome::TKind::Replaced, 0};
  return outcome;
}

}  // namespace q7
