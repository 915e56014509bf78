#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A minimal VST3 host: the bundle's module loaded by its file and its factory
// taken from its one entry point, as hosts do; a memory stream for state and
// parameter change queues of fixed size, which allocate nothing.

namespace q7::test {

// The bundle in the build tree: <build>/vst3/q7-decoder.vst3.
inline std::filesystem::path Vst3ModulePath() {
#ifdef _WIN32
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path().parent_path().parent_path() / "vst3" /
         "q7-decoder.vst3" / "Contents" / "x86_64-win" / "q7-decoder.vst3";
#else
  return Q7_VST3_MODULE;
#endif
}

class TVst3Module {
 public:
  explicit TVst3Module(const std::filesystem::path& path) {
#ifdef _WIN32
    FHandle = LoadLibraryW(path.c_str());
#else
    FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) FError = dlerror();
    using TEntry = bool (*)(void*);
    if (auto entry = reinterpret_cast<TEntry>(Symbol("ModuleEntry"))) FEntered = entry(FHandle);
#endif
    if (auto get = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(Symbol("GetPluginFactory")))
      FFactory = get();
  }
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

class TMemoryStream final : public Steinberg::IBStream {
 public:
  Q7_TEST_UNKNOWN(Steinberg::IBStream)

  explicit TMemoryStream(std::vector<char> bytes = {}) : FBytes(std::move(bytes)) {}
  const std::vector<char>& Bytes() const { return FBytes; }

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override {
    const auto n = std::clamp<std::int64_t>(static_cast<std::int64_t>(FBytes.size()) - FPos, 0, numBytes);
    if (n > 0) std::memcpy(buffer, FBytes.data() + FPos, static_cast<std::size_t>(n));
    FPos += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<Steinberg::int32>(n);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override {
    if (numBytes < 0) return Steinberg::kInvalidArgument;
    if (FBytes.size() < static_cast<std::size_t>(FPos + numBytes)) FBytes.resize(FPos + numBytes);
    std::memcpy(FBytes.data() + FPos, buffer, static_cast<std::size_t>(numBytes));
    FPos += numBytes;
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override {
    const std::int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? FPos : static_cast<std::int64_t>(FBytes.size());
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
    if (FCount == static_cast<Steinberg::int32>(FPoints.size())) return Steinberg::kResultFalse;
    FPoints[FCount] = {sampleOffset, value};
    index = FCount++;
    return Steinberg::kResultOk;
  }
};

class TParamChanges final : public Steinberg::Vst::IParameterChanges {
 public:
  Q7_TEST_UNKNOWN(Steinberg::Vst::IParameterChanges)

  void Clear() { FCount = 0; }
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
    for (index = 0; index < FCount; ++index)
      if (FQueues[index].FId == id) return &FQueues[index];
    if (FCount == static_cast<Steinberg::int32>(FQueues.size())) return nullptr;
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

}  // namespace q7::test
