/*
 * Checks the stream classes against plain byte vectors: an owning memory stream, memory streams
 * over a caller's read-only or writable block, file streams with their error messages, CopyFrom, a
 * read-ahead buffer over another stream, a stream that only counts, and a replacing file that
 * fails to commit after a short write. Expected data comes from seeded generators, so each run
 * sees the same bytes.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "file_size_limit.h"
#include "platform/exceptions.h"
#include "platform/replacing_file.h"
#include "temp_folder.h"

namespace px {
namespace {

// A fixed seed gives the same bytes on every run, so a failing case reproduces.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Rewinds to 0 before reading, so the caller's position is lost and ends at Size(); a short read
// fails the calling test through EXPECT_TRUE.
std::vector<uint8_t> ReadAll(TPxStream& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  EXPECT_TRUE(s.ReadBuffer(v.data(), static_cast<int64_t>(v.size())));
  return v;
}

// ---- memory stream ----

TEST(MemoryStream, ManySmallWritesGrowTheStreamAndReadBack) {
  TPxMemoryStream s;
  const auto data = RandomBytes(7000, 1);
  for (size_t i = 0; i < data.size(); i += 7) ASSERT_EQ(s.Write(data.data() + i, 7), 7);
  EXPECT_EQ(s.Size(), 7000);
  EXPECT_EQ(s.Position(), 7000);
  EXPECT_EQ(ReadAll(s), data);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), s.Bytes().begin(), s.Bytes().end()));
}

TEST(MemoryStream, ReadsStopAtTheEndAndSeeksCannotGoNegative) {
  TPxMemoryStream s;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  s.Write(bytes, 5);
  EXPECT_EQ(s.Seek(3, soBeginning), 3);
  uint8_t buf[8] = {};
  // From position 3 only bytes 4 and 5 remain, so 2 of the 8 asked for come back.
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1], 5);
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_FALSE(s.ReadBuffer(buf, 1));

  // End 5 minus 6 lands before the start, so the seek is refused.
  EXPECT_EQ(s.Seek(-6, soEnd), -1);
  EXPECT_EQ(s.Position(), 5) << "a refused seek leaves the position";
  EXPECT_EQ(s.Seek(-2, soCurrent), 3);
  EXPECT_EQ(s.Seek(-1, soEnd), 4);
  EXPECT_EQ(s.Remaining(), 1);
  EXPECT_EQ(s.Seek(100, soBeginning), 100);
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndShrinkingPullsThePositionBack) {
  TPxMemoryStream s;
  const uint8_t bytes[] = {9, 9, 9};
  s.Write(bytes, 3);
  ASSERT_TRUE(s.SetSize(6));
  EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{9, 9, 9, 0, 0, 0}));
  // ReadAll left the position at 6, past the new end of 2.
  ASSERT_TRUE(s.SetSize(2));
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_FALSE(s.SetSize(-1));
}

TEST(MemoryStream, ConstExternalBlockIsReadOnly) {
  const std::vector<uint8_t> block = {1, 2, 3, 4};
  TPxMemoryStream s{std::span<const uint8_t>(block)};
  EXPECT_EQ(s.Size(), 4);
  const uint8_t b = 7;
  EXPECT_EQ(s.Write(&b, 1), 0);
  EXPECT_FALSE(s.SetSize(8));
  const TPxMemoryStream& cs = s;
  EXPECT_EQ(cs.Memory(), block.data()) << "no copy is made";
  // The non-const Memory() gives nullptr for a read-only block, while the const overload above
  // returns the block itself.
  EXPECT_EQ(s.Memory(), nullptr) << "no writable access to a read-only block";
  EXPECT_EQ(ReadAll(s), block);
}

TEST(MemoryStream, WritableExternalBlockIsWrittenInPlaceButNeverGrows) {
  std::vector<uint8_t> block(5, 0);
  TPxMemoryStream s{std::span<uint8_t>(block)};
  const uint8_t bytes[] = {1, 2, 3, 4};
  s.SetPosition(3);
  // From position 3 only 2 of the block's 5 bytes are free, and the stream may not grow, so 2 of
  // the 4 bytes are written.
  EXPECT_EQ(s.Write(bytes, 4), 2);
  EXPECT_EQ(block, (std::vector<uint8_t>{0, 0, 0, 1, 2}));
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Write(bytes, 1), 0);
  EXPECT_FALSE(s.SetSize(10));
  EXPECT_EQ(s.Memory(), block.data());
}

// ---- file stream ----

class FileStreamTest : public testing::Test {
 protected:
  pxtest::TempFolder fFolder;
};

TEST_F(FileStreamTest, OpenErrorNamesTheAbsolutePathAndTheSystemReason) {
  const auto saved = std::filesystem::current_path();
  // Working in the temporary folder makes the relative path resolve there, so the expected
  // absolute path is known; the original folder is restored at the end.
  std::filesystem::current_path(fFolder.Path());
  const std::filesystem::path relative = "missing/picture.bmp";
  const std::string absolute = (std::filesystem::current_path() / relative).string();
  try {
    TPxFileStream s(relative, fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + absolute + "\". " + std::strerror(ENOENT));
  }
  try {
    TPxFileStream s(relative, fmCreate);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + absolute + "\". " + std::strerror(ENOENT));
  }
  std::filesystem::current_path(saved);
}

TEST_F(FileStreamTest, WrittenBytesReadBackAfterReopening) {
  const auto path = fFolder.Path() / "data.bin";
  const auto data = RandomBytes(10000, 2);
  {
    TPxFileStream s(path, fmCreate);
    EXPECT_TRUE(s.WriteBuffer(data.data(), static_cast<int64_t>(data.size())));
    EXPECT_EQ(s.Size(), 10000);
    // Positioned transfers leave the position alone.
    const uint8_t patch[] = {0xAA, 0xBB};
    EXPECT_EQ(s.WriteAt(100, patch, 2), 2);
    EXPECT_EQ(s.Position(), 10000);
    uint8_t back[2];
    EXPECT_EQ(s.ReadAt(100, back, 2), 2);
    EXPECT_EQ(back[1], 0xBB);
    // Truncating before the stream closes means the reopened file must hold only the first 5000
    // bytes, including the patch at 100 and 101.
    ASSERT_TRUE(s.SetSize(5000));
  }
  TPxFileStream s(path, fmOpenRead);
  auto expected = std::vector<uint8_t>(data.begin(), data.begin() + 5000);
  expected[100] = 0xAA;
  expected[101] = 0xBB;
  EXPECT_EQ(ReadAll(s), expected);
  const uint8_t b = 1;
  EXPECT_EQ(s.Write(&b, 1), 0) << "a read-only file takes no writes";
}

TEST(StreamCopy, CopiesEverythingFromTheStartInChunks) {
  const auto data = RandomBytes(10001, 3);
  TPxMemoryStream src{std::span<const uint8_t>(data)};
  src.SetPosition(500);
  TPxMemoryStream dst;
  // A count of 0 copies the whole source from offset 0 although src sits at 500; all 10001 bytes
  // arrive.
  EXPECT_EQ(dst.CopyFrom(src, 0, 1000), 10001);
  EXPECT_EQ(ReadAll(dst), data);

  src.SetPosition(10);
  TPxMemoryStream part;
  // A nonzero count copies from the source's current position, so the 25 bytes starting at 10 land
  // in part.
  EXPECT_EQ(part.CopyFrom(src, 25, 7), 25);
  EXPECT_TRUE(std::equal(data.begin() + 10, data.begin() + 35, part.Bytes().begin()));
}

// ---- read-ahead buffer ----

TEST(BufferedReadStream, SequentialReadsOfAnySizeGiveTheSourceBytes) {
  const auto data = RandomBytes(100000, 4);
  // Sizes sit just below, at and just above the 4096-byte buffer, and beyond both the buffer and
  // the 100000-byte source; the loop stops at the first short read, which for 10000 is a read of 0
  // after ten full ones.
  for (int64_t chunk : {1, 3, 4095, 4096, 4097, 10000, 65536, 200000}) {
    SCOPED_TRACE(chunk);
    TPxMemoryStream src{std::span<const uint8_t>(data)};
    TPxBufferedReadStream s(src, 4096);
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(static_cast<size_t>(chunk));
    for (;;) {
      const int64_t n = s.Read(buf.data(), chunk);
      got.insert(got.end(), buf.begin(), buf.begin() + n);
      if (n < chunk) break;
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(s.Position(), 100000);
  }
}

TEST(BufferedReadStream, RandomSeeksAndReadsMatchTheSource) {
  const auto data = RandomBytes(50000, 5);
  TPxMemoryStream direct{std::span<const uint8_t>(data)};
  TPxMemoryStream src{std::span<const uint8_t>(data)};
  TPxBufferedReadStream s(src, 1000);
  std::mt19937 gen(6);
  for (int i = 0; i < 500; ++i) {
    // Positions run up to 100 bytes past the 50000-byte end, so seeks beyond the end and empty
    // reads are covered.
    const int64_t pos = std::uniform_int_distribution<int64_t>(0, 50100)(gen);
    const int64_t len = std::uniform_int_distribution<int64_t>(0, 3000)(gen);
    const TSeekOrigin origin = static_cast<TSeekOrigin>(i % 3);
    // Each origin gets the offset that lands on pos, so the returned position must equal pos
    // whichever origin is used.
    const int64_t offset = origin == soBeginning ? pos : origin == soCurrent ? pos - s.Position() : pos - 50000;
    ASSERT_EQ(s.Seek(offset, origin), pos);
    direct.SetPosition(pos);
    std::vector<uint8_t> a(static_cast<size_t>(len)), b(static_cast<size_t>(len));
    const int64_t na = s.Read(a.data(), len);
    ASSERT_EQ(na, direct.Read(b.data(), len)) << "read " << len << " at " << pos;
    ASSERT_EQ(a, b) << "read " << len << " at " << pos;
  }
}

TEST(BufferedReadStream, WritesReachTheSourceAndAreSeenByLaterReads) {
  TPxMemoryStream src;
  const auto data = RandomBytes(3000, 7);
  src.Write(data.data(), 3000);
  src.SetPosition(0);
  TPxBufferedReadStream s(src, 1024);
  uint8_t buf[16];
  ASSERT_EQ(s.Read(buf, 16), 16);  // the first 1024 bytes are now buffered
  s.SetPosition(8);
  const uint8_t patch[] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(s.Write(patch, 4), 4);
  EXPECT_EQ(s.Position(), 12);
  s.SetPosition(6);
  // Bytes 6 to 13 are read: buf[2] is byte 8, the first patched byte, and buf[5] is byte 11, the
  // last, so the buffered copy reflects the write.
  ASSERT_EQ(s.Read(buf, 8), 8);
  EXPECT_EQ(buf[0], data[6]);
  EXPECT_EQ(buf[2], 0xDE);
  EXPECT_EQ(buf[5], 0xEF);
  EXPECT_EQ(src.Bytes()[9], 0xAD);
}

// ---- counting stream ----

TEST(CountingStream, CountsTheFurthestByteWrittenAcrossSeeksBack) {
  TPxCountingStream s;
  std::vector<uint8_t> junk(300);
  EXPECT_EQ(s.Write(junk.data(), 100), 100);
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  s.Write(junk.data(), 5);
  EXPECT_EQ(s.Size(), 100) << "rewriting inside the stream does not grow it";
  EXPECT_EQ(s.Position(), 15);
  s.Write(junk.data(), 200);
  // The write of 200 at position 15 ends at 215, past the old furthest byte at 100.
  EXPECT_EQ(s.Size(), 215);
  EXPECT_EQ(s.Seek(0, soEnd), 215);
  // From 215, moving back 216 would give -1, so the seek is refused.
  EXPECT_EQ(s.Seek(-216, soCurrent), -1);
  EXPECT_EQ(s.Read(junk.data(), 10), 0);
}

}  // namespace
}  // namespace px

// A replacing file whose writes fell short (a full disk) never takes the target's place:
// Commit fails with the target's name and the old file stays whole.
TEST(ReplacingFileStream, AShortWriteFailsTheCommitAndKeepsTheOldFile) {
  pxtest::TempFolder folder;
  const std::filesystem::path target = folder.Path() / "kept.dat";
  {
    px::TPxFileStream old(target, px::fmCreate);
    ASSERT_TRUE(old.WriteBuffer("old contents", 12));
  }
  std::vector<uint8_t> big(1 << 16, 7);
  {
    auto file = px::TPxReplacingFileStream::Create(target);
    {
      // The size limit holds only for this scope, so the failing write sees it but Commit and the
      // checks after it do not.
      const pxtest::FileSizeLimit limit(4096);
      EXPECT_LT(file->Write(big.data(), static_cast<int64_t>(big.size())), static_cast<int64_t>(big.size()));
    }
    EXPECT_THROW(file->Commit(), px::EFCreateError);
  }
  std::string contents(12, '\0');
  px::TPxFileStream back(target, px::fmOpenRead);
  ASSERT_TRUE(back.ReadBuffer(contents.data(), 12));
  EXPECT_EQ(contents, "old contents");
  EXPECT_EQ(back.Size(), 12);
  // Only kept.dat remains; the failed commit left no other file in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
            1);
}
