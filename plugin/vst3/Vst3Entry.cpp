// The module's entry points and its class factory: one class, the decoder.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "Vst3Decoder.h"
#include "q7version.h"

// The interfaces' identifiers, defined once in the module (the SDK's own
// definitions of these live in helper sources it does not ship).
namespace Steinberg::Vst {
// Each interface the module compares iids against needs its iid defined exactly once; these macros
// provide those definitions.
DEF_CLASS_IID(IComponent)
DEF_CLASS_IID(IAudioProcessor)
DEF_CLASS_IID(IProcessContextRequirements)
DEF_CLASS_IID(IEditController)
DEF_CLASS_IID(IComponentHandler)
DEF_CLASS_IID(IParamValueQueue)
DEF_CLASS_IID(IParameterChanges)
}  // namespace Steinberg::Vst

namespace {

using namespace Steinberg;
using q7::vst3::TVst3Decoder;

constexpr const char* kVendor = "q7 Audio Decoder project";
constexpr const char* kName = "q7 Audio Decoder";

// Answers host queries about the module's single class and creates decoder instances; one static
// instance serves every caller, so its reference counting does nothing.
class TFactory final : public IPluginFactory2 {
 public:
  // Hands out this same object for FUnknown, IPluginFactory and IPluginFactory2 without adding a
  // reference, because addRef and release are fixed; any other iid gets a null pointer and
  // kNoInterface.
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // One factory for the module's lifetime.
  uint32 PLUGIN_API addRef() override { return 1; }
  // Returns 1 and never frees anything, so hosts can release the factory as often as they like
  // while the static Factory stays valid.
  uint32 PLUGIN_API release() override { return 1; }

  // Fills in the vendor, the homepage and an empty contact field, and marks the strings as
  // Unicode.
  tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    *info = PFactoryInfo(kVendor, q7::kHomepageUrl, "", PFactoryInfo::kUnicode);
    return kResultOk;
  }

  int32 PLUGIN_API countClasses() override { return 1; }

  tresult PLUGIN_API getClassInfo(const int32 index, PClassInfo* info) override {
    // Index 0 is the only class, matching countClasses returning 1; any other index, or a null
    // info, gives kInvalidArgument.
    if (index != 0 || info == nullptr) return kInvalidArgument;
    *info = PClassInfo(TVst3Decoder::ClassId, PClassInfo::kManyInstances, kVstAudioEffectClass, kName);
    return kResultOk;
  }

  tresult PLUGIN_API getClassInfo2(const int32 index, PClassInfo2* info) override {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    char version[PClassInfo2::kVersionSize];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", q7::kVersionMajor, q7::kVersionMinor,
                  q7::kVersionPatch, q7::kVersionTweak);
    *info = PClassInfo2(TVst3Decoder::ClassId, PClassInfo::kManyInstances, kVstAudioEffectClass, kName, 0,
                        Vst::PlugType::kFxRestoration, kVendor, version, kVstVersionString);
    return kResultOk;
  }

  tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // Only the decoder's ClassId is made here; for any other class id *obj has already been set to
    // null when kNoInterface returns.
    if (cid == nullptr || iid == nullptr || !FUnknownPrivate::iidEqual(cid, TVst3Decoder::ClassId))
      return kNoInterface;
    // Using nothrow new turns an allocation failure into kOutOfMemory instead of a thrown
    // exception.
    auto* decoder = new (std::nothrow) TVst3Decoder();
    if (decoder == nullptr) return kOutOfMemory;
    const tresult result = decoder->queryInterface(iid, obj);
    // Drops the creator's own reference, so the caller ends up holding only what queryInterface
    // handed out.
    decoder->release();  // the reference queryInterface added, if any, remains
    return result;
  }
};

// Lives for as long as the module is loaded; GetPluginFactory returns its address.
TFactory Factory;

}  // namespace

extern "C" {

// Every call returns the same object without adding a reference, which matches its fixed counting.
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() { return &Factory; }

// What hosts call on loading and before unloading the module; nothing to do.
#if SMTG_OS_WINDOWS
SMTG_EXPORT_SYMBOL bool InitDll() { return true; }
SMTG_EXPORT_SYMBOL bool ExitDll() { return true; }
#else
// The platform handle passed in is ignored.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
#endif

}
