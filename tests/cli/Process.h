#pragma once

// Runs programs for the end-to-end tests: argv in, exit code and output back.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace q7::test {

struct TRunResult {
  int ExitCode = -1;  // 128 + signal number when a signal ended the program
  std::string Out;
  std::string Err;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts argv[0] (searched in PATH) with stdout and stderr going to files;
// with the signals of blocked held, so that one sent at once waits for the
// program.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath, const sigset_t* blocked = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (blocked != nullptr) {
    posix_spawnattr_setsigmask(&attributes, blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int WaitExitCode(const pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Runs a program to its end; its output passes through files in scratchDir.
// A signal given is sent as it starts and waits, held, for the program to
// look at it.
inline TRunResult RunProgram(const std::vector<std::string>& args, const std::string& scratchDir,
                             const int pendingSignal = 0) {
  const std::string outPath = scratchDir + "/.stdout", errPath = scratchDir + "/.stderr";
  TRunResult r;
  sigset_t blocked;
  sigemptyset(&blocked);
  if (pendingSignal != 0) sigaddset(&blocked, pendingSignal);
  const pid_t pid = Spawn(args, outPath, errPath, pendingSignal != 0 ? &blocked : nullptr);
  if (pid < 0) return r;
  if (pendingSignal != 0) ::kill(pid, pendingSignal);
  r.ExitCode = WaitExitCode(pid);
  r.Out = ReadText(outPath);
  r.Err = ReadText(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return r;
}

}  // namespace q7::test
