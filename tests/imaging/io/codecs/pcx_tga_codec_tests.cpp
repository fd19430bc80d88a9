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
    auto alpha = std::make_unique<TPxMask>();
    ASSERT_TRUE(alpha->AllocateBits(7, 5, 8));
    alpha->Fill(255);
    alpha->SetPixel(3, 2, 40);
    TCodecRun run;
    TPxMemoryStream stream;
    TPxCodecContext out{stream, picture, run.params, run.progress, false, std::move(alpha)};
    codec->Write(out);
    ASSERT_FALSE(run.aborting);

    stream.SetPosition(0);
    TCodecRun back;
    TPxBitmap read;
    TPxCodecContext in{stream, read, back.params, back.progress, false, nullptr};
    codec->Read(in);
    ASSERT_FALSE(back.aborting);
    const std::unique_ptr<TPxMask>& mask = in.AlphaMask;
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
