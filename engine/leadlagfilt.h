#pragma once

// One recursive filter section (direct form I, separate output gain). The
// caller decides the order by the step it calls.

#include "Extended.h"

namespace q7 {

// One coefficient row; the order is the table format of every coefficient
// table in the engine: the second value is the output gain.
struct TSectionCoefficients {
  double B0;
  double Gain;
  double B1;
  double A1;
  double B2;
  double A2;
};

// The row's coefficients, then the section's memory.
struct TFilterSection : TSectionCoefficients {
  double X0;
  double X1;
  double Y1;
  double X2;
  double Y2;

  // Pass-through, state cleared.
  void Init() {
    B0 = 1.0;
    Gain = 1.0;
    B1 = A1 = B2 = A2 = 0.0;
    X0 = X1 = Y1 = X2 = Y2 = 0.0;
  }

  // Keeps the state, so a new rate continues from the old memory.
  void LoadCoefficients(const TSectionCoefficients c) { static_cast<TSectionCoefficients&>(*this) = c; }

  TSectionCoefficients Coefficients() const { return *this; }

  // y = B0 x + B1 x[-1] - A1 y[-1], formed in extended precision and rounded
  // once when stored.
  double StepFirstOrder(const double x) {
    X0 = x;
    const double y = ExtendedFirstOrder(B0, x, B1, X1, A1, Y1);
    X1 = X0;
    Y1 = y;
    return y;
  }

  // The feedback holds the output before Gain.
  double StepSecondOrder(const double x) {
    X0 = x;
    const double y = ExtendedSecondOrder(B0, x, B1, X1, B2, X2, A1, Y1, A2, Y2);
    X2 = X1;
    X1 = X0;
    Y2 = Y1;
    Y1 = y;
    return ExtendedProduct(Gain, y);
  }
};

}  // namespace q7
