// Quantizes a binary PPM (P6, 8-bit) picture to 256 colours, mapping every pixel, and
// prints the seconds that took and a checksum of the indexes; bench/compare-quantize.sh
// times it against other tools. With --make it writes the synthetic photograph instead.
//
//   quantize_file IN.ppm [COLOURS]
//   quantize_file --make WIDTH HEIGHT OUT.ppm
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/quant/quantizer.h"
#include "ppm_file.h"
#include "synthetic_photo.h"

namespace {

using pxbench::ReadPpm;

bool WritePpm(const char* path, px::TPxBitmap& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.Width() << ' ' << picture.Height() << "\n255\n";
  std::vector<uint8_t> rgb(static_cast<size_t>(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.Scanline(y);
    for (int x = 0; x < picture.Width(); ++x) {
      rgb[3 * x] = row[3 * x + 2];
      rgb[3 * x + 1] = row[3 * x + 1];
      rgb[3 * x + 2] = row[3 * x];
    }
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
    px::TPxBitmap picture;
    picture.SetMinFileSize(INT64_MAX);
    if (!picture.Allocate(std::atoi(argv[2]), std::atoi(argv[3]), px::px24RGB)) return 1;
    pxbench::FillSyntheticPhoto(picture);
    return WritePpm(argv[4], picture) ? 0 : 1;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: quantize_file IN.ppm [COLOURS] | quantize_file --make WIDTH HEIGHT OUT.ppm\n";
    return 2;
  }
  const int nCol = argc == 3 ? std::atoi(argv[2]) : 256;
  px::TPxBitmap picture;
  if (!ReadPpm(argv[1], picture)) {
    std::cerr << argv[1] << ": not a readable 8-bit binary PPM\n";
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  std::array<px::TRGB, 256> palette{};
  px::TPxQuantizer quantizer(picture, palette, nCol);
  std::vector<uint8_t> indexes(static_cast<size_t>(picture.Width()) * picture.Height());
  quantizer.MapPicture(picture, [&](int y) { return indexes.data() + static_cast<size_t>(y) * picture.Width(); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  uint64_t checksum = 0;  // each index weighted by its position, so order counts
  for (size_t i = 0; i < indexes.size(); ++i) checksum += indexes[i] * (i % 65521 + 1);
  std::printf("%.4f s  checksum %016llx  sampling factor %d\n", seconds, static_cast<unsigned long long>(checksum),
              quantizer.SamplingFactor());
  return 0;
}
