/*
 * Returns the running program's file version as major.minor.release, read from the fixed block of
 * its own version resource, and falls back to the version compiled in from q7version.h when the
 * path, the resource or its fixed block cannot be had.
 */
#include "ExeVersion.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "q7version.h"

namespace q7::win32 {

namespace {

std::string FormatFileVersion(const std::uint32_t MostSignificant,
                              const std::uint32_t LeastSignificant) {
  return std::to_string(MostSignificant >> 16) + "." +
         std::to_string(MostSignificant & 0xFFFFu) + "." + std::to_string(LeastSignificant >> 16);
}

}  // namespace

std::string GetExeVersion() {
  // Packed the way the resource packs it, so both sources go through one formatter.
  const std::string built = FormatFileVersion(
      (static_cast<std::uint32_t>(kVersionMajor) << 16) | static_cast<std::uint32_t>(kVersionMinor),
      static_cast<std::uint32_t>(kVersionPatch) << 16);
  // Long paths: the buffer grows until the whole path fits.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return built;
    // A result as long as the buffer means the path was cut off; the buffer doubles from 260 to
    // 520, 1040 and so on until it fits.
    if (n < path.size()) break;
    path.resize(path.size() * 2);
  }
  DWORD unused = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.data(), &unused);
  if (size == 0) return built;
  std::vector<std::uint8_t> block(size);
  if (!::GetFileVersionInfoW(path.data(), 0, size, block.data())) return built;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // A missing, null or too short fixed block also gives the built version.
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO))
    return built;
  return FormatFileVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

}  // namespace q7::win32
