#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/stream.h"

namespace px {

// A read-only view of the bytes [start, start + length) of another stream, which starts
// at position 0 and ends at length: a reader that needs the size of its data (the PCX
// trailing palette, say) sees only its own block inside a larger stream.
class TPxStreamWindow : public TPxStream {
 public:
  TPxStreamWindow(TPxStream& source, int64_t start, int64_t length)
      : fSource(source), fStart(start), fLength(std::max<int64_t>(length, 0)) {}

  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min(count, fLength - fPosition);
    if (n <= 0) return 0;
    fSource.SetPosition(fStart + fPosition);
    const int64_t got = std::max<int64_t>(fSource.Read(buffer, n), 0);
    fPosition += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPosition : fLength;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    fPosition = target;
    return fPosition;
  }
  int64_t Size() override { return fLength; }
  bool SetSize(int64_t) override { return false; }

 private:
  TPxStream& fSource;
  int64_t fStart;
  int64_t fLength;
  int64_t fPosition = 0;
};

}  // namespace px
