#pragma once

// Whole-buffer comparisons that say where two buffers part: the first
// differing offset, both sizes and the values around it. gtest's EXPECT_EQ
// on two long vectors prints their identical heads and never the byte that
// differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <source_location>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>

namespace q7::test {

// The first index at which the two differ (the shorter size when one is the
// other's head), or nothing when they are equal.
template <class T, class Same>
std::optional<std::size_t> FirstDifference(const std::span<const T> got, const std::span<const T> want,
                                           const Same same) {
  const std::size_t common = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < common; ++i)
    if (!same(got[i], want[i])) return i;
  if (got.size() != want.size()) return common;
  return std::nullopt;
}

namespace detail {

constexpr std::size_t kAround = 4;

inline std::string ByteText(const std::span<const std::byte> b, const std::size_t at) {
  if (at >= b.size()) return "--";
  char s[4];
  std::snprintf(s, sizeof s, "%02x", static_cast<unsigned>(b[at]));
  return s;
}

template <class F>
std::string FloatText(const std::span<const F> d, const std::size_t at) {
  if (at >= d.size()) return "--";
  using TBits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
  char s[64];
  std::snprintf(s, sizeof s, "%a (%0*llx)", static_cast<double>(d[at]), static_cast<int>(2 * sizeof(F)),
                static_cast<unsigned long long>(std::bit_cast<TBits>(d[at])));
  return s;
}


template <class T, class Text>
std::string Around(const std::span<const T> got, const std::span<const T> want, const std::size_t at,
                   const char* unit, const Text text) {
  std::ostringstream m;
  m << "first difference at " << unit << " " << at << " (sizes: got " << got.size() << ", want "
    << want.size() << ")\n";
  const std::size_t from = at > detail::kAround ? at - detail::kAround : 0;
  for (std::size_t i = from; i <= at + detail::kAround && (i < got.size() || i < want.size()); ++i)
    m << (i == at ? "> " : "  ") << i << ": got " << text(got, i) << "  want " << text(want, i) << "\n";
  return m.str();
}

template <class F>
bool SameBits(const std::span<const F> got, const std::span<const F> want, const std::source_location at) {
  using TBits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
  const auto first = FirstDifference<F>(
      got, want, [](F a, F b) { return std::bit_cast<TBits>(a) == std::bit_cast<TBits>(b); });
  if (!first) return true;
  ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
      << "samples differ: " << Around<F>(got, want, *first, "sample", FloatText<F>);
  return false;
}

}  // namespace detail

// True when the two hold the same bytes; else a failure at the caller's line
// that shows where they part.
template <class Got, class Want>
bool ExpectSameBytes(const Got& got, const Want& want,
                     const std::source_location at = std::source_location::current()) {
  const std::span<const std::byte> g = std::as_bytes(std::span(std::data(got), std::size(got)));
  const std::span<const std::byte> w = std::as_bytes(std::span(std::data(want), std::size(want)));
  const auto first = FirstDifference<std::byte>(g, w, [](std::byte a, std::byte b) { return a == b; });
  if (!first) return true;
  ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
      << "bytes differ: " << detail::Around<std::byte>(g, w, *first, "byte", detail::ByteText);
  return false;
}

// True when the samples are the same to the last bit (a NaN's payload and
// the sign of zero included).
inline bool ExpectSameBits(const std::span<const double> got, const std::span<const double> want,
                           const std::source_location at = std::source_location::current()) {
  return detail::SameBits<double>(got, want, at);
}
inline bool ExpectSameBits(const std::span<const float> got, const std::span<const float> want,
                           const std::source_location at = std::source_location::current()) {
  return detail::SameBits<float>(got, want, at);
}

}  // namespace q7::test
