// The watch of the signals that would end the process. This program links
// the watch as q7dec does, so the signals are held here from its start too.
#include "platform/SignalWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace q7 {
namespace {

TEST(SignalWatchTest, SignalsAreHeldBeforeMainRuns) {
  sigset_t mask;
  sigemptyset(&mask);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &mask), 0);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    EXPECT_EQ(sigismember(&mask, sig), 1) << sig;
}

// A Ctrl-C while the program starts, before the watch exists, is the
// watch's first news rather than the end of the process.
TEST(SignalWatchTest, ASignalBeforeTheWatchWaitsForIt) {
  for (const int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          ::kill(::getpid(), sig);
          const TSignalWatch watch;
          std::_Exit(watch.Pending());
        },
        ::testing::ExitedWithCode(sig), "")
        << sig;
  }
}

// An ignored signal stays ignored: held from the start, it is let go of
// rather than left to show as news.
TEST(SignalWatchTest, IgnoredSignalsAreNotWatched) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        ::kill(::getpid(), SIGHUP);
        const TSignalWatch watch;
        ::kill(::getpid(), SIGHUP);
        std::_Exit(watch.Pending());
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace q7
