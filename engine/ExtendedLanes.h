#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "Extended.h"
#include "LaneOps.h"
#include "Pow10.h"
#include "bandcontrol.h"

// The extended-precision arithmetic of the vector kernels, written once
// (DoubleDouble.inc, ExtendedLanes.inc) and compiled for each register
// width: q7::lanes with four lanes (AVX2 + FMA), q7::lanes512 with eight
// (AVX-512). Both decide each lane by the same bounds and give the same
// doubles.

namespace q7 {

// The control elements of bands A to D (curve types 0 to 3) side by side:
// each table, and the extended difference of neighbouring entries as a
// double-double (exact: 64 bits fit in two doubles). Built once.
struct TCurveLaneTables {
  double value[4 * 18];
  double stepHi[4 * 18];
  double stepLo[4 * 18];
};

inline const TCurveLaneTables& CurveLaneTables() {
  static const TCurveLaneTables tables = [] {
    TCurveLaneTables t{};
    for (std::size_t b = 0; b < 4; ++b) {
      const TCurveTable& curve = *CurveForType(static_cast<std::int32_t>(b));
      for (std::size_t i = 0; i < 18; ++i) {
        t.value[18 * b + i] = curve[i];
        if (i + 1 < 18) {
          const TExtended step = TExtended(curve[i + 1]) - curve[i];
          t.stepHi[18 * b + i] = static_cast<double>(step);
          t.stepLo[18 * b + i] = static_cast<double>(step - t.stepHi[18 * b + i]);
        }
      }
    }
    return t;
  }();
  return tables;
}

namespace lanes {
#define Q7_TARGET Q7_AVX2
#include "DoubleDouble.inc"
#include "ExtendedLanes.inc"
#undef Q7_TARGET
}  // namespace lanes

namespace lanes512 {
#define Q7_TARGET Q7_AVX512
#include "DoubleDouble.inc"
#include "ExtendedLanes.inc"
#undef Q7_TARGET
}  // namespace lanes512

}  // namespace q7
