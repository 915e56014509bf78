/*
 * Gives the current for a curve type, or zero when it has none.
 */
#include "LoadCurrent2.h"

namespace q7 {

double LoadCurrent(const std::int32_t CurveType, const double Voltage) {
  const TCurveTable* table = CurveForType(CurveType);
  return table ? EvaluateCurve(*table, Voltage) : 0.0;
}

}  // namespace q7
