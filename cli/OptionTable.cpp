/*
 * Holds q7dec's options as one constant array of rows. Each row gives the names, the value name,
 * the help group, the help text, the TCliOptions field it sets, and an optional check that returns
 * an empty string or a reason. HelpText walks the groups in kGroupTitles order and, within each
 * group, the rows in table order. OptionNamesText and Entry lay out each row, and Wrap fits the
 * text to a 79-column page. The rest of the page is fixed text plus the channel limit and sample
 * rates read from shared constants.
 */
#include "OptionTable.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "platform/ManualReference.h"
#include "Messages.h"
#include "Options.h"
#include "ProductRules.h"
#include "WavFormat.h"
#include "q7version.h"

namespace q7 {

namespace {

// Upper bound for -j. CheckJobs already refuses more than four digits, so the range test only has
// to catch 0 and 4097 to 9999.
constexpr unsigned kMaxJobs = 4096;
constexpr std::size_t kPageWidth = 79;
// Help text starts at this column. A left column that cannot end two spaces before it pushes the
// text onto the next line (see Entry).
constexpr std::size_t kHelpColumn = 24;

// Each check returns an empty string for an accepted value and a reason otherwise. Here only an
// empty name is refused.
std::string CheckOutput(const std::string& value) {
  return value.empty() ? "the output name is empty" : std::string{};
}

std::string CheckOverview(const std::string& value) {
  return value.empty() ? "the picture's name is empty" : std::string{};
}

// The keywords match exactly, in lower case. Any other text must parse to tenths within the level
// range: "-12.50" passes, while "-12.55" fails because only the first decimal may be non-zero.
std::string CheckLevel(const std::string& value) {
  return value == "auto" || value == "blind" || ParseLevelTenths(value)
             ? std::string{}
             : "must be auto, blind or -30.0 to 0.0 in steps of 0.1 (found '" + value + "')";
}

std::string CheckDebugBand(const std::string& value) {
  return ParseDebugBand(value) ? std::string{}
                               : "must be A, B, C or D (found '" + value + "')";
}

// The digit test and the two-character limit run before stoul, so stoul never sees a sign, spaces
// or an overlong number and cannot throw. Text that is not digits becomes 0 and fails the range
// test; "05" reads as 5, and "100" is refused by its length.
std::string CheckMeasureChannel(const std::string& value) {
  const bool digits = !value.empty() && value.size() <= 2 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const unsigned n = digits ? static_cast<unsigned>(std::stoul(value)) : 0;
  return n >= 1 && n <= kMaxMultitrackChannels
             ? std::string{}
             : "must be a channel from 1 to " + std::to_string(kMaxMultitrackChannels) +
                   " (found '" + value + "')";
}

// Accepted names are whatever SampleFormatFromName recognises; the message lists them for the
// user.
std::string CheckFormat(const std::string& value) {
  return SampleFormatFromName(value) ? std::string{}
                                     : "must be same, s16, s24, s32, f32 or f64 (found '" +
                                           value + "')";
}

// Same guard as CheckMeasureChannel, with four digits allowed. "0" and "0000" read as 0 and are
// refused, and "4096" is the largest value accepted.
std::string CheckJobs(const std::string& value) {
  const bool digits = !value.empty() && value.size() <= 4 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const unsigned n = digits ? static_cast<unsigned>(std::stoul(value)) : 0;
  return n >= 1 && n <= kMaxJobs ? std::string{}
                                : "must be a whole number from 1 to " + std::to_string(kMaxJobs) +
                                      " (found '" + value + "')";
}

using G = TOptionGroup;
using O = TCliOptions;

// A row's place in the array sets its place within its group on the help page. Rows without Check
// are either flags or take their value as given (--files-from, --report). Each Target must name a
// field whose type matches one of TOptionTarget's alternatives.
const std::array Rows = {
    TOptionRow{"-o,--output", "FILE", G::Output,
               "Write the output to FILE (one input only); - writes it to standard output, "
               "which must not be a terminal.",
               &O::Output, CheckOutput},
    TOptionRow{"-f,--force", "", G::Output,
               "Replace an existing output file or overview picture.", &O::Force},
    TOptionRow{"--format", "same|s16|s24|s32|f32|f64", G::Output,
               "Output samples: same (the input's format, the default), s16, s24, s32 (integer) "
               "or f32, f64 (IEEE float; f64 holds the decoder's values exactly).",
               &O::FormatText, CheckFormat},
    TOptionRow{"--dither", "", G::Output,
               "Add TPDF dither of +-1 step before rounding to integer samples (no effect on "
               "float outputs).",
               &O::Dither},
    TOptionRow{"--strip-metadata", "", G::Output,
               "Leave out the input's metadata chunks (bext, iXML, LIST, cue, ...).",
               &O::StripMetadata},
    TOptionRow{"--overview", "FILE", G::Output,
               "Also write a PNG picture of each decoded input: waveforms in and out, band "
               "gains, the reference tone and bands at their limits. Several inputs: FILE's "
               "name with each output's name appended.",
               &O::Overview, CheckOverview},
    TOptionRow{"-l,--level", "DB", G::Decoding,
               "Reference level in dB, -30.0 to 0.0 in steps of 0.1 (default -10.0), or auto: "
               "measured from the reference tone at the head of each input, or blind: "
               "estimated from each input's programme where it has no tone.",
               &O::LevelText, CheckLevel},
    TOptionRow{"--measure", "", G::Decoding,
               "Only measure each input's reference tone and print the level it gives.",
               &O::Measure},
    TOptionRow{"--blind", "", G::Decoding,
               "With --measure: estimate each input's level from its programme (as -l blind "
               "does) and print it with its confidence.",
               &O::Blind},
    TOptionRow{"--measure-channel", "N", G::Decoding,
               "Measure the reference tone in channel N only (with --measure or -l auto).",
               &O::MeasureChannel, CheckMeasureChannel},
    TOptionRow{"-j,--jobs", "N", G::Decoding,
               "Decode up to N files at once, with N threads in all (default: the number of "
               "cores); -j 1 decodes one file after another on one thread.",
               &O::Jobs, CheckJobs},
    TOptionRow{"--debug-band", "A|B|C|D", G::Decoding,
               "Write the control signal of that band of the left channel to the right output "
               "(two-channel inputs only).",
               &O::DebugBand, CheckDebugBand},
    TOptionRow{"--files-from", "LIST", G::Batches,
               "Read more inputs from LIST, one path per line ending in LF or CR LF (- for "
               "standard input); a list with NUL bytes needs -0.",
               &O::FilesFrom},
    TOptionRow{"-0,--null", "", G::Batches,
               "The paths in --files-from LIST are separated by NUL bytes (a name may hold "
               "any other byte, a newline too).",
               &O::NulSeparated},
    TOptionRow{"--skip-existing", "", G::Batches,
               "Leave an input alone when its output is proven to be this decode (by its record "
               "in --report and its whole-file SHA-256, or without one by its format, length and "
               "coding-history line); decode anything else again, and keep a file that is not "
               "this program's output.",
               &O::SkipExisting},
    TOptionRow{"--report", "FILE|DIR", G::Batches,
               "Write a JSON record of each input's decode: into DIR (an existing folder, or a "
               "path ending in /) one file per output, else appended to FILE as JSON Lines.",
               &O::Report},
    TOptionRow{"--verify", "", G::Batches,
               "Fixity check: compare each stored output whole (header, metadata, audio) with "
               "its record in --report and decode its input again with the recorded level, "
               "format and dither (writing nothing); an input or an output path; exit 1 on a "
               "mismatch.",
               &O::Verify},
    TOptionRow{"-q,--quiet", "", G::Messages,
               "No progress, no clipping warning and no closing line per file.",
               &O::Quiet},
    TOptionRow{"-h,--help", "", G::Messages, "Print this help and exit.", &O::Help},
    TOptionRow{"--version", "", G::Messages, "Print the version and exit.", &O::Version},
};

// Sets the order of the groups on the help page. A group missing from this array would have its
// rows left out of --help, though they would stay in OptionTable.
constexpr std::array<std::pair<G, std::string_view>, 4> kGroupTitles = {{
    {G::Output, "Output:"},
    {G::Decoding, "Decoding:"},
    {G::Batches, "Batches and records:"},
    {G::Messages, "Messages and information:"},
}};

// text's words in lines of at most width - indent characters, each line but
// the first indented.
std::string Wrap(const std::string_view text, const std::size_t indent, std::size_t column) {
  // column is where the next character would land. The first word always stays on the current
  // line. A later word that would pass kPageWidth starts a new line at indent. In Entry, a
  // 10-letter word at column 70 needs 70+1+10 = 81 > 79, so it wraps to column 24. A word longer
  // than the free space still overflows.
  std::string out;
  // Reading with >> splits on any whitespace, so runs of spaces and any newlines in text become
  // single spaces.
  std::istringstream words{std::string(text)};
  bool first = true;
  for (std::string word; words >> word;) {
    if (!first && column + 1 + word.size() > kPageWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out;
}

// No indent, so wrapped lines start at column 0 like the first.
std::string Paragraph(const std::string_view text) { return Wrap(text, 0, 0) + "\n"; }

// Joins the rates with commas and an "or" before the last. Three rates give "a, b or c Hz", two
// give "a or b Hz", and one gives "a Hz".
std::string RatesList() {
  std::string text;
  for (std::size_t i = 0; i < kSampleRates.size(); ++i) {
    if (i > 0) text += i + 1 == kSampleRates.size() ? " or " : ", ";
    text += std::to_string(kSampleRates[i]);
  }
  return text + " Hz";
}

// A two-column entry: the left column, then the text from kHelpColumn on.
std::string Entry(const std::string& left, const std::string_view text) {
  // The left column starts after two spaces. It is padded to kHelpColumn when it leaves at least a
  // two-space gap, meaning at most 22 characters. "  -o, --output FILE" is 19 characters, so 5
  // spaces follow it. The long --format entry instead gets its text on a fresh line indented 24.
  std::string line(2, ' ');
  line += left;
  if (line.size() + 2 > kHelpColumn)
    line += "\n" + std::string(kHelpColumn, ' ');
  else
    line += std::string(kHelpColumn - line.size(), ' ');
  return line + Wrap(text, kHelpColumn, kHelpColumn) + "\n";
}

}  // namespace

// A span over the static array, so it stays valid for the whole run.
std::span<const TOptionRow> OptionTable() { return Rows; }

std::string VersionText() {
  return std::string(kProgramName) + " (q7 Audio Decoder) " + std::to_string(kVersionMajor) + "." +
         std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch);
}

// Adds a space after the first comma and appends the value name. "-l,--level" with "DB" becomes
// "-l, --level DB", and "--verify" with no value stays as it is.
std::string OptionNamesText(const TOptionRow& row) {
  std::string names(row.Names);
  if (const std::size_t comma = names.find(','); comma != std::string::npos)
    names.insert(comma + 1, 1, ' ');
  if (!row.ValueName.empty()) names.append(" ").append(row.ValueName);
  return names;
}

// The page runs in this order: usage, description, option groups, supported inputs, exit status,
// examples, then the manual reference.
std::string HelpText() {
  std::string page = "Usage: ";
  page.append(kProgramName).append(" [OPTION]... INPUT.wav...\n");
  page += Paragraph(
      "Decode WAV files recorded through a four-band compander noise-reduction encoder. Each "
      "INPUT.wav is written as INPUT_dec.wav beside it unless -o names the output; an output "
      "takes its name only when it is complete, and an input is never written over. A file "
      "named twice (another path, a link) is decoded once; among several inputs, an output "
      "of q7dec itself (by its bext coding history) is skipped.");
  // The rows are scanned once per group, and each group title is preceded by a blank line.
  for (const auto& [group, title] : kGroupTitles) {
    page.append("\n").append(title).append("\n");
    for (const TOptionRow& row : Rows)
      if (row.Group == group)
        page += Entry(OptionNamesText(row), row.Help);
  }
  page += "\nSupported inputs:\n";
  page += Entry("files", "RIFF, RF64 and BW64 WAV");
  page += Entry("samples", "16-, 24- or 32-bit integer or 32-bit float");
  page += Entry("channels", "1 to " + std::to_string(kMaxMultitrackChannels) +
                                ", every channel decoded on its own");
  page += Entry("sample rates", RatesList());
  page += Paragraph(
      "The output keeps the input's sample format and its metadata chunks; outputs beyond 4 GiB "
      "are written as RF64.");
  page += "\nExit status:\n";
  page += Entry("0", "every input decoded (or measured)");
  page += Entry("1", "at least one input failed; a message names it");
  page += Entry("2", "usage error");
  page += Entry("128+n", "interrupted by signal n (130: Ctrl-C, 143: SIGTERM); no partial "
                         "output is left");
  page += "\nExamples:\n";
  page += Entry("q7dec -l -12.5 tape1.wav tape2.wav", "writes tape1_dec.wav and tape2_dec.wav");
  page += Entry("q7dec -l auto -o out.wav in.wav", "level from in.wav's reference tone");
  page += Entry("q7dec --measure *.wav", "print each file's reference level");
  page += Entry("q7dec --measure --blind in.wav", "estimate in.wav's level from its programme");
  page += Entry("q7dec -q -o - in.wav | sox -t wav - out.flac", "decode into a pipe");
  page.append("\nSee ").append(ManualReference()).append(" for more.\n");
  return page;
}

}  // namespace q7
