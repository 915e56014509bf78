#pragma once

#include <string>
#include <vector>

#include "OutputFormat.h"
#include "ProductRules.h"

// What q7dec's command line asks for.

namespace q7 {

struct TCliOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  std::string LevelText = "-10.0";  // as given; LevelTenths/AutoLevel once checked
  int LevelTenths = kLevelDefaultTenths;
  bool AutoLevel = false;  // -l auto: each input's level from its tone
  bool BlindLevel = false;  // -l blind: each input's level from its programme
  std::string DebugBand;   // as given; DebugChannel once checked
  int DebugChannel = 0;
  bool Force = false;
  bool Quiet = false;
  bool StripMetadata = false;
  bool Measure = false;  // --measure: report the reference tones only
  bool Blind = false;     // --blind: with --measure, the estimate from the programme
  unsigned MeasureChannel = 0;  // --measure-channel: the one channel measured, from 1
  std::string FormatText = "same";  // as given; Format once checked
  TSampleFormat Format = TSampleFormat::Same;
  bool Dither = false;
  std::string Overview;  // --overview FILE: also a picture of each decoded input
  unsigned Jobs = 0;     // -j: files at once and threads in all; 0: the cores
  bool LevelGiven = false;  // -l with a number
  std::string Report;       // --report FILE|DIR
  bool SkipExisting = false;
  bool Verify = false;
  std::string FilesFrom;  // --files-from LIST
  bool NulSeparated = false;
  bool Help = false;
  bool Version = false;
};

}  // namespace q7
