// TIFF's LZW coders: the decoder hands out one row per call and keeps what it decoded
// beyond it; the encoder codes a strip row by row with a hashed string table.
#include "imaging/io/codecs/tiff_lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/bit_order.h"

namespace px {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;
constexpr int kMinBits = 9;

// Stores the 8 bytes of block at dest, the block's first byte (in its lowest bits) first.
inline void StoreBlock(uint8_t* dest, uint64_t block) {
  if constexpr (std::endian::native == std::endian::big) block = __builtin_bswap64(block);
  std::memcpy(dest, &block, 8);
}

// The decoder's state for one strip.
//
// Each string of the table is held as blocks of 8 bytes: an entry keeps its last block
// (1 to 8 bytes, the first in the lowest bits) and the code of the string that ends just
// before that block (its "head"). Writing a string of n bytes thus takes (n + 7) / 8
// stores of 8 bytes instead of n dependent loads down the prefix chain. A store may
// write up to 7 bytes past the string's end, so every buffer a string goes to keeps 7
// bytes of slack; those bytes are overwritten by the strings that follow or zeroed.
class TDecoderState : public TTIFFLZWContext {
 public:
  TDecoderState(std::span<const uint8_t> data, int fillOrder) {
    if (fillOrder == 2) {
      fReversed.resize(data.size());
      std::transform(data.begin(), data.end(), fReversed.begin(), ReverseBits);
      fData = fReversed;
    } else {
      fData = data;
    }
    for (int i = 0; i < 256; ++i) {
      fBlock[i] = static_cast<uint64_t>(i);
      fFirst[i] = static_cast<uint8_t>(i);
      fLength[i] = 1;
    }
  }

  const uint8_t* NextRow(int lineSize) {
    if (lineSize <= 0) return nullptr;
    const size_t rowSize = static_cast<size_t>(lineSize);
    if (fRow.size() != rowSize + kSlack) fRow.assign(rowSize + kSlack, 0);
    size_t filled = std::min(fPendingEnd - fPendingPos, rowSize);
    if (filled > 0) std::memcpy(fRow.data(), fPending.data() + fPendingPos, filled);
    fPendingPos += filled;

    // The loop works on locals: its byte stores could otherwise alias any member and
    // force the state back to memory at every code.
    uint8_t* const row = fRow.data();
    uint64_t* const block = fBlock.data();
    uint16_t* const head = fHead.data();
    uint16_t* const length = fLength.data();
    uint8_t* const first = fFirst.data();
    const uint8_t* const data = fData.data();
    const size_t size = fData.size();
    size_t pos = fPos;
    uint64_t acc = fAcc;
    int accBits = fAccBits, bits = fBits, next = fNext, old = fOld;
    bool ended = fEnded, failed = false;
    while (filled < rowSize && !ended) {
      // The next code, most significant bit first; the strip ends where the data
      // holds no whole code.
      while (accBits < bits && pos < size) {
        acc = acc << 8 | data[pos++];
        accBits += 8;
      }
      if (accBits < bits) {
        ended = true;
        break;
      }
      accBits -= bits;
      const int code = static_cast<int>(acc >> accBits) & ((1 << bits) - 1);
      if (code == kEnd) {
        ended = true;
        break;
      }
      if (code == kClear) {
        next = kFirstFree;
        bits = kMinBits;
        old = -1;
        continue;
      }
      if (old < 0) {
        // The first code after a clear must be a single byte.
        if (code > 255) {
          failed = true;
          break;
        }
        row[filled++] = static_cast<uint8_t>(code);
        old = code;
        continue;
      }
      if (code > next) {
        ended = true;
        break;
      }
      if (next >= kTableSize) {
        failed = true;
        break;
      }
      // The new entry: the previous string plus the first byte of this one (of itself
      // when this code is the entry being made).
      const uint64_t added = code == next ? first[old] : first[code];
      const unsigned oldLength = length[old];
      if (oldLength % 8 == 0) {  // the added byte opens a new block
        block[next] = added;
        head[next] = static_cast<uint16_t>(old);
      } else {
        block[next] = block[old] | added << (8 * (oldLength % 8));
        head[next] = head[old];
      }
      length[next] = static_cast<uint16_t>(oldLength + 1);
      first[next] = first[old];
      ++next;
      if (next == 511 || next == 1023 || next == 2047) ++bits;
      old = code;

      // The string of code, its last block first; the part past the row waits in fPending.
      const size_t len = length[code];
      const size_t room = rowSize - filled;
      uint8_t* dest = row + filled;
      if (len > room) {
        if (fPending.size() < len + kSlack) fPending.resize(len + kSlack);
        dest = fPending.data();
      }
      size_t at = (len - 1) & ~size_t{7};
      for (int c = code;; c = head[c], at -= 8) {
        StoreBlock(dest + at, block[c]);
        if (at == 0) break;
      }
      if (len <= room) {
        filled += len;
      } else {
        std::memcpy(row + filled, dest, room);
        fPendingPos = room;
        fPendingEnd = len;
        filled = rowSize;
      }
    }
    fPos = pos, fAcc = acc, fAccBits = accBits, fBits = bits, fNext = next, fOld = old;
    fEnded = ended || failed;
    if (failed) return nullptr;
    // Bytes the data never reaches are black, not what the previous row held.
    std::fill(row + filled, row + rowSize, uint8_t{0});
    return row;
  }

 private:
  static constexpr size_t kSlack = 7;

  std::vector<uint8_t> fReversed;
  std::span<const uint8_t> fData;
  size_t fPos = 0;    // the next byte of fData to enter fAcc
  uint64_t fAcc = 0;  // bits read but not yet used, the last fAccBits of them
  int fAccBits = 0;
  int fBits = kMinBits;
  int fNext = kFirstFree;
  int fOld = -1;
  bool fEnded = false;
  std::array<uint64_t, kTableSize> fBlock{};
  std::array<uint16_t, kTableSize> fHead{};
  std::array<uint16_t, kTableSize> fLength{};
  std::array<uint8_t, kTableSize> fFirst{};
  std::vector<uint8_t> fRow;      // a row and kSlack bytes
  std::vector<uint8_t> fPending;  // the end of a string that ran past the last row
  size_t fPendingPos = 0, fPendingEnd = 0;
};

constexpr int kHashSize = 5003;  // a prime somewhat above 4096
constexpr int kHashShift = 4;
constexpr int kMaxFree = 4093;  // the table is emptied before the next free code passes this
constexpr size_t kBlock = 254;

// The encoder's state for one strip.
class TEncoderState : public TTIFFLZWContext {
 public:
  TEncoderState() : fSlots(kHashSize, kEmpty) {
    Reserve(8);
    TBitWriter w{fBuffer.data(), 0, 0};
    w.Put(kClear, fBits);
    fUsed = static_cast<size_t>(w.Out - fBuffer.data());
    fAcc = w.Acc, fAccBits = w.AccBits;
  }

  bool Add(std::span<const uint8_t> in, TPxStream& out) {
    // Each byte ends at most one code and a clear code: 24 bits.
    Reserve(in.size() * 3);
    // The loop works on locals: its byte stores could otherwise alias any member and
    // force the state back to memory at every byte.
    TBitWriter w{fBuffer.data() + fUsed, fAcc, fAccBits};
    uint32_t* const slots = fSlots.data();
    int prefix = fPrefix, free = fFree, bits = fBits, maxCode = fMaxCode;
    for (const uint8_t c : in) {
      if (prefix < 0) {
        prefix = c;
        continue;
      }
      const uint32_t key = static_cast<uint32_t>(c) << 12 | static_cast<uint32_t>(prefix);
      int i = (c << kHashShift) ^ prefix;
      uint32_t slot = slots[i];
      if (slot >> 12 == key) {
        prefix = static_cast<int>(slot & 0xFFF);
        continue;
      }
      if (slot != kEmpty) {
        const int disp = i == 0 ? 1 : kHashSize - i;
        do {
          i -= disp;
          if (i < 0) i += kHashSize;
          slot = slots[i];
        } while (slot >> 12 != key && slot != kEmpty);
        if (slot != kEmpty) {
          prefix = static_cast<int>(slot & 0xFFF);
          continue;
        }
      }
      w.Put(prefix, bits);
      if (free >= kMaxFree) {
        w.Put(kClear, bits);
        std::fill(fSlots.begin(), fSlots.end(), kEmpty);
        free = kFirstFree;
        bits = kMinBits;
        maxCode = (1 << kMinBits) - 1;
      } else {
        slots[i] = key << 12 | static_cast<uint32_t>(free);
        Grow(free, bits, maxCode);
      }
      prefix = c;
    }
    fUsed = static_cast<size_t>(w.Out - fBuffer.data());
    fAcc = w.Acc, fAccBits = w.AccBits;
    fPrefix = prefix, fFree = free, fBits = bits, fMaxCode = maxCode;
    return Flush(out, false);
  }

  bool Finish(TPxStream& out) {
    Reserve(8);
    TBitWriter w{fBuffer.data() + fUsed, fAcc, fAccBits};
    if (fPrefix >= 0) {
      w.Put(fPrefix, fBits);
      // The decoder makes an entry on reading that code and may widen before the end code.
      if (fFree < kMaxFree) Grow(fFree, fBits, fMaxCode);
    }
    w.Put(kEnd, fBits);
    if (w.AccBits > 0) *w.Out++ = static_cast<uint8_t>(w.Acc << (8 - w.AccBits));
    fUsed = static_cast<size_t>(w.Out - fBuffer.data());
    fAcc = 0, fAccBits = 0;
    return Flush(out, true);
  }

 private:
  // Codes packed most significant bit first; fewer than 8 bits wait in Acc.
  struct TBitWriter {
    uint8_t* Out;
    uint32_t Acc;
    int AccBits;

    void Put(int code, int bits) {
      Acc = Acc << bits | static_cast<uint32_t>(code);
      AccBits += bits;
      while (AccBits >= 8) {
        AccBits -= 8;
        *Out++ = static_cast<uint8_t>(Acc >> AccBits);
      }
      Acc &= (1u << AccBits) - 1;
    }
  };

  static void Grow(int& free, int& bits, int& maxCode) {
    ++free;
    if (free > maxCode && bits < 12) {
      ++bits;
      maxCode = bits == 12 ? kTableSize - 1 : (1 << bits) - 1;
    }
  }

  // Room for n more bytes in fBuffer past fUsed.
  void Reserve(size_t n) {
    if (fBuffer.size() < fUsed + n) fBuffer.resize(fUsed + n);
  }

  // Writes whole 254-byte blocks (everything at the end) once enough has gathered.
  bool Flush(TPxStream& out, bool all) {
    if (!all && fUsed < 64 * kBlock) return fOk;
    const size_t n = all ? fUsed : fUsed / kBlock * kBlock;
    if (fOk && n > 0) fOk = out.WriteBuffer(fBuffer.data(), static_cast<int64_t>(n));
    std::memmove(fBuffer.data(), fBuffer.data() + n, fUsed - n);
    fUsed -= n;
    return fOk;
  }

  // The string table: a slot holds a string's last byte (8 bits), the code of the rest
  // (12 bits) and its own code (12 bits). kEmpty would be code 4095, which is never made.
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<uint32_t> fSlots;
  int fPrefix = -1;
  int fFree = kFirstFree;
  int fBits = kMinBits;
  int fMaxCode = (1 << kMinBits) - 1;
  uint32_t fAcc = 0;
  int fAccBits = 0;
  std::vector<uint8_t> fBuffer;  // coded bytes not yet written: the first fUsed
  size_t fUsed = 0;
  bool fOk = true;
};

}  // namespace

const uint8_t* StandardTIFFLZWDecoder(std::span<const uint8_t> CompBuf, int LineSize,
                                      std::unique_ptr<TTIFFLZWContext>& Id, int FillOrder) {
  if (CompBuf.data() == nullptr) {
    Id.reset();
    return nullptr;
  }
  if (!Id) Id = std::make_unique<TDecoderState>(CompBuf, FillOrder);
  return static_cast<TDecoderState&>(*Id).NextRow(LineSize);
}

bool StandardTIFFLZWEncoder(std::span<const uint8_t> indata, TPxStream& outstream,
                            std::unique_ptr<TTIFFLZWContext>& id) {
  if (indata.data() == nullptr) {
    if (!id) id = std::make_unique<TEncoderState>();
    const bool ok = static_cast<TEncoderState&>(*id).Finish(outstream);
    id.reset();
    return ok;
  }
  if (!id) id = std::make_unique<TEncoderState>();
  return static_cast<TEncoderState&>(*id).Add(indata, outstream);
}

}  // namespace px
