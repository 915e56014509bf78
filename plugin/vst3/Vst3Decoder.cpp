/*
 * Implements the single VST3 object: reference counting, interface lookup, bus negotiation and
 * processing through a TPluginDecoder. While inactive, the host calls setBusArrangements and
 * setupProcessing to fix FChannels and FSampleRate; setActive then builds or resets the decoder,
 * and process runs it. Settings are kept twice. FLevelNormalized and FBypass are what the audio
 * thread uses and what getState saves. FShown is the controller's copy, fed by setComponentState
 * and setParamNormalized. process splits each block at the parameter points, so every change lands
 * on its own frame.
 */
#include "Vst3Decoder.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <span>

namespace q7::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

const TUID TVst3Decoder::ClassId = INLINE_UID(0x6A1B3F27, 0xC4E84D52, 0x9B0E7A31, 0x5D62F8C4);

namespace {

// Only exact mono or exact stereo is accepted. Any other arrangement gives 0, which
// setBusArrangements refuses.
int32 ChannelsOf(const SpeakerArrangement arrangement) {
  if (arrangement == SpeakerArr::kMono) return 1;
  if (arrangement == SpeakerArr::kStereo) return 2;
  return 0;
}

}  // namespace

// Drops the reference taken in setComponentHandler.
TVst3Decoder::~TVst3Decoder() {
  if (FHandler != nullptr) FHandler->release();
}

tresult PLUGIN_API TVst3Decoder::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  // One object answers for every interface. FUnknown and IPluginBase resolve through IComponent,
  // so they always yield the same pointer.
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid) ||
      FUnknownPrivate::iidEqual(iid, IComponent::iid))
    found = static_cast<IComponent*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid))
    found = static_cast<IAudioProcessor*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IEditController::iid))
    found = static_cast<IEditController*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IProcessContextRequirements::iid))
    found = static_cast<IProcessContextRequirements*>(this);
  *obj = found;
  // On failure *obj is left null. Each success adds a reference, which the caller must release.
  if (found == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PLUGIN_API TVst3Decoder::addRef() { return ++FRefCount; }

uint32 PLUGIN_API TVst3Decoder::release() {
  const uint32 left = --FRefCount;
  // The object deletes itself when its last reference goes. The destructor is private, so release
  // is the only way to destroy it.
  if (left == 0) delete this;
  return left;
}

// Hosts initialize the object once as a component and once more as a controller.
tresult PLUGIN_API TVst3Decoder::initialize(FUnknown*) { return kResultOk; }

// Freeing the decoder returns its memory, and a later setActive(true) builds a new one.
// FSampleRate and FChannels are kept.
tresult PLUGIN_API TVst3Decoder::terminate() {
  FDecoder.reset();
  FActive = false;
  return kResultOk;
}

// The controller is this object: there is no class of its own to create.
tresult PLUGIN_API TVst3Decoder::getControllerClassId(TUID) { return kResultFalse; }

tresult PLUGIN_API TVst3Decoder::setIoMode(IoMode) { return kResultOk; }

// One audio bus in each direction, and none for events.
int32 PLUGIN_API TVst3Decoder::getBusCount(const MediaType type, BusDirection) {
  return type == kAudio ? 1 : 0;
}

tresult PLUGIN_API TVst3Decoder::getBusInfo(const MediaType type, const BusDirection dir, const int32 index,
                                            BusInfo& bus) {
  if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  bus = BusInfo{};
  bus.mediaType = kAudio;
  bus.direction = dir;
  // The count follows the last accepted arrangement, and it is 2 until one is set.
  bus.channelCount = FChannels;
  CopyText(bus.name, dir == kInput ? "Input" : "Output");
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult PLUGIN_API TVst3Decoder::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kResultFalse; }

tresult PLUGIN_API TVst3Decoder::activateBus(const MediaType type, const BusDirection dir, const int32 index,
                                             TBool) {
  return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API TVst3Decoder::setActive(const TBool state) {
  if (state == 0) {
    FActive = false;
    return kResultOk;
  }
  // Activating is refused until setupProcessing has accepted a rate.
  if (FSampleRate == 0) return kNotInitialized;
  try {
    // A decoder from its start, as the LV2 plugin's activation gives.
    const auto rate = static_cast<std::int32_t>(FSampleRate);
    // When the channel count and rate both match, the decoder object is kept and only Reset runs.
    // Reset still allocates a new engine.
    if (FDecoder != nullptr && FDecoder->Channels() == FChannels && FDecoderRate == rate)
      FDecoder->Reset();
    else {
      // The old decoder is freed before the new one is made. If the allocation throws, FDecoder
      // stays null and process answers kNotInitialized.
      FDecoder.reset();
      FDecoder = std::make_unique<TPluginDecoder>(rate, FChannels);
      FDecoderRate = rate;
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  FActive = true;
  return kResultOk;
}

tresult PLUGIN_API TVst3Decoder::setState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  const std::optional<TSettings> settings = ReadState(*state);
  // A stream that ReadState cannot parse leaves every setting as it was.
  if (!settings) return kResultFalse;
  // One method serves both roles, so both the processing settings and the controller's copy change
  // here.
  FLevelNormalized = settings->LevelNormalized;
  FBypass = settings->Bypass;
  FShown = *settings;
  return kResultOk;
}

tresult PLUGIN_API TVst3Decoder::getState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  // Only the processing settings are written, never FShown.
  return WriteState(*state, TSettings{FLevelNormalized.load(), FBypass.load()}) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API TVst3Decoder::setBusArrangements(SpeakerArrangement* inputs, const int32 numIns,
                                                    SpeakerArrangement* outputs, const int32 numOuts) {
  // Arrangements must match on input and output and must arrive while inactive, so the channel
  // count never changes under a running decoder. On refusal FChannels keeps its old value.
  if (FActive || numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr ||
      inputs[0] != outputs[0])
    return kResultFalse;
  const int32 channels = ChannelsOf(inputs[0]);
  if (channels == 0) return kResultFalse;
  FChannels = channels;
  return kResultOk;
}

tresult PLUGIN_API TVst3Decoder::getBusArrangement(const BusDirection dir, const int32 index,
                                                   SpeakerArrangement& arr) {
  if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  // FChannels is only ever 1 or 2, so anything other than 1 is stereo.
  arr = FChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  return kResultOk;
}

tresult PLUGIN_API TVst3Decoder::canProcessSampleSize(const int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

// The decoder has no latency, as the LV2 plugin's latency port says.
uint32 PLUGIN_API TVst3Decoder::getLatencySamples() { return 0; }

tresult PLUGIN_API TVst3Decoder::setupProcessing(ProcessSetup& setup) {
  // Checking the rate here lets setActive rely on FSampleRate being a supported whole rate when it
  // casts it to an integer.
  if (FActive || setup.symbolicSampleSize != kSample32 || !TPluginDecoder::RateSupported(setup.sampleRate))
    return kResultFalse;
  FSampleRate = setup.sampleRate;
  return kResultOk;
}

tresult PLUGIN_API TVst3Decoder::setProcessing(TBool) { return FActive ? kResultOk : kNotInitialized; }

int32 TVst3Decoder::SettingsAt(IParameterChanges* changes, const int32 offset, const int32 frames,
                               TSettings& settings) const {
  // Each queue's points are walked in order. Every point at or before offset is applied, so the
  // last one wins, and the first later point ends that queue and may lower next. Example: level
  // points at 0 and 64, a bypass point at 100, frames 256. At offset 0 the level takes point 0 and
  // next becomes 64. At offset 64 the level takes point 64 and next becomes 100.
  int32 next = frames;
  const int32 queues = changes != nullptr ? changes->getParameterCount() : 0;
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (queue == nullptr) continue;
    const ParamID id = queue->getParameterId();
    // Unknown ids are skipped, and every known id other than LevelId is treated as bypass.
    if (!KnownParameter(id)) continue;
    const int32 points = queue->getPointCount();
    for (int32 p = 0; p < points; ++p) {
      int32 at = 0;
      ParamValue value = 0;
      // An unreadable point is skipped rather than ending its queue.
      if (queue->getPoint(p, at, value) != kResultOk) continue;
      if (at <= offset) {
        if (id == LevelId)
          settings.LevelNormalized = std::clamp(value, 0.0, 1.0);
        else
          settings.Bypass = BypassOn(value);
      } else {
        next = std::min(next, at);
        break;
      }
    }
  }
  return next;
}

tresult PLUGIN_API TVst3Decoder::process(ProcessData& data) {
  // The block starts from the settings where the last block ended, and each SettingsAt call below
  // updates this local copy.
  TSettings settings{FLevelNormalized.load(std::memory_order_relaxed), FBypass.load(std::memory_order_relaxed)};
  // A negative sample count is treated as zero, which leaves a call that only carries parameter
  // changes.
  const int32 frames = std::max(data.numSamples, 0);
  // Without frames or buses the call is only a parameter flush, and it is allowed even when
  // inactive.
  const bool audio = frames > 0 && data.numInputs > 0 && data.numOutputs > 0 && data.inputs != nullptr &&
                     data.outputs != nullptr;
  if (audio) {
    if (!FActive || FDecoder == nullptr) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    const AudioBusBuffers& inBus = data.inputs[0];
    AudioBusBuffers& outBus = data.outputs[0];
    if (inBus.numChannels != FChannels || outBus.numChannels != FChannels || inBus.channelBuffers32 == nullptr ||
        outBus.channelBuffers32 == nullptr)
      return kInvalidArgument;
    for (int32 c = 0; c < FChannels; ++c)
      if (inBus.channelBuffers32[c] == nullptr || outBus.channelBuffers32[c] == nullptr) return kInvalidArgument;

    // Cut at each parameter point, so a change takes effect at its frame.
    std::array<const float*, 2> in{};
    std::array<float*, 2> out{};
    // SettingsAt returns either frames or a point after offset, so next is always above offset and
    // the loop always advances.
    for (int32 offset = 0; offset < frames;) {
      const int32 next = SettingsAt(data.inputParameterChanges, offset, frames, settings);
      for (int32 c = 0; c < FChannels; ++c) {
        in[c] = inBus.channelBuffers32[c] + offset;
        out[c] = outBus.channelBuffers32[c] + offset;
      }
      FDecoder->Run(std::span<const float* const>(in.data(), FChannels),
                    std::span<float* const>(out.data(), FChannels), static_cast<std::uint32_t>(next - offset),
                    static_cast<float>(LevelDb(settings.LevelNormalized)), !settings.Bypass);
      offset = next;
    }
    // The output's silence flags are cleared on every processed block, whatever the input was.
    outBus.silenceFlags = 0;
  }
  // The last point of each queue holds on after the block, with or without
  // audio. Without points the settings are left alone: a state restored
  // meanwhile stands.
  if (data.inputParameterChanges != nullptr && data.inputParameterChanges->getParameterCount() > 0) {
    // An offset of int32 max places every point at or before it, so the last point of each queue
    // ends up in settings.
    SettingsAt(data.inputParameterChanges, std::numeric_limits<int32>::max(), frames, settings);
    // These stores become the starting settings of the next block.
    FLevelNormalized.store(settings.LevelNormalized, std::memory_order_relaxed);
    FBypass.store(settings.Bypass, std::memory_order_relaxed);
  }
  return kResultOk;
}

// The decoder runs on through silence like any filter with memory; hosts
// that stop a plugin without a tail would cut its output short.
uint32 PLUGIN_API TVst3Decoder::getTailSamples() { return kInfiniteTail; }

// Only the controller's copy changes here. The processing settings arrive through setState.
tresult PLUGIN_API TVst3Decoder::setComponentState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  const std::optional<TSettings> settings = ReadState(*state);
  if (!settings) return kResultFalse;
  FShown = *settings;
  return kResultOk;
}

int32 PLUGIN_API TVst3Decoder::getParameterCount() { return kParameterCount; }

tresult PLUGIN_API TVst3Decoder::getParameterInfo(const int32 paramIndex, ParameterInfo& info) {
  return FillParameterInfo(paramIndex, info) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API TVst3Decoder::getParamStringByValue(const ParamID id, const ParamValue valueNormalized,
                                                       String128 string) {
  return string != nullptr && FormatValue(id, valueNormalized, string) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API TVst3Decoder::getParamValueByString(const ParamID id, TChar* string,
                                                       ParamValue& valueNormalized) {
  const std::optional<double> value = ParseValue(id, string);
  if (!value) return kResultFalse;
  valueNormalized = *value;
  return kResultOk;
}

ParamValue PLUGIN_API TVst3Decoder::normalizedParamToPlain(const ParamID id, const ParamValue valueNormalized) {
  return ToPlain(id, valueNormalized);
}

ParamValue PLUGIN_API TVst3Decoder::plainParamToNormalized(const ParamID id, const ParamValue plainValue) {
  return ToNormalized(id, plainValue);
}

ParamValue PLUGIN_API TVst3Decoder::getParamNormalized(const ParamID id) {
  // Answers from FShown, which process never writes.
  if (id == LevelId) return FShown.LevelNormalized;
  if (id == BypassId) return FShown.Bypass ? 1.0 : 0.0;
  return 0.0;
}

// The level is clamped to 0..1, and bypass is reduced to on or off by BypassOn. Unknown ids are
// refused, and FShown is left unchanged.
tresult PLUGIN_API TVst3Decoder::setParamNormalized(const ParamID id, const ParamValue value) {
  if (id == LevelId)
    FShown.LevelNormalized = std::clamp(value, 0.0, 1.0);
  else if (id == BypassId)
    FShown.Bypass = BypassOn(value);
  else
    return kInvalidArgument;
  return kResultOk;
}

// The new handler gains its reference before the old one is released, so passing the same handler
// again never lets its count reach zero.
tresult PLUGIN_API TVst3Decoder::setComponentHandler(IComponentHandler* handler) {
  if (handler != nullptr) handler->addRef();
  if (FHandler != nullptr) FHandler->release();
  FHandler = handler;
  return kResultOk;
}

IPlugView* PLUGIN_API TVst3Decoder::createView(FIDString) { return nullptr; }

uint32 PLUGIN_API TVst3Decoder::getProcessContextRequirements() { return 0; }

}  // namespace q7::vst3
