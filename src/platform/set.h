/*
 * Stores each enumerator as the bit whose index is its underlying value, all in one 64-bit word.
 * Membership, union (+), difference (-) and intersection (*) are therefore single bit operations,
 * usable in constant expressions. Enumerator values must lie between 0 and 63, since shifting a
 * 64-bit value by 64 or more is undefined. For example, an enumerator with value 3 maps to the
 * mask 8.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

namespace px {

// A set of values of a small enumeration (at most 64 values), as a bit mask.
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) fBits |= Bit(e);
  }

  constexpr bool Contains(E e) const { return (fBits & Bit(e)) != 0; }
  constexpr TSet& Include(E e) {
    fBits |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    fBits &= ~Bit(e);
    return *this;
  }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr uint64_t Bits() const { return fBits; }

  constexpr TSet operator+(TSet o) const {
    TSet r;
    r.fBits = fBits | o.fBits;
    return r;
  }
  constexpr TSet operator-(TSet o) const {
    TSet r;
    r.fBits = fBits & ~o.fBits;
    return r;
  }
  constexpr TSet operator*(TSet o) const {
    TSet r;
    r.fBits = fBits & o.fBits;
    return r;
  }
  friend constexpr bool operator==(TSet a, TSet b) { return a.fBits == b.fBits; }

 private:
  static constexpr uint64_t Bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
  uint64_t fBits = 0;
};

}  // namespace px
