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
#include "imaging/io/codecs/pcx_format.h"
#include "imaging/io/codecs/tga_format.h"
#include "ppm_file.h"

namespace {

using pxbench::ReadPpm;
using pxbench::Since;

bool IsTga(const std::string& path) {
  return path.size() > 4 &&
         (path.compare(path.size() - 4, 4, ".tga") == 0 || path.compare(path.size() - 4, 4, ".TGA") == 0);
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
