#pragma once

// Bytes to numbers and back: unaligned native-order access (Load, Store) and the fixed
// little- and big-endian forms file formats and clipboard blocks use. None of these checks
// bounds: the caller has the bytes in hand.

#include <cstdint>
#include <cstring>

namespace px {

// A value of type T at p, in the machine's order, whatever p's alignment.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// In the order a file's header says.
inline uint16_t Load16(const uint8_t* p, bool littleEndian) { return littleEndian ? LoadLE16(p) : LoadBE16(p); }
inline uint32_t Load32(const uint8_t* p, bool littleEndian) { return littleEndian ? LoadLE32(p) : LoadBE32(p); }

inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  StoreLE16(p, static_cast<uint16_t>(v));
  StoreLE16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  StoreBE16(p, static_cast<uint16_t>(v >> 16));
  StoreBE16(p + 2, static_cast<uint16_t>(v));
}

}  // namespace px
