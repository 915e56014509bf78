#pragma once

#include <cstdint>

// Holds every catchable signal that would end the process pending instead,
// so that a decode can stop between blocks, remove its temporary file and
// exit with 128 + the signal number; the signals that cannot wait remove the
// temporary outputs at once (RemoveOnFatal.h). SIGPIPE and SIGXFSZ are ignored: a
// closed pipe or the file size limit then shows as a failed write of that
// file. Signals that were ignored when the program started stay ignored. The
// mask is kept to the end of the process: lifting it would let a held signal
// end the process before it can report its own exit code. The same signals
// are held from the moment the program is loaded, before its own
// initialisers run, so that one arriving while it starts waits for the
// watch. On Windows a console handler notes Ctrl-C, Ctrl-Break and a closing console instead.

namespace q7 {

class TSignalWatch {
 public:
  TSignalWatch();
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

  // The lowest watched signal that has arrived, 0 for none.
  int Pending() const;

 private:
  // The signals it holds, bit n - 1 for signal n (POSIX's numbers stop at 64).
  std::uint64_t FWatched = 0;
};

}  // namespace q7
