// The built VST3 bundle loaded by its module file, as hosts load it, and put
// through what hosts (and the SDK's validator) check: the factory, each
// supported rate and arrangement, blocks of any length, parameter points
// within a block, bypass, suspend and resume, state, refusals. Every output
// is compared bit for bit with the engine run directly on the same samples.

#include <gtest/gtest.h>

#include "support/SameBits.h"

#include <pluginterfaces/vst/vstspeaker.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#ifdef Q7_COUNT_ALLOCATIONS
#include "AllocationCounter.h"
#endif
#include "EngineReference.h"
#include "FpuMode.h"
#include "ProductRules.h"
#include "Vst3Host.h"

namespace Steinberg::Vst {
// DEF_CLASS_IID gives each of these interfaces' iid its one definition in this program, which the
// ::iid uses below need at link time.
DEF_CLASS_IID(IComponent)
DEF_CLASS_IID(IAudioProcessor)
DEF_CLASS_IID(IEditController)
DEF_CLASS_IID(IParamValueQueue)
DEF_CLASS_IID(IParameterChanges)
}  // namespace Steinberg::Vst

namespace q7::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// These are the IDs the controller reports. The factory test checks that parameter index 0 carries
// the level and index 1 the bypass.
constexpr ParamID LevelId = 0;
constexpr ParamID BypassId = 1;

// Maps a level in dB onto the normalised 0..1 range over -30..0 dB: -30 gives 0, -10 gives 20/30 ≈
// 0.667, and 0 gives 1. The factory test checks the controller's own conversion against both ends
// and -10.
double LevelNormalized(const double db) { return (db + 30.0) / 30.0; }

// Loads the bundle on first use and never destroys it, so every test in the process shares one
// module and one factory. Factory() is null when loading failed, with the reason in Error().
const TVst3Module& Module() {
  static const TVst3Module* module = new TVst3Module(Vst3ModulePath());
  return *module;
}

// Reads class 0 through IPluginFactory2 and releases that interface afterwards. If there is no
// factory, or it does not offer that interface, the default-constructed info comes back and the
// string checks fail.
PClassInfo2 ClassInfo() {
  PClassInfo2 info;
  IPluginFactory2* factory2 = nullptr;
  if (Module().Factory() != nullptr &&
      Module().Factory()->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) == kResultOk) {
    factory2->getClassInfo2(0, &info);
    factory2->release();
  }
  return info;
}

// Each instance is made from the shared module's factory, so every test gets a fresh component
// while the module stays loaded.
class TPlugin : public TVst3Plugin {
 public:
  TPlugin() : TVst3Plugin(Module().Factory()) {}
};

// Blocks must hold at least one size, since Render takes the block index modulo its length. By
// default, LevelAt SIZE_MAX lies in no block, so no level point is sent; BypassFrom and BypassTo
// both 0 send bypass on and then off at frame 0 of the first block.
struct TRenderPlan {
  std::vector<int32> Blocks;  // host block sizes, repeated to the end
  std::size_t LevelAt = SIZE_MAX;  // frame of a level point
  double LevelDb = -10.0;
  std::size_t BypassFrom = 0, BypassTo = 0;  // bypass points at these frames
  // True gives the plugin the same buffer as both input and output.
  bool InPlace = false;
};

// The input through the plugin in host blocks; parameter points land in the
// block holding their frame, at their offset in it.
TChannels Render(TPlugin& plugin, const TChannels& in, const TRenderPlan& plan) {
  // in must hold at least one channel, since its first channel gives the frame count, and at most
  // two channels fit the two-pointer arrays below.
  const std::size_t frames = in[0].size();
  const int channels = static_cast<int>(in.size());
  TChannels out(channels, std::vector<float>(frames));
  std::vector<std::vector<float>> inBuf(channels), outBuf(channels);
  TParamChanges changes;
  std::size_t k = 0;
  // k counts every block, empty ones included. A size of 0 in the plan makes a zero-frame Process
  // call that leaves pos where it was, and the next size in the cycle moves on.
  for (std::size_t pos = 0; pos < frames; ++k) {
    const auto n = static_cast<std::size_t>(plan.Blocks[k % plan.Blocks.size()]);
    // The last block is cut to what is left: 15000 frames in blocks of 4096 end with a block of
    // 15000 - 3 * 4096 = 2712.
    const std::size_t take = std::min(n, frames - pos);
    std::array<float*, 2> inP{}, outP{};
    for (int c = 0; c < channels; ++c) {
      // Each block is copied into its own buffers, so a plugin writing into inBuf in place never
      // touches the caller's input.
      inBuf[c].assign(in[c].begin() + pos, in[c].begin() + pos + take);
      outBuf[c].assign(take, 0.0F);
      inP[c] = inBuf[c].data();
      // In place, the plugin reads and writes the same memory, and the result is then copied out
      // of inBuf below.
      outP[c] = plan.InPlace ? inBuf[c].data() : outBuf[c].data();
    }
    // Changes are rebuilt for each block because a point's offset is counted from the start of its
    // block.
    changes.Clear();
    // A point is sent only in the block whose frames [pos, pos + take) contain it, at offset at -
    // pos. With blocks of 4096, a level point at frame 5000 lands in the second block at offset
    // 904. SIZE_MAX never lands, and a zero-frame block takes no points.
    auto point = [&](ParamID id, std::size_t at, double value) {
      if (at >= pos && at < pos + take) changes.Add(id, static_cast<int32>(at - pos), value);
    };
    point(LevelId, plan.LevelAt, LevelNormalized(plan.LevelDb));
    // When BypassFrom and BypassTo are the same frame, both points go into one block, bypass on
    // added before bypass off.
    point(BypassId, plan.BypassFrom, 1.0);
    point(BypassId, plan.BypassTo, 0.0);
    // EXPECT rather than ASSERT, so a refused block is reported and the rest of the input is still
    // rendered.
    EXPECT_EQ(plugin.Process(inP, outP, static_cast<int32>(take), &changes), kResultOk);
    for (int c = 0; c < channels; ++c)
      std::copy_n(outP[c], take, out[c].begin() + static_cast<std::ptrdiff_t>(pos));
    pos += take;
  }
  return out;
}

// An ASSERT here returns only from this helper, not from the calling test; the trace names the
// channel of any sample that differs.
void ExpectSameSamples(const TChannels& got, const TChannels& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < got.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "channel " << c);
    ExpectSameBits(got[c], want[c]);
  }
}

// ------------------------------------------------------------ the factory

TEST(Vst3Factory, ListsOneRestorationEffect) {
  // The module path and the loader's error are streamed out, so a missing or broken bundle is
  // reported at once.
  ASSERT_NE(Module().Factory(), nullptr) << Vst3ModulePath() << ": " << Module().Error();
  EXPECT_EQ(Module().Factory()->countClasses(), 1);
  PFactoryInfo factory;
  EXPECT_EQ(Module().Factory()->getFactoryInfo(&factory), kResultOk);
  EXPECT_STREQ(factory.vendor, "q7 Audio Decoder project");
  const PClassInfo2 info = ClassInfo();
  EXPECT_STREQ(info.category, kVstAudioEffectClass);
  EXPECT_STREQ(info.name, "q7 Audio Decoder");
  EXPECT_STREQ(info.subCategories, "Fx|Restoration");
  EXPECT_STREQ(info.sdkVersion, kVstVersionString);

  void* obj = nullptr;
  TUID unknown{};
  EXPECT_NE(Module().Factory()->createInstance(unknown, IComponent::iid, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Factory, InstanceIsItsOwnControllerWithTheLevelAndBypass) {
  TPlugin plugin;
  ASSERT_TRUE(plugin.Made());
  TUID controller{};
  // In VST3, a component with no separate controller class refuses getControllerClassId; here the
  // instance itself answers as the controller.
  EXPECT_NE(plugin.Component().getControllerClassId(controller), kResultOk);
  EXPECT_EQ(plugin.Processor().getLatencySamples(), 0U);
  ASSERT_EQ(plugin.Controller().getParameterCount(), 2);

  ParameterInfo level, bypass;
  ASSERT_EQ(plugin.Controller().getParameterInfo(0, level), kResultOk);
  ASSERT_EQ(plugin.Controller().getParameterInfo(1, bypass), kResultOk);
  ParameterInfo none;
  EXPECT_NE(plugin.Controller().getParameterInfo(2, none), kResultOk);
  EXPECT_EQ(level.id, LevelId);
  // 300 steps across the 30 dB range make a 0.1 dB grid.
  EXPECT_EQ(level.stepCount, 300);
  EXPECT_DOUBLE_EQ(level.defaultNormalizedValue, LevelNormalized(-10.0));
  EXPECT_EQ(std::u16string(level.units), u"dB");
  EXPECT_TRUE(level.flags & ParameterInfo::kCanAutomate);
  EXPECT_EQ(bypass.id, BypassId);
  EXPECT_EQ(bypass.stepCount, 1);
  EXPECT_TRUE(bypass.flags & ParameterInfo::kIsBypass);

  EXPECT_DOUBLE_EQ(plugin.Controller().normalizedParamToPlain(LevelId, 0.0), -30.0);
  EXPECT_DOUBLE_EQ(plugin.Controller().normalizedParamToPlain(LevelId, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(plugin.Controller().plainParamToNormalized(LevelId, -10.0), LevelNormalized(-10.0));
  String128 text{};
  // LevelNormalized(-12.5) is 17.5/30, and the controller must turn it back into the text "-12.5".
  ASSERT_EQ(plugin.Controller().getParamStringByValue(LevelId, LevelNormalized(-12.5), text), kResultOk);
  EXPECT_EQ(std::u16string(text), u"-12.5");
  ParamValue value = -1;
  // Text with a unit suffix must parse, while text holding no number must be refused.
  char16 typed[] = u"-20.3 dB";
  ASSERT_EQ(plugin.Controller().getParamValueByString(LevelId, typed, value), kResultOk);
  EXPECT_NEAR(plugin.Controller().normalizedParamToPlain(LevelId, value), -20.3, 1e-9);
  char16 nonsense[] = u"loud";
  EXPECT_NE(plugin.Controller().getParamValueByString(LevelId, nonsense, value), kResultOk);
  ASSERT_EQ(plugin.Controller().getParamStringByValue(BypassId, 1.0, text), kResultOk);
  EXPECT_EQ(std::u16string(text), u"On");
}

// ------------------------------------------------------------ rendering

struct TRenderCase {
  const char* Name;
  int Channels;
  double Rate;
  TRenderPlan Plan;
};

// gtest prints a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const TRenderCase& c, std::ostream* os) { *os << c.Name; }

// Each plan gives Blocks first and then, where needed, the later TRenderPlan fields in their
// order; fields left out keep their defaults. The varying plan mixes zero-frame blocks with sizes
// that divide the input unevenly.
const std::vector<TRenderCase> RenderCases = {
    {"mono_44100_blocks_64", 1, 44100, {{64}}},
    {"stereo_48000_blocks_4096", 2, 48000, {{4096}}},
    {"stereo_96000_blocks_1", 2, 96000, {{1}}},
    {"mono_192000_blocks_varying", 1, 192000, {{0, 1, 64, 4096, 333, 2049, 0, 17}}},
    {"stereo_48000_in_place", 2, 48000, {{512}, SIZE_MAX, -10.0, 0, 0, true}},
    {"stereo_44100_level_point_inside_a_block", 2, 44100, {{4096}, 5000, -23.7}},
    {"mono_48000_level_point_at_a_block_start", 1, 48000, {{1000}, 6000, -0.4}},
};

class Vst3Render : public testing::TestWithParam<TRenderCase> {};

TEST_P(Vst3Render, EqualsTheEngine) {
  const TRenderCase& c = GetParam();
  // 15000 frames cover three full blocks of 4096 and a partial one, and many cycles of the small
  // sizes.
  const TChannels in = Input(c.Channels, 15000, c.Rate);
  TPlugin plugin;
  ASSERT_TRUE(plugin.Made());
  ASSERT_TRUE(plugin.Start(c.Channels, c.Rate));
  const TChannels got = Render(plugin, in, c.Plan);
  plugin.Stop();
  // EngineRender gets the same level frame and dB value, so a level point inside a block must take
  // effect from exactly that frame.
  ExpectSameSamples(got, EngineRender(in, c.Rate, c.Plan.LevelAt, static_cast<float>(c.Plan.LevelDb)).Out);
}

// Each test is named after TRenderCase::Name.
INSTANTIATE_TEST_SUITE_P(Cases, Vst3Render, testing::ValuesIn(RenderCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Vst3Run, BypassPassesTheInputWhileTheDecoderGoesOn) {
  const TChannels in = Input(2, 12000, 48000);
  TPlugin plugin;
  ASSERT_TRUE(plugin.Start(2, 48000));
  // Blocks of 700 put both bypass points mid-block: frame 3000 lands at offset 200 of block 4, and
  // frame 8100 at offset 400 of block 11.
  const TChannels got = Render(plugin, in, {{700}, SIZE_MAX, -10.0, 3000, 8100});
  const TChannels want = EngineRender(in, 48000, SIZE_MAX, -10.0F).Out;
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < got[c].size(); ++i) {
      // Inside the bypass span the output must be the input bit for bit. Outside it, the output
      // must be the unbypassed engine output at the same frame, which holds only if the decoder
      // kept running through the bypass.
      const float expected = i >= 3000 && i < 8100 ? in[c][i] : want[c][i];
      // memcmp compares bit patterns, so -0.0 against 0.0, or two differing NaNs, also count as
      // differences.
      ASSERT_EQ(std::memcmp(&got[c][i], &expected, sizeof(float)), 0) << "channel " << c << " frame " << i;
    }
}

TEST(Vst3Run, SuspendAndResumeStartsTheDecoderAfresh) {
  const TChannels in = Input(1, 8000, 44100);
  TPlugin plugin;
  ASSERT_TRUE(plugin.Start(1, 44100));
  // This first render only leaves the decoder in a used state; its output is dropped.
  Render(plugin, Input(1, 3000, 44100), {{256}});
  plugin.Stop();
  // Stop followed by setActive and setProcessing is a suspend and resume. The next render must
  // match a fresh engine run from frame 0.
  ASSERT_EQ(plugin.Component().setActive(1), kResultOk);
  ASSERT_EQ(plugin.Processor().setProcessing(1), kResultOk);
  ExpectSameSamples(Render(plugin, in, {{256}}), EngineRender(in, 44100, SIZE_MAX, -10.0F).Out);
}

// Silence flags are a hint: the buffers still hold the samples, and the
// decoder runs on them.
TEST(Vst3Run, SilenceFlagsChangeNothing) {
  TChannels in = Input(2, 6000, 48000);
  // Frames 2000..3999 are zeroed on both channels, so the flags set below match the samples in
  // those blocks.
  std::fill(in[0].begin() + 2000, in[0].begin() + 4000, 0.0F);
  std::fill(in[1].begin() + 2000, in[1].begin() + 4000, 0.0F);
  TPlugin plugin;
  ASSERT_TRUE(plugin.Start(2, 48000));
  TChannels got(2, std::vector<float>(6000));
  for (std::size_t pos = 0; pos < 6000; pos += 1000) {
    std::array<float*, 2> i{in[0].data() + pos, in[1].data() + pos};
    std::array<float*, 2> o{got[0].data() + pos, got[1].data() + pos};
    // 3 sets one silence bit for each of the two channels, only in the blocks starting at 2000 and
    // 3000, which are the zeroed ones. The output must still equal the engine run on the same
    // samples.
    ASSERT_EQ(plugin.Process(i, o, 1000, nullptr, pos >= 2000 && pos < 4000 ? 3 : 0), kResultOk);
  }
  ExpectSameSamples(got, EngineRender(in, 48000, SIZE_MAX, -10.0F).Out);
}

// A block without audio (a host flushing parameters) still takes their values.
TEST(Vst3Run, ParametersWithoutAudioHoldForTheNextBlock) {
  const TChannels in = Input(1, 4000, 48000);
  TPlugin plugin;
  ASSERT_TRUE(plugin.Start(1, 48000));
  TParamChanges changes;
  changes.Add(LevelId, 0, LevelNormalized(-17.2));
  // A zero-frame block with empty buffer lists carries nothing but the level point.
  ASSERT_EQ(plugin.Process({}, {}, 0, &changes), kResultOk);
  ExpectSameSamples(Render(plugin, in, {{4000}}), EngineRender(in, 48000, 0, -17.2F).Out);
}

// ------------------------------------------------------------ state

TEST(Vst3State, LevelAndBypassSurviveASaveAndRestore) {
  TPlugin first;
  ASSERT_TRUE(first.Start(2, 48000));
  TParamChanges changes;
  changes.Add(LevelId, 0, LevelNormalized(-20.3));
  changes.Add(BypassId, 0, 1.0);
  // A zero-frame block sets level and bypass without audio, so getState sees both values.
  ASSERT_EQ(first.Process({}, {}, 0, &changes), kResultOk);
  TMemoryStream saved;
  ASSERT_EQ(first.Component().getState(&saved), kResultOk);

  TPlugin second;
  ASSERT_TRUE(second.Made());
  // Component and controller each get their own stream over a copy of the bytes, since every read
  // moves its stream's position.
  TMemoryStream restore(saved.Bytes());
  ASSERT_EQ(second.Component().setState(&restore), kResultOk);
  TMemoryStream forController(saved.Bytes());
  ASSERT_EQ(second.Controller().setComponentState(&forController), kResultOk);
  EXPECT_NEAR(second.Controller().normalizedParamToPlain(LevelId, second.Controller().getParamNormalized(LevelId)),
              -20.3, 1e-9);
  EXPECT_EQ(second.Controller().getParamNormalized(BypassId), 1.0);

  // The restored level decodes (bypass switched off again at the start).
  const TChannels in = Input(2, 5000, 48000);
  ASSERT_TRUE(second.Start(2, 48000));
  // BypassFrom SIZE_MAX sends no bypass-on point, and BypassTo 0 sends bypass off at frame 0. The
  // restored bypass is therefore cleared before any audio, and the output is the engine at -20.3
  // dB from frame 0.
  ExpectSameSamples(Render(second, in, {{1024}, SIZE_MAX, -10.0, SIZE_MAX, 0}),
                    EngineRender(in, 48000, 0, -20.3F).Out);
}

// Hosts that keep the controller apart hand it the component's state alone on
// load; its generic controls must show the saved values, not the defaults.
TEST(Vst3State, ControllerShowsTheComponentsSavedState) {
  struct TCase {
    double LevelDb;
    bool Bypass;
  };
  // The cases cover both ends of the range, -30 and 0 dB, and both bypass values.
  for (const TCase& saved : {TCase{-20.3, true}, TCase{-30.0, false}, TCase{0.0, true}, TCase{-24.5, false}}) {
    TPlugin first;
    ASSERT_TRUE(first.Start(1, 44100));
    TParamChanges changes;
    changes.Add(LevelId, 0, LevelNormalized(saved.LevelDb));
    changes.Add(BypassId, 0, saved.Bypass ? 1.0 : 0.0);
    ASSERT_EQ(first.Process({}, {}, 0, &changes), kResultOk);
    TMemoryStream state;
    ASSERT_EQ(first.Component().getState(&state), kResultOk);

    TPlugin second;
    ASSERT_TRUE(second.Made());
    TMemoryStream forController(state.Bytes());
    // Only the second instance's controller is given the state, as a host that keeps the
    // controller apart would do.
    ASSERT_EQ(second.Controller().setComponentState(&forController), kResultOk) << saved.LevelDb;
    IEditController& controller = second.Controller();
    EXPECT_NEAR(controller.normalizedParamToPlain(LevelId, controller.getParamNormalized(LevelId)), saved.LevelDb,
                1e-9);
    EXPECT_EQ(controller.getParamNormalized(BypassId), saved.Bypass ? 1.0 : 0.0) << saved.LevelDb;

    // A state it cannot read leaves the shown values as they were.
    TMemoryStream foreign(std::vector<char>(12, 'x'));
    EXPECT_NE(controller.setComponentState(&foreign), kResultOk);
    EXPECT_NE(controller.setComponentState(nullptr), kResultOk);
    EXPECT_NEAR(controller.normalizedParamToPlain(LevelId, controller.getParamNormalized(LevelId)), saved.LevelDb,
                1e-9);
  }
}

TEST(Vst3State, ForeignOrShortStateIsRefusedAndChangesNothing) {
  TPlugin plugin;
  ASSERT_TRUE(plugin.Made());
  // An empty stream, a five-byte stream and twelve bytes of 'x' must each be refused.
  for (const std::vector<char>& bytes : {std::vector<char>{}, std::vector<char>{'q', '7', 'd', '1', 0},
                                         std::vector<char>(12, 'x')}) {
    TMemoryStream stream(bytes);
    EXPECT_NE(plugin.Component().setState(&stream), kResultOk);
  }
  // After the refusals, the level still reads its default of -10 dB.
  EXPECT_DOUBLE_EQ(plugin.Controller().getParamNormalized(LevelId), LevelNormalized(-10.0));
}

// ------------------------------------------------------------ refusals

TEST(Vst3Refusals, UnsupportedRatesSampleSizesAndArrangements) {
  TPlugin plugin;
  ASSERT_TRUE(plugin.Made());
  // Rates outside the supported set, including the fractional 48000.5, must be refused, and every
  // rate in kSampleRates must be accepted.
  for (const double rate : {8000.0, 22050.0, 32000.0, 88200.0, 176400.0, 384000.0, 48000.5})
    EXPECT_NE(plugin.Setup(rate), kResultOk) << rate;
  for (const std::uint32_t rate : kSampleRates) EXPECT_EQ(plugin.Setup(rate), kResultOk) << rate;
  EXPECT_EQ(plugin.Processor().canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_NE(plugin.Processor().canProcessSampleSize(kSample64), kResultTrue);
  // The fields follow ProcessSetup order: realtime mode, 64-bit samples, at most 512 frames, 48000
  // Hz. The 64-bit sample size must be refused even at a supported rate.
  ProcessSetup doubles{kRealtime, kSample64, 512, 48000};
  EXPECT_NE(plugin.Processor().setupProcessing(doubles), kResultOk);

  struct TArrangement {
    std::vector<SpeakerArrangement> In, Out;
  };
  // Mismatched channel counts, 5.1, two input buses and no input bus must each be refused.
  for (const TArrangement& a : {TArrangement{{SpeakerArr::kMono}, {SpeakerArr::kStereo}},
                                TArrangement{{SpeakerArr::kStereo}, {SpeakerArr::kMono}},
                                TArrangement{{SpeakerArr::k51}, {SpeakerArr::k51}},
                                TArrangement{{SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}},
                                TArrangement{{}, {SpeakerArr::kStereo}}}) {
    auto in = a.In, out = a.Out;
    EXPECT_NE(plugin.Processor().setBusArrangements(in.data(), static_cast<int32>(in.size()), out.data(),
                                                    static_cast<int32>(out.size())),
              kResultOk);
  }
  SpeakerArrangement arr = 0;
  ASSERT_EQ(plugin.Processor().getBusArrangement(kOutput, 0, arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kStereo);  // the refusals left the default
  // After Arrange(1), both the input arrangement and the output bus's channel count report mono.
  ASSERT_EQ(plugin.Arrange(1), kResultOk);
  ASSERT_EQ(plugin.Processor().getBusArrangement(kInput, 0, arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kMono);
  BusInfo bus;
  ASSERT_EQ(plugin.Component().getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
  EXPECT_EQ(bus.channelCount, 1);
}

TEST(Vst3Refusals, NoActivationWithoutARateAndNoProcessingUnactivated) {
  TPlugin plugin;
  ASSERT_TRUE(plugin.Made());
  // 22050 is refused, so no rate is set; activation must then fail, and so must processing without
  // activation.
  EXPECT_NE(plugin.Setup(22050), kResultOk);
  EXPECT_NE(plugin.Component().setActive(1), kResultOk);
  std::vector<float> buf(64);
  // One buffer serves both channels of input and output, since the refused call should neither
  // read nor write it.
  EXPECT_NE(plugin.Process({buf.data(), buf.data()}, {buf.data(), buf.data()}, 64), kResultOk);
}

// ------------------------------------------------------------ the host's thread

#if defined(__x86_64__) || defined(__i386__)
// A host running with flush-to-zero, denormals-are-zero, rounding toward
// zero and the x87 unit at double precision: the results stay the engine's,
// and the host's mode is its own again after each call.
TEST(Vst3Run, ResultsDoNotDependOnTheHostsFloatingPointMode) {
  TChannels in = Input(1, 4000, 48000);
  // 1.0e-40 lies below the smallest normal float, so the first 1000 frames are subnormal, with 0
  // every seventh frame. Under the host's flush and denormals-are-zero modes these would become
  // zero unless the plugin keeps its own mode.
  for (std::size_t i = 0; i < 1000; ++i) in[0][i] = 1.0e-40F * static_cast<float>(i % 7);
  // The reference is computed before the host's modes are set, in the test's own mode.
  const TChannels want = EngineRender(in, 48000, SIZE_MAX, -10.0F).Out;

  constexpr std::uint32_t HostMxcsr = kDefaultMxcsr | 0x8000 | 0x0040 | 0x6000;
  constexpr std::uint16_t HostX87 = (kDefaultX87ControlWord & ~0x0300) | 0x0200;
  TPlugin plugin;
  ASSERT_TRUE(plugin.Start(1, 48000));
  // The test's own modes are saved, so they can be put back whatever the plugin leaves behind.
  const std::uint32_t savedMxcsr = _mm_getcsr();
  const std::uint16_t savedX87 = ReadX87ControlWord();
  _mm_setcsr(HostMxcsr);
  WriteX87ControlWord(HostX87);
  // The level point at frame 2000 also sends the parameter path through the plugin while the
  // host's modes are in force.
  const TChannels got = Render(plugin, in, {{128}, 2000, -10.0});
  // The low six MXCSR bits are the sticky exception flags, which processing may set, so they are
  // masked from both sides of the comparison.
  const std::uint32_t afterMxcsr = _mm_getcsr() & ~0x3FU;
  const std::uint16_t afterX87 = ReadX87ControlWord();
  // The modes are restored before any check, so a failed expectation never leaves gtest running in
  // the host's modes.
  _mm_setcsr(savedMxcsr);
  WriteX87ControlWord(savedX87);

  ExpectSameSamples(got, want);
  EXPECT_EQ(afterMxcsr, HostMxcsr & ~0x3FU);
  EXPECT_EQ(afterX87, HostX87);
}
#endif

#ifdef Q7_COUNT_ALLOCATIONS
TEST(Vst3Run, ProcessAllocatesNothing) {
  // At 96000 Hz the whole input goes into a single 30000-frame block, larger than any block used
  // elsewhere.
  const TChannels in = Input(2, 30000, 96000);
  std::vector<float> outL(in[0].size()), outR(in[0].size());
  TPlugin plugin;
  ASSERT_TRUE(plugin.Made());
  const long beforeActivate = AllocationCount();
  ASSERT_TRUE(plugin.Start(2, 96000));
  // The count sees the plugin's own allocations: activation makes a decoder.
  ASSERT_GT(AllocationCount(), beforeActivate);
  TParamChanges changes;
  changes.Add(LevelId, 100, LevelNormalized(-20.0));
  changes.Add(BypassId, 20000, 1.0);
  // const_cast is needed because Process takes mutable pointers; output goes to separate buffers,
  // so the input is only read.
  std::array<float*, 2> i{const_cast<float*>(in[0].data()), const_cast<float*>(in[1].data())};
  std::array<float*, 2> o{outL.data(), outR.data()};
  // Counting starts after activation and after the changes and pointers are built. Only the three
  // Process calls are measured: a large block with two points, a one-frame block, and a zero-frame
  // block carrying parameters only.
  const long beforeRun = AllocationCount();
  EXPECT_EQ(plugin.Process(i, o, static_cast<int32>(in[0].size()), &changes), kResultOk);
  EXPECT_EQ(plugin.Process(i, o, 1), kResultOk);
  EXPECT_EQ(plugin.Process({}, {}, 0, &changes), kResultOk);
  EXPECT_EQ(AllocationCount(), beforeRun);
  plugin.Stop();
}
#endif

}  // namespace
}  // namespace q7::test
