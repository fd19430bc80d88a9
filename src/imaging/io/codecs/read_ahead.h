#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/stream.h"

namespace px {

// Byte-at-a-time input for run-length decoders: reads the stream in large blocks up to a
// fixed end position, so the inner loops pay no virtual call per byte. Never reads past
// the end it was given; a read beyond it reports false (Byte) or a short count (Read).
class TReadAhead {
 public:
  TReadAhead(TPxStream& stream, int64_t end, size_t blockSize = 65536)
      : fStream(stream), fLeft(std::max<int64_t>(0, end - stream.Position())), fBuffer(blockSize) {}

  bool Byte(uint8_t& value) {
    if (fPos == fLen && !Refill()) return false;
    value = fBuffer[fPos++];
    return true;
  }

  // Copies up to count bytes; returns how many were there.
  size_t Read(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (fPos == fLen && !Refill()) break;
      const size_t k = std::min(count - done, fLen - fPos);
      std::memcpy(out + done, fBuffer.data() + fPos, k);
      fPos += k;
      done += k;
    }
    return done;
  }

  // The buffered bytes not taken yet, refilled when none are left; empty at the end.
  // Advance(n) takes n of them.
  std::span<const uint8_t> Peek() {
    if (fPos == fLen) Refill();
    return {fBuffer.data() + fPos, fLen - fPos};
  }
  void Advance(size_t count) { fPos += count; }

  // Bytes that can still be had.
  int64_t Remaining() const { return fLeft + static_cast<int64_t>(fLen - fPos); }

 private:
  bool Refill() {
    if (fLeft <= 0) return false;
    const int64_t want = std::min<int64_t>(fLeft, static_cast<int64_t>(fBuffer.size()));
    const int64_t got = fStream.Read(fBuffer.data(), want);
    if (got <= 0) {
      fLeft = 0;
      return false;
    }
    fLeft -= got;
    fPos = 0;
    fLen = static_cast<size_t>(got);
    return true;
  }

  TPxStream& fStream;
  int64_t fLeft;  // bytes between the stream position and the end, not yet buffered
  std::vector<uint8_t> fBuffer;
  size_t fPos = 0;
  size_t fLen = 0;
};

}  // namespace px
