#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CliOptions.h"

// q7dec's options, one row each: the parser, --help and the checks of the
// manual page and the README all read this table.

namespace q7 {

enum class TOptionGroup { Output, Decoding, Batches, Messages };

// The field of TCliOptions an option sets: a flag sets a bool, an option
// with a value a string or a number.
using TOptionTarget =
    std::variant<bool TCliOptions::*, std::string TCliOptions::*, unsigned TCliOptions::*>;

struct TOptionRow {
  std::string_view Names;      // "-l,--level": the short name (if any), then the long one
  std::string_view ValueName;  // "DB"; empty for a flag
  TOptionGroup Group;
  std::string_view Help;  // for --help, wrapped there
  TOptionTarget Target;
  // Empty when the value is accepted, else why not ("must be ..."); none for
  // a flag or a value taken as it is.
  std::string (*Check)(const std::string& value) = nullptr;
};

std::span<const TOptionRow> OptionTable();

// "q7dec (q7 Audio Decoder) 1.0.1"
std::string VersionText();

// The whole --help page, wrapped to 79 columns.
std::string HelpText();

// "-l, --level DB" as --help shows an option's names.
std::string OptionNamesText(const TOptionRow& row);

}  // namespace q7
