// PackBits run-length coding, a row at a time.
#include "imaging/io/codecs/packbits.h"

#include <algorithm>
#include <cstring>

#include "imaging/io/codecs/bit_order.h"

namespace px {

bool PackBitsDecodeRow(std::span<const uint8_t> in, size_t& pos, std::span<uint8_t> row, bool reverseBits) {
  auto at = [&](size_t i) { return reverseBits ? ReverseBits(in[i]) : in[i]; };
  size_t filled = 0;
  while (filled < row.size()) {
    if (pos >= in.size()) return false;
    // The control byte is read as signed: 0x80 gives -128, which consumes no value byte, and 0xFF
    // gives -1, which makes two copies.
    const int n = static_cast<int8_t>(at(pos++));
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      // A literal cut short by the end of input copies what is there, and pos passes all of it,
      // even the bytes beyond the row. With n = 5 (6 literals), 3 bytes left and 2 needed, 2 are
      // copied, pos moves 3 and the row is full, so the result is true.
      const size_t avail = std::min(count, in.size() - pos);
      const size_t take = std::min(avail, row.size() - filled);
      for (size_t i = 0; i < take; ++i) row[filled + i] = at(pos + i);
      filled += take;
      pos += avail;
      if (avail < count) return filled == row.size();
    } else if (n != -128) {
      if (pos >= in.size()) return false;
      const uint8_t value = at(pos++);
      const size_t take = std::min(static_cast<size_t>(1 - n), row.size() - filled);
      std::memset(row.data() + filled, value, take);
      filled += take;
    }
  }
  return true;
}

void PackBitsEncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  const size_t n = row.size();
  size_t literalStart = 0;
  auto flushLiterals = [&](size_t end) {
    while (literalStart < end) {
      const size_t count = std::min<size_t>(end - literalStart, 128);
      out.push_back(static_cast<uint8_t>(count - 1));
      out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(literalStart),
                 row.begin() + static_cast<std::ptrdiff_t>(literalStart + count));
      literalStart += count;
    }
  };
  size_t i = 0;
  while (i < n) {
    // The run is capped at 128 so that 1 - run still fits a signed byte, and runs under 4 stay in
    // the pending literal span. For example, AAAAB codes as 0xFD, A, then 0x00, B, and an empty
    // row codes as nothing.
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flushLiterals(i);
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiterals(n);
}

}  // namespace px
