#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/object.h"

namespace px {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A positioned byte stream: what codecs, the undo store and the raw picture format
// read and write through. Read and Write return the number of bytes moved; a short
// count is how the end of data or a failure shows.
class TPxStream : public TObject {
 public:
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position, or -1 when the position would be negative.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  // Grows or shrinks the stream; false when that is impossible.
  virtual bool SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // Bytes between the position and the end (0 when past it).
  int64_t Remaining();

  // All or nothing: false when fewer than count bytes could be moved.
  bool ReadBuffer(void* buffer, int64_t count) { return Read(buffer, count) == count; }
  bool WriteBuffer(const void* buffer, int64_t count) { return Write(buffer, count) == count; }

  // Copies count bytes (all the rest of source when count is 0, after seeking it to the
  // start) in chunks of chunkSize; returns the number of bytes copied.
  virtual int64_t CopyFrom(TPxStream& source, int64_t count, int64_t chunkSize = 1 << 20);
};

enum TPxFileMode : uint8_t {
  fmOpenRead,       // existing file, read only
  fmOpenWrite,      // existing file, write only
  fmOpenReadWrite,  // existing file, read and write
  fmCreate,         // new or truncated file, read and write
};

// A stream over a file descriptor. Opening failures raise EFOpenError or EFCreateError
// with the full path and the system's message.
class TPxFileStream : public TPxStream {
 public:
  TPxFileStream(const std::filesystem::path& path, TPxFileMode mode);
  ~TPxFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  bool SetSize(int64_t newSize) override;
  // Between two files the kernel copies the chunks without passing them through us.
  int64_t CopyFrom(TPxStream& source, int64_t count, int64_t chunkSize = 1 << 20) override;

  // Positioned transfers that leave the stream position alone.
  int64_t ReadAt(int64_t pos, void* buffer, int64_t count);
  int64_t WriteAt(int64_t pos, const void* buffer, int64_t count);

  const std::filesystem::path& FileName() const { return fFileName; }
  int Handle() const { return fHandle; }

 protected:
  // Takes ownership of an already opened descriptor.
  TPxFileStream(int handle, std::filesystem::path path);

 private:
  int fHandle = -1;
  std::filesystem::path fFileName;
};

// A stream in memory. It either owns a growable block, or wraps a caller's block of
// fixed size (read-only when constructed from a const span).
class TPxMemoryStream : public TPxStream {
 public:
  TPxMemoryStream() = default;
  ~TPxMemoryStream() override;
  explicit TPxMemoryStream(std::span<const uint8_t> external);
  explicit TPxMemoryStream(std::span<uint8_t> external);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }
  bool SetSize(int64_t newSize) override;

  const uint8_t* Memory() const { return fData; }
  uint8_t* Memory() { return fWritable ? const_cast<uint8_t*>(fData) : nullptr; }
  std::span<const uint8_t> Bytes() const { return {fData, static_cast<size_t>(fSize)}; }
  void Clear();

 private:
  bool Reserve(int64_t capacity);

  uint8_t* fOwned = nullptr;  // storage when owned (malloc'ed, so growing can remap pages)
  int64_t fCapacity = 0;
  const uint8_t* fData = nullptr;
  int64_t fSize = 0;
  int64_t fPosition = 0;
  bool fExternal = false;
  bool fWritable = true;
};

// Read-ahead buffer over another stream: many small reads become few large ones.
// Writes and SetSize drop the buffer and go straight to the source.
class TPxBufferedReadStream : public TPxStream {
 public:
  explicit TPxBufferedReadStream(TPxStream& source, int64_t bufferSize = 65536);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSource.Size(); }
  bool SetSize(int64_t newSize) override;

 private:
  void DropBuffer();

  TPxStream& fSource;
  std::vector<uint8_t> fBuffer;
  int64_t fBufferStart = 0;  // source position of fBuffer[0]
  int64_t fBufferLen = 0;    // valid bytes in fBuffer
  int64_t fPosition;         // logical position
};

// Discards what is written and counts it: tells how large a file a writer would make.
class TPxCountingStream : public TPxStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }
  bool SetSize(int64_t newSize) override;

 private:
  int64_t fPosition = 0;
  int64_t fSize = 0;
};

}  // namespace px
