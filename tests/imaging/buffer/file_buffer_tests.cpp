// Temporary-file storage: mapped regions are private copies, read and written back
// according to their access, and the file leaves nothing behind.

#include "imaging/buffer/file_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "bitmap_test_util.h"

namespace px {
namespace {

class FileBufferTest : public pxtest::BufferTest {};

TEST_F(FileBufferTest, MappedRegionsAreCopiesWrittenBackOnlyWithWriteAccess) {
  // Every step below runs twice, once with onDisk true and once false, and must give the same
  // results.
  for (bool onDisk : {true, false}) {
    SCOPED_TRACE(onDisk ? "on disk" : "in memory");
    TPxFileBuffer buffer;
    ASSERT_TRUE(buffer.Create(1000, fTemp.Path(), "IMG", onDisk));
    ASSERT_TRUE(buffer.IsAllocated());
    EXPECT_EQ(buffer.Stream()->Size(), 1000);
    // Even when onDisk is true, Create leaves no entry in the temporary folder.
    EXPECT_TRUE(fTemp.Entries().empty());

    std::vector<uint8_t> data(1000);
    // iota counts in uint8_t, so byte i holds i mod 256: offset 100 holds 100 and offset 209 holds
    // 209.
    std::iota(data.begin(), data.end(), 0);
    ASSERT_TRUE(buffer.WriteAt(0, data.data(), 1000));

    uint8_t* rw = buffer.Map(100, 10, TPxDataAccess{pxdRead, pxdWrite});
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw[0], 100);
    uint8_t* ro = buffer.Map(200, 10, TPxDataAccess{pxdRead});
    EXPECT_EQ(ro[9], 209 % 256);
    std::memset(rw, 0xAA, 10);
    std::memset(ro, 0xBB, 10);
    uint8_t probe = 0;
    // Both regions are still mapped here, so the stored byte at 100 must still be 100, not the
    // 0xAA written into rw.
    ASSERT_TRUE(buffer.ReadAt(100, &probe, 1));
    EXPECT_EQ(probe, 100) << "a mapped region is a copy until it is released";
    buffer.UnMap(rw);
    buffer.UnMap(ro);
    ASSERT_TRUE(buffer.ReadAt(100, &probe, 1));
    EXPECT_EQ(probe, 0xAA);
    // The read-only region's 0xBB bytes are dropped on UnMap, so offset 200 keeps 200.
    ASSERT_TRUE(buffer.ReadAt(200, &probe, 1));
    EXPECT_EQ(probe, 200);

    uint8_t* wo = buffer.Map(300, 4, TPxDataAccess{pxdWrite});
    std::memset(wo, 0xCC, 4);
    // This region is left mapped so that Free has to release it.
    uint8_t* pending = buffer.Map(400, 4, TPxDataAccess{pxdRead, pxdWrite});
    std::memset(pending, 0xDD, 4);
    buffer.UnMap(wo);
    ASSERT_TRUE(buffer.ReadAt(303, &probe, 1));
    EXPECT_EQ(probe, 0xCC);
    buffer.Free();  // releases what is still mapped
    EXPECT_FALSE(buffer.IsAllocated());
  }
}

TEST_F(FileBufferTest, FolderThatCannotHoldTheFileFailsAndClosesEverything) {
  const int descriptors = pxtest::OpenDescriptorCount();
  {
    TPxFileBuffer buffer;
    // The subfolder "missing" does not exist, so Create fails; the same object then succeeds in
    // the real folder.
    EXPECT_FALSE(buffer.Create(1000, fTemp.Path() / "missing", "IMG", true));
    EXPECT_FALSE(buffer.IsAllocated());
    ASSERT_TRUE(buffer.Create(1000, fTemp.Path(), "IMG", true));
    EXPECT_EQ(buffer.FileName().parent_path(), fTemp.Path());
  }
  // The descriptor count must be back where it started after the failed Create, the successful
  // Create and the destructor.
  EXPECT_EQ(pxtest::OpenDescriptorCount(), descriptors);
}

}  // namespace
}  // namespace px
