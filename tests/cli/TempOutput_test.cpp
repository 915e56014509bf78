// The commit of a temporary output: over an existing file only when asked,
// so that of two runs writing one output without --force, one fails.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/OutputTarget.h"
#include "TempOutput.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::TBytes;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
std::string ReadText(const std::string& path) {
  const TBytes b = test::ReadFileBytes(path);
  return {b.begin(), b.end()};
}

struct TCommitCase {
  const char* Name;
  bool Replace;
  bool FinalExists;
  int Error;
  const char* FinalText;  // of the final path afterwards
};

class CommitTest : public ::testing::TestWithParam<TCommitCase> {};

TEST_P(CommitTest, ReplacesOnlyWhenAsked) {
  const TCommitCase& c = GetParam();
  const test::TTempDir dir;
  const std::string final = dir.File("out.wav");
  const TTargetResult target = ResolveOutputTarget(final);
  ASSERT_TRUE(target.Target) << target.Reason;
  TTempOutput temp;
  ASSERT_EQ(temp.Create(*target.Target), 0);
  const std::string tempPath = temp.Path();
  WriteText(tempPath, "this run's output");
  // Another run's output that took the name while this one was written.
  if (c.FinalExists) WriteText(final, "the other run's output");

  EXPECT_EQ(temp.Commit(c.Replace), c.Error);
  EXPECT_EQ(ReadText(final), c.FinalText);
  // A failed commit leaves the temporary file for the caller to discard.
  EXPECT_EQ(std::filesystem::exists(tempPath), c.Error != 0);
  if (c.Error != 0) {
    EXPECT_EQ(ReadText(tempPath), "this run's output");
  }
  temp.Discard();
  EXPECT_FALSE(std::filesystem::exists(tempPath));
  EXPECT_EQ(ReadText(final), c.FinalText);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CommitTest,
    ::testing::Values(TCommitCase{"NewNameWithoutReplace", false, false, 0, "this run's output"},
                      TCommitCase{"NewNameWithReplace", true, false, 0, "this run's output"},
                      TCommitCase{"TakenNameWithoutReplace", false, true, EEXIST,
                                  "the other run's output"},
                      TCommitCase{"TakenNameWithReplace", true, true, 0, "this run's output"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace q7
