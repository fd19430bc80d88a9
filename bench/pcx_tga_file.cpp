// Writes a binary PPM (P6, 8-bit) picture as a 24-bit run-length coded PCX or TGA, or
// reads one, and prints the seconds the codec took (reading the PPM and writing the file
// excluded); bench/compare-pcx-tga.sh times it against other tools.
//
//   pcx_tga_file write IN.ppm OUT.pcx|OUT.tga
//   pcx_tga_file read IN.pcx|IN.tga
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/pcx.h"
#include "imaging/io/codecs/tga.h"

namespace {

bool ReadPpm(const char* path, px::TPxBitmap& picture) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  long w = 0, h = 0, maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w < 1 || h < 1 || w > INT_MAX / 3)
    return false;
  in.get();
  picture.SetMinFileSize(INT64_MAX);
  if (!picture.Allocate(static_cast<int>(w), static_cast<int>(h), px::px24RGB)) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) return false;
    uint8_t* row = picture.Scanline(y);
    for (long x = 0; x < w; ++x) {
      row[3 * x] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x];
    }
  }
  return true;
}

bool IsTga(const std::string& path) {
  return path.size() > 4 && (path.compare(path.size() - 4, 4, ".tga") == 0 || path.compare(path.size() - 4, 4, ".TGA") == 0);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  px::TIOParamsVals params;  // the defaults: 24 bits, run-length coded
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
    px::TPxBitmap picture;
    if (!ReadPpm(argv[2], picture)) {
      std::cerr << argv[2] << ": not a readable 8-bit binary PPM\n";
      return 1;
    }
    px::TPxFileStream out(argv[3], px::fmCreate);
    const auto start = std::chrono::steady_clock::now();
    if (IsTga(argv[3]))
      px::EncodeTGAStream(out, picture, params, nullptr, progress);
    else
      px::EncodePCXStream(out, picture, params, progress);
    const double seconds = Since(start);
    std::printf("%.4f s  %lld bytes\n", seconds, static_cast<long long>(out.Size()));
    return aborted ? 1 : 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    px::TPxFileStream in(argv[2], px::fmOpenRead);
    px::TPxBitmap picture;
    picture.SetMinFileSize(INT64_MAX);
    std::unique_ptr<px::TPxMask> mask;
    const auto start = std::chrono::steady_clock::now();
    if (IsTga(argv[2]))
      px::DecodeTGAStream(in, picture, params, false, mask, false, progress);
    else
      px::DecodePCXStream(in, picture, params, false, progress, in.Size());
    const double seconds = Since(start);
    std::printf("%.4f s  %d x %d\n", seconds, picture.Width(), picture.Height());
    return aborted ? 1 : 0;
  }
  std::cerr << "usage: pcx_tga_file write IN.ppm OUT.pcx|OUT.tga\n       pcx_tga_file read IN.pcx|IN.tga\n";
  return 2;
}
