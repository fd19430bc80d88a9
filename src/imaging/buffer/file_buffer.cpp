/*
 * Backs a picture's pixels with a stream, either a temporary file or a memory stream, and hands
 * out heap copies of regions of it. Map fills a new buffer from the stream only for read access
 * and records its position and access. UnMap writes the buffer back only for write access and then
 * drops it. ReadAt and WriteAt use positioned file calls for a file stream and seek-then-transfer
 * otherwise. Free unmaps every region before closing the stream, so pending write-backs reach
 * storage first.
 */
#include "imaging/buffer/file_buffer.h"

#include <new>

#include "platform/exceptions.h"
#include "platform/tempfile.h"

namespace px {

bool TPxFileBuffer::Create(int64_t size, const std::filesystem::path& folder, const std::string& descriptor,
                           bool onDisk) {
  // Old storage and its mappings go first, so any failed Create leaves the buffer unallocated.
  Free();
  if (size < 0) return false;
  try {
    if (onDisk) {
      auto file = TPxTemporaryFileStream::Create(folder, descriptor);
      fFileName = file->FileName();
      fSimFile = std::move(file);
    } else {
      fSimFile = std::make_unique<TPxMemoryStream>();
    }
  } catch (const EStreamError&) {
    return false;
  }
  // A stream that cannot reach size bytes is dropped, keeping IsAllocated false after failure.
  if (!fSimFile->SetSize(size)) {
    Free();
    return false;
  }
  return true;
}

uint8_t* TPxFileBuffer::Map(int64_t pos, int64_t size, TPxDataAccess access) {
  if (!fSimFile || size <= 0) return nullptr;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!buffer) return nullptr;
  if (access.Contains(pxdRead) && !ReadAt(pos, buffer.get(), size)) return nullptr;
  uint8_t* p = buffer.get();
  fMapped.push_back(TMapped{pos, size, std::move(buffer), access});
  return p;
}

void TPxFileBuffer::UnMap(uint8_t* buffer) {
  for (auto it = fMapped.begin(); it != fMapped.end(); ++it) {
    if (it->buffer.get() != buffer) continue;
    // A failed write-back is not reported; the record is erased either way.
    if (it->access.Contains(pxdWrite)) WriteAt(it->position, buffer, it->size);
    fMapped.erase(it);
    return;
  }
}

void TPxFileBuffer::Free() {
  while (!fMapped.empty()) UnMap(fMapped.back().buffer.get());
  fSimFile.reset();
  fFileName.clear();
}

bool TPxFileBuffer::ReadAt(int64_t pos, void* buffer, int64_t count) {
  if (!fSimFile) return false;
  if (auto* file = dynamic_cast<TPxFileStream*>(fSimFile.get())) return file->ReadAt(pos, buffer, count) == count;
  return fSimFile->Seek(pos, soBeginning) == pos && fSimFile->ReadBuffer(buffer, count);
}

bool TPxFileBuffer::WriteAt(int64_t pos, const void* buffer, int64_t count) {
  if (!fSimFile) return false;
  if (auto* file = dynamic_cast<TPxFileStream*>(fSimFile.get())) return file->WriteAt(pos, buffer, count) == count;
  return fSimFile->Seek(pos, soBeginning) == pos && fSimFile->WriteBuffer(buffer, count);
}

}  // namespace px
