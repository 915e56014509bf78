/*
 * Turns q7dec's arguments into TCliOptions and decides whether the program ends here. A first scan
 * answers --help and --version before any parsing. A CLI11 app built from the option table then
 * parses the line, and unknown dashed arguments are found among its extras. Combinations the
 * options forbid are refused with exit code 2. A --files-from list is read and appended to the
 * inputs, and the texts of the level, debug band and format are converted only after every refusal
 * has passed.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <string_view>

#include "InputList.h"
#include "Messages.h"
#include "OptionTable.h"
#include "Options.h"

namespace q7 {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// The output path that means standard output, and so the input path that
// would mean standard input.
constexpr std::string_view kStandardStream = "-";

// A usage error, with where to look.
int UsageError(const std::string& text) {
  // Every usage message ends with a pointer to --help.
  PrintMessage(text + " (" + std::string(kProgramName) + " --help lists the options)");
  return kExitUsage;
}

// Writes the text as it is, adding no newline, and returns the success code.
std::optional<int> PrintAndEnd(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

void AddRow(CLI::App& app, const TOptionRow& row, TCliOptions& options) {
  const std::string names(row.Names);
  // The CLI11 call follows the member's type: a bool member becomes a flag, and any other type
  // becomes an option taking a value.
  CLI::Option* option = std::visit(
      [&](auto member) -> CLI::Option* {
        using TValue = std::remove_reference_t<decltype(options.*member)>;
        if constexpr (std::is_same_v<TValue, bool>)
          return app.add_flag(names, options.*member);
        else
          return app.add_option(names, options.*member);
      },
      row.Target);
  // The row's check sees the value as given and may change it in place; under CLI11, an empty
  // string returned from it lets the value pass.
  if (row.Check != nullptr)
    option->check(CLI::Validator(
        [check = row.Check](std::string& value) { return check(value); }, "", ""));
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, TCliOptions& options) {
  // --help and --version win over anything else on the line, as is usual.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Arguments after "--" are inputs, so a file named "--help" there is not taken for the option.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return PrintAndEnd(HelpText());
    if (arg == "--version") return PrintAndEnd(VersionText() + "\n");
  }

  CLI::App app;
  // Options are "-x" and "--name" on every system: on Windows "/name" is a
  // path from the drive's root, not an option.
  app.allow_windows_style_options(false);
  // Removes CLI11's own help flag, leaving --help to the option table and the scan above.
  app.set_help_flag();
  // Unmatched arguments are kept instead of failing the parse, so the check below can report them
  // in the program's own words.
  app.allow_extras();
  for (const TOptionRow& row : OptionTable()) AddRow(app, row, options);
  app.add_option("INPUT.wav", options.Inputs);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // The parser's own words name its types; the option is all a user needs.
    const std::string text = e.what();
    // Keeps only the text before the first colon, which is the part naming the option.
    return UsageError(text.substr(0, text.find(':')) + " needs a value");
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  if (options.Help) return PrintAndEnd(HelpText());
  if (options.Version) return PrintAndEnd(VersionText() + "\n");
  // Only dashed extras longer than one character are refused; the name is cut at '=' so that a
  // value given with it is not echoed back.
  for (const std::string& extra : app.remaining())
    // "--" ends the options: what follows are inputs, whatever their names.
    if (extra != "--" && extra.size() > 1 && extra.front() == '-')
      return UsageError("unknown option '" + extra.substr(0, extra.find('=')) + "'");
  // These pairs are checked before any list is read, so a bad combination fails without touching
  // --files-from.
  if (options.SkipExisting && options.Force)
    return UsageError("--skip-existing and --force exclude each other");
  if (options.Verify && options.Report.empty()) return UsageError("--verify needs --report");
  if (options.NulSeparated && options.FilesFrom.empty())
    return UsageError("-0 needs --files-from");
  if (options.Verify && options.Output == kStandardStream)
    return UsageError("--verify needs the output file, not -o -");
  if (options.Measure && (options.Verify || !options.Report.empty()))
    return UsageError("--measure decodes nothing to verify or report");
  if (options.Inputs.empty() && options.FilesFrom.empty())
    return UsageError("no input file given");
  if (!options.Output.empty() && options.Inputs.size() > 1)
    return UsageError("-o names one output: give one input with it");
  for (const std::string& input : options.Inputs)
    if (input == kStandardStream)
      return UsageError("standard input cannot be read (q7dec seeks in its input)");

  if (!options.Overview.empty() && options.Measure)
    return UsageError("--overview cannot be combined with --measure");
  // The list's entries go through the same standard-input and single-output checks as inputs named
  // on the line.
  if (!options.FilesFrom.empty()) {
    const TInputList listed = ReadInputList(options.FilesFrom, options.NulSeparated);
    if (!listed.Error.empty())
      return UsageError("cannot read --files-from " + options.FilesFrom + ": " + listed.Error);
    // The message says what to do; the options are beside the point.
    if (!listed.Refusal.empty()) {
      PrintMessage((options.FilesFrom == kStandardStream ? std::string("standard input")
                                                        : options.FilesFrom) +
                   ": " + listed.Refusal);
      return kExitUsage;
    }
    for (const std::string& input : listed.Paths)
      if (input == kStandardStream)
        return UsageError("--files-from " + options.FilesFrom +
                          ": standard input cannot be read (q7dec seeks in its input)");
    options.Inputs.insert(options.Inputs.end(), listed.Paths.begin(), listed.Paths.end());
    // The check is repeated because a list can turn one input given with -o into several.
    if (!options.Output.empty() && options.Inputs.size() > 1)
      return UsageError("-o names one output: give one input with it");
  }

  options.AutoLevel = options.LevelText == "auto";
  options.BlindLevel = options.LevelText == "blind";
  // A level counts as given only when it is a number, not "auto" or "blind".
  options.LevelGiven = app.count("--level") > 0 && !options.AutoLevel && !options.BlindLevel;
  // Checked after AutoLevel is set, because "-l auto" is one of the two settings that allow a
  // channel to be chosen.
  if (options.MeasureChannel != 0 && !options.Measure && !options.AutoLevel)
    return UsageError("--measure-channel needs --measure or -l auto");
  if (options.Blind && !options.Measure)
    return UsageError("--blind needs --measure (to decode with the estimate: -l blind)");
  if (options.Blind && options.MeasureChannel != 0)
    return UsageError("--blind estimates from every channel: --measure-channel measures tones");
  // Conversion runs only once every refusal above has passed.
  if (!options.AutoLevel && !options.BlindLevel) options.LevelTenths = *ParseLevelTenths(options.LevelText);
  if (!options.DebugBand.empty()) options.DebugChannel = *ParseDebugBand(options.DebugBand);
  options.Format = *SampleFormatFromName(options.FormatText);
  return std::nullopt;
}

}  // namespace q7
