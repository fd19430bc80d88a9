#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/byte_order.h"
#include "platform/stream.h"

namespace px {

// Checked little- and big-endian reads from a stream for the codecs. A short read gives
// zeros and sets a sticky failure flag; the first failure's reason is kept. Codecs check
// Ok() after a header and after each row.
class TByteReader {
 public:
  explicit TByteReader(TPxStream& stream) : fStream(stream) {}

  bool Ok() const { return fOk; }
  const std::string& Reason() const { return fReason; }
  // Records a failure (the first reason wins) and returns false.
  bool Fail(const std::string& reason) {
    if (fOk) fReason = reason;
    fOk = false;
    return false;
  }

  bool Read(void* buffer, int64_t count) {
    if (count <= 0) return fOk;
    if (fOk && fStream.Read(buffer, count) == count) return true;
    std::memset(buffer, 0, static_cast<size_t>(count));
    return Fail("unexpected end of data");
  }
  bool Read(std::span<uint8_t> out) { return Read(out.data(), static_cast<int64_t>(out.size())); }
  bool Skip(int64_t count) {
    if (count < 0 || count > Remaining()) return Fail("unexpected end of data");
    fStream.Seek(count, soCurrent);
    return fOk;
  }
  bool Seek(int64_t position) {
    if (position < 0 || position > fStream.Size()) return Fail("offset outside the data");
    fStream.SetPosition(position);
    return fOk;
  }

  uint8_t U8() {
    uint8_t v = 0;
    Read(&v, 1);
    return v;
  }
  uint16_t U16LE() {
    uint8_t b[2];
    Read(b, 2);
    return LoadLE16(b);
  }
  uint16_t U16BE() {
    uint8_t b[2];
    Read(b, 2);
    return LoadBE16(b);
  }
  uint32_t U32LE() {
    uint8_t b[4];
    Read(b, 4);
    return LoadLE32(b);
  }
  uint32_t U32BE() {
    uint8_t b[4];
    Read(b, 4);
    return LoadBE32(b);
  }
  int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
  int32_t I32LE() { return static_cast<int32_t>(U32LE()); }

  int64_t Position() { return fStream.Position(); }
  int64_t Size() { return fStream.Size(); }
  int64_t Remaining() { return fStream.Remaining(); }
  TPxStream& Stream() { return fStream; }

 private:
  TPxStream& fStream;
  bool fOk = true;
  std::string fReason;
};

// Little- and big-endian writes to a stream with a sticky failure flag for short writes.
class TByteWriter {
 public:
  explicit TByteWriter(TPxStream& stream) : fStream(stream) {}

  bool Ok() const { return fOk; }
  bool Write(const void* buffer, int64_t count) {
    if (count <= 0) return fOk;
    if (fOk && fStream.Write(buffer, count) != count) fOk = false;
    return fOk;
  }
  bool Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), static_cast<int64_t>(bytes.size())); }
  bool U8(uint8_t v) { return Write(&v, 1); }
  bool U16LE(uint16_t v) {
    uint8_t b[2];
    StoreLE16(b, v);
    return Write(b, 2);
  }
  bool U16BE(uint16_t v) {
    uint8_t b[2];
    StoreBE16(b, v);
    return Write(b, 2);
  }
  bool U32LE(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    return Write(b, 4);
  }
  bool U32BE(uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    return Write(b, 4);
  }
  int64_t Position() { return fStream.Position(); }
  TPxStream& Stream() { return fStream; }

 private:
  TPxStream& fStream;
  bool fOk = true;
};

}  // namespace px
