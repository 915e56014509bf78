// The LV2 bundle's two plugins, mono and stereo: instantiate allocates,
// connect_port stores pointers, run decodes. Ports: audio inputs, audio
// outputs, level, latency, then the band gains A..D of each channel.

#include <lv2/core/lv2.h>

#include <array>
#include <cstdint>
#include <new>

#include "PluginDecoder.h"

namespace {

constexpr const char* MonoUri = "http://q7audiodecoder.example.org/lv2/decoder#mono";
constexpr const char* StereoUri = "http://q7audiodecoder.example.org/lv2/decoder#stereo";

struct TPorts {
  std::array<const float*, 2> In{};
  std::array<float*, 2> Out{};
  const float* Level = nullptr;
  float* Latency = nullptr;
  std::array<float*, 8> BandGain{};
};

struct TInstance {
  q7::TPluginDecoder Decoder;
  TPorts Ports;
};

template <int Channels>
LV2_Handle Instantiate(const LV2_Descriptor*, const double rate, const char*,
                       const LV2_Feature* const*) {
  if (!q7::TPluginDecoder::RateSupported(rate)) return nullptr;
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

  instance.Decoder.Run(std::span<const float* const>(p.In.data(), Channels),
                       std::span<float* const>(p.Out.data(), Channels), frames, level);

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

constexpr LV2_Descriptor MonoDescriptor = Descriptor<1>(MonoUri);
constexpr LV2_Descriptor StereoDescriptor = Descriptor<2>(StereoUri);

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(const uint32_t index) {
  switch (index) {
    case 0:
      return &MonoDescriptor;
    case 1:
      return &StereoDescriptor;
    default:
      return nullptr;
  }
}
