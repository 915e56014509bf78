#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/RemoveOnFatal.h"
#include "platform/SignalWatch.h"

namespace q7 {

namespace {

// Numbers as the C library gives them, so that the exit code is 128 plus
// one: 130 for Ctrl-C, 149 for Ctrl-Break, 129 for a closed console window,
// a logoff or a shutdown.
constexpr int kInterruptNumber = SIGINT;
constexpr int kBreakNumber = SIGBREAK;
constexpr int kHangupNumber = 1;

// Written by the console handler, which Windows runs on a thread of its own.
std::atomic<int> Arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Note(const int number) {
  int none = 0;
  Arrived.compare_exchange_strong(none, number);
}

BOOL WINAPI OnConsoleEvent(const DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      Note(kInterruptNumber);
      return TRUE;
    case CTRL_BREAK_EVENT:
      Note(kBreakNumber);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends as soon as this returns: the decode is given the
      // grace time Windows allows to stop and remove its temporary file,
      // and the program's own exit ends the wait.
      Note(kHangupNumber);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

TSignalWatch::TSignalWatch() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  InstallRemoveOnFatal();
}

int TSignalWatch::Pending() const { return Arrived.load(); }

}  // namespace q7
