#include "Pow10.h"

#include <cmath>

namespace q7 {

double Pow10Reference(const long double x) { return static_cast<double>(exp10l(x)); }

double Pow10(const long double x) { return Pow10Reference(x); }

}  // namespace q7
