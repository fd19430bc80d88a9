#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/buffer/pixel_format.h"
#include "platform/stream.h"

namespace px {

// Temporary-file storage of a picture: a stream holding the pixels and the regions of
// it currently mapped into memory. A mapped region is a private copy: it is read from
// the file when mapped for reading and written back when unmapped after being mapped
// for writing.
class TPxFileBuffer {
 public:
  TPxFileBuffer() = default;
  ~TPxFileBuffer() { Free(); }
  TPxFileBuffer(const TPxFileBuffer&) = delete;
  TPxFileBuffer& operator=(const TPxFileBuffer&) = delete;

  // Creates storage of size bytes: a temporary file "<descriptor>-XXXXXXXX.tmp" in folder
  // when onDisk, else a memory stream. False when it cannot be made.
  bool Create(int64_t size, const std::filesystem::path& folder, const std::string& descriptor, bool onDisk);
  bool IsAllocated() const { return fSimFile != nullptr; }
  void Swap(TPxFileBuffer& other) noexcept {
    fSimFile.swap(other.fSimFile);
    fFileName.swap(other.fFileName);
    fMapped.swap(other.fMapped);
  }

  // A buffer of size bytes standing for the region at pos; nullptr on failure.
  uint8_t* Map(int64_t pos, int64_t size, TPxDataAccess access);
  // Releases a mapped region, writing it back when it was mapped for writing.
  void UnMap(uint8_t* buffer);
  // Unmaps everything and closes (and thereby deletes) the file.
  void Free();

  // Direct transfers, bypassing mapped regions.
  bool ReadAt(int64_t pos, void* buffer, int64_t count);
  bool WriteAt(int64_t pos, const void* buffer, int64_t count);

  TPxStream* Stream() const { return fSimFile.get(); }
  const std::filesystem::path& FileName() const { return fFileName; }

 private:
  struct TMapped {
    int64_t position;
    int64_t size;
    std::unique_ptr<uint8_t[]> buffer;
    TPxDataAccess access;
  };

  std::unique_ptr<TPxStream> fSimFile;
  std::filesystem::path fFileName;
  std::vector<TMapped> fMapped;
};

}  // namespace px
