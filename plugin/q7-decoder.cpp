// The LV2 bundle's two plugins, mono and stereo: instantiate allocates,
// connect_port stores pointers, run decodes. Ports: audio inputs, audio
// outputs, level, latency, the band gains A..D of each channel, then the
// host's bypass switch (enabled).

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "KernelChoice.h"
#include "PluginDecoder.h"
#include "ProductRules.h"

namespace {

constexpr const char* kMonoUri = "http://q7audiodecoder.example.org/lv2/decoder#mono";
constexpr const char* kStereoUri = "http://q7audiodecoder.example.org/lv2/decoder#stereo";

struct TPorts {
  std::array<const float*, 2> In{};
  std::array<float*, 2> Out{};
  const float* Level = nullptr;
  float* Latency = nullptr;
  std::array<float*, 8> BandGain{};
  const float* Enabled = nullptr;
};

struct TInstance {
  q7::TPluginDecoder Decoder;
  TPorts Ports;
};

const void* FindFeature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features)
    if (std::string((*features)->URI) == uri) return (*features)->data;
  return nullptr;
}

// One line on the host's log, or on standard error without one.
void SayToHost(const LV2_Feature* const* features, const char* typeUri, const std::string& line) {
  const auto* log = static_cast<const LV2_Log_Log*>(FindFeature(features, LV2_LOG__log));
  const auto* map = static_cast<const LV2_URID_Map*>(FindFeature(features, LV2_URID__map));
  if (log != nullptr && map != nullptr)
    log->printf(log->handle, map->map(map->handle, typeUri), "%s\n", line.c_str());
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Hosts tell a user no more than "cannot instantiate": the host's log (or
// standard error without one) says which rate was refused and which work.
void ReportRefusedRate(const LV2_Feature* const* features, const double rate) {
  std::string rates;
  for (std::size_t i = 0; i < q7::kSampleRates.size(); ++i) {
    if (i > 0) rates += i + 1 == q7::kSampleRates.size() ? " or " : ", ";
    rates += std::to_string(q7::kSampleRates[i]);
  }
  std::array<char, 64> hz{};
  std::snprintf(hz.data(), hz.size(), "%.10g", rate);
  SayToHost(features, LV2_LOG__Error,
            std::string("q7 Audio Decoder: sample rate ") + hz.data() +
                " Hz is not supported; it runs at " + rates + " Hz");
}

template <int Channels>
LV2_Handle Instantiate(const LV2_Descriptor*, const double rate, const char*,
                       const LV2_Feature* const* features) {
  if (!q7::TPluginDecoder::RateSupported(rate)) {
    ReportRefusedRate(features, rate);
    return nullptr;
  }
  // A forced kernel this processor lacks: the fastest it has decodes instead.
  if (const std::string w = q7::KernelChoiceWarning(q7::StartupKernel()); !w.empty())
    SayToHost(features, LV2_LOG__Warning, "q7 Audio Decoder: " + w);
  try {
    return new TInstance{q7::TPluginDecoder(static_cast<std::int32_t>(rate), Channels), {}};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <int Channels>
void ConnectPort(LV2_Handle handle, const uint32_t port, void* data) {
  TPorts& p = static_cast<TInstance*>(handle)->Ports;
  constexpr uint32_t c = Channels;
  if (port < c)
    p.In[port] = static_cast<const float*>(data);
  else if (port < 2 * c)
    p.Out[port - c] = static_cast<float*>(data);
  else if (port == 2 * c)
    p.Level = static_cast<const float*>(data);
  else if (port == 2 * c + 1)
    p.Latency = static_cast<float*>(data);
  else if (port < 2 * c + 2 + 4 * c)
    p.BandGain[port - (2 * c + 2)] = static_cast<float*>(data);
  else if (port == 2 * c + 2 + 4 * c)
    p.Enabled = static_cast<const float*>(data);
}

void Activate(LV2_Handle handle) {
  try {
    static_cast<TInstance*>(handle)->Decoder.Reset();
  } catch (const std::bad_alloc&) {
    // The previous decoder stays; the host has no way to hear of this.
  }
}

template <int Channels>
void Run(LV2_Handle handle, const uint32_t frames) {
  auto& instance = *static_cast<TInstance*>(handle);
  const TPorts& p = instance.Ports;
  for (int c = 0; c < Channels; ++c)
    if (p.In[c] == nullptr || p.Out[c] == nullptr) return;
  const float level = p.Level != nullptr ? *p.Level : -10.0F;
  // Any value above 0 is on, as the designation defines it; unconnected is on.
  const bool enabled = p.Enabled == nullptr || *p.Enabled > 0.0F;

  instance.Decoder.Run(std::span<const float* const>(p.In.data(), Channels),
                       std::span<float* const>(p.Out.data(), Channels), frames, level, enabled);

  if (p.Latency != nullptr) *p.Latency = 0.0F;
  for (int c = 0; c < Channels; ++c)
    for (int b = 0; b < 4; ++b)
      if (float* gain = p.BandGain[4 * c + b]) *gain = instance.Decoder.BandGainDb(c, b);
}

void Cleanup(LV2_Handle handle) { delete static_cast<TInstance*>(handle); }

const void* ExtensionData(const char*) { return nullptr; }

template <int Channels>
constexpr LV2_Descriptor Descriptor(const char* uri) {
  return {.URI = uri,
          .instantiate = Instantiate<Channels>,
          .connect_port = ConnectPort<Channels>,
          .activate = Activate,
          .run = Run<Channels>,
          .deactivate = nullptr,
          .cleanup = Cleanup,
          .extension_data = ExtensionData};
}

constexpr LV2_Descriptor kMonoDescriptor = Descriptor<1>(kMonoUri);
constexpr LV2_Descriptor kStereoDescriptor = Descriptor<2>(kStereoUri);

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(const uint32_t index) {
  switch (index) {
    case 0:
      return &kMonoDescriptor;
    case 1:
      return &kStereoDescriptor;
    default:
      return nullptr;
  }
}
