/*
 * Sets the nice value of single Linux threads: the caller's own, raised to -10 or lowered to 5, or
 * that of each thread of this process whose name read from /proc/self/task/<id>/comm equals the
 * given one. Each call reports nothing beyond whether the one setpriority call it makes for its
 * own thread succeeded.
 */
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace q7 {

namespace {

constexpr int kRaisedNice = -10;
constexpr int kLoweredNice = 5;

// On Linux the nice value is a thread's own, set through its thread id.
bool SetNice(const id_t tid, const int nice) {
  // A value below the current one usually needs privilege; failure only gives false.
  return ::setpriority(PRIO_PROCESS, tid, nice) == 0;
}

id_t OwnThreadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

}  // namespace

bool RaiseThreadPriority() { return SetNice(OwnThreadId(), kRaisedNice); }

void RaiseThreadsNamed(const char* const name) {
  const std::filesystem::path tasks("/proc/self/task");
  std::error_code error;
  // An unreadable task folder sets error and yields no entries; a thread that ends meanwhile just
  // fails its comm read or setpriority.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (!std::getline(comm, taskName) || taskName != name) continue;
    const std::string tid = task.path().filename().string();
    SetNice(static_cast<id_t>(std::strtol(tid.c_str(), nullptr, 10)), kRaisedNice);
  }
}

void LowerThreadPriority() { SetNice(OwnThreadId(), kLoweredNice); }

}  // namespace q7
