// q7dec's records of its decodes (--report), resumable batches
// (--skip-existing, --files-from), --verify and the batch summary, end to
// end on files made by sox and ffmpeg; every report is checked against the
// schema in docs/ by Python's jsonschema.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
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

const std::string Q7dec = Q7DEC_PATH;
const std::string Schema = Q7_REPORT_SCHEMA;
const std::string Validator = Q7_VALIDATE_REPORTS;
const std::string ReportCsv = Q7_REPORT_CSV;

// Every JSON document of a report file (JSON Lines) or folder.
std::vector<json> ReadReports(const std::string& path) {
  std::vector<json> docs;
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
  std::map<std::string, std::vector<json>> Files;
  std::vector<json> Summaries;
};

TReports Sorted(const std::vector<json>& docs) {
  TReports r;
  for (const json& d : docs) {
    if (d.at("type") == "summary")
      r.Summaries.push_back(d);
    else
      r.Files[d.at("input").at("path").get<std::string>()].push_back(d);
  }
  return r;
}

// SHA-256 of a WAV file's data chunk, read by the reader.
std::string DataSha(const std::string& path) {
  TWavFileIn reader;
  reader.Filename = path;
  if (!reader.OpenFile() || reader.ReadHeader() != 0) return "unreadable";
  std::vector<std::uint8_t> data(reader.DataSize());
  const std::size_t n = reader.ReadRaw(reader.DataStart(), data);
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
    for (std::string w; words >> w;) args.push_back(w);
    args.insert(args.end(), {"vol", "0.3"});
    EXPECT_EQ(RunProgram(args, FDir.Path()).ExitCode, 0);
    return path;
  }
  // Validates report files or folders; the validator's complaints on failure.
  void ExpectValid(const std::vector<std::string>& paths) const {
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
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", inputs[1].Path, "-c:a", "pcm_s16le",
                        "-rf64", "always", inputs[4].Path},
                       FDir.Path())
                .ExitCode,
            0);
  for (const std::string report : {"log.jsonl", "reports/"}) {
    SCOPED_TRACE(report);
    std::vector<std::string> args = {"--force", "-l", "-12.5", "--report", FDir.File(report)};
    for (const TInput& in : inputs) args.push_back(in.Path);
    const TRunResult run = Q7(args);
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
      ASSERT_EQ(reports.Files.count(in.Path), 1U);
      ASSERT_EQ(reports.Files.at(in.Path).size(), 1U);
      const json& r = reports.Files.at(in.Path).front();
      const std::string output = r.at("output").at("path");
      EXPECT_EQ(r.at("level").at("db"), -12.5);
      EXPECT_EQ(r.at("level").at("source"), "given");
      if (!in.Decodes) {
        EXPECT_EQ(r.at("status"), "failed");
        EXPECT_EQ(r.at("exit_status"), 1);
        EXPECT_NE(r.at("error").get<std::string>().find("broken.wav"), std::string::npos);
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
      EXPECT_EQ(i.at("audio_sha256"), DataSha(in.Path));
      EXPECT_EQ(r.at("output").at("audio_sha256"), DataSha(output));
      EXPECT_EQ(r.at("output").at("size_bytes"), fs::file_size(output));
      EXPECT_EQ(r.at("output").at("form"), "RIFF");
      EXPECT_EQ(r.at("bands").size(), in.Channels);
      EXPECT_GT(r.at("realtime_factor").get<double>(), 0.0);
    }
  }
  // The CSV has a row per input and says which one failed.
  const TRunResult csv = RunProgram({ReportCsv, FDir.File("reports")}, FDir.Path());
  ASSERT_EQ(csv.ExitCode, 0) << csv.Err;
  EXPECT_EQ(std::count(csv.Out.begin(), csv.Out.end(), '\n'), 7);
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
  shortFile.resize(shortFile.size() - 1000);
  const std::string cut = FDir.Write("cut.wav", shortFile);
  const TRunResult run = Q7({"-l", "auto", "--report", FDir.File("r.jsonl"), tone, cut});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ExpectValid({FDir.File("r.jsonl")});
  const TReports reports = Sorted(ReadReports(FDir.File("r.jsonl")));
  for (const std::string& input : {tone, cut}) {
    const json& level = reports.Files.at(input).front().at("level");
    EXPECT_EQ(level.at("source"), "measured");
    EXPECT_NEAR(level.at("db").get<double>(), -10.5, 0.051);
    EXPECT_NEAR(level.at("tone").at("frequency_hz").get<double>(), 1000.0, 1.0);
    EXPECT_EQ(level.at("tone").at("channel_db").size(), 2U);
  }
  const json& warnings = reports.Files.at(cut).front().at("warnings");
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].at("code"), "data-short");
  EXPECT_TRUE(reports.Files.at(tone).front().at("warnings").empty());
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
  const pid_t pid = test::Spawn(command, FDir.File("out1"), FDir.File("err1"));
  ASSERT_GT(pid, 0);
  // Stopped once the first output is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(FDir.File("in0_dec.wav")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(pid, SIGINT);
  const int first = test::WaitExitCode(pid);
  EXPECT_TRUE(first == 130 || first == 0) << first;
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
    EXPECT_GE(statuses["skipped"], 1) << input;
  }
  EXPECT_EQ(reports.Summaries.back().at("skipped"), 6);

  // A folder: a skip keeps the decode's report.
  ASSERT_EQ(Q7({"--force", "--report", FDir.File("dir/"), inputs[0], inputs[1]}).ExitCode, 0);
  ASSERT_EQ(Q7({"--skip-existing", "--report", FDir.File("dir/"), inputs[0], inputs[1]}).ExitCode,
            0);
  // Nor does a failed attempt to decode it again.
  FDir.Write("in1.wav", test::TBytes(64, 'x'));
  EXPECT_EQ(Q7({"--force", "--report", FDir.File("dir/"), inputs[1]}).ExitCode, 1);
  for (const char* report : {"dir/in0_dec.wav.json", "dir/in1_dec.wav.json"})
    EXPECT_EQ(json::parse(test::ReadText(FDir.File(report))).at("status"), "decoded") << report;
}

// Lists from a file, NUL-separated, and standard input; and what the new
// options refuse.
TEST_F(Q7decReportTest, FilesFromListsAndRefusals) {
  const std::string a = Sox("a.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  const std::string odd = Sox("odd\nname.wav", {"-r", "44100", "-c", "1", "-b", "16"});
  const std::string b = Sox("b.wav", {"-r", "44100", "-c", "1", "-b", "16"});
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
    for (const auto& e : fs::directory_iterator(FDir.Path()))
      if (e.path().string().find("_dec.wav") != std::string::npos) fs::remove(e.path());
    const TRunResult r = Shell(c.Script);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    for (const std::string& out : c.Outputs) EXPECT_TRUE(fs::exists(FDir.File(out))) << out;
  }
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"--files-from", FDir.File("missing.txt")},
        {"-0", a},
        {"--skip-existing", "--force", a},
        {"--verify", a},
        {"--report", FDir.File("dir/"), "-o", "-", a}}) {
    EXPECT_EQ(Q7(usage).ExitCode, 2) << usage.front();
  }
  // Two outputs of one name would share a report in a folder.
  fs::create_directories(FDir.File("sub"));
  fs::copy_file(a, FDir.File("sub/a.wav"));
  const TRunResult shared = Q7({"-f", "--report", FDir.File("dir/"), a, FDir.File("sub/a.wav")});
  EXPECT_EQ(shared.ExitCode, 1);
  EXPECT_NE(shared.Err.find("would also be that of"), std::string::npos) << shared.Err;
  EXPECT_FALSE(fs::exists(FDir.File("sub/a_dec.wav")));
}

// --verify passes an untouched decode and fails, with exit 1, where the
// report's digest or the input's audio changed or no report exists.
TEST_F(Q7decReportTest, VerifyComparesWithTheReport) {
  const std::string in =
      Sox("in.wav", {"-r", "48000", "-c", "2", "-b", "24"}, "1");
  const std::string log = FDir.File("log.jsonl");
  ASSERT_EQ(Q7({"-l", "-14.2", "--debug-band", "B", "--report", log, in}).ExitCode, 0);
  const TRunResult ok = Q7({"--verify", "--report", log, in});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
  EXPECT_NE(ok.Err.find("verified"), std::string::npos);

  const std::string text = test::ReadText(log);
  json record = json::parse(text);
  const std::string sha = record.at("output").at("audio_sha256");
  record["output"]["audio_sha256"] = std::string(64, '0');
  std::ofstream(FDir.File("tampered.jsonl")) << record.dump() << "\n";
  test::TBytes changed = test::ReadFileBytes(in);
  changed[changed.size() / 2] ^= 0x40;
  const std::string changedIn = FDir.Write("changed.wav", changed);
  // An output whose stored audio changed after its decode.
  const std::string out = FDir.File("in_dec.wav");
  test::TBytes rotten = test::ReadFileBytes(out);
  rotten[rotten.size() / 2] ^= 0x01;
  const std::string rottenOut = FDir.Write("rotten_dec.wav", rotten);
  json rottenRecord = json::parse(text);
  rottenRecord["output"]["path"] = rottenOut;
  std::ofstream(FDir.File("rotten.jsonl")) << rottenRecord.dump() << "\n";
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"--verify", "--report", FDir.File("tampered.jsonl"), in}, "MISMATCH"},
      {{"--verify", "--report", FDir.File("rotten.jsonl"), "-o", rottenOut, in}, "MISMATCH"},
      {{"--verify", "--report", log, "-o", FDir.File("in_dec.wav"), changedIn}, "MISMATCH"},
      {{"--verify", "--report", FDir.File("empty/"), in}, "no report"},
  };
  for (const auto& c : cases) {
    const TRunResult r = Q7(c.Args);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  // The output itself stays as it was; verification writes no records.
  EXPECT_EQ(DataSha(out), sha);
  EXPECT_EQ(test::ReadText(log), text);
}

// Processes appending to one report file never mix their lines.
TEST_F(Q7decReportTest, ProcessesShareOneReportFile) {
  std::vector<pid_t> pids;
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
  EXPECT_EQ(reports.Files.size(), 12U);
  EXPECT_EQ(reports.Summaries.size(), 4U);
}

}  // namespace
}  // namespace q7
