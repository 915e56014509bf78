// q7dec's records of its decodes (--report), resumable batches
// (--skip-existing, --files-from), --verify and the batch summary, end to
// end on files made by sox and ffmpeg; every report is checked against the
// schema in docs/ by Python's jsonschema.

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "Sha256.h"
#include "WavFileIn.h"
#include "WavFixtures.h"

namespace q7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunProgram;
using test::TRunResult;

// These are paths from compile definitions: the decoder, the report schema, a Python validator and
// a CSV tool.
const std::string Q7dec = Q7DEC_PATH;
const std::string Schema = Q7_REPORT_SCHEMA;
const std::string Validator = Q7_VALIDATE_REPORTS;
const std::string ReportCsv = Q7_REPORT_CSV;

// Every JSON document of a report file (JSON Lines) or folder.
std::vector<json> ReadReports(const std::string& path) {
  std::vector<json> docs;
  // In a folder, each .json file is one document, in the directory's unspecified order. Any other
  // file extension is ignored.
  if (fs::is_directory(path)) {
    for (const auto& e : fs::directory_iterator(path))
      if (e.path().extension() == ".json")
        docs.push_back(json::parse(test::ReadText(e.path().string())));
    return docs;
  }
  std::istringstream lines(test::ReadText(path));
  std::string line;
  while (std::getline(lines, line)) docs.push_back(json::parse(line));
  return docs;
}

// The file records by input path, and the summaries.
struct TReports {
  // Records are kept as a vector per input, because a restarted batch appends several records for
  // one input.
  std::map<std::string, std::vector<json>> Files;
  std::vector<json> Summaries;
};

TReports Sorted(const std::vector<json>& docs) {
  TReports r;
  for (const json& d : docs) {
    // Every document that is not a summary is treated as a file record. A missing key throws from
    // at().
    if (d.at("type") == "summary")
      r.Summaries.push_back(d);
    else
      r.Files[d.at("input").at("path").get<std::string>()].push_back(d);
  }
  return r;
}

// The record file of an output in a report folder: <name>.<hash>.json.
std::string FolderRecord(const std::string& dir, const std::string& outputName) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The 22 extra characters are "." plus 16 more plus ".json". If nothing matches, a path that
    // does not exist is returned, so reading it fails visibly.
    if (name.rfind(outputName + ".", 0) == 0 && name.size() == outputName.size() + 22) return e.path().string();
  }
  return dir + "/(no record of " + outputName + ")";
}

// SHA-256 of a WAV file's data chunk, read by the reader.
std::string DataSha(const std::string& path) {
  TWavFileIn reader;
  reader.Filename = path;
  if (!reader.OpenFile() || reader.ReadHeader() != 0) return "unreadable";
  std::vector<std::uint8_t> data(reader.DataSize());
  const std::size_t n = reader.ReadRaw(reader.DataStart(), data);
  // Only what ReadRaw returned is hashed, so a file that ends inside its data chunk hashes the
  // bytes it holds. "unreadable" never equals a hex digest.
  data.resize(n);
  return Sha256Hex(data);
}

class Q7decReportTest : public ::testing::Test {
 protected:
  TRunResult Q7(std::vector<std::string> args) const {
    args.insert(args.begin(), Q7dec);
    return RunProgram(args, FDir.Path());
  }
  TRunResult Shell(const std::string& script) const {
    // The folder path is single-quoted in the script, so it must not contain a quote.
    return RunProgram({"sh", "-c", "cd '" + FDir.Path() + "' && " + script}, FDir.Path());
  }
  std::string Sox(const std::string& name, const std::vector<std::string>& format,
                  const std::string& seconds = "0.5", const std::string& signal = "pinknoise") {
    const std::string path = FDir.File(name);
    std::vector<std::string> args = {"sox", "-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.insert(args.end(), {path, "synth", seconds});
    // "sine 1000": the signal and its frequency.
    std::istringstream words(signal);
    // The signal is split on whitespace, so "sine 440 sine 300 vol 3" becomes separate synth
    // arguments.
    for (std::string w; words >> w;) args.push_back(w);
    args.insert(args.end(), {"vol", "0.3"});
    EXPECT_EQ(RunProgram(args, FDir.Path()).ExitCode, 0);
    return path;
  }
  // Validates report files or folders; the validator's complaints on failure.
  void ExpectValid(const std::vector<std::string>& paths) const {
    // The validator gets the schema first, then every path. Exit 0 means every document matched
    // the schema.
    std::vector<std::string> args = {"/usr/bin/python3", Validator, Schema};
    args.insert(args.end(), paths.begin(), paths.end());
    const TRunResult r = RunProgram(args, FDir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  }

  test::TTempDir FDir;
};

// Both kinds of report hold one valid record per input, formats and digests
// as the files have them, the broken input's failure, and a summary.
TEST_F(Q7decReportTest, RecordsEveryInputAsTheFilesAre) {
  struct TInput {
    std::string Path, Form, SampleFormat;
    std::uint32_t Channels, Rate;
    bool Decodes;
  };
  // rf64.wav does not exist yet; ffmpeg makes it below from stereo24.wav as 16-bit. broken.wav is
  // 100 'x' bytes with no header.
  const std::vector<TInput> inputs = {
      {Sox("mono16.wav", {"-r", "44100", "-c", "1", "-b", "16"}), "RIFF", "pcm16", 1, 44100, true},
      {Sox("stereo24.wav", {"-r", "48000", "-c", "2", "-b", "24"}), "RIFF", "pcm24", 2, 48000,
       true},
      {Sox("float.wav", {"-r", "96000", "-c", "2", "-b", "32", "-e", "floating-point"}), "RIFF",
       "float32", 2, 96000, true},
      {Sox("three.wav", {"-r", "48000", "-c", "3", "-b", "16"}), "RIFF", "pcm16", 3, 48000, true},
      {FDir.File("rf64.wav"), "RF64", "pcm16", 2, 48000, true},
      {FDir.Write("broken.wav", test::TBytes(100, 'x')), "", "", 0, 0, false},
  };
  // "-rf64 always" forces an RF64 header even though this file is small.
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", inputs[1].Path, "-c:a", "pcm_s16le",
                        "-rf64", "always", inputs[4].Path},
                       FDir.Path())
                .ExitCode,
            0);
  // The same batch runs twice: once into a JSON Lines file and once into a folder (marked by the
  // trailing slash). --force lets the second run overwrite the first run's outputs.
  for (const std::string report : {"log.jsonl", "reports/"}) {
    SCOPED_TRACE(report);
    std::vector<std::string> args = {"--force", "-l", "-12.5", "--report", FDir.File(report)};
    for (const TInput& in : inputs) args.push_back(in.Path);
    const TRunResult run = Q7(args);
    // A single failed input makes the whole run exit 1.
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_NE(run.Err.find("q7dec: 6 files: 5 decoded, 0 skipped, 1 failed"), std::string::npos)
        << run.Err;
    ExpectValid({FDir.File(report)});

    const TReports reports = Sorted(ReadReports(FDir.File(report)));
    ASSERT_EQ(reports.Summaries.size(), 1U);
    EXPECT_EQ(reports.Summaries[0].at("decoded"), 5);
    EXPECT_EQ(reports.Summaries[0].at("failed"), 1);
    EXPECT_EQ(reports.Summaries[0].at("exit_status"), 1);
    for (const TInput& in : inputs) {
      SCOPED_TRACE(in.Path);
      // Each of the two reports is fresh, so each input must have exactly one record.
      ASSERT_EQ(reports.Files.count(in.Path), 1U);
      ASSERT_EQ(reports.Files.at(in.Path).size(), 1U);
      const json& r = reports.Files.at(in.Path).front();
      const std::string output = r.at("output").at("path");
      EXPECT_EQ(r.at("level").at("db"), -12.5);
      EXPECT_EQ(r.at("level").at("source"), "given");
      EXPECT_EQ(r.at("level").at("chosen_by"), "given");
      if (!in.Decodes) {
        EXPECT_EQ(r.at("status"), "failed");
        EXPECT_EQ(r.at("exit_status"), 1);
        EXPECT_NE(r.at("error").get<std::string>().find("broken.wav"), std::string::npos);
        // A failed record has a null output digest, and the output it names must not exist.
        EXPECT_TRUE(r.at("output").at("audio_sha256").is_null());
        EXPECT_FALSE(fs::exists(output));
        continue;
      }
      EXPECT_EQ(r.at("status"), "decoded");
      EXPECT_EQ(r.at("exit_status"), 0);
      const json& i = r.at("input");
      EXPECT_EQ(i.at("form"), in.Form);
      EXPECT_EQ(i.at("sample_format"), in.SampleFormat);
      EXPECT_EQ(i.at("channels"), in.Channels);
      EXPECT_EQ(i.at("sample_rate"), in.Rate);
      EXPECT_EQ(i.at("size_bytes"), fs::file_size(in.Path));
      EXPECT_NEAR(i.at("duration_seconds").get<double>(), 0.5, 1e-3);
      // The digests are compared with this test's own hash of the data chunk, so they cover only
      // the audio and not the headers.
      EXPECT_EQ(i.at("audio_sha256"), DataSha(in.Path));
      EXPECT_EQ(r.at("output").at("audio_sha256"), DataSha(output));
      EXPECT_EQ(r.at("output").at("size_bytes"), fs::file_size(output));
      // The output is RIFF even for the RF64 input.
      EXPECT_EQ(r.at("output").at("form"), "RIFF");
      EXPECT_EQ(r.at("bands").size(), in.Channels);
      EXPECT_GT(r.at("realtime_factor").get<double>(), 0.0);
    }
  }
  // The CSV has a row per input and says which one failed.
  const TRunResult csv = RunProgram({ReportCsv, FDir.File("reports")}, FDir.Path());
  ASSERT_EQ(csv.ExitCode, 0) << csv.Err;
  // With 6 inputs, 7 lines means one row per input plus one more line.
  EXPECT_EQ(std::count(csv.Out.begin(), csv.Out.end(), '\n'), 7);
  // The broken input's row reads, in order: input, output, status "failed", exit status 1.
  EXPECT_NE(csv.Out.find(inputs[5].Path + "," + FDir.File("broken_dec.wav") + ",failed,1,"),
            std::string::npos)
      << csv.Out;
}

// -l auto keeps the tone it measured; a warning keeps its code.
TEST_F(Q7decReportTest, MeasuredLevelKeepsItsToneAndWarningsTheirCodes) {
  const std::string tone =
      Sox("tone.wav", {"-r", "48000", "-c", "2", "-b", "16"}, "3", "sine 1000");
  // A data chunk that claims more bytes than the file holds.
  test::TBytes shortFile = test::ReadFileBytes(tone);
  // The header still claims the full data size, but the file is 1000 bytes short. The run still
  // exits 0 and only warns.
  shortFile.resize(shortFile.size() - 1000);
  const std::string cut = FDir.Write("cut.wav", shortFile);
  const TRunResult run = Q7({"-l", "auto", "--report", FDir.File("r.jsonl"), tone, cut});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ExpectValid({FDir.File("r.jsonl")});
  const TReports reports = Sorted(ReadReports(FDir.File("r.jsonl")));
  for (const std::string& input : {tone, cut}) {
    const json& level = reports.Files.at(input).front().at("level");
    EXPECT_EQ(level.at("source"), "measured");
    EXPECT_EQ(level.at("chosen_by"), "tone");
    EXPECT_TRUE(level.at("blind").is_null());
    // Both files, including the cut one, must measure the same tone level, and the two channels'
    // levels are recorded.
    EXPECT_NEAR(level.at("db").get<double>(), -10.5, 0.051);
    EXPECT_NEAR(level.at("tone").at("frequency_hz").get<double>(), 1000.0, 1.0);
    EXPECT_EQ(level.at("tone").at("channel_db").size(), 2U);
  }
  const json& warnings = reports.Files.at(cut).front().at("warnings");
  // The cut file carries exactly one warning, data-short; the full file carries none.
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].at("code"), "data-short");
  EXPECT_TRUE(reports.Files.at(tone).front().at("warnings").empty());
}

// A loud input at a low level clips its 16-bit output: the warning names the
// count per channel and the first time, as the record does; -q leaves the
// warning out but not the counts; a float output clips nothing.
TEST_F(Q7decReportTest, ClippingIsWarnedAndRecorded) {
  const std::string loud =
      Sox("loud.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "2", "sine 440 sine 300 vol 3");
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    bool Clips, Warned;
  } cases[] = {{"s16", {}, true, true},
               {"quiet", {"-q"}, true, false},
               {"f32", {"--format", "f32"}, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string report = FDir.File(std::string(c.Name) + ".jsonl");
    // A low level of -30 dB on a loud input is what makes the 16-bit output clip.
    std::vector<std::string> args = {"--force", "-l", "-30", "--report", report, loud};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TRunResult run = Q7(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ExpectValid({report});
    const json clipped = Sorted(ReadReports(report)).Files.at(loud).front().at("clipped");
    // There is one clipping entry per channel, even when nothing clipped.
    ASSERT_EQ(clipped.size(), 2U);
    std::string expected = "q7dec: " + loud + ": warning: output clipped: ";
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const json& one = clipped[ch];
      // Channel numbers in the record start at 1.
      EXPECT_EQ(one.at("channel"), ch + 1);
      if (!c.Clips) {
        EXPECT_EQ(one.at("samples"), 0);
        EXPECT_TRUE(one.at("first_frame").is_null());
        EXPECT_TRUE(one.at("first_seconds").is_null());
        continue;
      }
      const auto samples = one.at("samples").get<std::uint64_t>();
      const auto first = one.at("first_frame").get<std::uint64_t>();
      EXPECT_GT(samples, 1000U);
      // More than 1000 clipped samples, but fewer than every sample of the 2 s channel.
      EXPECT_LT(samples, 2U * 44100U);
      EXPECT_NEAR(one.at("first_seconds").get<double>(), double(first) / 44100, 5e-4);
      char time[32];
      std::snprintf(time, sizeof time, "0:00:%02u.%03u", unsigned(first / 44100),
                    unsigned(first % 44100 * 1000 / 44100));
      // The expected line is "N samples in channel 1 (first at T), M in channel 2 (first at T)".
      // "samples" appears only after the first count.
      expected += std::to_string(samples) + (ch == 0 ? " samples" : "") + " in channel " +
                  std::to_string(ch + 1) + " (first at " + time + ")" + (ch == 0 ? ", " : "");
    }
    EXPECT_EQ(run.Err.find(expected) != std::string::npos, c.Warned) << run.Err;
    // Under -q or with f32 output, "clipped" must appear nowhere in stderr, even though the record
    // still has the counts.
    EXPECT_EQ(run.Err.find("clipped") != std::string::npos, c.Warned) << run.Err;
  }
}

// A batch stopped by a signal and started again with the same command
// decodes every input exactly once; a third start decodes nothing, and a
// skip leaves a folder's report of the decode alone.
TEST_F(Q7decReportTest, RestartedBatchDecodesNothingTwice) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 6; ++i)
    inputs.push_back(Sox("in" + std::to_string(i) + ".wav", {"-r", "48000", "-c", "2", "-b", "16"},
                         "2"));
  std::vector<std::string> command = {Q7dec, "-j", "1", "--skip-existing", "--report",
                                      FDir.File("log.jsonl")};
  command.insert(command.end(), inputs.begin(), inputs.end());
  // The decoder runs in the background, with stdout and stderr sent to files, so it can be
  // interrupted.
  const pid_t pid = test::Spawn(command, FDir.File("out1"), FDir.File("err1"));
  ASSERT_GT(pid, 0);
  // Stopped once the first output is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Poll every 2 ms for up to 60 s until the first output appears, then send SIGINT.
  while (!fs::exists(FDir.File("in0_dec.wav")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(pid, SIGINT);
  const int first = test::WaitExitCode(pid);
  // 130 is 128 + SIGINT for a stopped batch. 0 covers a batch that finished before the signal
  // arrived.
  EXPECT_TRUE(first == 130 || first == 0) << first;
  // The second run decodes what the first left undone. The third run finds every input already
  // done.
  for (int run = 0; run < 2; ++run) {
    const TRunResult r = RunProgram(command, FDir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
  ExpectValid({FDir.File("log.jsonl")});
  const TReports reports = Sorted(ReadReports(FDir.File("log.jsonl")));
  for (const std::string& input : inputs) {
    std::map<std::string, int> statuses;
    for (const json& r : reports.Files.at(input)) ++statuses[r.at("status").get<std::string>()];
    EXPECT_EQ(statuses["decoded"], 1) << input;
    // Across all three runs, each input has exactly one decode. At least one skip comes from the
    // third run.
    EXPECT_GE(statuses["skipped"], 1) << input;
  }
  // The last summary is the third run's, which skipped all 6 inputs.
  EXPECT_EQ(reports.Summaries.back().at("skipped"), 6);

  // A folder: a skip keeps the decode's report.
  ASSERT_EQ(Q7({"--force", "--report", FDir.File("dir/"), inputs[0], inputs[1]}).ExitCode, 0);
  // The skip run reports into the folder that already holds the two decode records.
  ASSERT_EQ(Q7({"--skip-existing", "--report", FDir.File("dir/"), inputs[0], inputs[1]}).ExitCode,
            0);
  // Nor does a failed attempt to decode it again.
  FDir.Write("in1.wav", test::TBytes(64, 'x'));
  // in1.wav is now 64 bytes of junk, so the forced decode fails with exit 1.
  EXPECT_EQ(Q7({"--force", "--report", FDir.File("dir/"), inputs[1]}).ExitCode, 1);
  // Both folder records must still say "decoded", so neither the skip nor the failure replaced
  // them.
  for (const char* output : {"in0_dec.wav", "in1_dec.wav"})
    EXPECT_EQ(json::parse(test::ReadText(FolderRecord(FDir.File("dir"), output))).at("status"),
              "decoded")
        << output;
}

// Lists from a file, NUL-separated, and standard input; and what the new
// options refuse.
TEST_F(Q7decReportTest, FilesFromListsAndRefusals) {
  const std::string a = Sox("a.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  // This name contains a newline, which only the NUL-separated list can carry.
  const std::string odd = Sox("odd\nname.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  const std::string b = Sox("b.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  // The list has a CRLF line ending and a blank line, and both must be accepted.
  std::ofstream(FDir.File("list.txt")) << a << "\r\n\n" << b << "\n";
  std::ofstream(FDir.File("list.nul"), std::ios::binary) << a << '\0' << odd << '\0';
  std::ofstream(FDir.File("b.txt")) << b << "\n";
  const struct {
    std::string Script;
    std::vector<std::string> Outputs;
  } cases[] = {
      {"'" + Q7dec + "' -f --files-from list.txt", {"a_dec.wav", "b_dec.wav"}},
      {"'" + Q7dec + "' -f -0 --files-from list.nul", {"a_dec.wav", "odd\nname_dec.wav"}},
      {"'" + Q7dec + "' -f --files-from - a.wav < b.txt", {"a_dec.wav", "b_dec.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    // Earlier outputs are removed so each case's existence checks see only its own run.
    for (const auto& e : fs::directory_iterator(FDir.Path()))
      if (e.path().string().find("_dec.wav") != std::string::npos) fs::remove(e.path());
    const TRunResult r = Shell(c.Script);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    for (const std::string& out : c.Outputs) EXPECT_TRUE(fs::exists(FDir.File(out))) << out;
  }
  // Each of these must be a usage error with exit 2: a missing list file, -0 with no --files-from,
  // --skip-existing with --force, --verify without --report, and a report folder with output to
  // "-".
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"--files-from", FDir.File("missing.txt")},
        {"-0", a},
        {"--skip-existing", "--force", a},
        {"--verify", a},
        {"--report", FDir.File("dir/"), "-o", "-", a}}) {
    EXPECT_EQ(Q7(usage).ExitCode, 2) << usage.front();
  }
  // Two outputs of one name keep records of their own in a folder.
  fs::create_directories(FDir.File("sub"));
  fs::copy_file(a, FDir.File("sub/a.wav"));
  // Both inputs are named a.wav, so both outputs are named a_dec.wav, one in each folder.
  const TRunResult shared = Q7({"-f", "--report", FDir.File("dir/"), a, FDir.File("sub/a.wav")});
  EXPECT_EQ(shared.ExitCode, 0) << shared.Err;
  EXPECT_TRUE(fs::exists(FDir.File("sub/a_dec.wav")));
  int records = 0;
  for (const auto& e : fs::directory_iterator(FDir.File("dir")))
    records += e.path().filename().string().rfind("a_dec.wav.", 0) == 0;
  EXPECT_EQ(records, 2);
}

// --verify passes an untouched decode and fails, with exit 1, where the
// report's digest or the input's audio changed or no report exists.
TEST_F(Q7decReportTest, VerifyComparesWithTheReport) {
  const std::string in =
      Sox("in.wav", {"-r", "48000", "-c", "2", "-b", "24"}, "1");
  const std::string log = FDir.File("log.jsonl");
  // The first run writes one record to log.jsonl. Verifying that untouched decode must pass.
  ASSERT_EQ(Q7({"-l", "-14.2", "--debug-band", "B", "--report", log, in}).ExitCode, 0);
  const TRunResult ok = Q7({"--verify", "--report", log, in});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
  EXPECT_NE(ok.Err.find("verified"), std::string::npos);

  const std::string text = test::ReadText(log);
  // The log holds a single line, so the whole text parses as one record.
  json record = json::parse(text);
  const std::string sha = record.at("output").at("audio_sha256");
  // The stored digest is replaced with one that differs from the real output's.
  record["output"]["audio_sha256"] = std::string(64, '0');
  std::ofstream(FDir.File("tampered.jsonl")) << record.dump() << "\n";
  test::TBytes changed = test::ReadFileBytes(in);
  // One bit is flipped in the middle byte of the 1 s input, which lies in its audio.
  changed[changed.size() / 2] ^= 0x40;
  const std::string changedIn = FDir.Write("changed.wav", changed);
  // An output whose stored audio changed after its decode.
  const std::string out = FDir.File("in_dec.wav");
  test::TBytes rotten = test::ReadFileBytes(out);
  // One bit is flipped in a copy of the output, and the record is then pointed at that copy.
  rotten[rotten.size() / 2] ^= 0x01;
  const std::string rottenOut = FDir.Write("rotten_dec.wav", rotten);
  json rottenRecord = json::parse(text);
  rottenRecord["output"]["path"] = rottenOut;
  // The absolute paths are erased so no field of the record still names the untouched output.
  rottenRecord["output"].erase("absolute_path");
  rottenRecord["output"].erase("absolute_path_bytes");
  std::ofstream(FDir.File("rotten.jsonl")) << rottenRecord.dump() << "\n";
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"--verify", "--report", FDir.File("tampered.jsonl"), in}, "MISMATCH"},
      {{"--verify", "--report", FDir.File("rotten.jsonl"), "-o", rottenOut, in}, "MISMATCH"},
      {{"--verify", "--report", log, "-o", FDir.File("in_dec.wav"), changedIn}, "MISMATCH"},
      {{"--verify", "--report", FDir.File("empty/"), in}, "no record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    const TRunResult r = Q7(c.Args);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  // The output itself stays as it was; verification writes no records.
  EXPECT_EQ(DataSha(out), sha);
  // The log must be byte-for-byte as before, so --verify appended nothing.
  EXPECT_EQ(test::ReadText(log), text);
}

// What a batch's records can be trusted with, one reproducer each: any name,
// a report that is no report, records of different inputs, a full disk,
// --verify of the whole file from anywhere, and --skip-existing of only what
// is proven done. Each case runs in a folder of its own with $Q the decoder
// and noise.wav a 16-bit stereo input; the check looks at what it left.
TEST_F(Q7decReportTest, BatchTrustCases) {
  // noise.wav is 0.5 s of 16-bit stereo, copied into every case's folder.
  const std::string noise = Sox("noise.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  using TCheck = std::function<void(const std::string& dir)>;
  // This reads the documents the same way as ReadReports does for a file.
  const auto lines = [](const std::string& path) {
    std::vector<json> docs;
    std::istringstream in(test::ReadText(path));
    for (std::string line; std::getline(in, line);) docs.push_back(json::parse(line));
    return docs;
  };
  const struct {
    std::string Name;
    std::string Script;
    int Exit;
    std::string Says;  // on standard error
    TCheck Check;
  } cases[] = {
      {"a name that is not UTF-8 is decoded and recorded exactly",
       "cp noise.wav \"$(printf 'caf\\351.wav')\" && $Q -q --report r.jsonl \"$(printf "
       "'caf\\351.wav')\" noise.wav",
       0, "",
       [&](const std::string& dir) {
         // The output name keeps the input's raw 0xE9 byte unchanged.
         EXPECT_TRUE(fs::exists(dir + "/caf\xe9_dec.wav"));
         ExpectValid({dir + "/r.jsonl"});
         const std::vector<json> docs = lines(dir + "/r.jsonl");
         // Two inputs give two file records and one summary, and all share one run_id.
         ASSERT_EQ(docs.size(), 3U);
         int exact = 0;
         for (const json& d : docs) {
           EXPECT_EQ(d.at("run_id"), docs[0].at("run_id"));
           if (d.at("type") != "file") continue;
           // Exactly one record's path_bytes must equal the encoding of the non-UTF-8 name.
           exact += d.at("input").at("path_bytes") == "Y2Fm6S53YXY=";  // caf\xe9.wav
           EXPECT_EQ(d.at("input").at("absolute_path").get<std::string>().front(), '/');
         }
         EXPECT_EQ(exact, 1);
       }},
      {"a report that is the input is refused before anything is written",
       "$Q --report noise.wav noise.wav", 2, "it is an input of this run",
       [&](const std::string& dir) {
         // The refusal comes before anything is written: the input is unchanged and there is no
         // output.
         test::ExpectSameBytes(test::ReadFileBytes(dir + "/noise.wav"), test::ReadFileBytes(noise));
         EXPECT_FALSE(fs::exists(dir + "/noise_dec.wav"));
       }},
      {"a report that is another WAV file is refused",
       "cp noise.wav other.wav && $Q --report other.wav noise.wav", 2, "is a WAV file", {}},
      {"a report that is not JSON Lines is refused", "echo notes > n.txt && $Q --report n.txt noise.wav",
       2, "not a JSON Lines report", {}},
      {"outputs of one name from two folders keep their own records",
       "mkdir A B && cp noise.wav A/tape.wav && echo junk > B/tape.wav && "
       "$Q -q --report R/ A/tape.wav B/tape.wav; $Q -q --verify --report R/ A/tape.wav",
       0, "No RIFF File",
       [&](const std::string& dir) {
         // A/tape.wav decodes and B/tape.wav fails, and both records land in R/. The verify after
         // the ";" sets the exit code.
         std::map<std::string, int> statuses;
         for (const auto& e : fs::directory_iterator(dir + "/R"))
           if (e.path().filename().string().rfind("tape_dec.wav.", 0) == 0)
             ++statuses[json::parse(test::ReadText(e.path().string())).at("status")];
         EXPECT_EQ(statuses["decoded"], 1);
         EXPECT_EQ(statuses["failed"], 1);
       }},
      {"a long output name still gets its record",
       "n=$(printf 'x%.0s' $(seq 240)) && cp noise.wav $n.wav && $Q -q --report R/ $n.wav", 0, "",
       [&](const std::string& dir) {
         int records = 0;
         for (const auto& e : fs::directory_iterator(dir + "/R")) {
           // 240 x's plus "_dec.wav" is 248 characters, and adding the 22-character suffix gives
           // 270. The record's file name must still fit the 255-byte limit.
           EXPECT_LE(e.path().filename().string().size(), 255U);
           ++records;
         }
         EXPECT_EQ(records, 1);
       }},
      {"a record that does not fit on the disk is not left half written",
       "$Q -q --report r.jsonl noise.wav && s=$(stat -c %s r.jsonl) && "
       "(ulimit -f $(( s / 1024 + 2 )); $Q -q -f --report r.jsonl noise.wav; "
       "$Q -q -f --report r.jsonl noise.wav); r=$?; [ $(stat -c %s r.jsonl) -eq $s ] && exit $r",
       1, "File too large",
       [&](const std::string& dir) { EXPECT_EQ(lines(dir + "/r.jsonl").size(), 1U); }},
      {"--verify and --skip-existing together are a usage error",
       "$Q --verify --skip-existing --report r.jsonl noise.wav", 2, "cannot be combined", {}},
      {"--verify names a changed header",
       "$Q -q --report r.jsonl noise.wav && printf '\\200\\273' | dd of=noise_dec.wav bs=1 seek=24 "
       "conv=notrunc 2>/dev/null && $Q -q --verify --report r.jsonl noise.wav",
       1, "MISMATCH: the output's fmt chunk differs", {}},
      {"--verify names changed audio",
       "$Q -q --report r.jsonl noise.wav && printf 'zz' | dd of=noise_dec.wav bs=1 seek=4000 "
       "conv=notrunc 2>/dev/null && $Q -q --verify --report r.jsonl noise.wav",
       1, "MISMATCH: the output's data chunk differs", {}},
      {"--verify says why an output cannot be read",
       "$Q -q --report r.jsonl noise.wav && truncate -s 1000 noise_dec.wav && "
       "$Q -q --verify --report r.jsonl noise.wav",
       1, "it ends inside its data chunk", {}},
      {"--verify works from another folder, by the output's path, and for f32 with dither",
       "$Q -q --format f32 --dither --report r.jsonl noise.wav && mkdir x && cd x && "
       "$Q --verify --report ../r.jsonl ../noise.wav && $Q --verify --report ../r.jsonl "
       "../noise_dec.wav",
       0, "noise_dec.wav: verified", {}},
      {"--verify finds the record of a moved archive by the input's audio",
       "mkdir a && cp noise.wav a/ && $Q -q --report r.jsonl a/noise.wav && mv a b && "
       "$Q --verify --report r.jsonl b/noise.wav",
       0, "verified", {}},
      {"--verify names a damaged line of the report and fails for it",
       "$Q -q --report r.jsonl noise.wav && printf '{\"type\":\"fi' >> r.jsonl && "
       "$Q -q --verify --report r.jsonl noise.wav",
       1, "r.jsonl:2: warning: not a record (damaged)", {}},
      {"--skip-existing decodes an empty output again",
       "touch noise_dec.wav && $Q --skip-existing --report r.jsonl noise.wav", 0,
       "decoding again: it is empty",
       [&](const std::string& dir) { EXPECT_GT(fs::file_size(dir + "/noise_dec.wav"), 1000U); }},
      {"--skip-existing decodes an output of another level again",
       "$Q -q -l -20 --report r.jsonl noise.wav && $Q --skip-existing --report r.jsonl noise.wav", 0,
       "decoded at -20.0 dB, not -10.0 dB", {}},
      {"--skip-existing decodes a changed output again",
       "$Q -q --report r.jsonl noise.wav && truncate -s 5000 noise_dec.wav && "
       "$Q --skip-existing --report r.jsonl noise.wav",
       0, "decoding again: it ends inside its data chunk", {}},
      {"--skip-existing leaves a proven decode",
       "$Q -q --report r.jsonl noise.wav && $Q --skip-existing --report r.jsonl noise.wav", 0,
       "exists, skipped", {}},
      {"--skip-existing keeps someone else's file of the output's name",
       "sox -n -r 44100 -c 1 -b 16 noise_dec.wav synth 0.2 sine 300 && cp noise_dec.wav keep.wav && "
       "$Q --skip-existing --report r.jsonl noise.wav",
       1, "exists and is kept",
       [&](const std::string& dir) {
         // The kept file must be byte-identical to the copy taken before the run.
         test::ExpectSameBytes(test::ReadFileBytes(dir + "/noise_dec.wav"), test::ReadFileBytes(dir + "/keep.wav"));
       }},
      {"a measured level keeps every channel's tone, and a refused one is a valid record",
       "sox -n -r 44100 -c 4 -b 16 t4.wav synth 3 sine 1000 vol 0.3 && "
       "sox -n -r 44100 -c 1 -b 16 low.wav synth 3 sine 1000 vol 0.015 && "
       "$Q -q -l auto --report r.jsonl t4.wav low.wav",
       1, "outside -30.0 to 0.0 dB",
       [&](const std::string& dir) {
         ExpectValid({dir + "/r.jsonl"});
         for (const json& d : lines(dir + "/r.jsonl")) {
           if (d.at("type") != "file") continue;
           const bool four = d.at("input").at("path") == "t4.wav";
           // t4.wav records four channel tones. low.wav records its one tone but has a null level,
           // because that level is refused.
           EXPECT_EQ(d.at("level").at("tone").at("channel_db").size(), four ? 4U : 1U);
           EXPECT_EQ(d.at("level").at("db").is_null(), !four);
         }
       }},
      {"--skip-existing does not count a folder as done",
       "mkdir noise_dec.wav && $Q --skip-existing --report r.jsonl noise.wav", 1, "it is a folder", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own folder, case<n>, so a file left by one case cannot affect the next.
    const std::string dir = FDir.File("case" + std::to_string(n++));
    fs::create_directories(dir);
    fs::copy_file(noise, dir + "/noise.wav");
    const TRunResult r =
        RunProgram({"sh", "-c", "cd \"$0\" && Q=\"$1\" && " + c.Script, dir, Q7dec}, dir);
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
    // An empty Says always matches, so cases with "" check only the exit code.
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    // Cases built with {} have no check.
    if (c.Check) c.Check(dir);
  }
}

// Processes appending to one report file never mix their lines.
TEST_F(Q7decReportTest, ProcessesShareOneReportFile) {
  std::vector<pid_t> pids;
  // Four processes run at once, each with three inputs of its own, all appending to one report
  // file.
  for (int p = 0; p < 4; ++p) {
    std::vector<std::string> command = {Q7dec, "-j", "1", "--report", FDir.File("shared.jsonl")};
    const std::string name(1, static_cast<char>('a' + p));
    for (const char* i : {"1", "2", "3"})
      command.push_back(Sox(name + i + ".wav", {"-r", "44100", "-c", "2", "-b", "16"}, "0.3"));
    pids.push_back(test::Spawn(command, FDir.File(name + ".out"), FDir.File(name + ".err")));
  }
  for (const pid_t pid : pids) EXPECT_EQ(test::WaitExitCode(pid), 0);
  ExpectValid({FDir.File("shared.jsonl")});
  const TReports reports = Sorted(ReadReports(FDir.File("shared.jsonl")));
  // Twelve distinct inputs and four summaries show no line was lost or merged. A mixed line would
  // have failed to parse or to validate above.
  EXPECT_EQ(reports.Files.size(), 12U);
  EXPECT_EQ(reports.Summaries.size(), 4U);
}

}  // namespace
}  // namespace q7
