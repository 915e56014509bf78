// Paths split at the system's separators: the default output goes beside
// the input whatever the folders' names hold.

#include <gtest/gtest.h>

#include <string>

#include "BatchPlan.h"
#include "platform/PathName.h"

namespace q7 {
namespace {

struct TPathCase {
  const char* Path;
  std::size_t PosixStart, WindowsStart;  // of the last name
  const char* PosixOutput;
  const char* WindowsOutput;  // the default output
};

const TPathCase PathCases[] = {
    {"take1.wav", 0, 0, "take1_dec.wav", "take1_dec.wav"},
    {"take1", 0, 0, "take1_dec", "take1_dec"},
    {"rec.d/take1.wav", 6, 6, "rec.d/take1_dec.wav", "rec.d/take1_dec.wav"},
    {"rec.d/take1", 6, 6, "rec.d/take1_dec", "rec.d/take1_dec"},
    {"/abs/rec.d/.take1", 11, 11, "/abs/rec.d/.take1_dec", "/abs/rec.d/.take1_dec"},
    {".take1", 0, 0, ".take1_dec", ".take1_dec"},
    {"./a.b.wav", 2, 2, "./a.b_dec.wav", "./a.b_dec.wav"},
    {"dir/", 4, 4, "dir/_dec", "dir/_dec"},
    // A backslash is part of a name on POSIX, a separator on Windows.
    {"C:\\rec.d\\take1.wav", 0, 9, "C:\\rec.d\\take1_dec.wav", "C:\\rec.d\\take1_dec.wav"},
    {"C:\\rec.d\\take1", 0, 9, "C:\\rec_dec.d\\take1", "C:\\rec.d\\take1_dec"},
    {"rec.d\\take1", 0, 6, "rec_dec.d\\take1", "rec.d\\take1_dec"},
    {"\\\\server\\share.x\\take", 0, 17, "\\\\server\\share_dec.x\\take",
     "\\\\server\\share.x\\take_dec"},
    {"mixed.d/sub.e\\take", 8, 14, "mixed.d/sub_dec.e\\take", "mixed.d/sub.e\\take_dec"},
    // A drive's own folder: "C:take1.wav".
    {"C:take1.wav", 0, 2, "C:take1_dec.wav", "C:take1_dec.wav"},
    {"D:.take", 0, 2, "D:_dec.take", "D:.take_dec"},
};

TEST(PathNameTest, NameStartsAfterTheLastSeparatorOfEachSystem) {
  for (const TPathCase& c : PathCases) {
    EXPECT_EQ(NameStart(c.Path, kPosixSeparators), c.PosixStart) << c.Path;
    EXPECT_EQ(NameStart(c.Path, kWindowsSeparators), c.WindowsStart) << c.Path;
  }
}

TEST(PathNameTest, DefaultOutputGoesBesideTheInput) {
  for (const TPathCase& c : PathCases) {
    const bool windows = kPathSeparators == kWindowsSeparators;
    EXPECT_EQ(DefaultOutputPath(c.Path), windows ? c.WindowsOutput : c.PosixOutput) << c.Path;
  }
}

}  // namespace
}  // namespace q7
