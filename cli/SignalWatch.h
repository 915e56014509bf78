#pragma once

#include <signal.h>

// Holds SIGINT and SIGTERM pending instead of letting them end the process,
// so that a decode can stop between blocks and clean up after itself.
// Signals that were ignored when the program started stay ignored. The mask
// is kept to the end of the process: lifting it would let a held signal end
// the process before it can report its own exit code.

namespace q7 {

class TSignalWatch {
 public:
  TSignalWatch();
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

  // A watched signal has arrived.
  bool Pending() const;

 private:
  sigset_t FWatched;
};

}  // namespace q7
