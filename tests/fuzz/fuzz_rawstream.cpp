// Fuzz entry point for the raw picture stream reader: any bytes must either load into a
// consistent picture or be refused with the picture untouched.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/buffer/pxbitmap.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Loads through one path and checks the outcome.
void LoadAndCheck(std::span<const uint8_t> input, bool viaStream, int64_t minFileSize) {
  px::TPxBitmap b;
  b.SetMinFileSize(minFileSize);
  b.Allocate(3, 2, px::px8g);
  b.Fill(77);
  bool ok;
  if (viaStream) {
    px::TPxMemoryStream stream(input);
    ok = b.LoadRAWFromBufferOrStream({}, &stream);
  } else {
    ok = b.LoadRAWFromBufferOrStream(input, nullptr);
  }
  if (!ok) {
    Check(b.Width() == 3 && b.Height() == 2 && b.PixelFormat() == px::px8g && b.Pixel8(2, 1) == 77);
    return;
  }
  Check(b.Width() > 0 && b.Height() > 0);
  Check(b.CalcRAWSize() <= static_cast<int64_t>(input.size()) + 3 * 256);
  // Touch every row, then write the picture out again: both must stay in bounds.
  for (int y = 0; y < b.Height(); ++y) Check(b.Scanline(y) != nullptr);
  (void)b.PixelAsRGB(b.Width() - 1, b.Height() - 1);
  px::TPxMemoryStream out;
  b.SaveRAWToBufferOrStream({}, &out);
  Check(out.Size() == b.CalcRAWSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  LoadAndCheck(input, false, INT64_MAX);
  LoadAndCheck(input, true, 1);  // file-backed
  return 0;
}
