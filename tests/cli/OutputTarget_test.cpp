// Where an output path leads and what is refused there, and the keys that
// tell two names of one file apart from two files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "WavFixtures.h"
#include "platform/OutputTarget.h"

namespace q7 {
namespace {

namespace fs = std::filesystem;

struct TTargetCase {
  const char* Name;
  std::function<std::string(const test::TTempDir&)> Prepare;  // gives the output path
  const char* Reason;    // "" when the path may be written
  const char* LeadsTo;   // the target's path under the folder, when writable
  // Exists tells whether writing would replace a file or create one.
  bool Exists;
};

// The temporary stream closes at the end of the statement, so the file is on disk before the
// resolver looks at it.
void Touch(const std::string& path) { std::ofstream(path) << "old"; }

const TTargetCase kTargets[] = {
    {"a new name", [](const test::TTempDir& d) { return d.File("new.wav"); }, "", "new.wav", false},
    {"an existing file",
     [](const test::TTempDir& d) {
       Touch(d.File("old.wav"));
       ::chmod(d.File("old.wav").c_str(), 0640);
       return d.File("old.wav");
     },
     "", "old.wav", true},
    {"a symlink to a file, followed",
     [](const test::TTempDir& d) {
       fs::create_directory(d.File("real"));
       Touch(d.File("real/take.wav"));
       // The link's target is relative and is read against the link's folder, so the expected
       // target is real/take.wav, not link.wav.
       fs::create_symlink("real/take.wav", d.File("link.wav"));
       return d.File("link.wav");
     },
     "", "real/take.wav", true},
    {"a dangling symlink: the file it names is created",
     [](const test::TTempDir& d) {
       // The link names a file that does not exist yet: the target is that file, with Exists
       // false.
       fs::create_symlink("later.wav", d.File("link.wav"));
       return d.File("link.wav");
     },
     "", "later.wav", false},
    {"a symlink loop",
     [](const test::TTempDir& d) {
       // Each link names the other, so following them never ends and the resolver must report the
       // loop.
       fs::create_symlink("b.wav", d.File("a.wav"));
       fs::create_symlink("a.wav", d.File("b.wav"));
       return d.File("a.wav");
     },
     "Too many levels of symbolic links", "", false},
    {"a folder",
     [](const test::TTempDir& d) {
       fs::create_directory(d.File("sub"));
       return d.File("sub");
     },
     "Is a directory", "", false},
    {"a FIFO",
     [](const test::TTempDir& d) {
       ::mkfifo(d.File("pipe").c_str(), 0600);
       // A FIFO gets the resolver's own wording rather than a system error text.
       return d.File("pipe");
     },
     "is a FIFO, not a regular file", "", false},
    {"a missing folder", [](const test::TTempDir& d) { return d.File("gone/out.wav"); },
     "No such file or directory", "", false},
    {"a file taken for a folder",
     [](const test::TTempDir& d) {
       Touch(d.File("plain"));
       return d.File("plain/out.wav");
     },
     "Not a directory", "", false},
    {"a name longer than the file system takes",
     [](const test::TTempDir& d) { return d.File(std::string(300, 'n') + ".wav"); }, "File name too long", "",
     false},
};

TEST(OutputTarget, LeadsToTheFileOrSaysWhyNot) {
  for (const TTargetCase& c : kTargets) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh folder, so names reused across cases, such as link.wav and a.wav,
    // never meet.
    const test::TTempDir dir;
    const TTargetResult r = ResolveOutputTarget(c.Prepare(dir));
    if (*c.Reason != '\0') {
      EXPECT_FALSE(r.Target);
      EXPECT_EQ(r.Reason, c.Reason);
      continue;
    }
    ASSERT_TRUE(r.Target) << r.Reason;
    // Folders are compared with fs::equivalent, not as strings, so different spellings of one
    // folder still match; the name is compared as text.
    EXPECT_TRUE(fs::equivalent(fs::path(r.Target->Path).parent_path(), fs::path(dir.File(c.LeadsTo)).parent_path()));
    EXPECT_EQ(fs::path(r.Target->Path).filename(), fs::path(c.LeadsTo).filename());
    EXPECT_EQ(r.Target->Exists, c.Exists);
    // Owner is checked only for a file that exists; this process made it, so the owner is the
    // effective user.
    if (c.Exists) {
      EXPECT_EQ(r.Target->Owner, ::geteuid());
    }
  }
}

TEST(OutputTarget, KeepsTheModeOfTheFileItReplaces) {
  const test::TTempDir dir;
  Touch(dir.File("old.wav"));
  ::chmod(dir.File("old.wav").c_str(), 0604);
  const TTargetResult r = ResolveOutputTarget(dir.File("old.wav"));
  ASSERT_TRUE(r.Target) << r.Reason;
  EXPECT_EQ(r.Target->Mode, 0604U);
}

// Names of one file share a key, whether it exists yet or not; the
// resolver, which caches folders, agrees with PathKey.
TEST(OutputTarget, OneFileOneKey) {
  const test::TTempDir dir;
  fs::create_directory(dir.File("sub"));
  // alias is a folder symlink to sub, so alias/x.wav is a second name of sub/x.wav.
  fs::create_directory_symlink("sub", dir.File("alias"));
  Touch(dir.File("sub/x.wav"));
  fs::create_symlink("sub/x.wav", dir.File("x-link.wav"));
  TPathResolver resolver;
  // x.wav exists and y.wav does not: keys must agree even for a file not yet made.
  for (const char* file : {"x.wav", "y.wav"}) {
    SCOPED_TRACE(file);
    const std::string plain = dir.File("sub/") + file;
    const std::string key = PathKey(plain);
    for (const std::string& other : {dir.File("alias/") + file, dir.File("sub/./") + file,
                                     dir.File("sub/../sub/") + file}) {
      EXPECT_EQ(PathKey(other), key) << other;
      EXPECT_EQ(resolver.Resolve(other).Key, key) << other;
    }
    // The same name in a different folder must get a different key.
    EXPECT_NE(PathKey(dir.File("other/") + file), key);
  }
  EXPECT_EQ(PathKey(dir.File("x-link.wav")), PathKey(dir.File("sub/x.wav")));
  const TPathIdentity viaLink = resolver.Resolve(dir.File("x-link.wav"));
  const TPathIdentity direct = resolver.Resolve(dir.File("sub/x.wav"));
  // Id is set only for an existing file, and both names of it must give the same one.
  ASSERT_TRUE(viaLink.Id && direct.Id);
  EXPECT_TRUE(*viaLink.Id == *direct.Id);
  // y.wav has a key but, with no file behind it, no Id.
  EXPECT_FALSE(resolver.Resolve(dir.File("sub/y.wav")).Id);
}

}  // namespace
}  // namespace q7
