#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "FileDigests.h"
#include "OutputFormat.h"

// Whether an output that is already there is the finished decode this
// command would write, so that --skip-existing may leave it: by its record
// (the output's whole-file SHA-256 and the settings it was made with), or
// without one by the file itself (a complete WAV whose format, length and
// coding-history line match the input and level).

namespace q7 {

class TReportIndex;

// What this command would decode with.
struct TDecodeAsked {
  std::optional<int> LevelTenths;  // nothing for a level measured per file
  TSampleFormat Format = TSampleFormat::Same;
  bool Dither = false;
  int DebugChannel = 0;
};

enum class TDoneVerdict {
  Done,   // leave it
  Redo,   // decode again and replace it: it is not (or no longer) that decode
  Clash,  // someone else's file has the name: leave it and fail this input
};

struct TDoneProof {
  TDoneVerdict Verdict = TDoneVerdict::Redo;
  std::string Why;  // for Redo and Clash
};

// "pcm16", "float32": what a decode of an input of inputFormat ("pcm24")
// writes with this choice; and back, the choice that writes it.
std::string WrittenFormat(TSampleFormat format, const std::string& inputFormat);
std::optional<TSampleFormat> FormatWriting(const std::string& written,
                                           const std::string& inputFormat);

// What a record's "output" says of the file: whole and by parts.
TFileDigests RecordedDigests(const nlohmann::json& output);

TDoneProof ProveDone(const std::string& input, const std::string& output, const TDecodeAsked& asked,
                     const TReportIndex* index);

}  // namespace q7
