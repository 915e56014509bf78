#pragma once

#include <array>
#include <string>

// What q7dec says about inputs and standard streams beyond the fixed
// message texts.

namespace q7 {

// Why path cannot be opened as an input, as the system words it
// ("No such file or directory", "Permission denied") or by its kind ("Is a
// directory", "is a FIFO, not a regular file").
std::string OpenFailureReason(const std::string& path);

// Puts the null device on each of descriptors 0, 1 and 2 that is closed, so that no
// file opened later takes its place (messages written into an output, an
// input taken for standard output). True for those that were closed.
std::array<bool, 3> OccupyClosedStandardStreams();

}  // namespace q7
