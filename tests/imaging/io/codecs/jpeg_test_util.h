#pragma once

// JPEG test helpers: encoding a picture with given parameters, decoding bytes, and the
// marker segments of a file.

#include "imaging/io/codecs/jpeg_format.h"
#include "png_jpeg_test_util.h"

namespace px::test {

struct TDecodedJPEG {
  TPxBitmap bitmap;
  TIOParamsVals params;
  TRun run;
  int rows = 0;
};

inline std::unique_ptr<TDecodedJPEG> DecodeJPEG(const std::vector<uint8_t>& bytes, TJPEGDecodeOptions options = {},
                                                const std::function<void(TIOParamsVals&)>& setup = {}) {
  auto d = std::make_unique<TDecodedJPEG>();
  if (setup) setup(d->params);
  TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
  d->rows = DecodeJPEGStream(stream, d->bitmap, d->params, d->run.progress, options);
  return d;
}

// Encodes bitmap with params as the save does (markers prepared first).
inline std::vector<uint8_t> EncodeJPEG(TPxBitmap& bitmap, TIOParamsVals& params, bool prepareMarkers = true) {
  TPxMemoryStream out;
  TRun run;
  if (prepareMarkers) PrepareJPEGMarkers(params);
  EncodeJPEGStream(out, bitmap, params, run.progress);
  EXPECT_FALSE(run.aborting);
  return StreamBytes(out);
}

struct TSegment {
  uint8_t code;
  std::string data;
};

// The marker segments from the start of the image up to the first scan.
inline std::vector<TSegment> Segments(const std::vector<uint8_t>& file) {
  std::vector<TSegment> out;
  size_t p = 2;
  while (p + 4 <= file.size() && file[p] == 0xFF) {
    const uint8_t code = file[p + 1];
    const size_t len = (file[p + 2] << 8) | file[p + 3];
    if (len < 2 || p + 2 + len > file.size()) break;
    out.push_back({code, std::string(file.begin() + p + 4, file.begin() + p + 2 + len)});
    if (code == 0xDA) break;
    p += 2 + len;
  }
  return out;
}

// A file with marker segments inserted right after its start-of-image marker.
inline std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& file, const std::vector<TSegment>& segments) {
  std::vector<uint8_t> out(file.begin(), file.begin() + 2);
  for (const TSegment& s : segments) {
    const size_t len = s.data.size() + 2;
    out.insert(out.end(), {0xFF, s.code, uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  out.insert(out.end(), file.begin() + 2, file.end());
  return out;
}

}  // namespace px::test
