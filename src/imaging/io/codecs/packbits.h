#pragma once

// PackBits run-length coding (TIFF compression 32773), a row at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace px {

// Decodes from in, starting at pos, until row is full; pos moves past what was used.
// A control byte n of 0..127 copies n + 1 literals, -1..-127 repeats the next byte
// 1 - n times, -128 is skipped. Bytes of a run or literal that overflow the row are
// dropped (a run never spans rows in a well-formed file). With reverseBits every input
// byte has its bits reversed first (fill order 2). Returns false when the data ends
// before the row is full; the rest of the row is then left as it was.
bool PackBitsDecodeRow(std::span<const uint8_t> in, size_t& pos, std::span<uint8_t> row, bool reverseBits = false);

// Appends the coded row to out: runs of 4 to 128 equal bytes as 1 - length and the
// value, the other bytes as literals of at most 128 (length - 1, then the bytes).
void PackBitsEncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& out);

}  // namespace px
