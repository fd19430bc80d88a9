/*
 * Checks temporary file streams: each is created in a given folder, or in the system one when the
 * folder is empty, under a name of the form prefix-XXXXXXXX.tmp. That name is gone from the folder
 * at once, while the open stream stays readable and writable. Descriptor counts taken before and
 * after confirm each file is closed with its stream, and unusable folders must raise EFCreateError
 * naming the folder.
 */
#include "platform/tempfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "temp_folder.h"

namespace px {
namespace {

// The eight hexadecimal digits of "<prefix>-XXXXXXXX.tmp" (upper case), or nothing.
std::optional<std::string> NameDigits(const std::string& leaf, const std::string& prefix) {
  // The prefix, a dash, eight digits and ".tmp" make prefix.size() + 13 characters; for "IMG" that
  // is 16.
  if (leaf.size() != prefix.size() + 13 || leaf.compare(0, prefix.size() + 1, prefix + "-") != 0 ||
      leaf.compare(leaf.size() - 4, 4, ".tmp") != 0)
    return std::nullopt;
  const std::string digits = leaf.substr(prefix.size() + 1, 8);
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return digits;
}

class TemporaryFileTest : public testing::Test {
 protected:
  pxtest::TempFolder fFolder;
};

TEST_F(TemporaryFileTest, IsNamedInTheFolderAndGoneFromItAtOnceYetUsable) {
  auto file = TPxTemporaryFileStream::Create(fFolder.Path());
  ASSERT_NE(file, nullptr);
  const auto name = file->FileName();
  EXPECT_EQ(name.parent_path(), fFolder.Path());
  EXPECT_TRUE(NameDigits(name.filename().string(), "IMG")) << name.filename();
  EXPECT_TRUE(fFolder.Entries().empty()) << "the name is removed right after creation";

  struct stat st;
  ASSERT_EQ(fstat(file->Handle(), &st), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  // Writing and reading back 100000 bytes proves the file works after its name is gone.
  ASSERT_TRUE(file->WriteBuffer(data.data(), static_cast<int64_t>(data.size())));
  EXPECT_EQ(file->Size(), 100000);
  std::vector<uint8_t> back(data.size());
  file->SetPosition(0);
  ASSERT_TRUE(file->ReadBuffer(back.data(), static_cast<int64_t>(back.size())));
  EXPECT_EQ(back, data);
}

TEST_F(TemporaryFileTest, NamesAreDistinctHexBelowTheLimitAndLeaveNothingBehind) {
  // Counted before the files are made, so the count after the scope shows whether every descriptor
  // was released.
  const int before = pxtest::OpenDescriptorCount();
  {
    std::vector<std::unique_ptr<TPxTemporaryFileStream>> files;
    std::set<std::string> names;
    for (int i = 0; i < 40; ++i) {
      files.push_back(TPxTemporaryFileStream::Create(fFolder.Path(), "XYZ"));
      const std::string leaf = files.back()->FileName().filename().string();
      const auto digits = NameDigits(leaf, "XYZ");
      ASSERT_TRUE(digits) << leaf;
      EXPECT_LT(std::stoul(*digits, nullptr, 16), 2147483647ul);
      names.insert(leaf);
    }
    EXPECT_EQ(names.size(), 40u);
    EXPECT_TRUE(fFolder.Entries().empty());
  }
  EXPECT_EQ(pxtest::OpenDescriptorCount(), before) << "every temporary file is closed with its stream";
}

TEST_F(TemporaryFileTest, EmptyFolderMeansTheSystemTemporaryFolder) {
  auto file = TPxTemporaryFileStream::Create({});
  EXPECT_EQ(file->FileName().parent_path(), SystemTempFolder());
}

TEST_F(TemporaryFileTest, AFolderThatCannotHoldFilesRaisesUnableToCreate) {
  // A regular file where the folder should be: refused even when running as root.
  const auto notAFolder = fFolder.Path() / "plain";
  // Leaves a regular file at a path the test then treats as a folder.
  std::ofstream(notAFolder) << "x";
  for (const auto& folder : {fFolder.Path() / "missing", notAFolder}) {
    SCOPED_TRACE(folder);
    try {
      TPxTemporaryFileStream::Create(folder);
      ADD_FAILURE() << "no error raised";
    } catch (const EFCreateError& e) {
      const std::string what = e.what();
      // rfind with start 0 only matches at the beginning, so this checks that the message starts
      // with the phrase.
      EXPECT_EQ(what.rfind("Unable to create ", 0), 0u) << what;
      EXPECT_NE(what.find(folder.string()), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace px
