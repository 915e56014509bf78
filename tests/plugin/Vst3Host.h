/*
 * Hosts a VST3 plugin in tests. TVst3Module loads the shared library by path, runs its entry hook
 * and fetches the factory. TVst3Plugin creates the factory's first class, takes the processor and
 * controller interfaces from that one component, and drives the arrangement, setup, activation and
 * process calls in order. TMemoryStream and TParamChanges are host-side objects handed to the
 * plugin; their reference counting does nothing, so they must outlive every call that receives
 * them. A module must outlive any plugin made from its factory, because closing the library
 * unloads the code those interfaces run.
 */
#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A minimal VST3 host: the bundle's module loaded by its file and its factory
// taken from its one entry point, as hosts do; a memory stream for state and
// parameter change queues of fixed size, which allocate nothing.

namespace q7::test {

#if defined(_WIN32) || defined(Q7_VST3_MODULE)
// The bundle in the build tree: <build>/vst3/q7-decoder.vst3.
inline std::filesystem::path Vst3ModulePath() {
#ifdef _WIN32
  // The test executable's own path: a MAX_PATH buffer trimmed to the length GetModuleFileNameW
  // returns. The three parent_path steps climb from the file to <build>, so the executable sits
  // two directories below it.
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path().parent_path().parent_path() / "vst3" /
         "q7-decoder.vst3" / "Contents" / "x86_64-win" / "q7-decoder.vst3";
#else
  // Elsewhere the module path is fixed at build time by Q7_VST3_MODULE.
  return Q7_VST3_MODULE;
#endif
}
#endif

// Owns one loaded module for its lifetime; copying is deleted so the library is closed once.
// Factory is null when loading or the lookup failed, and on POSIX Error holds the dlerror text.
class TVst3Module {
 public:
  explicit TVst3Module(const std::filesystem::path& path) {
#ifdef _WIN32
    FHandle = LoadLibraryW(path.c_str());
#else
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
    // mid-test; RTLD_LOCAL keeps the plugin's symbols out of the global namespace.
    FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) FError = dlerror();
    using TEntry = bool (*)(void*);
    // ModuleEntry receives the handle. Its result is kept so that ModuleExit runs only after an
    // entry that succeeded. No entry hook is called on Windows.
    if (auto entry = reinterpret_cast<TEntry>(Symbol("ModuleEntry"))) FEntered = entry(FHandle);
#endif
    // Runs on both platforms; Symbol returns null after a failed load, so FFactory then stays
    // null.
    if (auto get = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(Symbol("GetPluginFactory")))
      FFactory = get();
  }
  // ModuleExit is looked up and called before dlclose, since it lives in the library being closed.
  ~TVst3Module() {
    if (FHandle == nullptr) return;
#ifdef _WIN32
    FreeLibrary(FHandle);
#else
    using TExit = bool (*)();
    if (auto exit = reinterpret_cast<TExit>(Symbol("ModuleExit")); exit != nullptr && FEntered) exit();
    dlclose(FHandle);
#endif
  }
  TVst3Module(const TVst3Module&) = delete;
  TVst3Module& operator=(const TVst3Module&) = delete;

  Steinberg::IPluginFactory* Factory() const { return FFactory; }
  const std::string& Error() const { return FError; }

  // Plain lookup of an exported name; the caller casts the result to the function type it expects.
  void* Symbol(const char* name) const {
    if (FHandle == nullptr) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(FHandle, name));
#else
    return dlsym(FHandle, name);
#endif
  }

 private:
#ifdef _WIN32
  HMODULE FHandle = nullptr;
#else
  void* FHandle = nullptr;
#endif
  bool FEntered = false;
  std::string FError;
  Steinberg::IPluginFactory* FFactory = nullptr;
};

// Objects of the host's own that live on its stack: counting is not needed.
#define Q7_TEST_UNKNOWN(Interface)                                                               \
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override { \
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid) ||                   \
        Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid)) {                             \
      *obj = this;                                                                               \
      return Steinberg::kResultOk;                                                               \
    }                                                                                            \
    *obj = nullptr;                                                                              \
    return Steinberg::kNoInterface;                                                              \
  }                                                                                              \
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }                                   \
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

// Growable byte buffer with one cursor, given to the plugin as a state stream: write extends it
// and read stops at the end. The macro answers queryInterface for FUnknown and IBStream only, and
// addRef/release return 1 without counting.
class TMemoryStream final : public Steinberg::IBStream {
 public:
  Q7_TEST_UNKNOWN(Steinberg::IBStream)

  explicit TMemoryStream(std::vector<char> bytes = {}) : FBytes(std::move(bytes)) {}
  const std::vector<char>& Bytes() const { return FBytes; }

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override {
    // Bytes left after the cursor, limited to the request. With 10 bytes, the cursor at 8 and 5
    // asked, n is 2. A cursor past the end gives 0 but still kResultOk, so a short read shows only
    // through numBytesRead.
    const auto n = std::clamp<std::int64_t>(static_cast<std::int64_t>(FBytes.size()) - FPos, 0, numBytes);
    if (n > 0) std::memcpy(buffer, FBytes.data() + FPos, static_cast<std::size_t>(n));
    FPos += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<Steinberg::int32>(n);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override {
    if (numBytes < 0) return Steinberg::kInvalidArgument;
    // Writing past the end grows the buffer, and a gap left by seeking beyond it is zero-filled:
    // with 4 bytes, the cursor at 6 and 2 written, the buffer has 8 bytes and bytes 4 and 5 are
    // zero.
    if (FBytes.size() < static_cast<std::size_t>(FPos + numBytes)) FBytes.resize(FPos + numBytes);
    std::memcpy(FBytes.data() + FPos, buffer, static_cast<std::size_t>(numBytes));
    FPos += numBytes;
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override {
    // kIBSeekSet counts from 0, kIBSeekCur from the cursor, and any other mode from the end.
    const std::int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? FPos : static_cast<std::int64_t>(FBytes.size());
    // Only a negative target is refused; a position past the end is accepted, and reads there
    // return nothing.
    if (base + pos < 0) return Steinberg::kInvalidArgument;
    FPos = base + pos;
    if (result != nullptr) *result = FPos;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
    if (pos != nullptr) *pos = FPos;
    return Steinberg::kResultOk;
  }

 private:
  std::vector<char> FBytes;
  std::int64_t FPos = 0;
};

// Queue of at most 8 points for one parameter, kept in the order they were added and not sorted.
// The fields are public so TParamChanges can reset and tag a slot directly.
class TParamQueue final : public Steinberg::Vst::IParamValueQueue {
 public:
  Q7_TEST_UNKNOWN(Steinberg::Vst::IParamValueQueue)

  Steinberg::Vst::ParamID FId = 0;
  std::array<std::pair<Steinberg::int32, double>, 8> FPoints{};
  Steinberg::int32 FCount = 0;

  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return FId; }
  Steinberg::int32 PLUGIN_API getPointCount() override { return FCount; }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                         Steinberg::Vst::ParamValue& value) override {
    if (index < 0 || index >= FCount) return Steinberg::kInvalidArgument;
    sampleOffset = FPoints[index].first;
    value = FPoints[index].second;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override {
    // A full queue refuses the point with kResultFalse and leaves index unchanged.
    if (FCount == static_cast<Steinberg::int32>(FPoints.size())) return Steinberg::kResultFalse;
    FPoints[FCount] = {sampleOffset, value};
    index = FCount++;
    return Steinberg::kResultOk;
  }
};

// Up to 4 parameter queues, one per id, reused across process calls. Clear only resets the count;
// a slot is reset when it is handed out again.
class TParamChanges final : public Steinberg::Vst::IParameterChanges {
 public:
  Q7_TEST_UNKNOWN(Steinberg::Vst::IParameterChanges)

  void Clear() { FCount = 0; }
  // Finds or opens the queue for id, then appends one point at offset. Both calls write a slot
  // number into index, which is not read afterward.
  void Add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value) {
    Steinberg::int32 index = 0;
    addParameterData(id, index)->addPoint(offset, value, index);
  }

  Steinberg::int32 PLUGIN_API getParameterCount() override { return FCount; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override {
    return index >= 0 && index < FCount ? &FQueues[index] : nullptr;
  }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override {
    // A repeated id gets its existing queue, with index set to its slot, so all points for one
    // parameter share one queue.
    for (index = 0; index < FCount; ++index)
      if (FQueues[index].FId == id) return &FQueues[index];
    if (FCount == static_cast<Steinberg::int32>(FQueues.size())) return nullptr;
    // Reset the reused slot so points kept from before a Clear don't reappear.
    FQueues[FCount] = TParamQueue{};
    FQueues[FCount].FId = id;
    index = FCount;
    return &FQueues[FCount++];
  }

 private:
  std::array<TParamQueue, 4> FQueues{};
  Steinberg::int32 FCount = 0;
};

#undef Q7_TEST_UNKNOWN

using namespace Steinberg;
using namespace Steinberg::Vst;

// TRef calls release on destruction, balancing the reference that createInstance and
// queryInterface hand out.
template <typename T>
struct TRelease {
  void operator()(T* p) const { p->release(); }
};
template <typename T>
using TRef = std::unique_ptr<T, TRelease<T>>;

// One instance of the module's first class, driven as a host drives it.
class TVst3Plugin {
 public:
  // On any failure the members stay null and Made reports false. Only the factory's class 0 is
  // instantiated, and initialize gets no host context.
  explicit TVst3Plugin(IPluginFactory* factory) {
    void* obj = nullptr;
    PClassInfo info;
    if (factory == nullptr || factory->getClassInfo(0, &info) != kResultOk ||
        factory->createInstance(info.cid, IComponent::iid, &obj) != kResultOk)
      return;
    FComponent.reset(static_cast<IComponent*>(obj));
    FComponent->initialize(nullptr);
    // Processor and controller are queried from the same component object, and each TRef holds its
    // own reference.
    if (FComponent->queryInterface(IAudioProcessor::iid, &obj) == kResultOk)
      FProcessor.reset(static_cast<IAudioProcessor*>(obj));
    if (FComponent->queryInterface(IEditController::iid, &obj) == kResultOk)
      FController.reset(static_cast<IEditController*>(obj));
  }
  // terminate runs in the body, before the TRef members release in reverse declaration order:
  // controller, processor, then component.
  ~TVst3Plugin() {
    if (FComponent) FComponent->terminate();
  }
  TVst3Plugin(const TVst3Plugin&) = delete;
  TVst3Plugin& operator=(const TVst3Plugin&) = delete;

  bool Made() const { return FComponent && FProcessor && FController; }
  IComponent& Component() const { return *FComponent; }
  IAudioProcessor& Processor() const { return *FProcessor; }
  IEditController& Controller() const { return *FController; }

  // One input bus and one output bus, both with the same arrangement; any count other than 1 asks
  // for stereo.
  tresult Arrange(const int channels) {
    SpeakerArrangement arr = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    SpeakerArrangement out = arr;
    return FProcessor->setBusArrangements(&arr, 1, &out, 1);
  }
  // 32-bit samples in realtime mode, with a block-size limit of 4096 unless one is given.
  tresult Setup(const double rate, const int32 maxBlock = 4096) {
    ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
    return FProcessor->setupProcessing(setup);
  }
  // Arrangement, rate, active and processing: true when all were accepted.
  bool Start(const int channels, const double rate) {
    // Stored first so Process uses this count even if a later step is refused. The && chain stops
    // at the first refusal, keeping the order VST3 needs: arrangement and setup before activation,
    // and activation before processing.
    FChannels = channels;
    return Arrange(channels) == kResultOk && Setup(rate) == kResultOk && FComponent->setActive(1) == kResultOk &&
           FProcessor->setProcessing(1) == kResultOk;
  }
  // Reverse of Start: processing is switched off before the component is deactivated.
  void Stop() {
    FProcessor->setProcessing(0);
    FComponent->setActive(0);
  }

  // One call of process on host-owned buffers (in place: the output buffers
  // are the input's).
  tresult Process(std::array<float*, 2> in, std::array<float*, 2> out, const int32 frames,
                  IParameterChanges* changes = nullptr, const std::uint64_t silence = 0) {
    AudioBusBuffers inBus, outBus;
    // FChannels decides how many of the two pointers the plugin reads; a mono run uses only the
    // first.
    inBus.numChannels = outBus.numChannels = FChannels;
    // Input silence flags, one bit per channel, are passed through as given.
    inBus.silenceFlags = silence;
    inBus.channelBuffers32 = in.data();
    outBus.channelBuffers32 = out.data();
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    // Only input parameter changes are attached; null means none for this block.
    data.inputParameterChanges = changes;
    return FProcessor->process(data);
  }

 private:
  TRef<IComponent> FComponent;
  TRef<IAudioProcessor> FProcessor;
  TRef<IEditController> FController;
  // Stereo until Start sets the count.
  int FChannels = 2;
};


}  // namespace q7::test
