#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <optional>

#include "ProductRules.h"

// The VST3 plugin's two parameters, the LV2 plugin's controls: the reference
// level (-30.0..0.0 dB in 0.1 dB steps) and the host's bypass switch. Hosts
// see them normalized to 0..1; the saved state holds them as plain values.

namespace q7::vst3 {

enum TParamId : Steinberg::Vst::ParamID { LevelId = 0, BypassId = 1 };
inline constexpr int kParameterCount = 2;


struct TSettings {
  double LevelNormalized = (kLevelDefaultDb - kLevelMinDb) / (kLevelMaxDb - kLevelMinDb);
  bool Bypass = false;
};

bool KnownParameter(Steinberg::Vst::ParamID id);
double LevelDb(double normalized);
double LevelNormalized(double db);
bool BypassOn(double normalized);

// Index 0..kParameterCount-1 in the order hosts list them.
bool FillParameterInfo(int index, Steinberg::Vst::ParameterInfo& info);
double ToPlain(Steinberg::Vst::ParamID id, double normalized);
double ToNormalized(Steinberg::Vst::ParamID id, double plain);
// As hosts' generic controls show them: "-12.5" (dB), "On" / "Off".
bool FormatValue(Steinberg::Vst::ParamID id, double normalized, Steinberg::Vst::String128 text);
std::optional<double> ParseValue(Steinberg::Vst::ParamID id, const Steinberg::Vst::TChar* text);

// A tag, the level in tenths of a dB and the bypass switch, little-endian.
bool WriteState(Steinberg::IBStream& stream, const TSettings& settings);
std::optional<TSettings> ReadState(Steinberg::IBStream& stream);

// ASCII into a host's UTF-16 string, cut to fit.
template <std::size_t N>
void CopyText(Steinberg::Vst::TChar (&to)[N], const char* from) {
  std::size_t i = 0;
  for (; i + 1 < N && from[i] != '\0'; ++i) to[i] = static_cast<Steinberg::Vst::TChar>(from[i]);
  to[i] = 0;
}

}  // namespace q7::vst3
