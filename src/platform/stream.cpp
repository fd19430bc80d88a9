/*
 * Implements the byte streams. The base stream derives its size, remaining count and chunked copy
 * only from the virtual Read, Write and Seek. Over that come a file stream on a POSIX descriptor,
 * a memory stream over an owned malloc block or a caller's fixed block, a read-ahead buffer over
 * another stream, and a stream that only counts. The memory, buffered and counting streams keep
 * their own position and share SeekTarget for the arithmetic, while the file stream leaves the
 * position to the kernel. Short counts report the end of data and failures; only opening a file
 * throws.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"

namespace px {

namespace {

// New position for a seek, or -1 when it would be negative.
int64_t SeekTarget(int64_t current, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? current : size;
  int64_t target;
  // An overflowing sum or a negative target gives -1, and callers then leave their position
  // unchanged. For example, current 10 and offset -15 from soCurrent give -5, so -1.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  return target;
}

}  // namespace

// ---- TPxStream ----

int64_t TPxStream::Size() {
  // The size is found by seeking to the end and back to the saved position, which costs three Seek
  // calls; subclasses that know their size override this.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

int64_t TPxStream::Remaining() {
  const int64_t rest = Size() - Position();
  // Clamped at zero because the memory and counting streams allow seeking past the end.
  return rest > 0 ? rest : 0;
}

int64_t TPxStream::CopyFrom(TPxStream& source, int64_t count, int64_t chunkSize) {
  // Count 0 means the whole source: it is rewound and all of its Size is copied, whatever its
  // position was.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is min(count, chunkSize) bytes, but at least 1. For example, count 300 with 1 MiB
  // chunks allocates only 300 bytes.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::clamp<int64_t>(std::min(count, chunkSize), 1, chunkSize)));
  int64_t copied = 0;
  while (copied < count) {
    const int64_t want = std::min<int64_t>(count - copied, static_cast<int64_t>(chunk.size()));
    const int64_t got = source.Read(chunk.data(), want);
    // Stops at the source's end or at a read failure. A short write also stops, counting only the
    // bytes actually written.
    if (got <= 0) break;
    const int64_t put = Write(chunk.data(), got);
    copied += std::max<int64_t>(put, 0);
    if (put != got) break;
  }
  return copied;
}

// ---- TPxFileStream ----

TPxFileStream::TPxFileStream(const std::filesystem::path& path, TPxFileMode mode) : fFileName(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // Only fmCreate creates or truncates, so the 0666 mode, filtered by umask, matters only then.
  fHandle = ::open(path.c_str(), flags, 0666);
  if (fHandle < 0) {
    // errno is saved first because absolute() and the string building could overwrite it.
    const int err = errno;
    const std::string full = std::filesystem::absolute(path).string();
    if (mode == fmCreate) throw EFCreateError(CreateErrorMessage(full, err));
    throw EFOpenError(OpenErrorMessage(full, err));
  }
}

TPxFileStream::TPxFileStream(int handle, std::filesystem::path path) : fHandle(handle), fFileName(std::move(path)) {}

TPxFileStream::~TPxFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

int64_t TPxFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // Loops because read may return fewer bytes than asked. EINTR retries, while 0 (end of file)
    // or another error ends the loop with the partial count.
    const ssize_t n = ::read(fHandle, out + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TPxFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    // A partial write resumes from done, so only an error or a full device returns less than
    // count.
    const ssize_t n = ::write(fHandle, in + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TPxFileStream::ReadAt(int64_t pos, void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // The explicit offset pos + done leaves the descriptor position used by Read, Write and Seek
    // untouched.
    const ssize_t n = ::pread(fHandle, out + done, static_cast<size_t>(count - done), pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TPxFileStream::WriteAt(int64_t pos, const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fHandle, in + done, static_cast<size_t>(count - done), pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TPxFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fHandle, offset, whence);
  // lseek's error result maps to -1, matching the base contract.
  return r < 0 ? -1 : r;
}

int64_t TPxFileStream::Size() {
  struct stat st;
  // A single fstat replaces the base class's three seeks; 0 is returned when fstat fails.
  if (::fstat(fHandle, &st) != 0) return 0;
  return st.st_size;
}

bool TPxFileStream::SetSize(int64_t newSize) {
  if (newSize < 0) return false;
  return ::ftruncate(fHandle, newSize) == 0;
}

int64_t TPxFileStream::CopyFrom(TPxStream& source, int64_t count, int64_t chunkSize) {
  auto* file = dynamic_cast<TPxFileStream*>(&source);
  // Only file-to-file copies of a positive count use the kernel path; count 0 goes to the base
  // version, which rewinds the source.
  if (!file || count <= 0) return TPxStream::CopyFrom(source, count, chunkSize);
  int64_t copied = 0;
  while (copied < count) {
    // Null offsets make copy_file_range use and advance both descriptors' own positions, as Read
    // and Write would.
    const ssize_t n = ::copy_file_range(file->fHandle, nullptr, fHandle, nullptr,
                                        static_cast<size_t>(std::min(count - copied, chunkSize)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && copied == 0) return TPxStream::CopyFrom(source, count, chunkSize);  // not supported here
    // Once bytes have moved, an error or 0 (source end) ends the copy with the partial count
    // instead of restarting through the fallback.
    if (n <= 0) break;
    copied += n;
  }
  return copied;
}

// ---- TPxMemoryStream ----

TPxMemoryStream::TPxMemoryStream(std::span<const uint8_t> external)
    : fData(external.data()), fSize(static_cast<int64_t>(external.size())), fExternal(true), fWritable(false) {}

TPxMemoryStream::TPxMemoryStream(std::span<uint8_t> external)
    : fData(external.data()), fSize(static_cast<int64_t>(external.size())), fExternal(true), fWritable(true) {}

int64_t TPxMemoryStream::Read(void* buffer, int64_t count) {
  // Reading at or past fSize yields 0; otherwise at most fSize - fPosition bytes are moved.
  if (count <= 0 || fPosition >= fSize) return 0;
  const int64_t n = std::min(count, fSize - fPosition);
  std::memcpy(buffer, fData + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

// External streams never set fOwned, so free receives null and does nothing.
TPxMemoryStream::~TPxMemoryStream() { std::free(fOwned); }

bool TPxMemoryStream::Reserve(int64_t capacity) {
  if (fExternal) return false;
  if (capacity <= fCapacity) return true;
  // Grow geometrically so that many small writes stay linear overall.
  const int64_t grown = std::max<int64_t>(capacity, fCapacity / 2 * 3 + 4096);
  auto* p = static_cast<uint8_t*>(std::realloc(fOwned, static_cast<size_t>(grown)));
  // realloc keeps the old block on failure, so fOwned stays valid.
  if (!p) return false;
  fOwned = p;
  fCapacity = grown;
  // fData must follow fOwned because realloc may move the block.
  fData = fOwned;
  return true;
}

int64_t TPxMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || !fWritable) return 0;
  int64_t end;
  // A position plus count that overflows int64 writes nothing.
  if (__builtin_add_overflow(fPosition, count, &end)) return 0;
  if (fExternal) {
    // A caller's block never grows: write what fits.
    if (fPosition >= fSize) return 0;
    // For example, a 100-byte block at position 90 accepts 10 of a 25-byte write.
    count = std::min(count, fSize - fPosition);
    end = fPosition + count;
  } else if (!Reserve(end)) {
    return 0;
  }
  std::memcpy(const_cast<uint8_t*>(fData) + fPosition, buffer, static_cast<size_t>(count));
  fPosition = end;
  if (!fExternal) fSize = std::max(fSize, end);
  return count;
}

int64_t TPxMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(fPosition, fSize, offset, origin);
  // Seeking past fSize is allowed; reads there return 0.
  if (target >= 0) fPosition = target;
  return target;
}

bool TPxMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || fExternal) return false;
  if (!Reserve(newSize)) return false;
  // Growth is zero-filled from the old size, and shrinking pulls the position back inside.
  if (newSize > fSize) std::memset(fOwned + fSize, 0, static_cast<size_t>(newSize - fSize));
  fSize = newSize;
  fPosition = std::min(fPosition, fSize);
  return true;
}

void TPxMemoryStream::Clear() {
  // A caller's block is never freed or detached.
  if (fExternal) return;
  std::free(fOwned);
  fOwned = nullptr;
  fCapacity = 0;
  fData = nullptr;
  fSize = 0;
  fPosition = 0;
}

// ---- TPxBufferedReadStream ----

TPxBufferedReadStream::TPxBufferedReadStream(TPxStream& source, int64_t bufferSize)
    : fSource(source), fBuffer(static_cast<size_t>(std::max<int64_t>(bufferSize, 1))), fPosition(source.Position()) {}

// Re-anchors the empty buffer at the logical position, so the next Read refills it from the
// source.
void TPxBufferedReadStream::DropBuffer() {
  fBufferLen = 0;
  fBufferStart = fPosition;
}

int64_t TPxBufferedReadStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (fPosition >= fBufferStart && fPosition < fBufferStart + fBufferLen) {
      const int64_t offset = fPosition - fBufferStart;
      const int64_t n = std::min(count - done, fBufferLen - offset);
      std::memcpy(out + done, fBuffer.data() + offset, static_cast<size_t>(n));
      done += n;
      fPosition += n;
      continue;
    }
    // Large reads bypass the buffer; small ones refill it.
    if (fSource.Seek(fPosition, soBeginning) != fPosition) break;
    // For example, with a 64 KiB buffer a 100 KiB request goes straight into the caller's memory,
    // while a 100-byte request refills the buffer.
    if (count - done >= static_cast<int64_t>(fBuffer.size())) {
      const int64_t n = fSource.Read(out + done, count - done);
      if (n <= 0) break;
      done += n;
      fPosition += n;
      DropBuffer();
      continue;
    }
    fBufferStart = fPosition;
    // A negative read counts as 0 and ends the loop like end of data.
    fBufferLen = std::max<int64_t>(fSource.Read(fBuffer.data(), static_cast<int64_t>(fBuffer.size())), 0);
    if (fBufferLen == 0) break;
  }
  return done;
}

int64_t TPxBufferedReadStream::Write(const void* buffer, int64_t count) {
  // Dropping the buffer before and after the write keeps stale buffered bytes from being read
  // back.
  DropBuffer();
  if (fSource.Seek(fPosition, soBeginning) != fPosition) return 0;
  const int64_t n = fSource.Write(buffer, count);
  fPosition += std::max<int64_t>(n, 0);
  DropBuffer();
  return n;
}

int64_t TPxBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only soEnd needs the source's size.
  const int64_t size = origin == soEnd ? fSource.Size() : 0;
  const int64_t target = SeekTarget(fPosition, size, offset, origin);
  if (target >= 0) fPosition = target;
  return target;
}

bool TPxBufferedReadStream::SetSize(int64_t newSize) {
  DropBuffer();
  return fSource.SetSize(newSize);
}

// ---- TPxCountingStream ----

int64_t TPxCountingStream::Write(const void*, int64_t count) {
  // Nothing is stored; only the position and the high-water mark move, so Size gives the bytes a
  // real file would hold.
  if (count <= 0) return 0;
  fPosition += count;
  fSize = std::max(fSize, fPosition);
  return count;
}

int64_t TPxCountingStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(fPosition, fSize, offset, origin);
  if (target >= 0) fPosition = target;
  return target;
}

bool TPxCountingStream::SetSize(int64_t newSize) {
  if (newSize < 0) return false;
  // The position is kept, so after shrinking it may lie past fSize.
  fSize = newSize;
  return true;
}

}  // namespace px
