/*
 * Converts the plugin's level and bypass parameters between host-normalized values, plain values
 * and display text, describes them to hosts, and saves or loads them as a 12-byte state. The level
 * maps linearly between kLevelMinDb and kLevelMaxDb through LevelDb and LevelNormalized, both
 * clamping, while bypass is a threshold at 0.5. FormatValue and ParseValue turn values into text
 * and back. WriteState stores the level rounded to tenths of a dB, and ReadState rebuilds
 * TSettings only after the tag, the length and both ranges check out.
 */
#include "Vst3Parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace q7::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// 300 steps of 0.1 dB span the -30.0..0.0 dB range the header gives for the level.
constexpr int kLevelSteps = 300;
// Leads every saved state; ReadState rejects any stream whose first four bytes differ.
constexpr std::array<char, 4> kStateTag = {'q', '7', 'd', '1'};

// Writes the value little-endian into bytes[at..at+3], so -125 (0xFFFFFF83) becomes 83 FF FF FF.
void PutInt32(std::array<char, 12>& bytes, const std::size_t at, const std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const std::array<char, 12>& bytes, const std::size_t at) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i)
    u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace

bool KnownParameter(const ParamID id) { return id == LevelId || id == BypassId; }

double LevelDb(const double normalized) {
  // Out-of-range host values are clamped first; with the header's -30..0 dB range, 0.5 gives -15
  // dB.
  return kLevelMinDb + std::clamp(normalized, 0.0, 1.0) * (kLevelMaxDb - kLevelMinDb);
}

double LevelNormalized(const double db) {
  return (std::clamp(db, kLevelMinDb, kLevelMaxDb) - kLevelMinDb) / (kLevelMaxDb - kLevelMinDb);
}

// The upper half counts as on, and 0.5 itself is on.
bool BypassOn(const double normalized) { return normalized >= 0.5; }

bool FillParameterInfo(const int index, ParameterInfo& info) {
  // Out-of-range indices return before info is reset, so a failed call leaves info unchanged.
  if (index < 0 || index >= kParameterCount) return false;
  info = ParameterInfo{};
  switch (index) {
    case 0:
      info.id = LevelId;
      CopyText(info.title, "Reference level");
      CopyText(info.shortTitle, "Level");
      CopyText(info.units, "dB");
      info.stepCount = kLevelSteps;
      // Taken from a default TSettings, so the host's default matches the level of a freshly built
      // state.
      info.defaultNormalizedValue = TSettings{}.LevelNormalized;
      info.flags = ParameterInfo::kCanAutomate;
      return true;
    case 1:
      info.id = BypassId;
      CopyText(info.title, "Bypass");
      CopyText(info.shortTitle, "Bypass");
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
      return true;
    default:
      return false;
  }
}

double ToPlain(const ParamID id, const double normalized) {
  // Every id other than LevelId is treated as bypass; unknown ids are not checked here.
  return id == LevelId ? LevelDb(normalized) : (BypassOn(normalized) ? 1.0 : 0.0);
}

double ToNormalized(const ParamID id, const double plain) {
  return id == LevelId ? LevelNormalized(plain) : (plain >= 0.5 ? 1.0 : 0.0);
}

bool FormatValue(const ParamID id, const double normalized, String128 text) {
  std::array<char, 32> ascii{};
  if (id == LevelId)
    std::snprintf(ascii.data(), ascii.size(), "%.1f", std::round(LevelDb(normalized) * 10.0) / 10.0);
  else if (id == BypassId)
    std::snprintf(ascii.data(), ascii.size(), "%s", BypassOn(normalized) ? "On" : "Off");
  else
    return false;
  // All 32 characters are copied, including the zeros of the value-initialized array, so the
  // UTF-16 text is always terminated.
  for (std::size_t i = 0; i < ascii.size(); ++i) text[i] = static_cast<TChar>(ascii[i]);
  return true;
}

std::optional<double> ParseValue(const ParamID id, const TChar* text) {
  if (text == nullptr || !KnownParameter(id)) return std::nullopt;
  std::string ascii;
  // Reads at most 64 characters and rejects any character above 0x7F, so only ASCII reaches the
  // parsers below.
  for (; *text != 0 && ascii.size() < 64; ++text) {
    if (*text > 0x7F) return std::nullopt;
    ascii += static_cast<char>(*text);
  }
  // Leading spaces are skipped, and empty or all-blank text is rejected.
  const auto begin = ascii.find_first_not_of(' ');
  if (begin == std::string::npos) return std::nullopt;
  const char* first = ascii.data() + begin;
  const char* last = ascii.data() + ascii.size();
  if (id == BypassId) {
    const std::string word(first, last);
    // The whole remainder must match, so a trailing space makes "On " fail.
    if (word == "On" || word == "on" || word == "1") return 1.0;
    if (word == "Off" || word == "off" || word == "0") return 0.0;
    return std::nullopt;
  }
  double db = 0;
  // For "-12.5 dB", from_chars reads -12.5 and leaves " dB" as the rest.
  const auto [end, ec] = std::from_chars(first, last, db);
  if (ec != std::errc() || !std::isfinite(db)) return std::nullopt;
  const std::string rest(end, last);
  // After the number only spaces, " dB" or "dB" may follow; "-12.5dB " fails because it is none of
  // these.
  if (rest.find_first_not_of(' ') != std::string::npos && rest != " dB" && rest != "dB")
    return std::nullopt;
  // Numbers outside the range are clamped rather than rejected, so "-40" gives 0.0.
  return LevelNormalized(db);
}

bool WriteState(IBStream& stream, const TSettings& settings) {
  std::array<char, 12> bytes{};
  std::memcpy(bytes.data(), kStateTag.data(), kStateTag.size());
  // Stores tenths of a dB, so a level of -12.34 dB is saved as -123.
  PutInt32(bytes, 4, static_cast<std::int32_t>(std::lround(LevelDb(settings.LevelNormalized) * 10.0)));
  PutInt32(bytes, 8, settings.Bypass ? 1 : 0);
  int32 written = 0;
  return stream.write(bytes.data(), static_cast<int32>(bytes.size()), &written) == kResultOk &&
         written == static_cast<int32>(bytes.size());
}

std::optional<TSettings> ReadState(IBStream& stream) {
  std::array<char, 12> bytes{};
  int32 read = 0;
  if (stream.read(bytes.data(), static_cast<int32>(bytes.size()), &read) != kResultOk ||
      read != static_cast<int32>(bytes.size()) ||
      std::memcmp(bytes.data(), kStateTag.data(), kStateTag.size()) != 0)
    return std::nullopt;
  const std::int32_t tenths = GetInt32(bytes, 4);
  const std::int32_t bypass = GetInt32(bytes, 8);
  // Anything outside -300..0 tenths, or a bypass word other than 0 or 1, rejects the whole state.
  if (tenths < -300 || tenths > 0 || (bypass != 0 && bypass != 1)) return std::nullopt;
  // -123 tenths becomes -12.3 dB before being normalized again.
  return TSettings{LevelNormalized(tenths / 10.0), bypass == 1};
}

}  // namespace q7::vst3
