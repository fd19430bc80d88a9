// The PCX and TGA codecs as the input/output object reaches them: through the codec
// table, with the TGA alpha mask passed both ways.
#include <gtest/gtest.h>

#include "imaging/io/codecs/codec.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

TEST(PcxTgaCodecs, ReachableThroughTheCodecTable) {
  for (int type : {ioPCX, ioTGA}) {
    SCOPED_TRACE(type);
    const TPxCodec* codec = FindBuiltInCodec(type);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->FileType, type);
    TPxBitmap picture;
    FillRandom(picture, 7, 5, px24RGB, 21);
    TPxMask alpha;
    ASSERT_TRUE(alpha.AllocateBits(7, 5, 8));
    alpha.Fill(255);
    alpha.SetPixel(3, 2, 40);
    TCodecRun run;
    TPxMemoryStream stream;
    codec->Write(stream, picture, run.params, run.progress, &alpha);
    ASSERT_FALSE(run.aborting);

    stream.SetPosition(0);
    TCodecRun back;
    TPxBitmap read;
    std::unique_ptr<TPxMask> mask;
    codec->Read(stream, read, back.params, back.progress, false, mask);
    ASSERT_FALSE(back.aborting);
    EXPECT_TRUE(SamePixels(picture, read));
    if (type == ioTGA) {
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(mask->Pixel(3, 2), 40);
    } else {
      EXPECT_EQ(mask, nullptr);
    }
  }
}

}  // namespace
}  // namespace px::test
