// q7dec with its kernel forced through Q7_KERNEL: every kernel this processor
// runs decodes the same bytes, and a request it cannot honour falls back to
// the fastest kernel with one warning.

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DecodeFile.h"
#include "KernelChoice.h"
#include "Process.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

using test::RunProgram;
using test::TBytes;
using test::TRunResult;

class KernelTest : public ::testing::Test {
 protected:
  // SetUp runs once per test and fills FInputs and FExpected with matching indexes. An ASSERT
  // failure here returns from SetUp early and the test body does not run.
  void SetUp() override {
    // The two inputs are 16-bit stereo at 44.1 kHz and 24-bit mono at 96 kHz. This covers two
    // sample widths and two channel counts for every kernel.
    const std::vector<std::vector<std::string>> formats = {{"-r", "44100", "-c", "2", "-b", "16"},
                                                           {"-r", "96000", "-c", "1", "-b", "24"}};
    for (std::size_t i = 0; i < formats.size(); ++i) {
      const std::string path = FDir.File("in" + std::to_string(i) + ".wav");
      std::vector<std::string> args = {"sox", "-n"};
      args.insert(args.end(), formats[i].begin(), formats[i].end());
      // The result is "sox -n <format> path synth 0.4 pinknoise vol 0.5". With sox's null input,
      // synth generates 0.4 s of noise.
      args.insert(args.end(), {path, "synth", "0.4", "pinknoise", "vol", "0.5"});
      const TRunResult r = RunProgram(args, FDir.Path());
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      FInputs.push_back(path);
      // The reference is decoded in this process with the portable kernel. Each forced kernel in
      // the child process is compared with these same bytes.
      FExpected.push_back(PortableDecode(path));
    }
  }

  // The decode loop in this process with the portable kernel.
  TBytes PortableDecode(const std::string& input) const {
    TWavFileIn reader;
    TWavFileOut writer;
    TQ7Calc decoder;
    EXPECT_TRUE(decoder.SelectKernel(TKernel::Portable));
    reader.Filename = input;
    EXPECT_TRUE(reader.OpenFile());
    EXPECT_EQ(reader.ReadHeader(), 0);
    // Every call writes the same expected.wav. The bytes are read back before returning, so the
    // next input may overwrite the file.
    const std::string path = FDir.File("expected.wav");
    EXPECT_TRUE(writer.NewFile(path));
    // No -l is passed to q7dec in Decode, so the reference level has to match q7dec's default. The
    // report test's "not -10.0 dB" message shows that default is -10.0.
    EXPECT_EQ(DecodeFile(reader, writer, decoder, TDecodeSettings{-10.0, 0}).Status,
              TDecodeStatus::Done);
    writer.CloseFile();
    return test::ReadFileBytes(path);
  }

  // q7dec on every input in one run with Q7_KERNEL set to value; checks the
  // outputs and that the report names kernel as the one that ran.
  TRunResult Decode(const std::string& value, const std::string& kernel) const {
    // env sets Q7_KERNEL for the child only. -f lets each call overwrite the in<i>_dec.wav outputs
    // of the previous call.
    std::vector<std::string> args = {"env", std::string(kKernelVariable) + "=" + value, Q7DEC_PATH,
                                     "-q", "-f", "--report", FDir.File("r.jsonl")};
    args.insert(args.end(), FInputs.begin(), FInputs.end());
    const TRunResult r = RunProgram(args, FDir.Path());
    for (std::size_t i = 0; i < FInputs.size(); ++i) {
      SCOPED_TRACE(FInputs[i]);
      // Each output is named after its input with "_dec" added. All inputs are decoded in the one
      // run above.
      test::ExpectSameBytes(test::ReadFileBytes(FDir.File("in" + std::to_string(i) + "_dec.wav")),
                FExpected[i]);
    }
    const std::string report = test::ReadText(FDir.File("r.jsonl"));
    // This is a plain substring search over the whole report, so one matching record is enough to
    // pass.
    EXPECT_NE(report.find("\"kernel\":\"" + kernel + "\""), std::string::npos) << report;
    ::unlink(FDir.File("r.jsonl").c_str());
    return r;
  }

  test::TTempDir FDir;
  std::vector<std::string> FInputs;
  std::vector<TBytes> FExpected;
};

// This fixture adds a TKernel parameter, so each kernel gets its own instance with fresh inputs.
class ForcedKernelTest : public KernelTest, public ::testing::WithParamInterface<TKernel> {};

TEST_P(ForcedKernelTest, GivesThePortableKernelsBytes) {
  const std::string name = KernelId(GetParam());
  // An unsupported kernel is skipped rather than failed, since it cannot run on this processor.
  if (!KernelSupported(GetParam()))
    GTEST_SKIP() << "this processor cannot run the " << name << " kernel";
  // The requested value and the expected report name are the same, because a supported request
  // must be honoured. Empty stderr means no warning was printed.
  const TRunResult r = Decode(name, name);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, ForcedKernelTest,
                         ::testing::Values(TKernel::Portable, TKernel::Avx2, TKernel::Avx512),
                         [](const ::testing::TestParamInfo<TKernel>& info) {
                           return std::string(KernelId(info.param));
                         });

TEST_F(KernelTest, UnhonouredRequestFallsBackToTheFastestWithOneWarning) {
  const std::string best = KernelId(BestKernel());
  struct TCase {
    std::string Value;
    std::string Warning;  // empty: none
  };
  // An empty value gives the best kernel without a warning. "AVX2" is refused, so kernel names are
  // matched case-sensitively. "sse" is not a kernel at all.
  std::vector<TCase> cases = {
      {"", ""},
      {"AVX2", "Q7_KERNEL=AVX2: not a kernel (portable, avx2 or avx512); decoding with " + best},
      {"sse", "Q7_KERNEL=sse: not a kernel (portable, avx2 or avx512); decoding with " + best}};
  bool anyLacking = false;
  for (const TKernel k : {TKernel::Avx2, TKernel::Avx512})
    if (!KernelSupported(k)) {
      anyLacking = true;
      cases.push_back({KernelId(k), std::string("Q7_KERNEL=") + KernelId(k) +
                                        ": this processor cannot run that kernel; decoding with " +
                                        best});
    }
  // When every kernel is supported, nothing is added to the cases. The note makes it visible that
  // this path went untested.
  if (!anyLacking) std::printf("every kernel runs here: no kernel it lacks to ask for\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    const TRunResult r = Decode(c.Value, best);
    EXPECT_EQ(r.ExitCode, 0);
    // Exact equality means one line exactly: the warning with the "q7dec: " prefix, or nothing.
    EXPECT_EQ(r.Err, c.Warning.empty() ? "" : "q7dec: " + c.Warning + "\n");
  }
}

}  // namespace
}  // namespace q7
