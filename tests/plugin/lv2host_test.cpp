// The built bundle loaded through lilv, as hosts load it; every output is
// compared bit for bit with the engine run directly on the same samples.

#include <gtest/gtest.h>

#include "support/SameBits.h"
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "EngineReference.h"
#include "BandGainMeter.h"
#include "FpuMode.h"
#include "Lv2Host.h"
#include "Q7calc.h"
#include "Signals.h"

namespace q7::test {
namespace {

struct TLevelChange {
  // The level port reads -10 dB until the change takes effect, then reads Db.
  std::size_t Frame;  // takes effect at the first host block starting at or after it
  float Db;
};

// The plugin's port layout: inputs, outputs, level, latency, band gains,
// enabled.
struct TPortLayout {
  int Channels;
  std::uint32_t In(int c) const { return c; }
  std::uint32_t Out(int c) const { return Channels + c; }
  std::uint32_t Level() const { return 2 * Channels; }
  std::uint32_t Latency() const { return 2 * Channels + 1; }
  // Four gain ports per channel follow latency: with 2 channels, k runs 0..7 onto ports 6..13.
  std::uint32_t Gain(int k) const { return 2 * Channels + 2 + k; }
  // Enabled comes after the 4*Channels gains (2C+2+4C), giving 8 for mono and 14 for stereo; Count
  // is one more, 9 or 15.
  std::uint32_t Enabled() const { return 6 * Channels + 2; }
  std::uint32_t Count() const { return 6 * Channels + 3; }
};

// Frames [From, To) are rendered with the plugin switched off (bypassed),
// to whole host blocks as a host switches it.
struct TBypass {
  // Both default to 0, an empty range with no bypass. They are compared with each block's start
  // frame.
  std::size_t From = 0;
  std::size_t To = 0;
};

const TLv2World& World() {
  // Made on first use and never destroyed, so LV2_PATH is set and bundles are scanned once, and
  // every test shares one world.
  static const TLv2World* world = new TLv2World();
  return *world;
}

// Any URI other than the mono one counts as stereo.
int ChannelsOf(const char* uri) { return std::string(uri) == kMonoUri ? 1 : 2; }

std::size_t ChangeFrame(const TLevelChange& change, const std::uint32_t block) {
  // Rounds the change up to a multiple of block. For 9000: block 64 gives 9024, block 1000 keeps
  // 9000, and block 16384 gives 16384. The engine reference is given the same frame, so both sides
  // switch together.
  return (change.Frame + block - 1) / block * block;
}

class THostRun {
 public:
  THostRun(const char* uri, const double rate) : FLayout{ChannelsOf(uri)} {
    // Null when the plugin is not found or refuses the rate; no features are passed.
    FInstance.reset(lilv_plugin_instantiate(World().Plugin(uri), rate, nullptr));
  }
  bool Instantiated() const { return FInstance != nullptr; }
  LilvInstance* Instance() const { return FInstance.get(); }

  // Host-owned buffers of one block, as a host has them; in place when asked.
  TRender Render(const TChannels& in, const std::uint32_t block, const TLevelChange& change,
                 const bool inPlace = false, const TBypass bypass = {}) {
    // The length is taken from channel 0, so every channel of in must have that length.
    const std::size_t frames = in[0].size();
    TRender r;
    r.Out.assign(FLayout.Channels, std::vector<float>(frames));
    // Block-sized buffers are reused for every run call, as a host's are, so the plugin never sees
    // more than one block at once.
    TChannels inBuf(FLayout.Channels, std::vector<float>(block));
    TChannels outBuf(FLayout.Channels, std::vector<float>(block));
    // Each Render starts at -10 dB with the plugin on. The plugin reads both controls through
    // pointers on every run, so changing these variables between runs is how the host moves them.
    float level = -10.0F, enabled = 1.0F;
    LilvInstance* inst = FInstance.get();
    for (int c = 0; c < FLayout.Channels; ++c) {
      lilv_instance_connect_port(inst, FLayout.In(c), inBuf[c].data());
      // In place, the output port points at the input buffer, so the plugin overwrites its input
      // and the result is read back from inBuf.
      lilv_instance_connect_port(inst, FLayout.Out(c), inPlace ? inBuf[c].data() : outBuf[c].data());
    }
    lilv_instance_connect_port(inst, FLayout.Level(), &level);
    // The plugin writes latency and gains straight into the result, which keeps the last values
    // reported.
    lilv_instance_connect_port(inst, FLayout.Latency(), &r.Latency);
    for (int k = 0; k < 4 * FLayout.Channels; ++k)
      lilv_instance_connect_port(inst, FLayout.Gain(k), &r.Gains[k]);
    lilv_instance_connect_port(inst, FLayout.Enabled(), &enabled);

    // Each Render activates and then deactivates; Lv2Activate relies on activation starting a
    // fresh decoder.
    lilv_instance_activate(inst);
    for (std::size_t pos = 0; pos < frames; pos += block) {
      // The last block may be short: 20000 frames in blocks of 16384 run 16384 and then 3616.
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - pos));
      // Checked against the block's start, so the change lands on the first block starting at or
      // after Frame.
      if (pos >= ChangeFrame(change, block)) level = change.Db;
      // Also decided per block start, so a range that is not on block boundaries switches at the
      // next block.
      enabled = pos >= bypass.From && pos < bypass.To ? 0.0F : 1.0F;
      for (int c = 0; c < FLayout.Channels; ++c)
        std::copy_n(in[c].begin() + pos, n, inBuf[c].begin());
      lilv_instance_run(inst, n);
      for (int c = 0; c < FLayout.Channels; ++c)
        std::copy_n((inPlace ? inBuf : outBuf)[c].begin(), n, r.Out[c].begin() + pos);
    }
    lilv_instance_deactivate(inst);
    return r;
  }

 private:
  TPortLayout FLayout;
  TInstance FInstance;
};

// Outputs must match bit for bit, gains exactly, and the reported latency must be zero.
void ExpectSameRender(const TRender& got, const TRender& want) {
  ASSERT_EQ(got.Out.size(), want.Out.size());
  for (std::size_t c = 0; c < got.Out.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "channel " << c);
    ExpectSameBits(got.Out[c], want.Out[c]);
  }
  EXPECT_EQ(got.Gains, want.Gains);
  EXPECT_EQ(got.Latency, 0.0F);
}

// ------------------------------------------------------------ discovery

struct TPluginCase {
  const char* Uri;
  const char* Name;
  std::vector<std::string> Symbols;
};

// Expected name and port symbols, in port-index order; the loop below indexes Symbols by port
// number, so this order must follow TPortLayout.
const std::vector<TPluginCase> PluginCases = {
    {kMonoUri, "q7 Audio Decoder (mono)",
     {"in", "out", "level", "latency", "gain_a1", "gain_b1", "gain_c1", "gain_d1", "enabled"}},
    {kStereoUri, "q7 Audio Decoder (stereo)",
     {"in_l", "in_r", "out_l", "out_r", "level", "latency", "gain_a1", "gain_b1", "gain_c1",
      "gain_d1", "gain_a2", "gain_b2", "gain_c2", "gain_d2", "enabled"}},
};

void PrintTo(const TPluginCase& c, std::ostream* os) { *os << c.Uri; }

class Lv2Discovery : public testing::TestWithParam<TPluginCase> {};

TEST_P(Lv2Discovery, PluginHasItsPortsWithRangesAndUnits) {
  const TPluginCase& want = GetParam();
  const LilvPlugin* plugin = World().Plugin(want.Uri);
  ASSERT_NE(plugin, nullptr) << "not found on LV2_PATH: " << want.Uri;
  // Asserted so that a plugin failing verification stops before the per-port lookups.
  ASSERT_TRUE(lilv_plugin_verify(plugin));
  const TNode name(lilv_plugin_get_name(plugin));
  EXPECT_STREQ(lilv_node_as_string(name.get()), want.Name);

  const TPortLayout layout{ChannelsOf(want.Uri)};
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), layout.Count());
  const TNode audio = World().Uri(LILV_URI_AUDIO_PORT), control = World().Uri(LILV_URI_CONTROL_PORT);
  const TNode input = World().Uri(LILV_URI_INPUT_PORT), output = World().Uri(LILV_URI_OUTPUT_PORT);
  const TNode unit = World().Uri(LV2_UNITS__unit), db = World().Uri(LV2_UNITS__db);
  for (std::uint32_t i = 0; i < layout.Count(); ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    SCOPED_TRACE(want.Symbols[i]);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), want.Symbols[i].c_str());
    // The first 2*Channels ports are audio. Inputs are the first Channels ports plus level and
    // enabled; every other port is an output.
    const bool isAudio = i < static_cast<std::uint32_t>(2 * layout.Channels);
    const bool isInput = i < static_cast<std::uint32_t>(layout.Channels) || i == layout.Level() ||
                         i == layout.Enabled();
    EXPECT_TRUE(lilv_port_is_a(plugin, port, (isAudio ? audio : control).get()));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, (isInput ? input : output).get()));
    // Latency and enabled carry no dB range; enabled is checked through its designation after the
    // loop.
    if (isAudio || i == layout.Latency() || i == layout.Enabled()) continue;
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    // TNode takes ownership, so each range node is freed even when an assertion returns early.
    const TNode d(def), lo(min), hi(max);
    const TNode u(lilv_port_get(plugin, port, unit.get()));
    EXPECT_TRUE(lilv_node_equals(u.get(), db.get()));
    ASSERT_TRUE(lo && hi);
    if (i == layout.Level()) {
      ASSERT_TRUE(d);
      EXPECT_EQ(lilv_node_as_float(d.get()), -10.0F);
      EXPECT_EQ(lilv_node_as_float(lo.get()), -30.0F);
      EXPECT_EQ(lilv_node_as_float(hi.get()), 0.0F);
    } else {
      // Every port left at this point is a band gain, ranging over -35..35 dB.
      EXPECT_EQ(lilv_node_as_float(lo.get()), -35.0F);
      EXPECT_EQ(lilv_node_as_float(hi.get()), 35.0F);
    }
  }
  const TNode latency = World().Uri(LV2_CORE__latency);
  // Hosts find the latency port by its designation; its index must still be layout.Latency().
  const LilvPort* latencyPort = lilv_plugin_get_port_by_designation(plugin, output.get(), latency.get());
  ASSERT_NE(latencyPort, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, latencyPort), layout.Latency());
  // One way to report latency: the designated port, not the old property.
  const TNode reportsLatency = World().Uri(LV2_CORE__reportsLatency);
  EXPECT_FALSE(lilv_port_has_property(plugin, latencyPort, reportsLatency.get()));
  const TNode enabled = World().Uri(LV2_CORE__enabled), toggled = World().Uri(LV2_CORE__toggled);
  const LilvPort* enabledPort = lilv_plugin_get_port_by_designation(plugin, input.get(), enabled.get());
  ASSERT_NE(enabledPort, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, enabledPort), layout.Enabled());
  EXPECT_TRUE(lilv_port_has_property(plugin, enabledPort, toggled.get()));
  LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
  lilv_port_get_range(plugin, enabledPort, &def, &min, &max);
  const TNode d(def), lo(min), hi(max);
  ASSERT_TRUE(d && lo && hi);
  EXPECT_EQ(lilv_node_as_float(d.get()), 1.0F);
  EXPECT_EQ(lilv_node_as_float(lo.get()), 0.0F);
  EXPECT_EQ(lilv_node_as_float(hi.get()), 1.0F);
  // What hosts show about the plugin and who answers for it.
  const TNode author(lilv_plugin_get_author_name(plugin));
  ASSERT_TRUE(author);
  EXPECT_STREQ(lilv_node_as_string(author.get()), "q7 Audio Decoder developers");
  // Each of the licence, minor version and micro version must have exactly one value.
  for (const char* property : {"http://usefulinc.com/ns/doap#license", LV2_CORE__minorVersion,
                               LV2_CORE__microVersion}) {
    const TNode p = World().Uri(property);
    LilvNodes* values = lilv_plugin_get_value(plugin, p.get());
    EXPECT_EQ(lilv_nodes_size(values), 1U) << property;
    lilv_nodes_free(values);
  }
}

// Presets of common reference levels, each setting only the level.
TEST_P(Lv2Discovery, PresetsSetCommonReferenceLevels) {
  const LilvPlugin* plugin = World().Plugin(GetParam().Uri);
  ASSERT_NE(plugin, nullptr);
  const TNode presetClass = World().Uri(LV2_PRESETS__Preset);
  // Presets are found as resources related to the plugin, and each one's data is loaded before a
  // state is read from it.
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass.get());
  std::vector<float> levels;
  LILV_FOREACH(nodes, it, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, it);
    lilv_world_load_resource(World().World(), preset);
    // The URID map is needed to read the preset into a state.
    LilvState* state = lilv_state_new_from_world(World().World(), &World().Map(), preset);
    ASSERT_NE(state, nullptr) << lilv_node_as_uri(preset);
    // Zero properties: a preset carries only port values.
    EXPECT_EQ(lilv_state_get_num_properties(state), 0U);
    // The callback runs once per stored port value, so any port other than level fails the symbol
    // check.
    lilv_state_emit_port_values(
        state,
        [](const char* symbol, void* user, const void* value, std::uint32_t, std::uint32_t) {
          EXPECT_STREQ(symbol, "level");
          static_cast<std::vector<float>*>(user)->push_back(*static_cast<const float*>(value));
        },
        &levels);
    lilv_state_free(state);
  }
  lilv_nodes_free(presets);
  std::sort(levels.begin(), levels.end());
  // Sorted, so the order in which presets are listed doesn't matter; exactly these five levels are
  // expected.
  EXPECT_EQ(levels, (std::vector<float>{-20.0F, -18.0F, -14.0F, -12.0F, -10.0F}));
}

// Names the instances Mono and Stereo instead of by URI.
INSTANTIATE_TEST_SUITE_P(Lv2, Lv2Discovery, testing::ValuesIn(PluginCases),
                         [](const auto& info) { return ChannelsOf(info.param.Uri) == 1 ? "Mono" : "Stereo"; });

// ------------------------------------------------------------ rendering

struct TRenderCase {
  const char* Uri;
  double Rate;
  std::uint32_t Block;
};

// 2 plugins × 4 rates × 4 block sizes gives 32 cases, from one frame per run call up to 16384.
std::vector<TRenderCase> RenderCases() {
  std::vector<TRenderCase> cases;
  for (const char* uri : {kMonoUri, kStereoUri})
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
      for (const std::uint32_t block : {1U, 64U, 1000U, 16384U}) cases.push_back({uri, rate, block});
  return cases;
}

void PrintTo(const TRenderCase& c, std::ostream* os) {
  *os << c.Uri << " at " << c.Rate << " Hz in blocks of " << c.Block;
}

class Lv2Render : public testing::TestWithParam<TRenderCase> {};

// 20000 frames: more than one engine call and more than one 16384-frame
// host block, with the level moving from -10 to -13.7 dB part way.
TEST_P(Lv2Render, EqualsTheEngineWithALevelChangeMidStream) {
  const TRenderCase& p = GetParam();
  const TLevelChange change{9000, -13.7F};
  const TChannels in = Input(ChannelsOf(p.Uri), 20000, p.Rate);
  THostRun host(p.Uri, p.Rate);
  ASSERT_TRUE(host.Instantiated());
  const TRender got = host.Render(in, p.Block, change);
  // The engine switches at the rounded frame, because the host moves the level only at block
  // starts.
  ExpectSameRender(got, EngineRender(in, p.Rate, ChangeFrame(change, p.Block), change.Db));
}

INSTANTIATE_TEST_SUITE_P(Lv2, Lv2Render, testing::ValuesIn(RenderCases()), [](const auto& info) {
  return std::string(ChannelsOf(info.param.Uri) == 1 ? "Mono" : "Stereo") + "_" +
         std::to_string(static_cast<int>(info.param.Rate)) + "Hz_block" +
         std::to_string(info.param.Block);
});

TEST(Lv2Instantiate, RefusesEveryOtherRate) {
  for (const char* uri : {kMonoUri, kStereoUri})
    for (const double rate : {22050.0, 88200.0, 32000.0, 44100.5, 0.0}) {
      const THostRun host(uri, rate);
      EXPECT_FALSE(host.Instantiated()) << uri << " at " << rate;
    }
}

// What a plugin told the host's log.
struct TLogged {
  std::string Text;
  LV2_URID Type = 0;
};

// Formats into a 512-byte buffer, so longer messages are cut short. The text is appended to
// everything logged so far, only the last message's type is kept, and vsnprintf's count is
// returned.
int LogPrintf(LV2_Log_Handle handle, const LV2_URID type, const char* format, ...) {
  auto& logged = *static_cast<TLogged*>(handle);
  char text[512];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  logged.Text += text;
  logged.Type = type;
  return n;
}

// A refusal is told to the host's log as an error, with the rate found and
// the rates that work.
TEST(Lv2Instantiate, RefusalIsLogged) {
  TLogged log;
  // Only printf is provided; the vprintf member is null.
  LV2_Log_Log logFeature{&log, LogPrintf, nullptr};
  const LV2_Feature logF{LV2_LOG__log, &logFeature};
  // The plugin maps its log type with this map, and the check below maps LV2_LOG__Error through
  // the same map, so the numbers agree.
  const LV2_Feature mapF{LV2_URID__map, &World().Map()};
  const LV2_Feature* features[] = {&logF, &mapF, nullptr};
  const TInstance refused(lilv_plugin_instantiate(World().Plugin(kStereoUri), 22050.0, features));
  EXPECT_EQ(refused, nullptr);
  EXPECT_NE(log.Text.find("22050 Hz"), std::string::npos) << log.Text;
  EXPECT_NE(log.Text.find("44100, 48000, 96000 or 192000 Hz"), std::string::npos) << log.Text;
  EXPECT_EQ(log.Type, World().Map().map(World().Map().handle, LV2_LOG__Error));
  log.Text.clear();
  // An accepted rate must log nothing at all.
  const TInstance accepted(lilv_plugin_instantiate(World().Plugin(kStereoUri), 48000.0, features));
  EXPECT_NE(accepted, nullptr);
  EXPECT_EQ(log.Text, "");
}

// Switched off mid-stream the input passes unchanged while the decoder goes
// on with it: once on again, the output is the plain decode's, as if the
// switch had never been touched.
TEST(Lv2Run, BypassPassesTheInputAndKeepsTheDecoderGoing) {
  for (const char* uri : {kMonoUri, kStereoUri}) {
    SCOPED_TRACE(uri);
    const TChannels in = Input(ChannelsOf(uri), 20000, 48000);
    // With 512-frame blocks, frame 3000 rounds up to 3072.
    const TLevelChange change{3000, -12.5F};
    THostRun host(uri, 48000);
    ASSERT_TRUE(host.Instantiated());
    const TRender plain = host.Render(in, 512, change);
    // 5120 and 11264 are 10 and 22 blocks of 512, so frames 5120..11263 are rendered bypassed.
    const TBypass bypass{5120, 11264};
    const TRender switched = host.Render(in, 512, change, false, bypass);
    for (std::size_t c = 0; c < in.size(); ++c) {
      SCOPED_TRACE(testing::Message() << "channel " << c);
      // Expected result: the plain decode everywhere except the bypassed frames, which carry the
      // input unchanged.
      std::vector<float> want = plain.Out[c];
      std::copy(in[c].begin() + bypass.From, in[c].begin() + bypass.To, want.begin() + bypass.From);
      ExpectSameBits(switched.Out[c], want);
    }
    // Gains still match, since the decoder kept running through the bypass.
    EXPECT_EQ(switched.Gains, plain.Gains);
  }
}

TEST(Lv2Activate, StartsAgainFromAFreshDecoder) {
  const TChannels in = Input(2, 6000, 48000);
  THostRun host(kStereoUri, 48000);
  ASSERT_TRUE(host.Instantiated());
  // With 6000 frames and 512-frame blocks the change frame rounds to 6144, past every block start,
  // so the level stays at -10 dB.
  const TLevelChange none{in[0].size(), -10.0F};
  const TRender first = host.Render(in, 512, none);
  // A second Render on the same instance; matching the first shows that reactivation resets the
  // decoder.
  ExpectSameRender(host.Render(in, 512, none), first);
  ExpectSameRender(first, EngineRender(in, 48000, in[0].size(), -10.0F));
}

TEST(Lv2Run, InPlaceBuffersGiveTheSameResult) {
  const TChannels in = Input(2, 5000, 44100);
  THostRun host(kStereoUri, 44100);
  ASSERT_TRUE(host.Instantiated());
  // Frame 2000 rounds up to 2048 with 256-frame blocks, and the output ports share the input
  // buffers.
  const TLevelChange change{2000, -4.2F};
  ExpectSameRender(host.Render(in, 256, change, true),
                   EngineRender(in, 44100, ChangeFrame(change, 256), change.Db));
}

#if defined(__x86_64__) || defined(__i386__)
// A host audio thread with flush-to-zero, denormals-are-zero, rounding toward
// zero and the x87 unit at double precision: the results stay the engine's
// in IEEE default mode, and the host's mode is its own again after each run.
TEST(Lv2Run, ResultsDoNotDependOnTheHostsFloatingPointMode) {
  TChannels in = Input(1, 4000, 48000);
  // The first 1000 samples are 0 or small multiples of 1e-40, below float's smallest normal value,
  // so flush-to-zero or denormals-are-zero would change them if those modes reached the engine.
  for (std::size_t i = 0; i < 1000; ++i) in[0][i] = 1.0e-40F * static_cast<float>(i % 7);
  const TLevelChange none{in[0].size(), -10.0F};
  // The reference is computed before the host modes are set, in the default modes.
  const TRender want = EngineRender(in, 48000, in[0].size(), -10.0F);

  constexpr std::uint32_t HostMxcsr = kDefaultMxcsr | 0x8000 | 0x0040 | 0x6000;
  constexpr std::uint16_t HostX87 = (kDefaultX87ControlWord & ~0x0300) | 0x0200;
  THostRun host(kMonoUri, 48000);
  ASSERT_TRUE(host.Instantiated());
  // Saved before and restored after reading the modes, so the checks and later tests run in the
  // default modes.
  const std::uint32_t savedMxcsr = _mm_getcsr();
  const std::uint16_t savedX87 = ReadX87ControlWord();
  _mm_setcsr(HostMxcsr);
  WriteX87ControlWord(HostX87);
  const TRender got = host.Render(in, 128, none);
  const std::uint32_t afterMxcsr = _mm_getcsr() & ~0x3FU;  // without the status flags
  const std::uint16_t afterX87 = ReadX87ControlWord();
  _mm_setcsr(savedMxcsr);
  WriteX87ControlWord(savedX87);

  ExpectSameRender(got, want);
  // The host's modes must be its own again after the plugin has run, with status flags ignored.
  EXPECT_EQ(afterMxcsr, HostMxcsr & ~0x3FU);
  EXPECT_EQ(afterX87, HostX87);
}
#endif

TEST(Lv2Run, AllocatesNothing) {
  const TChannels in = Input(2, 30000, 96000);
  std::vector<float> outL(in[0].size()), outR(in[0].size());
  float level = -10.0F, latency = 0;
  std::array<float, 8> gains{};
  THostRun host(kStereoUri, 96000);
  ASSERT_TRUE(host.Instantiated());
  LilvInstance* inst = host.Instance();
  // Ports are connected here directly to whole-signal buffers, so no copying happens between the
  // counts.
  const TPortLayout layout{2};
  lilv_instance_connect_port(inst, layout.In(0), const_cast<float*>(in[0].data()));
  lilv_instance_connect_port(inst, layout.In(1), const_cast<float*>(in[1].data()));
  lilv_instance_connect_port(inst, layout.Out(0), outL.data());
  lilv_instance_connect_port(inst, layout.Out(1), outR.data());
  lilv_instance_connect_port(inst, layout.Level(), &level);
  lilv_instance_connect_port(inst, layout.Latency(), &latency);
  for (int k = 0; k < 8; ++k) lilv_instance_connect_port(inst, layout.Gain(k), &gains[k]);
  float enabled = 1.0F;
  lilv_instance_connect_port(inst, layout.Enabled(), &enabled);

  const long beforeActivate = AllocationCount();
  lilv_instance_activate(inst);
  // The count sees the plugin's own allocations: activation makes a decoder.
  ASSERT_GT(AllocationCount(), beforeActivate);
  const long beforeRun = AllocationCount();
  // Three runs: the whole input in one call, a level change taking effect, and a bypassed run.
  // None may allocate.
  lilv_instance_run(inst, static_cast<std::uint32_t>(in[0].size()));
  level = -20.0F;
  lilv_instance_run(inst, 1);
  enabled = 0.0F;
  lilv_instance_run(inst, 1000);
  EXPECT_EQ(AllocationCount(), beforeRun);
  lilv_instance_deactivate(inst);
}

}  // namespace
}  // namespace q7::test
