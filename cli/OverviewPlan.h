#pragma once

#include <string>
#include <vector>

#include "BatchPlan.h"

// Where q7dec --overview FILE writes each input's picture, settled with the
// outputs before anything is decoded. One input: FILE itself. Several: FILE's
// name with each output's name (without its extension) appended, in FILE's
// folder: --overview pics/ov.png a.wav b.wav writes pics/ov_a_dec.png and
// pics/ov_b_dec.png.

namespace q7 {

std::string OverviewPicturePath(const std::string& file, const std::string& output, bool several);

// The picture of each planned file (same order). A file whose picture would
// be written over an existing file without force, over an input or output of
// the run, or over another file's picture gets a refusal (if it has none yet).
std::vector<std::string> PlanOverviews(std::vector<TPlannedFile>& plan, const std::string& file,
                                       bool force);

}  // namespace q7
