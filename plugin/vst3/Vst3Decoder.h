#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <memory>

#include "PluginDecoder.h"
#include "Vst3Parameters.h"

// The decoder as one VST3 object: component, audio processor and edit
// controller together (hosts show generic controls, there is no editor).
// One stereo or mono bus in and out, alike; 32-bit samples at the engine's
// rates. The audio thread sees the settings through atomics; everything
// that allocates happens in setActive.

namespace q7::vst3 {

// The class hosts create; its cid is in the factory.
class TVst3Decoder final : public Steinberg::Vst::IComponent,
                           public Steinberg::Vst::IAudioProcessor,
                           public Steinberg::Vst::IEditController,
                           public Steinberg::Vst::IProcessContextRequirements {
 public:
  static const Steinberg::TUID ClassId;

  TVst3Decoder() = default;
  TVst3Decoder(const TVst3Decoder&) = delete;
  TVst3Decoder& operator=(const TVst3Decoder&) = delete;

  // FUnknown
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // IPluginBase, shared by the component and the controller
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult PLUGIN_API terminate() override;

  // IComponent
  Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
  Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                          Steinberg::Vst::BusDirection dir) override;
  Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                           Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
  Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                               Steinberg::Vst::RoutingInfo& outInfo) override;
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                            Steinberg::int32 index, Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
  // Component and controller alike (one method for both bases): the settings.
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

  // IAudioProcessor
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                   Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override;
  Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                  Steinberg::Vst::SpeakerArrangement& arr) override;
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::uint32 PLUGIN_API getLatencySamples() override;
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
  Steinberg::uint32 PLUGIN_API getTailSamples() override;

  // IEditController
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
  Steinberg::int32 PLUGIN_API getParameterCount() override;
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                 Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue valueNormalized,
                                                      Steinberg::Vst::String128 string) override;
  Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                      Steinberg::Vst::ParamValue& valueNormalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue plainValue) override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                   Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

  // IProcessContextRequirements: the decoder needs no transport or tempo.
  Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

 private:
  ~TVst3Decoder();

  // The settings in force at frame Offset of this block, from the host's
  // queues (each point holds from its offset on), and the next offset at
  // which one changes (Frames if none).
  Steinberg::int32 SettingsAt(Steinberg::Vst::IParameterChanges* changes, Steinberg::int32 offset,
                              Steinberg::int32 frames, TSettings& settings) const;

  std::atomic<Steinberg::uint32> FRefCount{1};
  Steinberg::int32 FChannels = 2;
  double FSampleRate = 0;  // 0 until setupProcessing accepted a rate
  std::int32_t FDecoderRate = 0;
  bool FActive = false;
  std::unique_ptr<TPluginDecoder> FDecoder;
  // The audio thread's settings, written by it and by setState.
  std::atomic<double> FLevelNormalized{TSettings{}.LevelNormalized};
  std::atomic<bool> FBypass{false};
  // The controller's view of the parameters (the host's UI thread).
  TSettings FShown;
  Steinberg::Vst::IComponentHandler* FHandler = nullptr;
};

}  // namespace q7::vst3
