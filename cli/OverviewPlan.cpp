/*
 * Decides where each overview picture goes, based on the --overview name and each output. It
 * refuses files whose picture would clash. PlanOverviews first records the path key of every input
 * and output of the plan. It then adds the pictures in plan order, so each picture is checked
 * against the run's files and against the pictures before it.
 */
#include "OverviewPlan.h"

#include <map>

#include "platform/OutputTarget.h"
#include "platform/PathName.h"
#include "platform/System.h"

namespace q7 {

namespace {

// [directory with its slash, name without extension, extension]
struct TPathParts {
  std::string Folder, Stem, Extension;
};

// The dot counts only when it lies after the name's start, so a dot in a folder name is never an
// extension. "pics/ov.png" splits into "pics/", "ov", ".png". "dir/.png" has no extension: its
// stem is ".png".
TPathParts Split(const std::string& path) {
  const std::size_t nameStart = NameStart(path);
  const std::size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  const std::size_t stemEnd = hasExtension ? dot : path.size();
  return {path.substr(0, nameStart), path.substr(nameStart, stemEnd - nameStart),
          path.substr(stemEnd)};
}

bool Exists(const std::string& path) { return PathExists(path); }

}  // namespace

std::string OverviewPicturePath(const std::string& file, const std::string& output,
                                const bool several) {
  if (!several) return file;
  const TPathParts picture = Split(file);
  return picture.Folder + picture.Stem + "_" + Split(output).Stem + picture.Extension;
}

std::vector<std::string> PlanOverviews(std::vector<TPlannedFile>& plan, const std::string& file,
                                       const bool force) {
  std::vector<std::string> pictures;
  std::map<std::string, std::string> taken;  // path key -> what it is
  for (const TPlannedFile& f : plan) {
    taken.emplace(PathKey(f.Input), "an input of this run");
    taken.emplace(PathKey(f.Output), "an output of this run");
  }
  for (TPlannedFile& f : plan) {
    pictures.push_back(OverviewPicturePath(file, f.Output, plan.size() > 1));
    const std::string& picture = pictures.back();
    // A failed emplace means the key is already taken, and the map's value names what holds it. A
    // refusal the file already has is kept, and its picture path is still returned in order.
    const auto [at, fresh] = taken.emplace(PathKey(picture), "the overview of " + f.Input);
    std::string refusal;
    if (!fresh)
      refusal = "its overview " + picture + " would be " + at->second;
    else if (!force && Exists(picture))
      refusal = "its overview " + picture + " exists, use --force";
    if (f.Refusal.empty()) f.Refusal = refusal;
  }
  return pictures;
}

}  // namespace q7
