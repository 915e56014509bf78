#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A band's gain as the meters show it: 3.64 V of control voltage per decade,
// that is V * 20 / 3.64 dB, in tenths of a dB, cut toward zero, less 2.
// The quotient is formed in extended precision, which decides the last tenth
// at the band's rest voltage.

namespace q7 {

inline constexpr std::int32_t kMeterMinTenths = -350;
inline constexpr std::int32_t kMeterMaxTenths = 350;

inline std::int32_t MeterTenths(const double Voltage) {
  if (std::isnan(Voltage)) return kMeterMinTenths;
  const long double tenths = static_cast<long double>(Voltage) * 200.0L / 3.64L;
  // Far outside the meter either way; keeps the conversion defined.
  const long double bounded = std::clamp(tenths, -1.0e6L, 1.0e6L);
  return static_cast<std::int32_t>(std::trunc(bounded)) - 2;
}

// What a meter shows, in dB: the position clamped to the meter's scale.
inline double MeterDb(const double Voltage) {
  return std::clamp(MeterTenths(Voltage), kMeterMinTenths, kMeterMaxTenths) / 10.0;
}

}  // namespace q7
