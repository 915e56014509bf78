// End-to-end tests of the q7dec binary on files made by sox and ffmpeg,
// checked with sox and ffprobe.

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DecodeFile.h"
#include "Metadata.h"
#include "Process.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TBytes;
using test::TRunResult;

// The q7dec binary's path comes from the Q7DEC_PATH macro, which the build must define. Every run,
// spawn and shell command below starts this file.
const std::string Q7dec = Q7DEC_PATH;

// The message lines of a run without the program's name in front: the
// tests of what a message says read easier so, and one test checks the name.
std::string WithoutProgramName(const std::string& err) {
  // The prefix is removed only where a line starts with it, because rfind(name, 0) == 0 is a
  // prefix test. For example "q7dec: No RIFF File: x.wav" becomes "No RIFF File: x.wav", while a
  // line with the name elsewhere stays as it is.
  const std::string name = "q7dec: ";
  std::string out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    out += (line.rfind(name, 0) == 0 ? line.substr(name.size()) : line) + "\n";
  return out;
}

// Each test gets its own scratch directory FDir, where inputs are generated, q7dec runs and
// outputs are looked for. OtherFiles then checks that nothing beyond the expected files remains
// there.
class Q7decTest : public ::testing::Test {
 protected:
  // Runs q7dec and strips the program name from its error lines, so the expected messages below
  // are written without "q7dec: ". The exit code and standard output are left as they came.
  TRunResult Q7(std::vector<std::string> args) const {
    TRunResult r = Q7Raw(std::move(args));
    r.Err = WithoutProgramName(r.Err);
    return r;
  }
  // Puts the binary path in front of the arguments and passes the scratch directory along to
  // RunProgram. The raw form is for the checks of the name prefix itself.
  TRunResult Q7Raw(std::vector<std::string> args) const {
    args.insert(args.begin(), Q7dec);
    return RunProgram(args, FDir.Path());
  }
  // A file made by sox from a synthetic signal.
  std::string Sox(const std::string& name, const std::vector<std::string>& format,
                  const std::string& seconds = "0.1") const {
    const std::string path = FDir.File(name);
    // With -n, sox reads no input. The format arguments stand before the output path, so they
    // describe the file written. The synth part mixes a 440 Hz and a 3000 Hz sine at half volume,
    // lasting `seconds` (0.1 s by default).
    std::vector<std::string> args = {"sox", "-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.insert(args.end(), {path, "synth", seconds, "sine", "440", "sine", "3000", "vol", "0.5"});
    const TRunResult r = RunProgram(args, FDir.Path());
    // A failed sox is recorded but not fatal here. The path is returned anyway, so the test goes
    // on and fails at its own checks.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return path;
  }
  // Files in the scratch directory other than the given ones.
  std::vector<std::string> OtherFiles(const std::vector<std::string>& known) const {
    std::vector<std::string> others;
    // Only the top level of the directory is listed: a subdirectory counts as one entry and its
    // contents are not seen. Paths are compared as strings, so `known` must be spelled the way
    // FDir.File spells them.
    for (const auto& e : fs::directory_iterator(FDir.Path())) {
      const std::string path = e.path().string();
      if (std::find(known.begin(), known.end(), path) == known.end()) others.push_back(path);
    }
    return others;
  }

  test::TTempDir FDir;
};

// The lines of `sox --i` and ffprobe that describe the format and the length.
std::string SoxFormat(const std::string& path, const std::string& dir) {
  const TRunResult r = RunProgram({"sox", "--i", path}, dir);
  std::istringstream in(r.Out);
  std::string line, kept;
  // The stream is rescanned for each key, so the kept lines come in key order, not in sox's order.
  // clear() resets the end-of-file state that would otherwise make seekg and getline fail after
  // the first pass.
  for (const char* key : {"Channels", "Sample Rate", "Precision", "Duration", "Sample Encoding"}) {
    in.clear();
    in.seekg(0);
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) kept += line + "\n";
  }
  // A failure becomes a text carrying sox's error, so a comparison of two files shows why it
  // failed instead of comparing two empty strings.
  return r.ExitCode == 0 ? kept : "sox failed: " + r.Err;
}

std::string FfprobeFormat(const std::string& path, const std::string& dir) {
  // The default writer without wrappers (nw=1) prints key=value lines, one per entry per stream.
  // Any text on stderr also counts as a failure.
  const TRunResult r = RunProgram(
      {"ffprobe", "-v", "error", "-show_entries",
       "stream=codec_name,sample_rate,channels,duration_ts", "-of", "default=nw=1", path},
      dir);
  return r.ExitCode == 0 && r.Err.empty() ? r.Out : "ffprobe failed: " + r.Err;
}

// The lines of a text, sorted: messages of files decoded at once come in
// any order, but each whole.
std::vector<std::string> SortedLines(const std::string& text) {
  // Equal sets of lines compare equal after sorting, whatever order the concurrent decodes printed
  // them in.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::uint32_t DataSizeOf(const std::string& path) {
  // Reads the file with the program's own reader, where ReadHeader returns 0 on success. A result
  // of 0 means either an empty data chunk or a file that could not be opened or parsed.
  TWavFileIn reader;
  reader.Filename = path;
  if (!reader.OpenFile() || reader.ReadHeader() != 0) return 0;
  return reader.Header().DataSize;
}

// The input's metadata chunks as the output carries them after the data:
// headers, bodies and pad bytes, in file order.
TBytes MetadataOf(const std::string& path) {
  TWavFileIn reader;
  reader.Filename = path;
  TBytes chunks;
  // On a failed open or header the result is empty, so PlainOutputSize then counts no metadata.
  if (!reader.OpenFile() || reader.ReadHeader() != 0) return chunks;
  for (const TMetadataChunk& c : reader.MetadataChunks()) {
    // Each chunk body is read raw from its offset and wrapped again with test::Chunk. This gives
    // the header and pad byte that the output is expected to carry.
    TBytes body(c.Size);
    reader.ReadRaw(c.BodyStart, body);
    const TBytes chunk = test::Chunk(std::string(c.Id.begin(), c.Id.end()), body);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  return chunks;
}

// 44-byte head, data, a pad byte after odd data, chunks.
std::size_t PlainOutputSize(const std::string& input) {
  const std::size_t data = DataSizeOf(input), metadata = MetadataOf(input).size();
  // Worked example: 3 × 4801 = 14403 data bytes and no metadata give 44 + 14403 + 1 = 14448 bytes.
  // An even data size adds no pad byte.
  return 44 + data + data % 2 + metadata;
}

struct TLayoutCase {
  // The case name, which is also the gtest case name through PrintTo and the name generator.
  std::string Name;
  std::vector<std::string> Generator;  // the program and its format arguments
  // The fmt format tag expected at byte 20 of the output: 1 for integer PCM, 3 for float.
  std::uint16_t PlainTag;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.Name; }

// Eight sox layouts times four rates make 32 cases; with the four ffmpeg files there are 36 in
// all.
std::vector<TLayoutCase> LayoutCases() {
  std::vector<TLayoutCase> cases;
  struct TSoxLayout {
    const char* Name;
    const char* Channels;
    const char* Bits;
    const char* Encoding;
  };
  const TSoxLayout layouts[] = {
      {"Mono16", "1", "16", "signed-integer"},   {"Mono24", "1", "24", "signed-integer"},
      {"Mono32", "1", "32", "signed-integer"},   {"MonoFloat", "1", "32", "floating-point"},
      {"Stereo16", "2", "16", "signed-integer"}, {"Stereo24", "2", "24", "signed-integer"},
      {"Stereo32", "2", "32", "signed-integer"}, {"StereoFloat", "2", "32", "floating-point"},
  };
  for (const TSoxLayout& l : layouts)
    for (const char* rate : {"44100", "48000", "96000", "192000"})
      cases.push_back(
          {std::string("Sox") + l.Name + "At" + rate,
           {"sox", "-r", rate, "-c", l.Channels, "-b", l.Bits, "-e", l.Encoding},
           static_cast<std::uint16_t>(std::string(l.Encoding) == "floating-point" ? 3 : 1)});
  // ffmpeg writes extensible headers and a LIST chunk before the data.
  cases.push_back({"FfmpegStereo16At96000", {"ffmpeg", "96000", "2", "pcm_s16le"}, 1});
  // For ffmpeg, Generator holds the rate, the channel count and the codec in that order, which
  // MakeInput reads as g[1], g[2] and g[3].
  cases.push_back({"FfmpegMonoFloatAt48000", {"ffmpeg", "48000", "1", "pcm_f32le"}, 3});
  cases.push_back({"FfmpegStereo24At44100", {"ffmpeg", "44100", "2", "pcm_s24le"}, 1});
  cases.push_back({"FfmpegMono32At192000", {"ffmpeg", "192000", "1", "pcm_s32le"}, 1});
  return cases;
}

// Runs DecodesIntoTheInputFormat once for each LayoutCases entry.
class LayoutTest : public Q7decTest, public ::testing::WithParamInterface<TLayoutCase> {
 protected:
  std::string MakeInput() const {
    const std::vector<std::string>& g = GetParam().Generator;
    // The first word picks the generator. sox gets the remaining words as its format arguments.
    if (g[0] == "sox") return Sox("in.wav", std::vector<std::string>(g.begin() + 1, g.end()));
    const std::string path = FDir.File("in.wav");
    // ffmpeg's lavfi sine source gives a 440 Hz tone of 0.1 s at the case's rate. -ac sets the
    // channels, -c:a the PCM codec, and -y lets it overwrite.
    const TRunResult r = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + g[1] + ":duration=0.1",
                                     "-ac", g[2], "-c:a", g[3], "-y", path},
                                    FDir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return path;
  }
};

TEST_P(LayoutTest, DecodesIntoTheInputFormat) {
  const std::string input = MakeInput();
  // Without -o, the output takes the input's name with "_dec" before ".wav" and sits beside the
  // input.
  const std::string output = FDir.File("in_dec.wav");
  const TRunResult r = Q7({"-q", input});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // With -q, a successful decode writes nothing at all to stderr.
  EXPECT_EQ(r.Err, "");
  ASSERT_TRUE(fs::exists(output));

  // sox and ffprobe must describe the output as they describe the input: channels, rate,
  // precision, encoding and duration.
  EXPECT_EQ(SoxFormat(output, FDir.Path()), SoxFormat(input, FDir.Path()));
  EXPECT_EQ(FfprobeFormat(output, FDir.Path()), FfprobeFormat(input, FDir.Path()));

  const std::uint32_t dataSize = DataSizeOf(input);
  // Guards the size arithmetic below, since an unreadable input would give 0 and make the later
  // checks meaningless.
  ASSERT_GT(dataSize, 0U);
  const TBytes out = test::ReadFileBytes(output);
  const TBytes metadata = MetadataOf(input);
  ASSERT_EQ(out.size(), PlainOutputSize(input));
  // The RIFF size at byte 4 counts everything after the first 8 bytes.
  EXPECT_EQ(test::LE32At(out, 4), out.size() - 8);
  EXPECT_EQ(TBytes(out.end() - static_cast<long>(metadata.size()), out.end()), metadata);
  // A fmt chunk size of 16 at byte 16 means a plain fmt chunk, even for ffmpeg inputs with
  // extensible headers. Byte 40 then holds the data size.
  EXPECT_EQ(test::LE32At(out, 16), 16U);
  EXPECT_EQ(test::LE16At(out, 20), GetParam().PlainTag);
  EXPECT_EQ(test::LE32At(out, 40), dataSize);
  // No temporary file or anything else is left beside the input and the output.
  EXPECT_EQ(OtherFiles({input, output}), std::vector<std::string>{});
}

// The lambda names each instance after TLayoutCase::Name, giving names such as SoxMono16At44100 in
// the test list.
INSTANTIATE_TEST_SUITE_P(Files, LayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return info.param.Name; });

// q7dec writes what the decode loop writes for the same level and debug band.
TEST_F(Q7decTest, OutputIsTheDecodeLoopsOutput) {
  const std::string input = Sox("in.wav", {"-r", "48000", "-c", "2", "-b", "16"}, "0.3");
  struct TCase {
    std::vector<std::string> Args;
    TDecodeSettings Settings;
  };
  // The first case has no options, so {-10.0, 0} is the default level with no debug band. The last
  // case pairs --debug-band C with the value 3 in the loop's settings.
  const TCase cases[] = {{{}, {-10.0, 0}},
                         {{"-l", "-12.3"}, {-12.3, 0}},
                         {{"--level", "0"}, {0.0, 0}},
                         {{"-l", "-30.0", "--debug-band", "C"}, {-30.0, 3}}};
  TBytes previous;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    std::vector<std::string> args = c.Args;
    // -f lets each case overwrite the cli.wav left by the case before.
    args.insert(args.end(), {"-q", "-f", "-o", FDir.File("cli.wav"), input});
    ASSERT_EQ(Q7(args).ExitCode, 0);

    TWavFileIn reader;
    TWavFileOut writer;
    TQ7Calc decoder;
    reader.Filename = input;
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    // The loop writes through the same reader, writer and decoder classes the binary uses, and its
    // bytes must match the CLI output exactly.
    ASSERT_TRUE(writer.NewFile(FDir.File("loop.wav")));
    EXPECT_EQ(DecodeFile(reader, writer, decoder, c.Settings).Status, TDecodeStatus::Done);
    writer.CloseFile();

    const TBytes cli = test::ReadFileBytes(FDir.File("cli.wav"));
    test::ExpectSameBytes(cli, test::ReadFileBytes(FDir.File("loop.wav")));
    // Each case must change the output, so a level or band option that is parsed but has no effect
    // would be caught.
    EXPECT_NE(cli, previous);
    previous = cli;
  }
}

TEST_F(Q7decTest, EmptyDataGivesTheBareHeader) {
  // The LIST chunk after an empty data chunk checks that metadata still follows a data part of 0
  // bytes.
  const std::string input = FDir.Write(
      "empty.wav", test::Riff({test::Chunk("fmt ", test::FmtBody({})), test::ChunkHeader("data", 0),
                               test::Chunk("LIST", TBytes(4, 1))}));
  ASSERT_EQ(Q7({"-q", input}).ExitCode, 0);
  const TBytes out = test::ReadFileBytes(FDir.File("empty_dec.wav"));
  // The output is the 44-byte head plus the LIST chunk, which is 8 bytes of header and 4 of body,
  // 12 in all. The RIFF size is then 36 + 12 = 48.
  ASSERT_EQ(out.size(), 44U + 12U);
  EXPECT_EQ(test::LE32At(out, 4), 36U + 12U);
  EXPECT_EQ(test::LE32At(out, 40), 0U);
  EXPECT_EQ(TBytes(out.begin() + 44, out.end()), test::Chunk("LIST", TBytes(4, 1)));
}

TEST_F(Q7decTest, EveryRejectionHasItsMessage) {
  TBytes avi = test::Riff({});
  // Byte 8 starts the RIFF form type. Changing its first letter keeps a valid RIFF file that is no
  // longer WAVE.
  avi[8] = 'A';
  struct TCase {
    std::string Input;
    std::string Message;
    std::vector<std::string> Extra;
    std::string Detail = {};  // what was found and what is accepted
  };
  const TBytes fmt = test::Chunk("fmt ", test::FmtBody({}));
  const TBytes data = test::Chunk("data", TBytes(8, 0));
  // The ds64 chunk is placed after fmt, so the file has one but not first. The nods64 case below
  // has none at all.
  const TBytes ds64 = test::Ds64Chunk(4 + 24 + 36 + 16, 8, 2);
  // Each case is one input and its exact message. Extra holds options put before -q, and Detail
  // holds the part after the path.
  const TCase cases[] = {
      {FDir.Write("twodata.wav", test::Riff({fmt, data, test::Chunk("LIST", TBytes(4, 'x')), data})),
       "More than one data chunk in WAV File: ",
       {}},
      {FDir.Write("ds64late.wav", test::Rf64({fmt, ds64, data})),
       "No ds64 chunk at the start of RF64 File: ",
       {}},
      {FDir.Write("nods64.wav", test::Rf64({fmt, data})),
       "No ds64 chunk at the start of RF64 File: ",
       {}},
      {FDir.Write("text.wav", TBytes(100, 'x')), "No RIFF File: ", {}},
      {FDir.Write("avi.wav", avi), "No WAV File: ", {}},
      {FDir.Write("nofmt.wav", test::Riff({test::Chunk("data", TBytes(8, 0))})),
       "No fmt chunk in WAV File: ",
       {}},
      {FDir.Write("nodata.wav", test::Riff({test::Chunk("fmt ", test::FmtBody({}))})),
       "No data chunk in WAV File: ",
       {}},
      {Sox("u8.wav", {"-r", "44100", "-c", "2", "-b", "8", "-e", "unsigned-integer"}),
       "Not supported audio format: ",
       {},
       "8-bit integer; supported: 16-, 24- or 32-bit integer or 32-bit float"},
      {Sox("f64.wav", {"-r", "48000", "-c", "1", "-b", "64", "-e", "floating-point"}),
       "Not supported audio format: ",
       {},
       "64-bit float; supported: 16-, 24- or 32-bit integer or 32-bit float"},
      // Frames too narrow for their samples (narrower samples in wider
      // containers are read as the container).
      {FDir.Write("frame.wav", test::CanonicalWav({1, 2, 44100, 2, 16}, TBytes(60, 0))),
       "Not supported audio format: ",
       {},
       "16-bit integer in frames of 2 bytes for 2 channels; supported: 16-, 24- or 32-bit "
       "integer or 32-bit float"},
      {Sox("many.wav", {"-r", "22050", "-c", "65", "-b", "16"}),
       "Not supported number of audio channels: ",
       {},
       "65 channels; supported: 1 to 64"},
      {Sox("slow.wav", {"-r", "22050", "-c", "2", "-b", "16"}),
       "Not supported sampling rate: ",
       {},
       "22050 Hz; supported: 44100, 48000, 96000 or 192000 Hz"},
      {Sox("mono.wav", {"-r", "44100", "-c", "1", "-b", "16"}),
       "Control signal debug output in (R) needs 2-ch stereo input file: ",
       {"--debug-band", "A"}},
  };
  // Every case expects exit 1 and a single line: the message, the path, then ": " and the detail
  // when there is one.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    std::vector<std::string> args = c.Extra;
    args.insert(args.end(), {"-q", c.Input});
    const TRunResult r = Q7(args);
    EXPECT_EQ(r.ExitCode, 1) << c.Input;
    EXPECT_EQ(r.Err, c.Message + c.Input + (c.Detail.empty() ? "" : ": " + c.Detail) + "\n");
  }
  // Nothing was written for any of them.
  for (const auto& e : fs::directory_iterator(FDir.Path()))
    EXPECT_EQ(e.path().string().find("_dec"), std::string::npos) << e.path();
}

TEST_F(Q7decTest, OtherInputsAreDecodedAfterAFailure) {
  const std::string good = Sox("good.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  // The missing input comes first, so the good file being decoded shows that a failure does not
  // end the run. The exit code still reports the failure.
  const TRunResult r = Q7({"-q", FDir.File("missing.wav"), good});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "Cannot open: " + FDir.File("missing.wav") + ": No such file or directory\n");
  EXPECT_TRUE(fs::exists(FDir.File("good_dec.wav")));
}

TEST_F(Q7decTest, ExistingOutputNeedsForce) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  // Ten 'o' bytes stand at the chosen output, and without --force they must stay untouched.
  const std::string output = FDir.Write("taken.wav", TBytes(10, 'o'));
  TRunResult r = Q7({"-q", "-o", output, input});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, output + " exists, use --force\n");
  EXPECT_EQ(test::ReadFileBytes(output), TBytes(10, 'o'));

  // --force is the long form of the -f used elsewhere. The result must have the plain size and
  // leave no temporary file.
  r = Q7({"-q", "--force", "-o", output, input});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(test::ReadFileBytes(output).size(), PlainOutputSize(input));
  EXPECT_EQ(OtherFiles({input, output}), std::vector<std::string>{});
}

TEST_F(Q7decTest, NeverWritesOverItsInput) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  const TBytes original = test::ReadFileBytes(input);
  ASSERT_EQ(::symlink(input.c_str(), FDir.File("link.wav").c_str()), 0);
  ASSERT_EQ(::link(input.c_str(), FDir.File("hard.wav").c_str()), 0);
  // These are four spellings of the input: its path, a path with "/./", a symlink to it and a hard
  // link to it. The hard link has another name, so the check must compare the file itself rather
  // than the path, and -f does not override it.
  for (const std::string& output :
       {input, FDir.Path() + "/./in.wav", FDir.File("link.wav"), FDir.File("hard.wav")}) {
    const TRunResult r = Q7({"-q", "-f", "-o", output, input});
    EXPECT_EQ(r.ExitCode, 1) << output;
    EXPECT_EQ(r.Err, "Cannot create: " + output + ": it is the input file\n");
    test::ExpectSameBytes(test::ReadFileBytes(input), original);
  }
  // The symlink must still be a symlink, not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(FDir.File("link.wav")));
  EXPECT_EQ(OtherFiles({input, FDir.File("link.wav"), FDir.File("hard.wav")}),
            std::vector<std::string>{});
}

// Two runs without --force writing one output: the one that finishes
// second finds the name taken and fails, leaving the first one's file.
TEST_F(Q7decTest, OutputTakenDuringTheRunIsKept) {
  // 30 s of mono 16-bit audio at 44100 Hz is 2,646,000 data bytes, long enough for the run to
  // still be decoding when it is stopped.
  const std::string input = Sox("long.wav", {"-r", "44100", "-c", "1", "-b", "16"}, "30");
  const std::string output = FDir.File("out.wav");
  const pid_t pid =
      test::Spawn({Q7dec, "-q", "-o", output, input}, FDir.File(".out"), FDir.File(".err"));
  ASSERT_GT(pid, 0);
  // Held once its temporary output exists, past the check for an existing output.
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!started && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(FDir.Path()))
      started = started || e.path().filename().string().rfind(".out.wav.", 0) == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(started);
  ::kill(pid, SIGSTOP);
  const TBytes other = test::CanonicalWav({}, test::CountingBytes(400));
  FDir.Write("out.wav", other);
  ::kill(pid, SIGCONT);
  // When it finishes, the run finds out.wav taken and exits 1, giving the system's "File exists"
  // text as the reason.
  EXPECT_EQ(test::WaitExitCode(pid), 1);
  EXPECT_EQ(WithoutProgramName(test::ReadText(FDir.File(".err"))),
            "Cannot create: " + output + ": File exists\n");
  // The file written there while the run was stopped keeps every byte.
  test::ExpectSameBytes(test::ReadFileBytes(output), other);
  EXPECT_EQ(OtherFiles({input, output, FDir.File(".out"), FDir.File(".err")}),
            std::vector<std::string>{});
}

// A signal mid-run: exit 128 + its number, neither the output nor its
// temporary file left. The signals a fault raises end the process at once
// (no core file here: the limit is inherited).
TEST_F(Q7decTest, InterruptedRunLeavesNothing) {
  const std::string input = Sox("long.wav", {"-r", "44100", "-c", "1", "-b", "16"}, "30");
  const std::string output = FDir.File("out.wav");
  // This sets a core size limit of 0 for this test process and, as the comment above says, for the
  // spawned runs. Otherwise SIGSEGV and the other fault signals would dump core into the scratch
  // directory and fail OtherFiles.
  const rlimit noCore{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  // Each signal goes to a fresh run, and each run must leave only the input and the two capture
  // files.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF,
                        SIGABRT, SIGSYS, SIGTRAP, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    const pid_t pid =
        test::Spawn({Q7dec, "-q", "-o", output, input}, FDir.File(".out"), FDir.File(".err"));
    ASSERT_GT(pid, 0);
    // Signal once the temporary output exists, that is once the decode is under way.
    bool started = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!started && std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : fs::directory_iterator(FDir.Path()))
        started = started || e.path().filename().string().rfind(".out.wav.", 0) == 0;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);
    ::kill(pid, sig);
    // For example, SIGINT (2) gives 130 and SIGTERM (15) gives 143, the two codes the help page
    // lists.
    EXPECT_EQ(test::WaitExitCode(pid), 128 + sig) << sig;
    EXPECT_EQ(OtherFiles({input, FDir.File(".out"), FDir.File(".err")}),
              std::vector<std::string>{});
  }
}

// Temporary outputs older than a day are what a killed run left: the run
// names them with a command that removes exactly those, and removes nothing.
TEST_F(Q7decTest, StaleTemporaryFilesAreReportedNotRemoved) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  // The stale names carry a quote, a newline and a backslash. The printed command must quote them
  // well enough for bash to remove exactly these files.
  const std::vector<std::string> stale = {".in_dec.wav.q7dec-Ab12Cd", ".it's.wav.q7dec-x0y1z2",
                                          ".new\nline\\.wav.q7dec-QQQQQQ"};
  // Each kept name differs from the stale pattern in one way. The first is fresh (it is not aged
  // below), then come a three-character suffix, a name with no leading dot, and a '!' in the
  // suffix.
  const std::vector<std::string> kept = {".in_dec.wav.q7dec-fresh1", ".other.wav.q7dec-abc",
                                         "in_dec.wav.q7dec-Ab12Cd", ".old.wav.q7dec-Ab12C!"};
  // 25 hours back is past the one-day limit. Both timeval entries set the access and modification
  // times, with 0 microseconds.
  const auto old = std::chrono::system_clock::now() - std::chrono::hours(25);
  const timeval times[2] = {{std::chrono::system_clock::to_time_t(old), 0},
                            {std::chrono::system_clock::to_time_t(old), 0}};
  for (const std::string& name : stale) {
    ASSERT_FALSE(FDir.Write(name, TBytes(8, 'x')).empty());
    ASSERT_EQ(::utimes(FDir.File(name).c_str(), times), 0);
  }
  for (const std::string& name : kept) {
    FDir.Write(name, TBytes(8, 'x'));
    // The first kept name keeps its current time, as it is the fresh one.
    if (name != kept.front()) {
      ASSERT_EQ(::utimes(FDir.File(name).c_str(), times), 0);
    }
  }

  const TRunResult r = Q7({"-q", input});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string head = FDir.Path() +
                           ": 3 temporary files older than a day, left by a q7dec "
                           "run that did not finish; remove with:\n  rm -- ";
  // The report must open the stderr text with the directory, the count 3 and the start of the rm
  // command.
  ASSERT_EQ(r.Err.rfind(head, 0), 0U) << r.Err;
  // There are two newlines in all: the header line and one rm line naming all three files. So the
  // name containing a newline must be written without a raw newline.
  ASSERT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << r.Err;
  // Reporting removes nothing, so every stale file still exists after the run.
  for (const std::string& name : stale) EXPECT_TRUE(fs::exists(FDir.File(name))) << name;

  // head ends in "  rm -- ", which is 8 characters: two spaces, "rm", a space, "--" and a space.
  // So the command taken starts two spaces before rm and runs to the end of stderr.
  const std::string command = r.Err.substr(head.size() - 8);
  // bash runs the printed command in the scratch directory. It must remove the stale files and
  // leave every kept one.
  const TRunResult rm = RunProgram({"bash", "-c", command}, FDir.Path());
  EXPECT_EQ(rm.ExitCode, 0) << command << rm.Err;
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(FDir.File(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(FDir.File(name))) << name;
}
// "--" ends the options, as batch scripts write before the inputs.
TEST_F(Q7decTest, DoubleDashEndsTheOptions) {
  // Without "--" before it, a name starting with '-' would be taken for an option.
  fs::copy_file(Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"}), FDir.File("-dash.wav"));
  const TRunResult r = Q7({"-q", "--", FDir.File("-dash.wav")});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(fs::exists(FDir.File("-dash_dec.wav")));
}


// A usage error is one line that names what was wrong, exit code 2, and
// nothing written.
TEST_F(Q7decTest, UsageErrorsExitWithTwo) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  struct TCase {
    std::vector<std::string> Args;
    std::string Named;  // the message contains it
  };
  // Each case pairs an argument list with a piece its message must contain: a quoted bad value,
  // the option's name, or the accepted range.
  const std::vector<TCase> cases = {
      {{}, "no input file"},
      {{"-o", FDir.File("x.wav"), input, input}, "one input"},
      {{"-l", "-30.1", input}, "'-30.1'"},
      {{"-l", "0.1", input}, "'0.1'"},
      {{"-l", "-10.05", input}, "'-10.05'"},
      {{"-l", "loud", input}, "-30.0 to 0.0"},
      {{"-l", input}, "--level"},
      {{input, "-l"}, "--level needs a value"},
      {{"--debug-band", "E", input}, "'E'"},
      {{"--no-such-option", input}, "unknown option '--no-such-option'"},
      {{"--no-such=3", input}, "unknown option '--no-such'"},
      {{"-qx", input}, "unknown option '-x'"},
      {{"-o", "", input}, "empty"},
      {{"-"}, "standard input"},
      {{input, "-"}, "standard input"},
      {{"-o", "-", "-"}, "standard input"},
      {{"-j", "0", input}, "1 to 4096"},
      {{"-j", "two", input}, "'two'"},
      {{"-j", input}, "--jobs"},
      {{"--format", "s8", input}, "'s8'"},
      {{"--format", "F32", input}, "'F32'"},
      {{"--format", input}, "--format"},
      {{"--measure-channel", "2", input}, "--measure-channel needs"},
      {{"--measure", "--measure-channel", "0", input}, "'0'"},
  };
  // Q7Raw keeps the prefix, which every usage message must carry. Each message must be a single
  // line, and the run must exit with 2.
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    const TRunResult r = Q7Raw(c.Args);
    EXPECT_EQ(r.ExitCode, 2) << ::testing::PrintToString(c.Args) << r.Err;
    EXPECT_EQ(r.Err.rfind("q7dec: ", 0), 0U) << r.Err;
    EXPECT_NE(r.Err.find(c.Named), std::string::npos) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    // The parser's own notation stays out of sight.
    for (const char* internal : {"TEXT", "UINT", "REQUIRED", "[1 - 4096]"})
      EXPECT_EQ(r.Err.find(internal), std::string::npos) << r.Err;
  }
  // No usage error writes anything, so only the input remains.
  EXPECT_EQ(OtherFiles({input}), std::vector<std::string>{});
}

// Errors, refusals and warnings alike start with the program's name.
TEST_F(Q7decTest, MessagesStartWithTheProgramName) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  const std::string taken = FDir.Write("taken.wav", TBytes(10, 'o'));
  // 400 zero bytes of 16-bit stereo. Setting byte 41 declares more data than the file holds, so
  // the run warns, and that warning too must carry the prefix.
  TBytes cut = test::CanonicalWav({1, 2, 44100, 4, 16}, TBytes(400, 0));
  cut[41] = 0x20;
  const std::string shortFile = FDir.Write("short.wav", cut);
  // The cases are an open failure, a taken output, a refused rate, a short file with a warning,
  // and a debug band on mono input.
  const std::vector<std::vector<std::string>> cases = {
      {"-q", FDir.File("missing.wav")},
      {"-q", "-o", taken, input},
      {"-q", Sox("slow.wav", {"-r", "22050", "-c", "2", "-b", "16"})},
      {"-q", "-f", shortFile},
      {"-q", "-o", FDir.File("x.wav"), "--debug-band", "A", Sox("m.wav", {"-r", "44100", "-c", "1"})},
  };
  for (const auto& args : cases) {
    const TRunResult r = Q7Raw(args);
    ASSERT_FALSE(r.Err.empty()) << ::testing::PrintToString(args);
    std::istringstream lines(r.Err);
    // Every line, not only the first, must start with "q7dec: ".
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.rfind("q7dec: ", 0), 0U) << line;
  }
}

// --help is the usual page in the usual order, --version the usual line;
// either wins over anything else on the line.
TEST_F(Q7decTest, VersionAndHelp) {
  // --version wins even after a bad -l value that would otherwise be a usage error.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"-l", "loud", "--version"}}) {
    const TRunResult r = Q7Raw(args);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "q7dec (q7 Audio Decoder) 1.0.1\n");
    EXPECT_EQ(r.Err, "");
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--bogus", "-h"}}) {
    const TRunResult r = Q7Raw(args);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out.rfind("Usage: q7dec [OPTION]... INPUT.wav...\n", 0), 0U) << r.Out;
    std::size_t at = 0;
    // Each part is searched from where the previous one was found, so the parts must appear in
    // this order. 130 and 143 are 128 plus SIGINT and SIGTERM.
    for (const char* part : {"\nOutput:\n", "\nDecoding:\n", "\nSupported inputs:\n",
                             "44100, 48000, 96000 or 192000 Hz", "\nExit status:\n", "130",
                             "143", "\nExamples:\n", "q7dec(1)"}) {
      const std::size_t found = r.Out.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " missing or out of order";
      // When a part is missing, `at` stays where it was, so the later parts are still checked.
      if (found != std::string::npos) at = found;
    }
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
      // Every line must fit in 79 columns and must not show the parser's own notation or an '='.
      EXPECT_LE(line.size(), 79U) << line;
      for (const char* internal : {"TEXT", "UINT", "REQUIRED", "[1 - 4096]", "="})
        EXPECT_EQ(line.find(internal), std::string::npos) << line;
    }
  }
}

// Decoded samples are never sent to a terminal.
TEST_F(Q7decTest, DashOutputRefusesATerminal) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  // This opens a pseudo-terminal pair. grantpt and unlockpt make the slave usable, and ptsname
  // gives its path, which becomes the run's standard output.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const pid_t pid = test::Spawn({Q7dec, "-q", "-o", "-", input}, ::ptsname(master), FDir.File(".err"));
  ASSERT_GT(pid, 0);
  // The run must exit 1 with no samples written to the terminal. The master is closed only after
  // the run has exited.
  EXPECT_EQ(test::WaitExitCode(pid), 1);
  ::close(master);
  EXPECT_EQ(test::ReadText(FDir.File(".err")),
            "q7dec: Cannot create: -: standard output is a terminal; redirect it to a file or a "
            "pipe\n");
}

TEST_F(Q7decTest, ClosingLineUnlessQuiet) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  TRunResult r = Q7({input});
  EXPECT_EQ(r.ExitCode, 0);
  // Not a terminal: no progress line, only the closing line.
  EXPECT_EQ(r.Err.rfind(input + ": elapsed time: ", 0), 0U) << r.Err;
  EXPECT_NE(r.Err.find("realtime factor"), std::string::npos);
  EXPECT_EQ(r.Err.find('\r'), std::string::npos);
  // -q with -f silences even that closing line.
  r = Q7({"-q", "-f", input});
  EXPECT_EQ(r.Err, "");
}

// What is at the output path decides: a regular file is replaced with its
// mode (and, for root, its owner) kept, a symlink's target is replaced and
// the link kept, any other kind is refused before decoding and left as it was.
struct TTargetCase {
  const char* Name;
  // Puts something at `out` in dir; false when the test cannot run here.
  std::function<bool(const std::string& dir, const std::string& out)> Setup;
  // The expected exit code: 0 when the target is replaced, 1 when it is refused.
  int ExitCode;
  std::string Reason;  // of the refusal
  // Where the decoded file must end up when the run succeeds.
  std::string DecodedAt;
};
void PrintTo(const TTargetCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TTargetCase> TargetCases() {
  // A setup returns false where its kind of file cannot be made, such as a device node without
  // root, and the test is then skipped.
  return {
      {"RegularFileKeepsModeAndOwner",
       [](const std::string&, const std::string& out) {
         std::ofstream(out) << "old";
         // The chown to 1234:5678 is tried only as root; elsewhere only the mode 0640 is checked.
         return ::chmod(out.c_str(), 0640) == 0 &&
                (::geteuid() != 0 || ::chown(out.c_str(), 1234, 5678) == 0);
       },
       0, "", "out.wav"},
      {"SymlinkTargetIsReplaced",
       [](const std::string& dir, const std::string& out) {
         std::ofstream(dir + "/target.wav") << "old";
         // Here the mode and owner are set on the target, and out is a relative symlink to it, so
         // the target's metadata must survive the replacement.
         return ::chmod((dir + "/target.wav").c_str(), 0640) == 0 &&
                (::geteuid() != 0 || ::chown((dir + "/target.wav").c_str(), 1234, 5678) == 0) &&
                ::symlink("target.wav", out.c_str()) == 0;
       },
       0, "", "target.wav"},
      {"DanglingSymlinkCreatesItsTarget",
       [](const std::string&, const std::string& out) {
         // The link points to a name that does not exist yet. The run must create target.wav and
         // keep the link.
         return ::symlink("target.wav", out.c_str()) == 0;
       },
       0, "", "target.wav"},
      {"Fifo",
       [](const std::string&, const std::string& out) { return ::mkfifo(out.c_str(), 0644) == 0; },
       1, "is a FIFO, not a regular file", ""},
      {"SymlinkToFifo",
       [](const std::string& dir, const std::string& out) {
         // The link is followed, so a FIFO behind a symlink is refused just as the FIFO itself is.
         return ::mkfifo((dir + "/fifo").c_str(), 0644) == 0 && ::symlink("fifo", out.c_str()) == 0;
       },
       1, "is a FIFO, not a regular file", ""},
      {"Directory",
       [](const std::string&, const std::string& out) { return ::mkdir(out.c_str(), 0755) == 0; },
       1, "Is a directory", ""},
      {"Socket",
       [](const std::string&, const std::string& out) {
         // Binding a Unix socket to the path makes a socket file there. The descriptor is closed
         // afterwards, and the file stays.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // sun_path must hold the path and its terminating NUL, which the zeroed addr supplies. A
         // longer scratch path skips the case.
         if (out.size() >= sizeof addr.sun_path) return false;
         std::copy(out.begin(), out.end(), addr.sun_path);
         const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         ::close(fd);
         return ok;
       },
       1, "is a socket, not a regular file", ""},
      // The null device's own numbers, made in the scratch directory.
      {"DeviceNode",
       [](const std::string&, const std::string& out) {
         // mknod of a character device usually needs root, hence the skip when it fails.
         return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       1, "is a device, not a regular file", ""},
  };
}

class TargetTest : public Q7decTest, public ::testing::WithParamInterface<TTargetCase> {};

TEST_P(TargetTest, ReplacesOnlyRegularFiles) {
  const TTargetCase& c = GetParam();
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  const std::string out = FDir.File("out.wav");
  // The skip comes before any stat, so an unsupported kind neither passes nor fails.
  if (!c.Setup(FDir.Path(), out))
    GTEST_SKIP() << "cannot make this kind of file here (needs root?)";
  struct stat before {};
  // stat follows links, and ENOENT is accepted for the dangling link, whose target is missing
  // until the run creates it. The struct then stays zeroed, which the st_ino != 0 check below
  // relies on.
  ASSERT_EQ(
      ::stat(c.DecodedAt.empty() ? out.c_str() : FDir.File(c.DecodedAt).c_str(), &before) == 0 ||
          errno == ENOENT,
      true);
  struct stat linkBefore {};
  // lstat does not follow links, so it records the kind of the path itself.
  ASSERT_EQ(::lstat(out.c_str(), &linkBefore), 0);
  const std::vector<std::string> filesBefore = OtherFiles({});

  const TRunResult r = Q7({"-q", "-f", "-o", out, input});
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
  // The directory count stays the same, except that the dangling-link case gains its target.
  // Either way, no temporary file is left.
  EXPECT_EQ(
      OtherFiles({}).size(),
      filesBefore.size() + (c.Name == std::string("DanglingSymlinkCreatesItsTarget") ? 1 : 0));
  struct stat linkAfter {};
  ASSERT_EQ(::lstat(out.c_str(), &linkAfter), 0);
  // The path must stay the same kind: a symlink stays a symlink, a FIFO a FIFO.
  EXPECT_EQ(linkAfter.st_mode & S_IFMT, linkBefore.st_mode & S_IFMT);
  if (c.ExitCode != 0) {
    EXPECT_EQ(r.Err, "Cannot create: " + out + ": " + c.Reason + "\n");
    // On refusal the same inode is still there, so nothing was replaced.
    EXPECT_EQ(linkAfter.st_ino, linkBefore.st_ino);
    return;
  }
  const std::string decoded = FDir.File(c.DecodedAt);
  // On success the decoded bytes land at DecodedAt, which is either out.wav itself or the link's
  // target.
  EXPECT_EQ(test::ReadFileBytes(decoded).size(), PlainOutputSize(input));
  struct stat after {};
  ASSERT_EQ(::stat(decoded.c_str(), &after), 0);
  // The mode and owner checks apply only where a file existed before the run, as shown by st_ino
  // and st_nlink.
  if (before.st_ino != 0 && before.st_nlink > 0 &&
      c.Name != std::string("DanglingSymlinkCreatesItsTarget")) {
    // Only the permission bits are compared; 07777 masks out the file type.
    EXPECT_EQ(after.st_mode & 07777, 0640U);
    if (::geteuid() == 0) {
      EXPECT_EQ(after.st_uid, 1234U);
      EXPECT_EQ(after.st_gid, 5678U);
    }
  }
}

// Case names come from TTargetCase::Name.
INSTANTIATE_TEST_SUITE_P(Kinds, TargetTest, ::testing::ValuesIn(TargetCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// An input that cannot be opened is named with the reason, for decoding and
// measuring alike.
TEST_F(Q7decTest, CannotOpenSaysWhy) {
  ASSERT_EQ(::mkfifo(FDir.File("fifo.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(FDir.File("dir.wav").c_str(), 0700), 0);
  // chmod 0 removes read permission, so opening the file gives "Permission denied".
  const std::string locked = Sox("locked.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const struct {
    std::string Input;
    std::string Reason;
  } cases[] = {
      {FDir.File("missing.wav"), "No such file or directory"},
      {FDir.File("fifo.wav"), "is a FIFO, not a regular file"},
      {FDir.File("dir.wav"), "Is a directory"},
      {locked, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    // root reads whatever the mode says.
    if (c.Input == locked && ::geteuid() == 0) continue;
    // Each input is tried with decoding (-q) and with --measure, and both must fail to open with
    // the same message.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-q"}, {"--measure"}}) {
      std::vector<std::string> args = mode;
      args.push_back(c.Input);
      const TRunResult r = Q7(args);
      EXPECT_EQ(r.ExitCode, 1) << c.Input;
      EXPECT_EQ(r.Err, "Cannot open: " + c.Input + ": " + c.Reason + "\n");
    }
  }
}

// Problems of the output path are found before decoding, with the reason.
TEST_F(Q7decTest, OutputPathProblemsAreFoundFirstWithTheirReason) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  const struct {
    std::string Output;
    std::string Reason;
  } cases[] = {
      {FDir.File("missing/out.wav"), "No such file or directory"},
      {FDir.File("in.wav/out.wav"), "Not a directory"},
      {FDir.File(std::string(300, 'n') + ".wav"), "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    const TRunResult r = Q7({"-q", "-o", c.Output, input});
    EXPECT_EQ(r.ExitCode, 1) << c.Output;
    EXPECT_EQ(r.Err, "Cannot create: " + c.Output + ": " + c.Reason + "\n");
  }
  // None of the three cases leaves a file, because the problems are found before decoding.
  EXPECT_EQ(OtherFiles({input}), std::vector<std::string>{});
}

// The file size limit (and a full disk alike) ends that file at the first
// failed write with the system's reason; the rest of the batch goes on.
TEST_F(Q7decTest, FailedWriteEndsThatFileWithItsReason) {
  const std::string big = Sox("big.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "3");
  const std::string small = Sox("small.wav", {"-r", "44100", "-c", "1", "-b", "16"}, "0.05");
  // bash counts the limit in blocks of 1024 bytes.
  const TRunResult r =
      RunProgram({"bash", "-c", "ulimit -f 100 && exec \"$0\" -q \"$1\" \"$2\"", Q7dec, big, small},
                 FDir.Path());
  EXPECT_EQ(r.ExitCode, 1);
  // The message is the EFBIG text, so the run must see the failed write rather than be ended by
  // SIGXFSZ. The prefix stays because RunProgram is called directly.
  EXPECT_EQ(r.Err, "q7dec: Cannot create: " + FDir.File("big_dec.wav") + ": File too large\n");
  EXPECT_TRUE(fs::exists(FDir.File("small_dec.wav")));
  // big's output and its temporary file are both gone, while small's output is kept.
  EXPECT_EQ(OtherFiles({big, small, FDir.File("small_dec.wav")}), std::vector<std::string>{});
}

// A closed stderr pipe (q7dec *.wav 2>&1 | head -1) does not end the batch.
TEST_F(Q7decTest, ClosedStderrPipeDoesNotEndTheBatch) {
  const std::string a = Sox("a.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  const std::string b = Sox("b.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  const TRunResult r =
      RunProgram({"bash", "-c",
                  "sleep 0.2 >&2 | true; \"$0\" \"$1\" \"$2\" 2>&1 | true; exit ${PIPESTATUS[0]}",
                  Q7dec, a, b},
                 FDir.Path());
  // Exit 0 and both outputs show that writing to the closed pipe neither ends the process nor
  // counts as a failure.
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(fs::exists(FDir.File("a_dec.wav")));
  EXPECT_TRUE(fs::exists(FDir.File("b_dec.wav")));
}

// Outputs are settled for the whole batch before anything is decoded.
TEST_F(Q7decTest, BatchNameClashesAreRefusedBeforeDecoding) {
  // 240 characters and more: every input keeps its own output.
  const std::string deep = FDir.File(std::string(120, 'd'));
  // Two directory names of 120 characters each make paths well over 240 characters long.
  ASSERT_TRUE(fs::create_directories(deep + "/" + std::string(120, 'e')));
  const std::string longA = Sox(std::string(120, 'd') + "/" + std::string(120, 'e') + "/a.wav",
                                {"-r", "44100", "-c", "1", "-b", "16"});
  const std::string longB = Sox(std::string(120, 'd') + "/" + std::string(120, 'e') + "/b.wav",
                                {"-r", "44100", "-c", "1", "-b", "24"});
  TRunResult r = Q7({"-q", longA, longB});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(test::ReadFileBytes(deep + "/" + std::string(120, 'e') + "/a_dec.wav").size(),
            PlainOutputSize(longA));
  EXPECT_EQ(test::ReadFileBytes(deep + "/" + std::string(120, 'e') + "/b_dec.wav").size(),
            PlainOutputSize(longB));

  // An output that is an input of the same run is never written.
  const std::string x = Sox("x.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  const std::string xDec = Sox("x_dec.wav", {"-r", "48000", "-c", "2", "-b", "16"});
  const TBytes xDecBefore = test::ReadFileBytes(xDec);
  // x's output would be x_dec.wav, which is the second input, so it is refused for x even with -f.
  // Meanwhile x_dec.wav is decoded into x_dec_dec.wav.
  r = Q7({"-q", "-f", x, xDec});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "Cannot create: " + xDec + ": it is an input of this run (" + xDec + ")\n");
  test::ExpectSameBytes(test::ReadFileBytes(xDec), xDecBefore);
  EXPECT_EQ(test::ReadFileBytes(FDir.File("x_dec_dec.wav")).size(), PlainOutputSize(xDec));

  // Two inputs, one output: neither is decoded.
  const std::string y = Sox("y.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  ASSERT_TRUE(fs::create_directory(FDir.File("sub")));
  const std::string z = Sox("sub/y.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  // y_dec.wav is a symlink to sub/y_dec.wav, so y.wav and sub/y.wav would both write one file.
  // Both are refused, and each message names the other input.
  fs::create_symlink(FDir.File("sub/y_dec.wav"), FDir.File("y_dec.wav"));
  r = Q7({"-q", y, z});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "Cannot create: " + FDir.File("y_dec.wav") + ": it is also the output of " +
                       z + "\nCannot create: " + FDir.File("sub/y_dec.wav") +
                       ": it is also the output of " + y + "\n");
  // The link's target is never created, because neither input was decoded.
  EXPECT_FALSE(fs::exists(FDir.File("sub/y_dec.wav")));
}

// One file named twice is decoded once; in a batch, the outputs of an
// earlier run are left alone, and decoded only when named alone. Lists that
// cannot be what they were meant to be are usage errors.
TEST_F(Q7decTest, InputsNamedTwiceOrDecodedBefore) {
  // A bext of 602 bytes plus a coding history, in a stereo 16-bit file at 48000 Hz with 4800
  // frames. Every input below holds these same bytes.
  TBytes bext(602, 'd');
  const std::string history = "A=ANALOGUE,M=stereo,T=tape\r\n";
  bext.insert(bext.end(), history.begin(), history.end());
  const TBytes wav = test::Riff({test::Chunk("fmt ", test::FmtBody({1, 2, 48000, 4, 16})),
                                 test::Chunk("bext", bext),
                                 test::Chunk("data", test::CountingBytes(4 * 4800, 7))});
  const std::string b = FDir.Write("b.wav", wav);
  const std::string tape = FDir.Write("tape.wav", wav);
  const std::string odd = FDir.Write("odd\nname.wav", wav);
  fs::create_hard_link(b, FDir.File("link.wav"));
  fs::create_symlink("b.wav", FDir.File("sym.wav"));
  // tape_dec.wav comes from this first run and must keep its bytes through every case.
  ASSERT_EQ(Q7({"-q", tape}).ExitCode, 0);
  const std::string tapeDec = FDir.File("tape_dec.wav");
  const TBytes tapeDecBefore = test::ReadFileBytes(tapeDec);
  // "b.wav" and "t.wav" as relative names, separated by NUL bytes. Without -0 this list must be
  // refused.
  FDir.Write("names.nul", test::TBytes{'b', '.', 'w', 'a', 'v', 0, 't', '.', 'w', 'a', 'v', 0});
  // Two paths, each ended by CR alone.
  std::ofstream(FDir.File("names.cr"), std::ios::binary) << b << "\r" << tape << "\r";
  // A name holding a newline, then b.wav, each ended by NUL. Only -0 can carry such a name.
  std::ofstream(FDir.File("dashzero.nul"), std::ios::binary) << odd << '\0' << b << '\0';
  // sameNote follows the duplicate's path. ownNote starts with the path of a file this program
  // made, named in a batch.
  const std::string sameNote = ": warning: same file as " + b + ", decoded once\n";
  const std::string ownNote =
      tapeDec + ": skipped: it is a decoded output of this program (name it alone to decode it "
                "again)\n";

  // Each case gives the arguments, the exit code, stderr with the summary removed, and the names
  // that must or must not exist after the run.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
    std::vector<std::string> Made, NotMade;  // names in the scratch folder
  } cases[] = {
      {"SamePathTwice", {"-q", b, FDir.Path() + "/./b.wav"}, 0,
       FDir.Path() + "/./b.wav" + sameNote, {"b_dec.wav"}, {}},
      {"HardLink", {"-q", b, FDir.File("link.wav")}, 0, FDir.File("link.wav") + sameNote,
       {"b_dec.wav"}, {"link_dec.wav"}},
      {"Symlink", {"-q", b, FDir.File("sym.wav")}, 0, FDir.File("sym.wav") + sameNote,
       {"b_dec.wav"}, {"sym_dec.wav"}},
      {"OwnOutputInABatch", {"--skip-existing", tape, tapeDec}, 0,
       ownNote + tapeDec + " exists, skipped\n", {}, {"tape_dec_dec.wav"}},
      {"OwnOutputQuietly", {"-q", "--skip-existing", tapeDec, b}, 0, "", {"b_dec.wav"},
       {"tape_dec_dec.wav"}},
      {"OwnOutputAlone", {"-q", tapeDec}, 0, "", {"tape_dec_dec.wav"}, {}},
      {"NulListWithoutDashZero", {"--skip-existing", "--files-from", FDir.File("names.nul")}, 2,
       FDir.File("names.nul") + ": holds NUL bytes; use -0 (--null) for NUL-separated lists\n",
       {}, {"b_dec.wav"}},
      {"CrAloneList", {"--files-from", FDir.File("names.cr")}, 2,
       FDir.File("names.cr") +
           ": its lines end in CR alone; give one path per line ending in LF or CR LF, or use "
           "-0 (--null) with NUL-separated paths\n",
       {}, {"b_dec.wav"}},
      {"DashZeroTrailingNulNewlineInName",
       {"-q", "-0", "--files-from", FDir.File("dashzero.nul")}, 0, "",
       {"odd\nname_dec.wav", "b_dec.wav"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult r = Q7(c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    // The closing summary of a run of several files, whose times vary, aside.
    static const std::regex summary("[0-9]+ files: [^\n]*\n$");
    EXPECT_EQ(std::regex_replace(r.Err, summary, ""), c.Err);
    for (const std::string& name : c.Made) EXPECT_TRUE(fs::exists(FDir.File(name))) << name;
    for (const std::string& name : c.NotMade) EXPECT_FALSE(fs::exists(FDir.File(name))) << name;
    // No case may change tape_dec.wav.
    test::ExpectSameBytes(test::ReadFileBytes(tapeDec), tapeDecBefore);
    // Removing the made outputs lets the next case start without them, so its Made and NotMade
    // checks and --skip-existing see a clean directory.
    for (const std::string& name : c.Made) fs::remove(FDir.File(name));
  }
}

// -o - streams the very file that -o FILE writes; errors say so.
TEST_F(Q7decTest, DashOutputStreamsToStdout) {
  const std::string input = Sox("in.wav", {"-r", "48000", "-c", "2", "-b", "24"}, "0.3");
  const TBytes original = test::ReadFileBytes(input);
  ASSERT_EQ(Q7({"-q", "-o", FDir.File("file.wav"), input}).ExitCode, 0);
  TRunResult r = Q7({"-q", "-o", "-", input});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  const TBytes file = test::ReadFileBytes(FDir.File("file.wav"));
  // The streamed bytes must equal those of -o FILE, so the stream's header must already carry the
  // final sizes.
  EXPECT_EQ(TBytes(r.Out.begin(), r.Out.end()), file);
  // "-" means standard output, never a file named "-".
  EXPECT_FALSE(fs::exists(FDir.File("-")));

  // /dev/full fails every write with ENOSPC, reported as "No space left on device".
  r = RunProgram({"bash", "-c", "exec \"$0\" -q -o - \"$1\" > /dev/full", Q7dec, input},
                 FDir.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "q7dec: Cannot create: -: No space left on device\n");
  // Standard output appended to the input itself must be recognised as the input file, even though
  // the path given is "-".
  r = RunProgram({"bash", "-c", "exec \"$0\" -q -o - \"$1\" >> \"$1\"", Q7dec, input}, FDir.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "q7dec: Cannot create: -: it is the input file\n");
  // Closed, standard output is no file at all, whatever opens first.
  r = RunProgram({"bash", "-c", "exec \"$0\" -q -o - \"$1\" >&-", Q7dec, input}, FDir.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "q7dec: Cannot create: -: standard output is closed\n");
  // After all three failures the input still has its original bytes.
  test::ExpectSameBytes(test::ReadFileBytes(input), original);
}

// A signal while streaming: the output is incomplete and q7dec says so.
TEST_F(Q7decTest, InterruptedStreamSaysSo) {
  const std::string input = Sox("long.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "30");
  const std::string streamed = FDir.File(".stream");
  const pid_t pid = test::Spawn({Q7dec, "-q", "-o", "-", input}, streamed, FDir.File(".err"));
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until 100000 bytes have been streamed, that is, until decoding is under way, for at most
  // 20 s.
  while (fs::file_size(streamed) < 100000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(test::WaitExitCode(pid), 128 + SIGTERM);
  EXPECT_EQ(test::ReadText(FDir.File(".err")), "q7dec: Cannot create: -: interrupted, incomplete\n");
  // The full output would be 44 + 5292000 data bytes (30 s × 44100 × 2 × 2). Less arrived, so the
  // stream ended early.
  EXPECT_LT(fs::file_size(streamed), 44U + DataSizeOf(input));
}

// What the decode found wrong with an input is told, per file; the exit code
// stays 0.
TEST_F(Q7decTest, InputFaultsAreWarnedAbout) {
  TBytes floats;
  // Six floats, two of them non-finite (a NaN and minus infinity), make three stereo frames of 8
  // bytes.
  for (const float v : {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f,
                        -std::numeric_limits<float>::infinity(), 0.125f, 0.0f})
    test::AppendLE32(floats, std::bit_cast<std::uint32_t>(v));
  const std::string nan = FDir.Write("nan.wav", test::CanonicalWav({3, 2, 44100, 8, 32}, floats));
  TBytes cut = test::CanonicalWav({1, 2, 44100, 4, 16}, test::CountingBytes(4000));
  // The data size at bytes 40 to 43 was 4000, which is 0x0FA0. Setting byte 41 to 0x20 gives
  // 0x20A0 = 8352, which is 4352 more than the 4000 bytes present.
  cut[41] = 0x20;  // declares 8352 bytes
  const std::string shortFile = FDir.Write("short.wav", cut);
  const TRunResult r = Q7({"-q", nan, shortFile});
  EXPECT_EQ(r.ExitCode, 0);
  // The two files are decoded at once: their lines come in either order.
  EXPECT_EQ(SortedLines(r.Err),
            SortedLines(nan + ": warning: 2 non-finite samples (NaN or infinity) replaced by 0\n" +
                        shortFile +
                        ": warning: data chunk is 4352 bytes short of its declared size\n"));
  const TBytes out = test::ReadFileBytes(FDir.File("short_dec.wav"));
  // The output's data size is what was actually present, 4000 bytes, not the declared 8352.
  ASSERT_EQ(out.size(), 44U + 4000U);
  EXPECT_EQ(test::LE32At(out, 40), 4000U);
}

// Headers other writers leave: each decodes exactly as its canonical twin
// and tells what it found where the header was not to be taken at its word;
// tools nobody here wrote read the output as they read the twin.
TEST_F(Q7decTest, HeadersFromTheWildDecodeAsTheirTwin) {
  const test::TFmt stereo16{1, 2, 48000, 4, 16};
  // 4 × 4800 bytes is 4800 stereo 16-bit frames, 0.100 s at 48000 Hz.
  const TBytes data = test::CountingBytes(4 * 4800, 9);
  const std::string twin = FDir.Write("twin.wav", test::CanonicalWav(stereo16, data));
  const TBytes fmt = test::Chunk("fmt ", test::FmtBody(stereo16));
  // The data chunk declares 0 bytes, but the bytes appended after its header are the recording.
  TBytes unfinished = test::Riff({fmt, test::ChunkHeader("data", 0)}, 36);
  unfinished.insert(unfinished.end(), data.begin(), data.end());
  // One byte past the last whole frame. The output must match the twin, so this partial frame is
  // dropped.
  unfinished.push_back(1);  // a frame the recorder did not finish
  TBytes riffZero = test::CanonicalWav(stereo16, data);
  // The RIFF size is zeroed, and the file is expected to decode silently as the twin.
  std::fill_n(riffZero.begin() + 4, 4, 0);
  const struct {
    const char* Name;
    TBytes File;
    std::string Warning;  // after the path
  } cases[] = {
      {"DataSizeZero", unfinished,
       ": warning: data chunk size is 0 (an unfinished recording): decoded to the end of the "
       "file, 4800 frames (0.100 s)\n"},
      {"RiffSizeZero", riffZero, ""},
      {"DataBeforeFmt", test::Riff({test::Chunk("data", data), fmt}), ""},
  };
  ASSERT_EQ(Q7({"-q", twin}).ExitCode, 0);
  const TBytes expected = test::ReadFileBytes(FDir.File("twin_dec.wav"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = FDir.Write(std::string(c.Name) + ".wav", c.File);
    const TRunResult r = Q7({"-q", input});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, c.Warning.empty() ? "" : input + c.Warning);
    const std::string output = FDir.File(std::string(c.Name) + "_dec.wav");
    // Each variant must give exactly the twin's output bytes.
    EXPECT_TRUE(test::ReadFileBytes(output) == expected);
  }
  // ffprobe must read the recovered output as it reads the twin, with the same 4800 frames.
  EXPECT_EQ(FfprobeFormat(FDir.File("DataSizeZero_dec.wav"), FDir.Path()),
            FfprobeFormat(twin, FDir.Path()));
}

// Samples narrower than their container, or an extensible header whose
// valid bits are 0: decoded as the container's size, the output keeping the
// input's fmt chunk.
TEST_F(Q7decTest, ContainerSizeIsTakenWhereBitsSayLess) {
  const test::TFmt stereo32{1, 2, 48000, 8, 32};
  TBytes data;
  for (int i = 0; i < 4800; ++i)
    for (const double f : {0.05, 0.11})
      test::AppendLE32(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                 3e8 * std::sin(f * i))) & 0xFFFFFF00U);
  const std::string twin = FDir.Write("twin.wav", test::CanonicalWav(stereo32, data));
  ASSERT_EQ(Q7({"-q", twin}).ExitCode, 0);
  const TBytes twinOut = test::ReadFileBytes(FDir.File("twin_dec.wav"));
  // Two fmt chunks that say less than the container holds: a plain one with 24 bits in 4-byte
  // samples, and an extensible one with 0 valid bits.
  for (const TBytes& fmt : {test::FmtBody({1, 2, 48000, 8, 24}),
                            test::ExtensibleFmtBody(stereo32, 1, 0)}) {
    const std::string input =
        FDir.Write("in.wav", test::Riff({test::Chunk("fmt ", fmt), test::Chunk("data", data)}));
    const TRunResult r = Q7({"-q", "-f", input});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TBytes out = test::ReadFileBytes(FDir.File("in_dec.wav"));
    // The output is 12 bytes of RIFF header, 8 of fmt header, the input's fmt body, 8 of data
    // header and the data, with no metadata and no pad byte.
    ASSERT_EQ(out.size(), 20 + fmt.size() + 8 + data.size());
    // The fmt body at byte 20 is the input's own.
    EXPECT_TRUE(TBytes(out.begin() + 20, out.begin() + 20 + static_cast<long>(fmt.size())) == fmt);
    // The samples must equal the twin's, which start at byte 44 of its plain output.
    EXPECT_TRUE(std::equal(twinOut.begin() + 44, twinOut.end(),
                           out.end() - static_cast<long>(data.size())));
    EXPECT_EQ(FfprobeFormat(FDir.File("in_dec.wav"), FDir.Path()), FfprobeFormat(input, FDir.Path()));
  }
}

// Fewer valid bits than the container: decoded as PCM of the container size,
// and the output keeps the input's fmt chunk, which still describes it.
TEST_F(Q7decTest, ValidBitsBelowContainerKeepTheirFmtChunk) {
  const test::TFmt mono32{1, 1, 48000, 4, 32};
  // An extensible fmt chunk with 24 valid bits in a 32-bit container.
  const TBytes fmt = test::ExtensibleFmtBody(mono32, 1, 24);
  TBytes data;
  for (int i = 0; i < 4800; ++i)
    test::AppendLE32(
        data, static_cast<std::uint32_t>(static_cast<std::int32_t>(3e8 * std::sin(0.05 * i))) &
                  0xFFFFFF00U);
  const std::string input =
      FDir.Write("in.wav", test::Riff({test::Chunk("fmt ", fmt), test::Chunk("data", data)}));
  const std::string plain = FDir.Write("plain.wav", test::CanonicalWav(mono32, data));
  // Both files are decoded in one run, and their outputs are compared below.
  TRunResult r = Q7({"-q", input, plain});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const TBytes out = test::ReadFileBytes(FDir.File("in_dec.wav"));
  const TBytes plainOut = test::ReadFileBytes(FDir.File("plain_dec.wav"));
  // The same layout as above: headers, the input's fmt body and the data, nothing else.
  ASSERT_EQ(out.size(), 12U + 8U + fmt.size() + 8U + data.size());
  EXPECT_EQ(TBytes(out.begin() + 20, out.begin() + 20 + static_cast<long>(fmt.size())), fmt);
  // The RIFF size at byte 4 is the file size minus 8.
  EXPECT_EQ(test::LE32At(out, 4), out.size() - 8);
  // The sample bytes must equal those of the plain 32-bit twin.
  EXPECT_TRUE(std::equal(plainOut.begin() + 44, plainOut.end(),
                         out.end() - static_cast<long>(data.size())));
  EXPECT_EQ(FfprobeFormat(FDir.File("in_dec.wav"), FDir.Path()), FfprobeFormat(input, FDir.Path()));
}

// Multitrack: every channel comes out exactly as if it had been decoded
// alone as a mono file; the output keeps the input's fmt chunk.
struct TMultitrackCase {
  const char* Name;
  std::uint16_t Channels;
  std::uint16_t Tag;  // 1 or 3
  std::uint16_t Bits;
  bool Extensible;
  double Seconds;
};
void PrintTo(const TMultitrackCase& c, std::ostream* os) { *os << c.Name; }

class MultitrackTest : public Q7decTest, public ::testing::WithParamInterface<TMultitrackCase> {};

TEST_P(MultitrackTest, EveryChannelAsIfAlone) {
  const TMultitrackCase& c = GetParam();
  // Bytes per sample, for example 3 for 24 bits. The block align is channels times that, 18 for
  // Six24Extensible.
  const std::uint16_t sampleBytes = c.Bits / 8;
  const test::TFmt fmt{c.Tag, c.Channels, 48000,
                       static_cast<std::uint16_t>(c.Channels * sampleBytes), c.Bits};
  // The frame count comes from the duration, for example 48000 × 0.2 = 9600.
  const auto frames = static_cast<std::size_t>(48000 * c.Seconds);
  // Channel k: a tone of its own with loud and quiet passages.
  const auto sample = [&](std::size_t i, std::size_t k) {
    // Channel k alternates loud (0.7) and quiet (0.03) blocks of 1200 + 100k frames, so channel 0
    // is loud for frames 0 to 1199 and quiet for 1200 to 2399. Block lengths differ per channel,
    // as do the tones.
    const double env = (i / (1200 + 100 * k)) % 2 == 0 ? 0.7 : 0.03;
    return env * std::sin(0.01 * double(i) * double(k + 1) + double(k));
  };
  const auto append = [&](TBytes& b, double x) {
    // Float samples are written as their IEEE bits; integer samples are handled below.
    if (c.Tag == 3) return test::AppendLE32(b, std::bit_cast<std::uint32_t>(static_cast<float>(x)));
    // Samples are scaled by 2^(Bits-1), for example 32768 for 16 bits, and |x| ≤ 0.7 keeps the
    // value in range. The bytes go low byte first, little-endian.
    const auto v = static_cast<std::int64_t>(x * double(std::int64_t{1} << (c.Bits - 1)));
    for (int i = 0; i < sampleBytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  TBytes data;
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t k = 0; k < c.Channels; ++k) append(data, sample(i, k));
  const TBytes fmtBody =
      c.Extensible ? test::ExtensibleFmtBody(fmt, c.Tag, c.Bits) : test::FmtBody(fmt);
  const std::string input = FDir.Write(
      "multi.wav", test::Riff({test::Chunk("fmt ", fmtBody), test::Chunk("data", data)}));
  // The level -13.2 dB is used by the per-channel loop below as well.
  const TRunResult r = Q7({"-q", "-l", "-13.2", input});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const TBytes out = test::ReadFileBytes(FDir.File("multi_dec.wav"));
  // RIFF header 12 + fmt header 8 + fmt body + data header 8. No metadata follows.
  const std::size_t head = 12 + 8 + fmtBody.size() + 8;
  ASSERT_EQ(out.size(), head + data.size());
  EXPECT_EQ(TBytes(out.begin() + 20, out.begin() + 20 + static_cast<long>(fmtBody.size())),
            fmtBody);

  const test::TFmt mono{c.Tag, 1, 48000, sampleBytes, c.Bits};
  // Each channel is decoded alone by the loop and compared frame by frame with its slot in the
  // multitrack output.
  for (std::size_t k = 0; k < c.Channels; ++k) {
    SCOPED_TRACE(k);
    TBytes alone;
    for (std::size_t i = 0; i < frames; ++i) append(alone, sample(i, k));
    TWavFileIn reader;
    TWavFileOut writer;
    TQ7Calc decoder;
    // alone.wav and its output are rewritten for each channel.
    reader.Filename = FDir.Write("alone.wav", test::CanonicalWav(mono, alone));
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    ASSERT_TRUE(writer.NewFile(FDir.File("alone_dec.wav")));
    ASSERT_EQ(DecodeFile(reader, writer, decoder, {-13.2, 0}).Status, TDecodeStatus::Done);
    writer.CloseFile();
    const TBytes aloneOut = test::ReadFileBytes(FDir.File("alone_dec.wav"));
    bool same = true;
    for (std::size_t i = 0; i < frames && same; ++i)
      same = std::equal(aloneOut.begin() + 44 + static_cast<long>(i * sampleBytes),
                        aloneOut.begin() + 44 + static_cast<long>((i + 1) * sampleBytes),
                        out.begin() + static_cast<long>(head + (i * c.Channels + k) * sampleBytes));
    EXPECT_TRUE(same);
  }
  if (c.Channels <= 8) {
    EXPECT_EQ(FfprobeFormat(FDir.File("multi_dec.wav"), FDir.Path()),
              FfprobeFormat(input, FDir.Path()));
  }
}

// Four layouts with 3, 6, 8 and 64 channels, covering integer and float, plain and extensible. 64
// is the channel limit the rejection test names.
INSTANTIATE_TEST_SUITE_P(Layouts, MultitrackTest,
                         ::testing::Values(TMultitrackCase{"Three16", 3, 1, 16, false, 0.2},
                                           TMultitrackCase{"Six24Extensible", 6, 1, 24, true, 0.2},
                                           TMultitrackCase{"EightFloat", 8, 3, 32, true, 0.15},
                                           TMultitrackCase{"SixtyFour32", 64, 1, 32, false, 0.03}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Q7decTest, MultitrackLimitsAndDebugBand) {
  const auto file = [&](const char* name, std::uint16_t channels) {
    return FDir.Write(
        name, test::CanonicalWav({1, channels, 44100, static_cast<std::uint16_t>(2 * channels), 16},
                                 TBytes(std::size_t{channels} * 200, 0)));
  };
  const std::string sixtyFive = file("c65.wav", 65), three = file("c3.wav", 3);
  TRunResult r = Q7({"-q", sixtyFive});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "Not supported number of audio channels: " + sixtyFive +
                       ": 65 channels; supported: 1 to 64\n");
  // Three channels pass the channel limit but not the stereo-only debug band.
  r = Q7({"-q", "--debug-band", "B", three});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err,
            "Control signal debug output in (R) needs 2-ch stereo input file: " + three + "\n");
  // Without the band, three channels decode.
  EXPECT_EQ(Q7({"-q", three}).ExitCode, 0);
}

// Metadata chunks follow the data in the input's order, byte for byte; bext
// gains one coding-history line; the audio's own chunks are not copied.
TEST_F(Q7decTest, MetadataIsKeptAfterTheData) {
  TBytes bext(602, 0);
  const std::string description = "Tape 17, side A";
  // The description fills the start of the bext body, and mediainfo must report it below.
  std::copy(description.begin(), description.end(), bext.begin());
  const std::string history = "A=ANALOGUE,M=stereo,T=Studer A80\r\n";
  bext.insert(bext.end(), history.begin(), history.end());
  bext.insert(bext.end(), 6, 0);  // NUL padding after the history
  const std::string xml = "<?xml version=\"1.0\"?><BWFXML><PROJECT>tape17</PROJECT></BWFXML>";
  const TBytes ixml(xml.begin(), xml.end());
  TBytes list;
  test::AppendTag(list, "INFO");
  const TBytes title = test::Chunk("INAM", {'T', 'a', 'p', 'e', ' ', '1', '7', 0});
  list.insert(list.end(), title.begin(), title.end());
  TBytes cue;  // one cue point at sample 100
  for (const std::uint32_t v : {1U, 1U, 100U, 0x61746164U, 0U, 0U, 100U}) test::AppendLE32(cue, v);
  // 3000 frames of 16-bit stereo.
  const TBytes data = test::CountingBytes(4 * 3000, 3);
  // axml declares 500 bytes, but only 10 follow before the file ends, so it is warned about and
  // left out.
  TBytes cutTail = test::ChunkHeader("axml", 500);
  cutTail.insert(cutTail.end(), 10, 'x');
  // Chunks appear before and after data in mixed order. Only iXML, bext, LIST and cue must come
  // out, in that order; JUNK, PAD, fmt, data and the cut axml do not.
  const std::string input = FDir.Write(
      "meta.wav",
      test::Riff({test::Chunk("iXML", ixml),
                  test::Chunk("fmt ", test::FmtBody({1, 2, 48000, 4, 16})),
                  test::Chunk("bext", bext), test::Chunk("JUNK", TBytes(30, 0)),
                  test::Chunk("LIST", list), test::Chunk("data", data),
                  test::Chunk("PAD ", TBytes(8, 0)), test::Chunk("cue ", cue), cutTail}));
  TRunResult r = Q7({"-q", "-l", "-16", input});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(
      r.Err,
      input + ": warning: metadata chunk 'axml' is cut short by the end of the file; not copied\n");
  const TBytes out = test::ReadFileBytes(FDir.File("meta_dec.wav"));

  // The coding-history line that level -16 gives for this 48 kHz, 16-bit stereo input.
  const std::string line =
      "A=PCM,F=48000,W=16,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB\r\n";
  // The new line goes between the old history and its NUL padding: the 6 NULs are taken off, the
  // line is appended, and the 6 NULs are put back.
  TBytes newBext(bext.begin(), bext.end() - 6);
  newBext.insert(newBext.end(), line.begin(), line.end());
  newBext.insert(newBext.end(), 6, 0);
  TBytes trailing;
  for (const TBytes& c : {test::Chunk("iXML", ixml), test::Chunk("bext", newBext),
                          test::Chunk("LIST", list), test::Chunk("cue ", cue)})
    trailing.insert(trailing.end(), c.begin(), c.end());
  // The output is the plain 44-byte head, the data (12000 bytes, even, so no pad byte) and the
  // copied chunks.
  ASSERT_EQ(out.size(), 44 + data.size() + trailing.size());
  EXPECT_EQ(test::LE32At(out, 4), out.size() - 8);
  EXPECT_EQ(test::LE32At(out, 16), 16U);
  EXPECT_EQ(test::LE32At(out, 40), data.size());
  EXPECT_EQ(TBytes(out.begin() + 44 + static_cast<long>(data.size()), out.end()), trailing);

  // Tools nobody here wrote read the file and its metadata.
  EXPECT_EQ(SoxFormat(FDir.File("meta_dec.wav"), FDir.Path()), SoxFormat(input, FDir.Path()));
  EXPECT_EQ(FfprobeFormat(FDir.File("meta_dec.wav"), FDir.Path()),
            FfprobeFormat(input, FDir.Path()));
  const TRunResult info =
      RunProgram({"mediainfo", "--Inform=General;%Description%|%Encoded_Library_Settings%",
                  FDir.File("meta_dec.wav")},
                 FDir.Path());
  EXPECT_NE(info.Out.find(description), std::string::npos) << info.Out;
  // mediainfo must find both the description and the new history line.
  EXPECT_NE(info.Out.find("q7 Audio Decoder 1.0.1 decode;ref -16.0 dB"), std::string::npos)
      << info.Out;

  r = Q7({"-q", "-f", "--strip-metadata", input});
  EXPECT_EQ(r.ExitCode, 0);
  // --strip-metadata leaves only the bare 44-byte head and the data.
  EXPECT_EQ(test::ReadFileBytes(FDir.File("meta_dec.wav")).size(), 44 + data.size());
}

// The coding-history line goes after the last text, on a line of its own.
TEST(CodingHistoryTest, LineJoinsTheHistory) {
  const std::string line = "A=PCM\r\n";
  // A bext body: 602 bytes of 1, then the history, then `nuls` NUL bytes.
  const auto bext = [](const std::string& history, std::size_t nuls) {
    TBytes b(602 + history.size() + nuls, 0);
    std::fill_n(b.begin(), 602, std::uint8_t{1});
    std::copy(history.begin(), history.end(), b.begin() + 602);
    return b;
  };
  const struct {
    // The input to WithCodingHistory and its expected output.
    TBytes In, Out;
  } cases[] = {
      {bext("", 0), bext("A=PCM\r\n", 0)},
      {bext("", 4), bext("A=PCM\r\n", 4)},
      {bext("X=1\r\n", 0), bext("X=1\r\nA=PCM\r\n", 0)},
      {bext("X=1", 3), bext("X=1\r\nA=PCM\r\n", 3)},
      {TBytes(100, 1), TBytes(100, 1)},
  };
  // An empty history gets the line, and trailing NULs stay after it. A history lacking its final
  // CR LF gets one before the line. A body under 602 bytes comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(WithCodingHistory(c.In, line), c.Out);
}

// Several bext chunks: the first that can carry the coding-history line
// gets it, whatever its size; every other bext is copied byte for byte; one
// too short for its fixed part is copied unchanged, with a warning, and
// never left where a reader of the fixed part would run off the file. The
// file and the stream are the same bytes.
TEST_F(Q7decTest, EveryBextIsKeptAndOneGetsTheLine) {
  const auto bext = [](const std::string& history, const std::size_t historyRepeats = 1) {
    std::string b(602, 'd');
    for (std::size_t i = 0; i < historyRepeats; ++i) b += history;
    return TBytes(b.begin(), b.end());
  };
  const std::string line =
      "A=PCM,F=48000,W=16,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB\r\n";
  const auto withLine = [&line](TBytes b) {
    b.insert(b.end(), line.begin(), line.end());
    return b;
  };
  // 30000 copies of a 36-byte history line after the fixed part.
  const TBytes big = bext("A=ANALOGUE,M=stereo,T=tape 1100 kB\r\n", 30000);  // 1.1 MB
  const TBytes small = bext("A=ANALOGUE\r\n");
  // 100 bytes, under the fixed 602, so this bext cannot take the line.
  const TBytes shortBext(100, 's');
  const auto note = [](std::size_t bytes) {
    return ": warning: metadata chunk 'bext' of " + std::to_string(bytes) +
           " bytes is shorter than its fixed 602-byte part; copied unchanged, without a "
           "coding-history line\n";
  };
  // Each case lists the chunks before and after the data, the chunks expected after the output's
  // data, and the warning.
  const struct {
    const char* Name;
    std::vector<TBytes> Before, After;  // chunks before and after the data
    std::vector<TBytes> Expected;       // the output's chunks after the data
    std::string Warning;                // after the input's path
  } cases[] = {
      {"BigThenSmall",
       {test::Chunk("bext", big), test::Chunk("bext", small)},
       {},
       {test::Chunk("bext", withLine(big)), test::Chunk("bext", small)},
       ""},
      {"EmptyThenReal",
       {test::Chunk("bext", {}), test::Chunk("bext", small)},
       {},
       {test::Chunk("bext", {}), test::Chunk("bext", withLine(small))},
       note(0)},
      {"ShortThenReal",
       {test::Chunk("bext", shortBext)},
       {test::Chunk("bext", small)},
       {test::Chunk("bext", shortBext), test::Chunk("bext", withLine(small))},
       note(100)},
      // Alone after the data, it is followed by filler up to its fixed part.
      {"ShortAlone",
       {test::Chunk("bext", shortBext)},
       {},
       {test::Chunk("bext", shortBext), test::Chunk("JUNK", TBytes(602 - 100 - 8, 0))},
       note(100)},
  };
  const TBytes data = test::CountingBytes(4 * 4800, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TBytes> chunks = {test::Chunk("fmt ", test::FmtBody({1, 2, 48000, 4, 16}))};
    chunks.insert(chunks.end(), c.Before.begin(), c.Before.end());
    chunks.push_back(test::Chunk("data", data));
    chunks.insert(chunks.end(), c.After.begin(), c.After.end());
    const std::string input = FDir.Write("in.wav", test::Riff(chunks));
    const std::string output = FDir.File("in_dec.wav");

    TRunResult r = Q7({"-q", "-f", "-l", "-16", input});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, c.Warning.empty() ? "" : input + c.Warning);
    const TBytes out = test::ReadFileBytes(output);
    TBytes trailing;
    for (const TBytes& e : c.Expected) trailing.insert(trailing.end(), e.begin(), e.end());
    // The output is the head, the data (19200 bytes, even) and the expected chunks.
    ASSERT_EQ(out.size(), 44 + data.size() + trailing.size());
    EXPECT_EQ(test::LE32At(out, 4), out.size() - 8);
    EXPECT_TRUE(TBytes(out.begin() + 44 + static_cast<long>(data.size()), out.end()) == trailing);
    EXPECT_EQ(FfprobeFormat(output, FDir.Path()), FfprobeFormat(input, FDir.Path()));
    EXPECT_EQ(SoxFormat(output, FDir.Path()), SoxFormat(input, FDir.Path()));

    // Streaming the same input to standard output must give the same bytes and the same warning.
    r = Q7({"-q", "-l", "-16", "-o", "-", input});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, c.Warning.empty() ? "" : input + c.Warning);
    EXPECT_TRUE(TBytes(r.Out.begin(), r.Out.end()) == out);
  }
}

// Above the RIFF limit the output is RF64, and other tools read it as the
// same audio as the plain file.
TEST_F(Q7decTest, Rf64OutputIsReadByOtherTools) {
  const std::string input = Sox("in.wav", {"-r", "48000", "-c", "2", "-b", "24"}, "0.2");
  // 0xFFFFFFFF keeps plain RIFF. 1000 is far below the 57600 data bytes (0.2 × 48000 × 2 × 3), so
  // it forces RF64.
  for (const std::uint64_t limit : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{1000}}) {
    TWavFileIn reader;
    TWavFileOut writer;
    TQ7Calc decoder;
    reader.Filename = input;
    ASSERT_TRUE(reader.OpenFile());
    ASSERT_EQ(reader.ReadHeader(), 0);
    // MaxRiffSize is set before NewFile opens the output.
    writer.MaxRiffSize = limit;
    const std::string out = FDir.File(limit == 1000 ? "rf64.wav" : "plain.wav");
    ASSERT_TRUE(writer.NewFile(out));
    ASSERT_EQ(DecodeFile(reader, writer, decoder, {}).Status, TDecodeStatus::Done);
    // Only the 1000-byte limit makes the writer produce RF64.
    EXPECT_EQ(writer.IsRf64(), limit == 1000);
  }
  const std::string rf64 = FDir.File("rf64.wav"), plain = FDir.File("plain.wav");
  const TBytes rf64Bytes = test::ReadFileBytes(rf64);
  EXPECT_EQ(std::string(rf64Bytes.begin(), rf64Bytes.begin() + 4), "RF64");
  EXPECT_EQ(SoxFormat(rf64, FDir.Path()), SoxFormat(plain, FDir.Path()));
  EXPECT_EQ(FfprobeFormat(rf64, FDir.Path()), FfprobeFormat(plain, FDir.Path()));
  const auto media = [&](const std::string& path) {
    return RunProgram(
               {"mediainfo",
                "--Inform=Audio;%Format%|%Channels%|%SamplingRate%|%BitDepth%|%StreamSize%", path},
               FDir.Path())
        .Out;
  };
  // mediainfo's format, channels, rate, bit depth and stream size must be equal for the two files.
  EXPECT_EQ(media(rf64), media(plain));
  EXPECT_NE(media(rf64).find("PCM|2|48000|24|"), std::string::npos);
  // q7dec reads its own RF64 back.
  ASSERT_EQ(Q7({"-q", rf64}).ExitCode, 0);
  ASSERT_EQ(Q7({"-q", plain}).ExitCode, 0);
  // Decoding the RF64 file and the plain file gives the same output bytes.
  test::ExpectSameBytes(test::ReadFileBytes(FDir.File("rf64_dec.wav")),
            test::ReadFileBytes(FDir.File("plain_dec.wav")));
}

// Odd data (24-bit mono, an odd number of frames) ends the output with its
// pad byte, in every sample format that keeps it odd and on standard output;
// other tools read the frames.
TEST_F(Q7decTest, OddDataEndsWithItsPadByte) {
  // The input's own data chunk padded, nothing after it.
  const std::string input =
      FDir.Write("odd.wav", test::CanonicalWav({1, 1, 48000, 3, 24}, test::CountingBytes(3 * 4801)));
  // 14403 data bytes, an odd count, plus the pad byte.
  ASSERT_EQ(test::ReadFileBytes(input).size(), 44U + 3 * 4801 + 1);
  TRunResult r;
  for (const char* format : {"same", "s24", "s16"}) {
    SCOPED_TRACE(format);
    const std::string output = FDir.File("out.wav");
    r = Q7({"-q", "-f", "--format", format, "-o", output, input});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TBytes file = test::ReadFileBytes(output);
    const std::uint32_t data = DataSizeOf(output);
    // s16 makes 9602 bytes, an even count; same and s24 keep 14403 odd bytes.
    EXPECT_EQ(data, (std::string(format) == "s16" ? 2U : 3U) * 4801U);
    ASSERT_EQ(file.size(), 44U + data + data % 2);
    EXPECT_EQ(test::LE32At(file, 4), file.size() - 8);
    if (data % 2 != 0) {
      // The pad byte is zero.
      EXPECT_EQ(file.back(), 0);
    }
    // The pad byte must not be read as a metadata chunk.
    EXPECT_EQ(MetadataOf(output), TBytes{});
    EXPECT_NE(FfprobeFormat(output, FDir.Path()).find("duration_ts=4801"), std::string::npos)
        << FfprobeFormat(output, FDir.Path());
    EXPECT_NE(SoxFormat(output, FDir.Path()).find("4801 samples"), std::string::npos)
        << SoxFormat(output, FDir.Path());
    // Standard output must carry the same pad byte.
    r = Q7({"-q", "--format", format, "-o", "-", input});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TBytes(r.Out.begin(), r.Out.end()), file);
  }
}

// A mono or stereo extensible input on other speakers than the plain form
// stands for keeps its channel mask, in its own sample format or another.
TEST_F(Q7decTest, ChannelMaskOfOneOrTwoChannelsStays) {
  const struct {
    std::uint16_t Channels;
    std::uint32_t Mask;
    bool Extensible;
  } cases[] = {{1, 0x4, false}, {1, 0x1, true}, {2, 0x3, false}, {2, 0x30, true},
               {2, 0x80000003, true}};
  const auto probe = [&](const std::string& path) {
    return RunProgram({"ffprobe", "-v", "error", "-show_entries",
                       "stream=channels,channel_layout", "-of", "default=nw=1", path},
                      FDir.Path());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Channels << " channels, mask " << c.Mask);
    // 24-bit frames of 3 bytes per channel.
    const test::TFmt layout{1, c.Channels, 48000, static_cast<std::uint16_t>(3 * c.Channels), 24};
    const std::string input = FDir.Write(
        "in.wav", test::Riff({test::Chunk("fmt ", test::ExtensibleFmtBody(layout, 1, 24, true,
                                                                         c.Mask)),
                              test::Chunk("data", test::CountingBytes(4800 * layout.BlockAlign))}));
    const TRunResult in = probe(input);
    for (const char* format : {"same", "f32"}) {
      SCOPED_TRACE(testing::Message() << c.Channels << " channels, mask " << c.Mask << ", "
                                      << format);
      const std::string output = FDir.File("out.wav");
      TRunResult r = Q7({"-q", "-f", "--format", format, "-o", output, input});
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      const TBytes file = test::ReadFileBytes(output);
      const bool f32 = std::string(format) == "f32";
      // The tag at byte 20 is 0xFFFE for an extensible fmt chunk, otherwise 3 for f32 and 1 for
      // the rest.
      EXPECT_EQ(test::LE16At(file, 20), c.Extensible ? 0xFFFE : f32 ? 3 : 1);
      if (c.Extensible) {
        // In an extensible fmt chunk the mask is 20 bytes into the body, which is byte 40 of the
        // file.
        EXPECT_EQ(test::LE32At(file, 40), c.Mask);
      }
      // ffprobe names no layout for a plain fmt chunk; an extensible one's is
      // the input's.
      r = probe(output);
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      if (c.Extensible) {
        EXPECT_EQ(r.Out, in.Out);
      } else {
        // Only the first line, channels=N, is compared.
        EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "channels=" + std::to_string(c.Channels));
      }
    }
  }
}

// --format writes the decoder's values in each sample format, as tools
// nobody here wrote read them: stereo from sox and a 5.1 file from ffmpeg,
// whose channel layout stays; standard output gets the same bytes.
TEST_F(Q7decTest, EachOutputFormatIsReadByOtherTools) {
  const std::string stereo = Sox("stereo.wav", {"-r", "48000", "-c", "2", "-b", "16"}, "0.2");
  const std::string surround = FDir.File("surround.wav");
  // A 5.1 file: one sine panned into six channels at different gains, as 24-bit PCM.
  TRunResult r = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=0.2", "-af",
                             "pan=5.1|c0=c0|c1=0.5*c0|c2=c0|c3=0.2*c0|c4=c0|c5=0.7*c0", "-c:a",
                             "pcm_s24le", "-y", surround},
                            FDir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Each output format with sox's encoding and precision texts and ffprobe's codec name.
  const struct {
    const char* Format;
    const char* SoxEncoding;
    const char* SoxPrecision;
    const char* Codec;
  } cases[] = {{"s16", "16-bit Signed Integer PCM", "16-bit", "pcm_s16le"},
               {"s24", "24-bit Signed Integer PCM", "24-bit", "pcm_s24le"},
               {"s32", "32-bit Signed Integer PCM", "32-bit", "pcm_s32le"},
               {"f32", "32-bit Floating Point PCM", "25-bit", "pcm_f32le"},
               {"f64", "64-bit Floating Point PCM", "54-bit", "pcm_f64le"}};
  const auto probe = [&](const std::string& path, const char* entries) {
    // With nk=1, ffprobe prints values without keys, one per line.
    return RunProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                       "default=nw=1:nk=1", path},
                      FDir.Path())
        .Out;
  };
  for (const std::string& input : {stereo, surround}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(input + " " + c.Format);
      const std::string out = FDir.File(std::string("out_") + c.Format + ".wav");
      r = Q7({"-q", "-f", "--format", c.Format, "-o", out, input});
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(r.Err, "");
      const std::string sox = SoxFormat(out, FDir.Path());
      EXPECT_NE(sox.find(std::string("Sample Encoding: ") + c.SoxEncoding), std::string::npos)
          << sox;
      EXPECT_NE(sox.find(std::string("Precision      : ") + c.SoxPrecision), std::string::npos)
          << sox;
      const char* entries = "stream=codec_name,sample_rate,channels,channel_layout,duration_ts";
      std::string expected = probe(input, entries);
      // The first value, the codec name, is replaced with the expected codec. The rate, channels,
      // layout and duration must match the input's.
      expected.replace(0, expected.find('\n'), c.Codec);
      EXPECT_EQ(probe(out, entries), expected);
      // Streaming is checked once, for f64 of the stereo input.
      if (input == stereo && std::string(c.Format) == "f64") {
        r = Q7({"-q", "--format", "f64", "-o", "-", input});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        test::ExpectSameBytes(TBytes(r.Out.begin(), r.Out.end()), test::ReadFileBytes(out));
      }
    }
  }
  r = Q7({"--help"});
  EXPECT_NE(r.Out.find("--format"), std::string::npos);
  EXPECT_NE(r.Out.find("--dither"), std::string::npos);
}

// --dither: integer outputs only, the same file on every run.
TEST_F(Q7decTest, DitherIsRepeatableAndOffByDefault) {
  const std::string input = Sox("in.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "0.3");
  const auto decode = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-q", "-f", "-o", FDir.File("out.wav"), input});
    const TRunResult r = Q7(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return test::ReadFileBytes(FDir.File("out.wav"));
  };
  const TBytes plain = decode({});
  const TBytes dithered = decode({"--dither"});
  // With a 16-bit input, same and s16 both give the plain output.
  EXPECT_EQ(decode({"--format", "same"}), plain);
  EXPECT_EQ(decode({"--format", "s16"}), plain);
  // Dither changes the bytes.
  EXPECT_NE(dithered, plain);
  // A second dithered run with one job gives the same bytes, so dither is repeatable.
  EXPECT_EQ(decode({"--dither", "-j", "1"}), dithered);
  EXPECT_EQ(decode({"--format", "s16", "--dither"}), dithered);
  // On a float output, --dither changes nothing.
  EXPECT_EQ(decode({"--format", "f32", "--dither"}), decode({"--format", "f32"}));
}

// RF64 and BW64 inputs from another writer decode as their plain twins.
TEST_F(Q7decTest, Rf64InputsDecodeAsTheirPlainTwin) {
  const std::string plain = Sox("plain.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "0.2");
  // With -rf64 always, ffmpeg writes an RF64 header even for this small file.
  TRunResult r = RunProgram({"ffmpeg", "-v", "error", "-i", plain, "-c:a", "pcm_s16le", "-rf64",
                             "always", "-fflags", "+bitexact", "-y", FDir.File("rf64.wav")},
                            FDir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  TBytes bw64 = test::ReadFileBytes(FDir.File("rf64.wav"));
  ASSERT_EQ(std::string(bw64.begin(), bw64.begin() + 4), "RF64");
  // Only the first four bytes change, giving the BW64 form of the same file.
  std::copy_n("BW64", 4, bw64.begin());
  FDir.Write("bw64.wav", bw64);
  for (const char* name : {"plain.wav", "rf64.wav", "bw64.wav"}) {
    // --strip-metadata leaves only head and data, so the three outputs can match byte for byte.
    r = Q7({"-q", "--strip-metadata", FDir.File(name)});
    EXPECT_EQ(r.ExitCode, 0) << name << r.Err;
  }
  const TBytes expected = test::ReadFileBytes(FDir.File("plain_dec.wav"));
  test::ExpectSameBytes(test::ReadFileBytes(FDir.File("rf64_dec.wav")), expected);
  test::ExpectSameBytes(test::ReadFileBytes(FDir.File("bw64_dec.wav")), expected);
}

// ---------------------------------------------------------------- batches

class BatchTest : public Q7decTest {
 protected:
  // Inputs of every kind a batch may hold, each different from the others.
  std::vector<std::string> Inputs() const {
    // Five inputs that differ in rate, channels, bits, encoding and length.
    return {Sox("a.wav", {"-r", "44100", "-c", "1", "-b", "16"}, "0.4"),
            Sox("b.wav", {"-r", "48000", "-c", "2", "-b", "24"}, "0.3"),
            Sox("c.wav", {"-r", "96000", "-c", "2", "-b", "32", "-e", "floating-point"}, "0.2"),
            Sox("d.wav", {"-r", "44100", "-c", "3", "-b", "16"}, "0.3"),
            Sox("e.wav", {"-r", "192000", "-c", "1", "-b", "24"}, "0.1")};
  }
  // The outputs beside the inputs, read and removed.
  std::vector<TBytes> TakeOutputs(const std::vector<std::string>& inputs) const {
    std::vector<TBytes> outputs;
    for (const std::string& input : inputs) {
      // Drops ".wav" (4 characters) and appends "_dec.wav".
      const std::string out = input.substr(0, input.size() - 4) + "_dec.wav";
      outputs.push_back(test::ReadFileBytes(out));
      ::unlink(out.c_str());
    }
    return outputs;
  }
};

// However many files run at once, each output is the one -j 1 writes.
TEST_F(BatchTest, FilesAtOnceGiveTheBytesOfOneAtATime) {
  const std::vector<std::string> inputs = Inputs();
  std::vector<std::string> args = {"-q", "-l", "-14.5", "-j", "1"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(Q7(args).ExitCode, 0);
  const std::vector<TBytes> expected = TakeOutputs(inputs);
  for (const TBytes& out : expected) ASSERT_GT(out.size(), 44U);
  // Job counts given as -j N, as --jobs=N, and the default.
  const std::vector<std::vector<std::string>> jobs = {{"-j", "2"}, {"--jobs=3"}, {"-j", "16"}, {}};
  for (const auto& j : jobs) {
    SCOPED_TRACE(::testing::PrintToString(j));
    std::vector<std::string> parallel = {"-q", "-l", "-14.5"};
    parallel.insert(parallel.end(), j.begin(), j.end());
    parallel.insert(parallel.end(), inputs.begin(), inputs.end());
    const TRunResult r = Q7(parallel);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The outputs must be identical to the bytes written with -j 1.
    EXPECT_EQ(TakeOutputs(inputs), expected);
  }
}

// Files that fail do not stop the others; every line is whole and names its
// file; the exit code is the worst of all.
TEST_F(BatchTest, FailuresLeaveTheOtherFilesDecoded) {
  const std::vector<std::string> good = Inputs();
  const std::string missing = FDir.File("missing.wav");
  const std::string text = FDir.Write("text.wav", TBytes(100, 'x'));
  const std::string slow = Sox("slow.wav", {"-r", "22050", "-c", "2", "-b", "16"});
  const std::string taken = FDir.Write("b_dec.wav", TBytes(10, 'o'));
  // Eight inputs: missing, a, text, b, slow, c, d and e. b's output is already taken, so a, c, d
  // and e are decoded and four fail.
  std::vector<std::string> args = {"-j", "2", missing, good[0], text, good[1], slow};
  args.insert(args.end(), good.begin() + 2, good.end());
  const TRunResult r = Q7(args);
  EXPECT_EQ(r.ExitCode, 1);
  std::vector<std::string> lines = SortedLines(r.Err);
  std::vector<std::string> messages;
  std::string summary;
  for (const std::string& line : lines) {
    // The summary line starts with the file count and is kept apart from the other messages.
    if (line.rfind("8 files: ", 0) == 0)
      summary = line;
    else if (line.find(": elapsed time: ") == std::string::npos)
      messages.push_back(line);
  }
  // 4 decoded and 4 failed out of 8. The timings after the semicolon vary.
  EXPECT_EQ(summary.rfind("8 files: 4 decoded, 0 skipped, 4 failed, 0 warnings; ", 0), 0U)
      << r.Err;
  EXPECT_EQ(messages, SortedLines("Cannot open: " + missing +
                                  ": No such file or directory\nNo RIFF File: " + text +
                                  "\nNot supported sampling rate: " + slow +
                                  ": 22050 Hz; supported: 44100, 48000, 96000 or 192000 Hz\n" +
                                  taken +
                                  " exists, use --force\n"));
  // Closing lines of the four decoded files, each whole.
  std::size_t closing = 0;
  for (const std::string& line : lines) {
    if (line.find(": elapsed time: ") == std::string::npos) continue;
    ++closing;
    // Each closing line is whole, carries its realtime factor and starts with one decoded input's
    // path.
    EXPECT_NE(line.find("realtime factor "), std::string::npos) << line;
    EXPECT_TRUE(line.rfind(good[0], 0) == 0 || line.rfind(good[2], 0) == 0 ||
                line.rfind(good[3], 0) == 0 || line.rfind(good[4], 0) == 0)
        << line;
  }
  EXPECT_EQ(closing, 4U);
  // The taken output keeps its ten bytes.
  EXPECT_EQ(test::ReadFileBytes(taken), TBytes(10, 'o'));
  // Indices 0, 2, 3 and 4 are a, c, d and e, whose outputs hold all of their input's data.
  for (const std::size_t k : {0, 2, 3, 4})
    EXPECT_EQ(DataSizeOf(good[k].substr(0, good[k].size() - 4) + "_dec.wav"), DataSizeOf(good[k]))
        << good[k];
}

// A signal stops every file under way and starts no other: no output, no
// temporary file, exit 128 + the signal.
TEST_F(BatchTest, SignalDuringABatchLeavesNoFiles) {
  std::vector<std::string> inputs;
  for (const char* name : {"l1.wav", "l2.wav", "l3.wav"})
    inputs.push_back(Sox(name, {"-r", "44100", "-c", "1", "-b", "16"}, "30"));
  for (const int sig : {SIGINT, SIGTERM}) {
    std::vector<std::string> args = {Q7dec, "-q", "-j", "2"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const pid_t pid = test::Spawn(args, FDir.File(".out"), FDir.File(".err"));
    ASSERT_GT(pid, 0);
    // Signal once two temporary outputs exist, that is once two decodes are under way.
    std::size_t started = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started < 2 && std::chrono::steady_clock::now() < deadline) {
      started = 0;
      for (const auto& e : fs::directory_iterator(FDir.Path()))
        if (e.path().filename().string().find("_dec.wav.") != std::string::npos) ++started;
      if (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(started, 2U);
    ::kill(pid, sig);
    EXPECT_EQ(test::WaitExitCode(pid), 128 + sig) << sig;
    std::vector<std::string> known = inputs;
    known.push_back(FDir.File(".out"));
    known.push_back(FDir.File(".err"));
    EXPECT_EQ(OtherFiles(known), std::vector<std::string>{});
  }
}

// A signal before or between files: every input whose output was not
// written is named.
TEST_F(BatchTest, InterruptedBatchNamesTheInputsNotDecoded) {
  const std::vector<std::string> inputs = Inputs();
  for (const int sig : {SIGINT, SIGTERM}) {
    std::vector<std::string> args = {Q7dec, "-q", "-j", "2"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // The run gets the signal and must exit with 128 plus it, naming each of the five inputs in
    // order as not decoded.
    const TRunResult r = RunProgram(args, FDir.Path(), sig);
    EXPECT_EQ(r.ExitCode, 128 + sig);
    std::string expected;
    for (const std::string& input : inputs) expected += "q7dec: " + input + ": not decoded (interrupted)\n";
    EXPECT_EQ(r.Err, expected);
    // No output and no temporary file is left beside the inputs.
    EXPECT_EQ(OtherFiles(inputs), std::vector<std::string>{});
  }
}

// The threads of the process while it decodes never exceed -j, and a lone
// stereo file uses its decoder's worker when -j allows it.
TEST_F(BatchTest, ThreadsStayWithinTheBudget) {
  // Long enough for the poll below to see every file's steady state.
  const std::string stereo = Sox("s.wav", {"-r", "48000", "-c", "2", "-b", "16"}, "6");
  const std::string stereo2 = Sox("t.wav", {"-r", "48000", "-c", "2", "-b", "16"}, "6");
  const std::string mono = Sox("m.wav", {"-r", "48000", "-c", "1", "-b", "16"}, "6");
  const std::string many = Sox("x.wav", {"-r", "48000", "-c", "4", "-b", "16"}, "3");
  // hardware_concurrency may return 0, so the count is at least 1.
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const struct {
    std::vector<std::string> Args;
    unsigned Most;  // threads seen at most, and in the steady state
  } cases[] = {
      {{"-j", "1", stereo}, 1},
      {{"-j", "2", stereo}, 2},
      {{"-j", "4", stereo}, 2},
      {{stereo}, std::min(cores, 2U)},
      {{"-j", "1", many}, 1},
      {{"-j", "2", many}, 2},
      {{"-j", "2", mono, stereo, stereo2}, 2},
      {{"-j", "3", stereo, stereo2}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    std::vector<std::string> args = {Q7dec, "-q", "-f"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const pid_t pid = test::Spawn(args, FDir.File(".out"), FDir.File(".err"));
    ASSERT_GT(pid, 0);
    // Each thread of the process appears as an entry under /proc/PID/task.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    unsigned most = 0;
    int status = -1;
    // Polls every 200 µs until the child exits; with WNOHANG, waitpid returns 0 while it runs.
    // Errors while iterating the task directory, such as after it is gone, just end that count.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      std::error_code ec;
      unsigned now = 0;
      for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) ++now;
      most = std::max(most, now);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The highest count seen must equal the expected number, neither more nor less.
    EXPECT_EQ(most, c.Most);
  }
}

}  // namespace
}  // namespace q7
