// Fuzz entry point for GIF's LZW decoder, on its own: the first byte picks the code size,
// the next three the frame (width, height, interlace); the rest is the code data.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/io/codecs/gif_lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int codeSize = data[0] % 12;
  const int width = data[1] % 64, height = data[2] % 64;
  const bool interlaced = data[3] & 1;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0xEE);
  const auto r = px::DecodeGIFLZW({data + 4, size - 4}, codeSize, width, height, interlaced, out);
  if (r.Stored < 0 || r.Stored > static_cast<int64_t>(out.size())) std::abort();

  // The same bytes as a stream: code-size byte and sub-blocks as they come.
  px::TPxMemoryStream s(std::span<const uint8_t>(data + 3, size - 3));
  const int64_t stored = px::StandardGIFLZWDecoder(s, height, width, interlaced, out);
  if (stored < -1 || stored > static_cast<int64_t>(out.size())) std::abort();
  if (stored < 0 && s.Position() != 0) std::abort();
  return 0;
}
