#pragma once

// 10^x evaluated in extended precision and rounded to double.

namespace q7 {

// Reference evaluation through the C library.
double Pow10Reference(long double x);

// Same doubles as Pow10Reference, faster.
double Pow10(long double x);

}  // namespace q7
