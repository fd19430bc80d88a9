#pragma once

#include <filesystem>
#include <memory>

#include "platform/stream.h"

namespace px {

// A file written beside its target that replaces the target only when Commit is called,
// so a writer that fails half-way never destroys a good file. Without Commit the
// temporary file is removed when the stream goes away.
class TPxReplacingFileStream : public TPxFileStream {
 public:
  // Creates the new file in the target's folder: nameless (O_TMPFILE) where the file
  // system supports it, else "<folder>/.<target's name>-XXXXXXXX.tmp" exclusively (the
  // digits drawn again while such a file exists). An existing target's permission bits are
  // carried over; a symbolic link is followed, so the file it names is replaced. Raises
  // EFCreateError "Cannot create file \"<target>\". <reason>" when that is impossible.
  static std::unique_ptr<TPxReplacingFileStream> Create(const std::filesystem::path& target);
  ~TPxReplacingFileStream() override;

  // Flushes the file to disk and renames it over the target (a nameless file is first
  // linked as "<folder>/.<target's name>-XXXXXXXX.tmp"). On failure the temporary file
  // is removed and EFCreateError names the target. A write that fell short (a full disk)
  // fails the commit the same way, so a cut-off file never replaces the target.
  void Commit();

  int64_t Write(const void* buffer, int64_t count) override;
  // The errno of the first write that fell short, 0 while every write went through.
  int WriteError() const { return fWriteError; }

  const std::filesystem::path& Target() const { return fTarget; }

 private:
  TPxReplacingFileStream(int handle, std::filesystem::path temporary, std::filesystem::path target);

  bool LinkIntoFolder();
  void Discard();

  std::filesystem::path fTarget;
  std::filesystem::path fLinkedName;  // the name a nameless file was linked under
  bool fAnonymous = false;
  bool fCommitted = false;
  int fWriteError = 0;  // errno of the first short write, or EIO when it gave none
};

}  // namespace px
