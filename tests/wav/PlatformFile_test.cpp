/*
 * Exercises the platform file layer through a temporary folder of each test's own: descriptors
 * opened for writing, reading, appending and streaming, positional and sequential reads, seeks
 * beyond 4 GiB, file identity, and the regular-file check. PathOf joins a UTF-8 name onto the
 * fixture's folder and returns UTF-8 bytes, so the layer is always handed non-ASCII paths.
 * Descriptors are ints, and the tests treat negative ones as failure. Each test closes what it
 * opens before TearDown removes the folder.
 */
#include "platform/File.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>


namespace q7 {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own with a non-ASCII name, gone afterwards.
class PlatformFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test's name keep folders of different tests, and of runs with
    // different seeds, apart.
    const std::string name = "q7-platform-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Going through a u8string makes fs::path read the escaped non-ASCII suffix as UTF-8 rather
    // than in the platform's narrow encoding.
    FDir = fs::temp_directory_path() / fs::path(Utf8(name + "-B\xC3\xA4nd-\xE6\x97\xA5"));
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  static fs::path FromUtf8(const std::string& utf8) { return fs::path(Utf8(utf8)); }
  // Copies the bytes unchanged into char8_t; nothing is converted.
  static std::u8string Utf8(const std::string& text) { return {text.begin(), text.end()}; }
  // Turns the joined path back into UTF-8 bytes in a std::string, the form the file layer takes.
  std::string PathOf(const std::string& name) const {
    const std::u8string text = (FDir / FromUtf8(name)).u8string();
    return {text.begin(), text.end()};
  }

  fs::path FDir;
};

// Bytes that a text-mode file changes: CR LF pairs, a lone LF, Ctrl-Z.
constexpr std::array<std::uint8_t, 8> TextTraps = {'\r', '\n', '\n', 0x1A, '\r', 0, 0xFF, '\n'};

TEST_F(PlatformFileTest, BytesAndPositionsBeyondFourGiBComeBackExactly) {
  const std::string path = PathOf("gro\xC3\x9F-\xE3\x83\x86.wav");
  const int out = OpenForWriting(path);
  ASSERT_GE(out, 0);
  // 5 GiB plus 3 lies beyond any 32-bit offset, so a truncated position would land elsewhere.
  const std::uint64_t far = (std::uint64_t{5} << 30) + 3;  // a sparse file on most disks
  ASSERT_TRUE(SeekFile(out, far));
  ASSERT_EQ(WriteFully(out, TextTraps.data(), TextTraps.size()), TextTraps.size());
  ASSERT_TRUE(SeekFile(out, 0));
  // Writing at 0 after the far write proves the seek back also works; the file is then far + 8
  // bytes long.
  ASSERT_EQ(WriteFully(out, TextTraps.data(), TextTraps.size()), TextTraps.size());
  EXPECT_TRUE(SyncFile(out));
  EXPECT_TRUE(CloseDescriptor(out));

  const int in = OpenForReading(path);
  ASSERT_GE(in, 0);
  EXPECT_TRUE(IsRegularFile(in));
  EXPECT_EQ(SizeOfFile(in), far + TextTraps.size());
  std::array<std::uint8_t, TextTraps.size()> got{};
  // A positional read at the far offset must find the bytes unchanged by any text-mode
  // translation.
  EXPECT_EQ(PreadFully(in, got.data(), got.size(), far), got.size());
  EXPECT_EQ(got, TextTraps);
  // The positional read leaves the position where it was: at the start.
  got.fill(0);
  EXPECT_EQ(ReadFully(in, got.data(), got.size()), got.size());
  EXPECT_EQ(got, TextTraps);
  // Only 4 of the 8 requested bytes exist past far + 4, and the read reports that short count.
  EXPECT_EQ(PreadFully(in, got.data(), got.size(), far + 4), 4U);
  CloseDescriptor(in);
}

// Two files are created first so that identity can be compared across distinct files as well as
// across paths.
TEST_F(PlatformFileTest, FileIdentityFollowsTheFileNotThePath) {
  const std::string first = PathOf("first.wav");
  const std::string second = PathOf("second.wav");
  for (const std::string& path : {first, second}) {
    const int fd = OpenForWriting(path);
    ASSERT_GE(fd, 0);
    CloseDescriptor(fd);
  }
  const int fd = OpenForReading(first);
  ASSERT_GE(fd, 0);
  const std::optional<TFileId> open = FileIdOfDescriptor(fd);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(FileIdOfPath(first), open);
  // A different spelling of the same path must give the same identity.
  EXPECT_EQ(FileIdOfPath(PathOf("./first.wav")), open);
  EXPECT_NE(FileIdOfPath(second), open);
  EXPECT_FALSE(FileIdOfPath(PathOf("missing.wav")).has_value());
  CloseDescriptor(fd);
}

// Two descriptors on one file, written in the order a, b, a: each write must go to the current
// end, not to where that descriptor last wrote.
TEST_F(PlatformFileTest, AppendsLandAtTheEndWhoeverWroteLast) {
  const std::string path = PathOf("report.jsonl");
  const int a = OpenForAppending(path);
  const int b = OpenForAppending(path);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const std::string lines[] = {"one\n", "two\r\n", "three\n"};
  const int order[] = {a, b, a};
  for (int i = 0; i < 3; ++i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines[i].data());
    ASSERT_EQ(WriteFully(order[i], bytes, lines[i].size()), lines[i].size());
  }
  CloseDescriptor(a);
  CloseDescriptor(b);
  const int in = OpenForStreaming(path);
  ASSERT_GE(in, 0);
  std::string text(64, '\0');
  // Reads up to 64 bytes, then shrinks the string to the count actually read; the CR LF must come
  // back intact.
  text.resize(ReadFully(in, reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  CloseDescriptor(in);
  EXPECT_EQ(text, "one\ntwo\r\nthree\n");
}

TEST_F(PlatformFileTest, OnlyRegularFilesAreRegular) {
  // PathOf(".") names the test's folder itself.
  const int fd = OpenForReading(PathOf("."));
  if (fd >= 0) {  // a folder opens on some systems only
    EXPECT_FALSE(IsRegularFile(fd));
    CloseDescriptor(fd);
  }
  EXPECT_LT(OpenForReading(PathOf("missing.wav")), 0);
}

}  // namespace
}  // namespace q7
