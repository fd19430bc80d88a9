#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace px {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline int64_t Round(double x) {
  // nearbyint honours the current rounding mode, which is round-to-nearest-even by default.
  const double r = std::nearbyint(x);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// Towards zero (2.9 -> 2, -2.9 -> -2). Values beyond the 64-bit range saturate and NaN
// gives 0, so a bad number read from a file cannot make the conversion undefined.
inline int64_t Trunc(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// Size arithmetic on untrusted numbers: nullopt on overflow or a negative operand.
inline std::optional<size_t> CheckedMul(int64_t a, int64_t b) {
  if (a < 0 || b < 0) return std::nullopt;
  size_t r;
  if (__builtin_mul_overflow(static_cast<size_t>(a), static_cast<size_t>(b), &r)) return std::nullopt;
  return r;
}

inline std::optional<size_t> CheckedAdd(int64_t a, int64_t b) {
  if (a < 0 || b < 0) return std::nullopt;
  size_t r;
  if (__builtin_add_overflow(static_cast<size_t>(a), static_cast<size_t>(b), &r)) return std::nullopt;
  return r;
}

inline std::optional<size_t> CheckedMul(std::optional<size_t> a, int64_t b) {
  return a ? CheckedMul(static_cast<int64_t>(*a), b) : std::nullopt;
}

inline std::optional<size_t> CheckedAdd(std::optional<size_t> a, int64_t b) {
  return a ? CheckedAdd(static_cast<int64_t>(*a), b) : std::nullopt;
}

}  // namespace px
