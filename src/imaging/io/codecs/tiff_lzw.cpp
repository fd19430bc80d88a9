// TIFF's LZW coders: the decoder hands out one row per call and keeps what it decoded
// beyond it; the encoder codes a strip row by row with a hashed string table.
#include "imaging/io/codecs/tiff_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace px {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;
constexpr int kMinBits = 9;

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The decoder's state for one strip.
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
      fPrefix[i] = 0;
      fSuffix[i] = fFirst[i] = static_cast<uint8_t>(i);
      fLength[i] = 1;
    }
  }

  const uint8_t* NextRow(int lineSize) {
    if (lineSize <= 0) return nullptr;
    if (fRow.size() != static_cast<size_t>(lineSize)) fRow.resize(static_cast<size_t>(lineSize), 0);
    size_t filled = std::min(fPending.size() - fPendingPos, fRow.size());
    if (filled > 0) std::memcpy(fRow.data(), fPending.data() + fPendingPos, filled);
    fPendingPos += filled;
    while (filled < fRow.size() && !fEnded) {
      const int code = ReadCode();
      if (code < 0 || code == kEnd) {
        fEnded = true;
        break;
      }
      if (code == kClear) {
        fNext = kFirstFree;
        fBits = kMinBits;
        fOld = -1;
        continue;
      }
      if (fOld < 0) {
        // The first code after a clear must be a single byte.
        if (code > 255) return Fail();
        fRow[filled++] = static_cast<uint8_t>(code);
        fOld = code;
        continue;
      }
      if (code > fNext) {
        fEnded = true;
        break;
      }
      if (fNext >= kTableSize) return Fail();
      // The new entry: the previous string plus the first byte of this one (of itself
      // when this code is the entry being made).
      const uint8_t first = code == fNext ? fFirst[fOld] : fFirst[code];
      fPrefix[fNext] = static_cast<uint16_t>(fOld);
      fSuffix[fNext] = first;
      fFirst[fNext] = fFirst[fOld];
      fLength[fNext] = static_cast<uint16_t>(fLength[fOld] + 1);
      ++fNext;
      if (fNext == 511 || fNext == 1023 || fNext == 2047) ++fBits;
      filled = Emit(code, filled);
      fOld = code;
    }
    // Bytes the data never reaches are black, not what the previous row held.
    std::fill(fRow.begin() + static_cast<std::ptrdiff_t>(filled), fRow.end(), uint8_t{0});
    return fRow.data();
  }

 private:
  const uint8_t* Fail() {
    fEnded = true;
    return nullptr;
  }

  // The next code, most significant bit first; -1 when the data is used up.
  int ReadCode() {
    if (fBitPos + fBits > fData.size() * 8) return -1;
    const size_t byte = fBitPos >> 3;
    uint32_t v = 0;
    for (size_t i = 0; i < 3; ++i) v = v << 8 | (byte + i < fData.size() ? fData[byte + i] : 0);
    const int shift = 24 - static_cast<int>(fBitPos & 7) - fBits;
    fBitPos += static_cast<size_t>(fBits);
    return static_cast<int>(v >> shift) & ((1 << fBits) - 1);
  }

  // Writes the string of code at fRow[filled], the part past the row into fPending.
  size_t Emit(int code, size_t filled) {
    const size_t len = fLength[code];
    const size_t room = fRow.size() - filled;
    uint8_t* dest;
    if (len <= room) {
      dest = fRow.data() + filled;
    } else {
      fPending.resize(len);
      fPendingPos = 0;
      dest = fPending.data();
    }
    for (size_t i = len; i-- > 0;) {
      dest[i] = fSuffix[code];
      code = fPrefix[code];
    }
    if (len <= room) return filled + len;
    std::memcpy(fRow.data() + filled, fPending.data(), room);
    fPendingPos = room;
    return fRow.size();
  }

  std::vector<uint8_t> fReversed;
  std::span<const uint8_t> fData;
  size_t fBitPos = 0;
  int fBits = kMinBits;
  int fNext = kFirstFree;
  int fOld = -1;
  bool fEnded = false;
  std::array<uint16_t, kTableSize> fPrefix;
  std::array<uint8_t, kTableSize> fSuffix, fFirst;
  std::array<uint16_t, kTableSize> fLength;
  std::vector<uint8_t> fRow;
  std::vector<uint8_t> fPending;
  size_t fPendingPos = 0;
};

constexpr int kHashSize = 5003;  // a prime somewhat above 4096
constexpr int kHashShift = 4;
constexpr int kMaxFree = 4093;   // the table is emptied before the next free code passes this
constexpr size_t kBlock = 254;

// The encoder's state for one strip.
class TEncoderState : public TTIFFLZWContext {
 public:
  TEncoderState() : fKeys(kHashSize, -1), fCodes(kHashSize, 0) { Put(kClear); }

  bool Add(std::span<const uint8_t> in, TPxStream& out) {
    for (const uint8_t c : in) {
      if (fPrefix < 0) {
        fPrefix = c;
        continue;
      }
      const int32_t key = (static_cast<int32_t>(c) << 12) + fPrefix;
      int i = (c << kHashShift) ^ fPrefix;
      if (fKeys[i] == key) {
        fPrefix = fCodes[i];
        continue;
      }
      if (fKeys[i] >= 0) {
        const int disp = i == 0 ? 1 : kHashSize - i;
        bool found = false;
        do {
          i -= disp;
          if (i < 0) i += kHashSize;
          if (fKeys[i] == key) {
            found = true;
            break;
          }
        } while (fKeys[i] >= 0);
        if (found) {
          fPrefix = fCodes[i];
          continue;
        }
      }
      Put(fPrefix);
      if (fFree >= kMaxFree) {
        Put(kClear);
        std::fill(fKeys.begin(), fKeys.end(), -1);
        fFree = kFirstFree;
        fBits = kMinBits;
        fMaxCode = (1 << kMinBits) - 1;
      } else {
        fCodes[i] = static_cast<uint16_t>(fFree);
        fKeys[i] = key;
        Grow();
      }
      fPrefix = c;
    }
    return Flush(out, false);
  }

  bool Finish(TPxStream& out) {
    if (fPrefix >= 0) {
      Put(fPrefix);
      // The decoder makes an entry on reading that code and may widen before the end code.
      if (fFree < kMaxFree) Grow();
    }
    Put(kEnd);
    if (fAccBits > 0) fBuffer.push_back(static_cast<uint8_t>(fAcc << (8 - fAccBits)));
    fAcc = 0, fAccBits = 0;
    return Flush(out, true);
  }

 private:
  void Grow() {
    ++fFree;
    if (fFree > fMaxCode && fBits < 12) {
      ++fBits;
      fMaxCode = fBits == 12 ? kTableSize - 1 : (1 << fBits) - 1;
    }
  }

  void Put(int code) {
    fAcc = fAcc << fBits | static_cast<uint32_t>(code);
    fAccBits += fBits;
    while (fAccBits >= 8) {
      fAccBits -= 8;
      fBuffer.push_back(static_cast<uint8_t>(fAcc >> fAccBits));
    }
    fAcc &= (1u << fAccBits) - 1;
  }

  // Writes whole 254-byte blocks (everything at the end) once enough has gathered.
  bool Flush(TPxStream& out, bool all) {
    if (!all && fBuffer.size() < 64 * kBlock) return fOk;
    const size_t n = all ? fBuffer.size() : fBuffer.size() / kBlock * kBlock;
    if (fOk && n > 0) fOk = out.WriteBuffer(fBuffer.data(), static_cast<int64_t>(n));
    fBuffer.erase(fBuffer.begin(), fBuffer.begin() + static_cast<std::ptrdiff_t>(n));
    return fOk;
  }

  std::vector<int32_t> fKeys;
  std::vector<uint16_t> fCodes;
  int fPrefix = -1;
  int fFree = kFirstFree;
  int fBits = kMinBits;
  int fMaxCode = (1 << kMinBits) - 1;
  uint32_t fAcc = 0;
  int fAccBits = 0;
  std::vector<uint8_t> fBuffer;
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
