#include "TempOutput.h"

#include <algorithm>
#include <cerrno>

#include "RemoveOnFatal.h"
#include "TempOutputSystem.h"

namespace q7 {

int TTempOutput::Create(const TOutputTarget& target) {
  Discard();
  const std::string& finalPath = target.Path;
  const std::size_t nameStart = NameStart(finalPath);
  const std::string dir = finalPath.substr(0, nameStart);
  const std::string base = finalPath.substr(nameStart);
  // A shortened base keeps the temporary name within the file-name limit.
  const std::string pattern = dir + "." + base.substr(0, 100) + std::string(TempMarker) + "XXXXXX";
  // Registered before the file exists, so that a fault signal arriving the
  // moment after the file was made still finds it; the name is filled in
  // in place.
  FPath = pattern;
  FSlot = RegisterForRemoval(FPath.c_str());
  if (const int error = CreateUniqueFile(FPath, target); error != 0) {
    Forget();
    return error;
  }
  FFinalPath = finalPath;
  return 0;
}

int TTempOutput::Commit(const bool replace) {
  if (FPath.empty()) return EINVAL;
  if (const int error = MoveIntoPlace(FPath, FFinalPath, replace); error != 0) return error;
  Forget();
  return 0;
}

void TTempOutput::Discard() {
  if (FPath.empty()) return;
  RemoveFile(FPath);
  Forget();
}

void TTempOutput::Forget() {
  UnregisterForRemoval(FSlot);
  FSlot = -1;
  FPath.clear();
}

bool IsTempOutputName(const std::string_view name) {
  constexpr std::size_t unique = 6;  // mkstemp's letters and digits
  const std::size_t marker = name.size() - std::min(name.size(), unique + TempMarker.size());
  return name.size() > 1 + TempMarker.size() + unique && name.front() == '.' &&
         name.substr(marker, TempMarker.size()) == TempMarker &&
         std::all_of(name.end() - unique, name.end(), [](const char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

}  // namespace q7
