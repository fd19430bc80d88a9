#pragma once

// The code tables of ITU-T T.4 (and T.6, which uses the same ones): run-length codes for
// white and black runs (terminating codes 0-63, make-up codes 64-1728, the extended make-
// up codes 1792-2560 shared by both colours), the two-dimensional mode codes, and the
// lookup tables the decoder reads them through.

#include <array>
#include <cstdint>

#include "imaging/io/codecs/bit_order.h"

namespace px::ccitt {

// A code as it is sent: its bits right-aligned in Bits, Length of them, first bit first.
struct TCode {
  uint16_t Bits;
  uint8_t Length;
};

extern const TCode kWhiteTerminating[64];
extern const TCode kBlackTerminating[64];
// Make-up codes for 64, 128, ... 1728 (index n is for (n + 1) * 64).
extern const TCode kWhiteMakeUp[27];
extern const TCode kBlackMakeUp[27];
// Make-up codes for 1792, 1856, ... 2560 (index n is for 1792 + n * 64), either colour.
extern const TCode kExtendedMakeUp[13];

inline constexpr TCode kEOL{0x001, 12};  // 000000000001
inline constexpr int kMaxRunCode = 2560;

// Two-dimensional modes; the vertical ones are ordered by a1 - b1 from -3 to +3.
enum TMode : uint8_t {
  modeInvalid,
  modePass,
  modeHorizontal,
  modeVL3,
  modeVL2,
  modeVL1,
  modeV0,
  modeVR1,
  modeVR2,
  modeVR3,
  modeExtension,
  modeZeros  // seven zeros: the start of an end-of-line code, or bad data
};
inline constexpr TCode kPassCode{0x1, 4};        // 0001
inline constexpr TCode kHorizontalCode{0x1, 3};  // 001
// Vertical mode codes for a1 - b1 = -3 ... +3.
inline constexpr TCode kVerticalCodes[7] = {{0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7}};

// Run-length lookup: indexed by the next kRunLookupBits bits of the data.
enum TRunKind : uint8_t { runInvalid, runTerminating, runMakeUp, runEOL };
struct TRunEntry {
  uint16_t Run;
  uint8_t Length;
  uint8_t Kind;
};
inline constexpr int kRunLookupBits = 13;  // the longest run code (black make-up) has 13 bits
const TRunEntry* WhiteRunLookup();         // 1 << kRunLookupBits entries
const TRunEntry* BlackRunLookup();

// Mode lookup: indexed by the next kModeLookupBits bits.
struct TModeEntry {
  uint8_t Mode;
  uint8_t Length;
};
inline constexpr int kModeLookupBits = 7;
const TModeEntry* ModeLookup();  // 1 << kModeLookupBits entries

// Byte translations for fill order 1 (identity) and 2 (bits reversed).
inline constexpr std::array<uint8_t, 256> kIdentity = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}();
inline constexpr const std::array<uint8_t, 256>& kReversed = kReversedBits;

}  // namespace px::ccitt
