// The bundle's DLL as a Windows host loads it: by its file, through its one
// export. Its stereo decode must equal the engine's, and the host's own
// floating-point modes (Windows' 53-bit x87 precision, flush-to-zero) must
// neither reach the decode nor be lost by it.

#include <windows.h>
#include <immintrin.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FpuMode.h"
#include "PluginDecoder.h"
#include "Signals.h"

namespace q7 {
namespace {

// Same stereo URI as Lv2Host.h, defined here because this test loads the DLL without lilv.
constexpr const char* kStereoUri = "http://q7audiodecoder.example.org/lv2/decoder#stereo";

// The bundle beside the tests in the build tree: <build>/lv2/q7-decoder.lv2.
std::filesystem::path BundleDll() {
  // The test executable's path; three parent_path steps climb from the file to <build>, as in
  // Vst3ModulePath.
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path().parent_path().parent_path() / "lv2" /
         "q7-decoder.lv2" / "q7-decoder.dll";
}

struct TLibraryFree {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};

// Walks descriptor indices until the library returns null or a descriptor with a matching URI.
// Returns null when the export is missing or nothing matches.
const LV2_Descriptor* FindDescriptor(HMODULE module, const std::string& uri) {
  const auto entry = reinterpret_cast<LV2_Descriptor_Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "lv2_descriptor")));
  if (entry == nullptr) return nullptr;
  for (std::uint32_t i = 0;; ++i) {
    const LV2_Descriptor* d = entry(i);
    if (d == nullptr || uri == d->URI) return d;
  }
}

TEST(Lv2Dll, DecodesAsTheEngineAndKeepsTheHostsModes) {
  // The unique_ptr frees the library when the test ends, after cleanup has run.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, TLibraryFree> module(
      LoadLibraryW(BundleDll().c_str()));
  ASSERT_NE(module, nullptr) << BundleDll() << ": error " << GetLastError();
  const LV2_Descriptor* stereo = FindDescriptor(module.get(), kStereoUri);
  ASSERT_NE(stereo, nullptr);
  const LV2_Feature* none[] = {nullptr};
  LV2_Handle handle = stereo->instantiate(stereo, 48000, "", none);
  ASSERT_NE(handle, nullptr);
  // A second instantiation at an unsupported rate must return null, while the first handle stays
  // usable.
  EXPECT_EQ(stereo->instantiate(stereo, 22050, "", none), nullptr);

  // 9000 frames in blocks of 1000: nine run calls, each pointed at a new offset in the same
  // buffers.
  const std::uint32_t frames = 9000, block = 1000;
  const std::vector<float> left = test::BurstSignal(frames, 48000, 2);
  const std::vector<float> right = test::BurstSignal(frames, 48000, 5);
  std::vector<float> outLeft(frames), outRight(frames);
  float level = -13.7F, latency = -1.0F, enabled = 1.0F;
  std::array<float, 8> gains{};
  // Ports: inputs, outputs, level, latency, band gains, enabled.
  stereo->connect_port(handle, 2, outLeft.data());
  // Outputs and controls are connected once here; the audio ports are reconnected per block below.
  stereo->connect_port(handle, 3, outRight.data());
  stereo->connect_port(handle, 4, &level);
  stereo->connect_port(handle, 5, &latency);
  for (std::uint32_t g = 0; g < gains.size(); ++g) stereo->connect_port(handle, 6 + g, &gains[g]);
  stereo->connect_port(handle, 14, &enabled);
  stereo->activate(handle);

  // The host's modes: 53-bit precision, rounding up, flush-to-zero.
  const std::uint16_t hostWord = 0x0A7F;
  const std::uint32_t hostMxcsr = kDefaultMxcsr | 0x8040;
  std::vector<std::uint16_t> words;
  std::vector<std::uint32_t> mxcsrs;
  // For each block the thread's own modes are saved, the host's modes are set just around run, the
  // modes found after run are recorded, and the saved modes are restored. This keeps gtest and the
  // reference decode below in the default modes.
  for (std::uint32_t at = 0; at < frames; at += block) {
    stereo->connect_port(handle, 0, const_cast<float*>(left.data() + at));
    stereo->connect_port(handle, 1, const_cast<float*>(right.data() + at));
    stereo->connect_port(handle, 2, outLeft.data() + at);
    stereo->connect_port(handle, 3, outRight.data() + at);
    const std::uint32_t savedMxcsr = _mm_getcsr();
    const std::uint16_t savedWord = ReadX87ControlWord();
    _mm_setcsr(hostMxcsr);
    WriteX87ControlWord(hostWord);
    stereo->run(handle, block);
    words.push_back(ReadX87ControlWord());
    mxcsrs.push_back(_mm_getcsr() & ~0x3FU);  // the modes, not the flags
    WriteX87ControlWord(savedWord);
    _mm_setcsr(savedMxcsr);
  }
  stereo->cleanup(handle);

  for (const std::uint16_t w : words) EXPECT_EQ(w, hostWord);
  for (const std::uint32_t m : mxcsrs) EXPECT_EQ(m, hostMxcsr);
  // The plugin overwrites the -1 it was given, reporting zero latency through the port.
  EXPECT_EQ(latency, 0.0F);

  // Reference decode of all 9000 frames in one call at the same level, in the default modes; equal
  // output means the host's modes did not change the DLL's results.
  TPluginDecoder reference(48000, 2);
  std::vector<float> wantLeft(frames), wantRight(frames);
  const std::array<const float*, 2> in = {left.data(), right.data()};
  const std::array<float*, 2> out = {wantLeft.data(), wantRight.data()};
  reference.Run(in, out, frames, -13.7F);
  EXPECT_EQ(outLeft, wantLeft);
  EXPECT_EQ(outRight, wantRight);
  // Band gains are laid out by channel: the left channel's four bands, then the right's.
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(gains[4 * c + b], reference.BandGainDb(c, b)) << c << b;
}

}  // namespace
}  // namespace q7
