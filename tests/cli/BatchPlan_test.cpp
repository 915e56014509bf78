// The batch planner on paths in a scratch folder: which inputs are decoded,
// which are left out, which are refused and why.

#include "BatchPlan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WavFixtures.h"

namespace q7 {
namespace {

namespace fs = std::filesystem;

// What became of one input; paths relative to the scratch folder.
struct TOutcome {
  std::string Refusal = {};
  std::string DuplicateOf = {};
  bool OwnOutput = false;
  bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& o, std::ostream* os) {
  *os << "{refusal \"" << o.Refusal << "\", duplicate of \"" << o.DuplicateOf << "\", own "
      << o.OwnOutput << "}";
}

struct TPlanCase {
  const char* Name;
  std::vector<std::string> Files;  // made empty, before the links
  std::function<void(const test::TTempDir&)> Links;
  std::vector<std::string> Inputs;
  std::vector<TOutcome> Expected;
  std::vector<std::string> Own = {};  // inputs that are outputs of this program
};

// Own outputs in these tests: whatever ends in "_dec.wav".
bool EndsInDec(const std::string& path) {
  return path.size() >= 8 && path.compare(path.size() - 8, 8, "_dec.wav") == 0;
}

void Link(const test::TTempDir& dir, const char* target, const char* name) {
  fs::create_hard_link(dir.File(target), dir.File(name));
}
void Symlink(const test::TTempDir& dir, const char* target, const char* name) {
  fs::create_symlink(target, dir.File(name));
}

std::vector<TPlanCase> PlanCases() {
  return {
      {"DistinctFiles", {"a.wav", "b.wav"}, {}, {"a.wav", "b.wav"}, {{}, {}}},
      {"SamePathTwice", {"b.wav"}, {}, {"b.wav", "./b.wav"}, {{}, {"", "b.wav"}}},
      {"HardLink",
       {"b.wav"},
       [](const test::TTempDir& d) { Link(d, "b.wav", "link.wav"); },
       {"b.wav", "link.wav", "c.wav"},
       {{}, {"", "b.wav"}, {}}},
      {"Symlink",
       {"b.wav"},
       [](const test::TTempDir& d) { Symlink(d, "b.wav", "sym.wav"); },
       {"sym.wav", "b.wav"},
       {{}, {"", "sym.wav"}}},
      // Missing, it is the same path all the same: one "cannot open" is enough.
      {"MissingTwice", {}, {}, {"gone.wav", "./gone.wav"}, {{}, {"", "gone.wav"}}},
      {"ThreeTimes", {"b.wav"}, {}, {"b.wav", "./b.wav", "././b.wav"},
       {{}, {"", "b.wav"}, {"", "b.wav"}}},
      {"OutputIsAnInput",
       {"x.wav", "x_dec.wav"},
       {},
       {"x.wav", "x_dec.wav"},
       {{"it is an input of this run (x_dec.wav)"}, {}}},
      // Left alone, it is no input: the rerun of a glob may write it again.
      {"OwnOutputIsNoInput",
       {"x.wav", "x_dec.wav"},
       {},
       {"x.wav", "x_dec.wav"},
       {{}, {"", "", true}},
       {"x_dec.wav"}},
      // Each name of it is one of this program's outputs.
      {"OwnOutputTwice",
       {"x_dec.wav", "y.wav"},
       {},
       {"x_dec.wav", "./x_dec.wav", "y.wav"},
       {{"", "", true}, {"", "", true}, {}},
       {"x_dec.wav", "./x_dec.wav"}},
      {"OutputIsAnInputByLink",
       {"x.wav", "other.wav"},
       [](const test::TTempDir& d) { Link(d, "other.wav", "x_dec.wav"); },
       {"x.wav", "other.wav"},
       {{"it is an input of this run (other.wav)"}, {}}},
      {"TwoPathsOneOutput",
       {"a.wav", "sub/a.wav"},
       [](const test::TTempDir& d) { Symlink(d, "sub/a_dec.wav", "a_dec.wav"); },
       {"a.wav", "sub/a.wav"},
       {{"it is also the output of sub/a.wav"}, {"it is also the output of a.wav"}}},
  };
}

class PlanTest : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(PlanTest, OutcomeOfEachInput) {
  const TPlanCase& c = GetParam();
  test::TTempDir dir;
  fs::create_directories(dir.File("sub"));
  for (const std::string& f : c.Files) dir.Write(f, {});
  if (c.Links) c.Links(dir);
  // Relative paths, as a shell's glob gives them.
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const auto own = [&c](const std::string& path) {
    return std::find(c.Own.begin(), c.Own.end(), path) != c.Own.end();
  };
  const std::vector<TPlannedFile> plan = PlanBatch(c.Inputs, "", own);
  fs::current_path(before);
  ASSERT_EQ(plan.size(), c.Inputs.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].Input, c.Inputs[i]);
    EXPECT_EQ(plan[i].Output, DefaultOutputPath(c.Inputs[i]));
    EXPECT_EQ((TOutcome{plan[i].Refusal, plan[i].DuplicateOf, plan[i].OwnOutput}), c.Expected[i])
        << plan[i].Input;
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, PlanTest, ::testing::ValuesIn(PlanCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Named alone, an output of this program is decoded as any other file.
TEST(PlanOwnOutputTest, AskedOnlyInABatch) {
  int asked = 0;
  const auto own = [&asked](const std::string&) { return ++asked, true; };
  std::vector<TPlannedFile> plan = PlanBatch({"t_dec.wav"}, "", own);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(plan.front().LeftOut());
  plan = PlanBatch({"t_dec.wav"}, "out.wav", own);
  EXPECT_FALSE(plan.front().LeftOut());
  plan = PlanBatch({"t.wav", "t_dec.wav"}, "", EndsInDec);
  EXPECT_TRUE(plan[1].OwnOutput);
}

TEST(PlanOwnOutputTest, NotesOfFilesLeftOut) {
  std::vector<TPlannedFile> plan = PlanBatch({"b.wav", "./b.wav", "t_dec.wav", "c.wav"}, "",
                                             EndsInDec);
  EXPECT_EQ(LeftOutNote(plan[0]), "");
  EXPECT_EQ(LeftOutNote(plan[1]), "./b.wav: warning: same file as b.wav, decoded once");
  EXPECT_EQ(LeftOutNote(plan[2]),
            "t_dec.wav: skipped: it is a decoded output of this program (name it alone to "
            "decode it again)");
  const std::vector<TPlannedFile> leftOut = TakeLeftOut(plan);
  ASSERT_EQ(plan.size(), 2U);
  EXPECT_EQ(plan[0].Input, "b.wav");
  EXPECT_EQ(plan[1].Input, "c.wav");
  ASSERT_EQ(leftOut.size(), 2U);
  EXPECT_EQ(leftOut[0].Input, "./b.wav");
  EXPECT_EQ(leftOut[1].Input, "t_dec.wav");
}

std::string NumberedName(const int i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%d.wav", i);
  return name;
}

// Many paths, the second half other names of the first in reverse order:
// each pair is found, whatever its distance in the list.
TEST(PlanManyTest, EveryPairIsFound) {
  constexpr int Files = 3000;
  test::TTempDir dir;
  std::vector<std::string> inputs;
  for (int i = 0; i < Files; ++i) inputs.push_back(dir.Write(NumberedName(i), {}));
  for (int i = 0; i < Files; ++i)
    inputs.push_back(dir.Path() + "/./" + NumberedName(Files - 1 - i));
  const std::vector<TPlannedFile> plan =
      PlanBatch(inputs, "", [](const std::string&) { return false; });
  for (int i = 0; i < Files; ++i) {
    EXPECT_TRUE(plan[static_cast<std::size_t>(i)].DuplicateOf.empty()) << i;
    EXPECT_TRUE(plan[static_cast<std::size_t>(i)].Refusal.empty()) << i;
    EXPECT_EQ(plan[static_cast<std::size_t>(Files + i)].DuplicateOf,
              inputs[static_cast<std::size_t>(Files - 1 - i)]);
  }
}

}  // namespace
}  // namespace q7
