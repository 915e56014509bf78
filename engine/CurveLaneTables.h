#pragma once

#include <cstddef>
#include <cstdint>

#include "Extended.h"
#include "bandcontrol.h"

namespace q7 {

// The control elements of bands A to D (curve types 0 to 3) side by side,
// for the vector kernels' gathers: each table, and the extended difference
// of neighbouring entries as a double-double (exact: 64 bits fit in two
// doubles). Built once, shared by every target.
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

}  // namespace q7
