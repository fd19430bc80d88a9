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
  // Creates "<target's folder>/.<target's name>-XXXXXXXX.tmp" exclusively (the digits
  // drawn again while such a file exists). An existing target's permission bits are
  // carried over; a symbolic link is followed, so the file it names is replaced. Raises
  // EFCreateError "Cannot create file \"<target>\". <reason>" when that is impossible.
  static std::unique_ptr<TPxReplacingFileStream> Create(const std::filesystem::path& target);
  ~TPxReplacingFileStream() override;

  // Renames the temporary file over the target. On failure the temporary file is
  // removed and EFCreateError names the target.
  void Commit();

  const std::filesystem::path& Target() const { return fTarget; }

 private:
  TPxReplacingFileStream(int handle, std::filesystem::path temporary, std::filesystem::path target);

  std::filesystem::path fTarget;
  bool fCommitted = false;
};

}  // namespace px
