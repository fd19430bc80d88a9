// Fuzz entry point for TIFF's LZW: any bytes decode row by row without reading or
// writing outside the buffers, and the input encoded and decoded again comes back the
// same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "imaging/io/codecs/tiff_lzw.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int lineSize = 1 + ((data[0] | (data[1] << 8)) % 4096);
  const int fillOrder = (data[2] & 1) ? 2 : 1;
  const std::span<const uint8_t> rest(data + 3, size - 3);

  {
    std::unique_ptr<px::TTIFFLZWContext> context;
    for (int r = 0; r < 64; ++r) {
      const uint8_t* row = px::StandardTIFFLZWDecoder(rest, lineSize, context, fillOrder);
      if (!row) break;
      volatile uint8_t sum = 0;
      for (int i = 0; i < lineSize; ++i) sum = sum + row[i];
    }
  }

  // Round trip in rows of lineSize bytes.
  if (rest.empty()) return 0;
  px::TPxMemoryStream coded;
  std::unique_ptr<px::TTIFFLZWContext> encoder;
  Check(px::StandardTIFFLZWEncoder(rest, coded, encoder));
  Check(px::StandardTIFFLZWEncoder({}, coded, encoder));
  const std::span<const uint8_t> codes(static_cast<const uint8_t*>(coded.Memory()), static_cast<size_t>(coded.Size()));
  std::unique_ptr<px::TTIFFLZWContext> decoder;
  for (size_t at = 0; at < rest.size(); at += lineSize) {
    const uint8_t* row = px::StandardTIFFLZWDecoder(codes, lineSize, decoder, 1);
    Check(row != nullptr);
    const size_t n = std::min<size_t>(lineSize, rest.size() - at);
    Check(std::memcmp(row, rest.data() + at, n) == 0);
  }
  return 0;
}
