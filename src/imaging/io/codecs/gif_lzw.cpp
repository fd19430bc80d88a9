// GIF's LZW decoder and encoder (variable-length codes, least significant bit first).
#include "imaging/io/codecs/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/gif_format.h"

namespace px {

namespace {

// Reads codes least significant bit first from the concatenated sub-block data.
class TCodeReader {
 public:
  explicit TCodeReader(std::span<const uint8_t> data)
      : fData(data), fTotalBits(static_cast<int64_t>(data.size()) * 8) {}

  // False when fewer than width bits are left.
  bool Read(int width, int& code) {
    if (fTotalBits - fPos < width) return false;
    int64_t byte = fPos >> 3;
    const int shift = static_cast<int>(fPos & 7);
    // Up to 12 + 7 bits: three bytes at most.
    uint32_t bits = fData[byte];
    if (byte + 1 < static_cast<int64_t>(fData.size())) bits |= uint32_t{fData[byte + 1]} << 8;
    if (byte + 2 < static_cast<int64_t>(fData.size())) bits |= uint32_t{fData[byte + 2]} << 16;
    code = static_cast<int>((bits >> shift) & ((1u << width) - 1));
    fPos += width;
    return true;
  }

  // No further code of this width is left: what remains is padding.
  bool AllUsed(int width) const { return fTotalBits - fPos < width; }

 private:
  std::span<const uint8_t> fData;
  int64_t fTotalBits;
  int64_t fPos = 0;
};

// Places decoded bytes on the rows in coding order and counts those that land.
class TRowWriter {
 public:
  TRowWriter(std::span<uint8_t> out, int width, int height, bool interlaced)
      : fOut(out), fWidth(width), fOrder(height, interlaced) {
    if (width <= 0) fFull = true;
    if (fOrder.Done()) fFull = true;
  }

  void Write(const uint8_t* p, int n) {
    while (n > 0 && !fFull) {
      const int k = std::min(n, fWidth - fX);
      std::memcpy(fOut.data() + static_cast<int64_t>(fOrder.Row()) * fWidth + fX, p, static_cast<size_t>(k));
      fX += k, p += k, n -= k;
      fStored += k;
      if (fX == fWidth) {
        fX = 0;
        fOrder.Next();
        fFull = fOrder.Done();
      }
    }
  }

  // Room for n bytes at once in the current row, or null; Advance(n) takes them.
  uint8_t* Room(int n) {
    if (fFull || fX + n >= fWidth) return nullptr;  // the row's last byte goes through Write
    return fOut.data() + static_cast<int64_t>(fOrder.Row()) * fWidth + fX;
  }
  void Advance(int n) {
    fX += n;
    fStored += n;
  }

  int64_t Stored() const { return fStored; }

 private:
  std::span<uint8_t> fOut;
  int fWidth;
  TGIFRowOrder fOrder;
  int fX = 0;
  int64_t fStored = 0;
  bool fFull = false;
};

constexpr int kNoCode = -1;

}  // namespace

TGIFLZWResult DecodeGIFLZW(std::span<const uint8_t> data, int minCodeSize, int width, int height, bool interlaced,
                           std::span<uint8_t> out) {
  TGIFLZWResult result;
  if (minCodeSize < 2 || minCodeSize > 9) {
    result.Reason = "GIF: LZW minimum code size " + std::to_string(minCodeSize) + " outside 2 to 9";
    return result;
  }
  if (width > 0 && height > 0 && static_cast<int64_t>(out.size()) < static_cast<int64_t>(width) * height) {
    result.Reason = "GIF: output smaller than the frame";
    return result;
  }

  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  std::array<uint16_t, kGIFTableSize> prefix;
  std::array<uint8_t, kGIFTableSize> suffix;
  std::array<uint8_t, kGIFTableSize> first;    // first byte of each code's string
  std::array<uint16_t, kGIFTableSize> length;  // bytes in each code's string
  std::array<uint8_t, kGIFTableSize> stack;    // a string is built backwards from its end
  for (int c = 0; c < clear; ++c) suffix[c] = first[c] = static_cast<uint8_t>(c), length[c] = 1;

  int width_ = 0, limit = 0, next = 0, prev = kNoCode;
  bool full = false;
  auto reset = [&] {
    width_ = minCodeSize + 1;
    limit = 1 << width_;
    next = end + 1;
    full = false;
    prev = kNoCode;
  };
  reset();

  TCodeReader codes(data);
  TRowWriter rows(out, width, height, interlaced);
  auto finish = [&](bool ok, const char* reason) {
    result.Ok = ok;
    result.Stored = rows.Stored();
    if (!ok) result.Reason = reason;
    return result;
  };
  // Writes the string of code (a literal or a table entry) to the rows.
  auto emit = [&](int code) {
    // Most strings fit in the current row: written there from their end, directly.
    const int n = code > end ? length[code] : 1;
    if (uint8_t* p = rows.Room(n)) {
      for (int i = n - 1; i > 0; --i) {
        p[i] = suffix[code];
        code = prefix[code];
      }
      p[0] = static_cast<uint8_t>(code);
      rows.Advance(n);
      return;
    }
    int top = kGIFTableSize;
    while (code > end && top > 1) {
      stack[--top] = suffix[code];
      code = prefix[code];
    }
    stack[--top] = static_cast<uint8_t>(code);
    rows.Write(stack.data() + top, kGIFTableSize - top);
  };
  auto addEntry = [&](int prefixCode, uint8_t firstByte) {
    prefix[next] = static_cast<uint16_t>(prefixCode);
    suffix[next] = firstByte;
    first[next] = first[prefixCode];
    length[next] = static_cast<uint16_t>((prefixCode > end ? length[prefixCode] : 1) + 1);
    if (++next == limit) {
      if (width_ < kGIFMaxCodeBits) {
        ++width_;
        limit <<= 1;
      } else {
        full = true;
      }
    }
  };

  int code = 0;
  for (;;) {
    if (!codes.Read(width_, code)) return finish(true, nullptr);
    if (code == clear || (prev == kNoCode && code != end)) {
      // After a clear code (or at the start, which is in the same state) the first code
      // is a literal; further clear codes change nothing.
      if (code == clear) {
        reset();
        do {
          if (!codes.Read(width_, code)) return finish(true, nullptr);
        } while (code == clear);
        if (code == end) {
          if (codes.AllUsed(width_)) return finish(true, nullptr);
          return finish(false, "GIF: LZW end code right after a clear code before the data's end");
        }
      }
      if (code >= next) code = 0;
      const uint8_t byte = static_cast<uint8_t>(code);
      rows.Write(&byte, 1);
      prev = code;
    } else if (code == end) {
      return finish(true, nullptr);
    } else if (full) {
      // GIF89a's deferred clear code: the full table stays as it is until a clear code.
      emit(code);  // every 12-bit code is below the next free code, 4096
      prev = code;
    } else if (code < next) {
      emit(code);
      addEntry(prev, first[code]);
      prev = code;
    } else if (code == next) {
      // The string not yet in the table: the previous string and its own first byte.
      addEntry(prev, first[prev]);
      emit(code);
      prev = code;
    } else {
      return finish(false, "GIF: LZW code beyond the next free code");
    }
    // The data running out after a code ends decoding well (the next read says so).
  }
}

int64_t StandardGIFLZWDecoder(TPxStream& Stream, int Height, int Width, bool Interlaced, std::span<uint8_t> FData) {
  const int64_t start = Stream.Position();
  auto fail = [&] {
    Stream.SetPosition(start);
    return int64_t{-1};
  };
  uint8_t codeSize = 0;
  if (Stream.Read(&codeSize, 1) != 1 || codeSize < 2 || codeSize > 9) return fail();

  // All sub-blocks first: a length byte, then that many bytes, up to a zero length.
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(std::clamp<int64_t>(Stream.Remaining(), 0, int64_t{1} << 20)));
  uint8_t block[255];
  for (;;) {
    uint8_t len = 0;
    if (Stream.Read(&len, 1) != 1 || len == 0) break;
    const int64_t got = Stream.Read(block, len);
    if (got > 0) data.insert(data.end(), block, block + got);
    if (got < len) break;
  }
  if (data.empty()) return 0;

  const TGIFLZWResult r = DecodeGIFLZW(data, codeSize, Width, Height, Interlaced, FData);
  if (!r.Ok) return fail();
  return r.Stored;
}

namespace {

constexpr int kHashSize = 5003;  // a prime somewhat above 4096
constexpr int kHashShift = 4;    // 8 - doublings from 5003 to 65536 or more
constexpr int kPacketSize = 254;

// Packs codes least significant bit first into 254-byte sub-blocks and writes them to the
// stream in large pieces.
class TCodeWriter {
 public:
  explicit TCodeWriter(TPxStream& stream) : fStream(stream) { fOut.reserve(kFlushAt + 512); }

  void Put(int code, int width) {
    fAcc |= static_cast<uint64_t>(code) << fBits;
    fBits += width;
    while (fBits >= 8) {
      PutByte(static_cast<uint8_t>(fAcc));
      fAcc >>= 8;
      fBits -= 8;
    }
  }

  // The remaining bits, the last short packet, the terminator; false on a short write.
  bool Finish() {
    if (fBits > 0) PutByte(static_cast<uint8_t>(fAcc));
    fAcc = 0, fBits = 0;
    EndPacket();
    fOut.push_back(0);
    Flush();
    return fOk;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;

  void PutByte(uint8_t b) {
    fPacket[fPacketLen++] = b;
    if (fPacketLen == kPacketSize) EndPacket();
  }
  void EndPacket() {
    if (fPacketLen == 0) return;
    fOut.push_back(static_cast<uint8_t>(fPacketLen));
    fOut.insert(fOut.end(), fPacket, fPacket + fPacketLen);
    fPacketLen = 0;
    if (fOut.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (fOk && !fOut.empty()) fOk = fStream.WriteBuffer(fOut.data(), static_cast<int64_t>(fOut.size()));
    fOut.clear();
  }

  TPxStream& fStream;
  std::vector<uint8_t> fOut;
  uint8_t fPacket[kPacketSize];
  int fPacketLen = 0;
  uint64_t fAcc = 0;
  int fBits = 0;
  bool fOk = true;
};

}  // namespace

bool StandardGIFLZWEncoder(TPxStream& Stream, int Height, int Width, bool Interlaced, std::span<const uint8_t> FData,
                           int BitsPerPixel) {
  const int codeSize = std::clamp(BitsPerPixel, 2, 8);
  const uint8_t codeSizeByte = static_cast<uint8_t>(codeSize);
  if (!Stream.WriteBuffer(&codeSizeByte, 1)) return false;

  const int initWidth = codeSize + 1;
  const int clear = 1 << codeSize;
  const int end = clear + 1;
  const uint8_t pixelMask = static_cast<uint8_t>(clear - 1);
  int freeCode = clear + 2;
  int width = initWidth;
  int maxCode = (1 << width) - 1;
  bool pendingClear = false;

  std::vector<int32_t> keys(kHashSize, -1);
  std::vector<uint16_t> codesOf(kHashSize, 0);
  TCodeWriter out(Stream);

  // Writes one code, then widens the codes when the table outgrew them, or goes back to
  // the first width after a clear.
  auto output = [&](int code) {
    out.Put(code, width);
    if (freeCode > maxCode || pendingClear) {
      if (pendingClear) {
        width = initWidth;
        maxCode = (1 << width) - 1;
        pendingClear = false;
      } else {
        ++width;
        maxCode = width == kGIFMaxCodeBits ? kGIFTableSize : (1 << width) - 1;
      }
    }
  };

  output(clear);
  const bool empty = Width <= 0 || Height <= 0 || static_cast<int64_t>(FData.size()) < int64_t{Width} * Height;
  if (!empty) {
    int prefix = -1;
    for (TGIFRowOrder rows(Height, Interlaced); !rows.Done(); rows.Next()) {
      const uint8_t* p = FData.data() + static_cast<int64_t>(rows.Row()) * Width;
      for (int x = 0; x < Width; ++x) {
        const int c = p[x] & pixelMask;
        if (prefix < 0) {
          prefix = c;
          continue;
        }
        const int32_t key = (c << kGIFMaxCodeBits) + prefix;
        int i = (c << kHashShift) ^ prefix;
        if (keys[i] == key) {
          prefix = codesOf[i];
          continue;
        }
        if (keys[i] >= 0) {
          const int disp = i == 0 ? 1 : kHashSize - i;
          bool found = false;
          do {
            i -= disp;
            if (i < 0) i += kHashSize;
            if (keys[i] == key) {
              found = true;
              break;
            }
          } while (keys[i] > 0);
          if (found) {
            prefix = codesOf[i];
            continue;
          }
        }
        output(prefix);
        if (freeCode < kGIFTableSize) {
          codesOf[i] = static_cast<uint16_t>(freeCode++);
          keys[i] = key;
        } else {
          std::fill(keys.begin(), keys.end(), -1);
          freeCode = clear + 2;
          pendingClear = true;
          output(clear);
        }
        prefix = c;
      }
    }
    output(prefix);
  }
  output(end);
  return out.Finish();
}

}  // namespace px
