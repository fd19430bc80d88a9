// Writes a binary PPM (P6, 8-bit) picture as a 256-colour GIF, or reads a GIF, and prints
// the seconds the codec took (reading the PPM and writing the file excluded);
// bench/compare-gif.sh times it against other tools.
//
//   gif_file write IN.ppm OUT.gif
//   gif_file read IN.gif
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
#include "imaging/io/codecs/gif_format.h"
#include "ppm_file.h"

namespace {

using pxbench::ReadPpm;
using pxbench::Since;

}  // namespace

int main(int argc, char** argv) {
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  px::TIOParamsVals params;
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
    px::TPxBitmap picture;
    if (!ReadPpm(argv[2], picture)) {
      std::cerr << argv[2] << ": not a readable 8-bit binary PPM\n";
      return 1;
    }
    px::TPxMemoryStream out;
    const auto start = std::chrono::steady_clock::now();
    px::EncodeGIFStream(out, picture, params, progress);
    const double seconds = Since(start);
    std::ofstream(argv[3], std::ios::binary)
        .write(reinterpret_cast<const char*>(out.Memory()), static_cast<std::streamsize>(out.Size()));
    std::printf("%.4f s  %lld bytes\n", seconds, static_cast<long long>(out.Size()));
    return aborted ? 1 : 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    px::TPxFileStream in(argv[2], px::fmOpenRead);
    px::TPxBufferedReadStream buffered(in);
    px::TPxBitmap picture;
    picture.SetMinFileSize(INT64_MAX);
    std::unique_ptr<px::TPxMask> mask;
    const auto start = std::chrono::steady_clock::now();
    px::LoadGIFStream(buffered, picture, params, progress, mask);
    const double seconds = Since(start);
    std::printf("%.4f s  %d x %d\n", seconds, picture.Width(), picture.Height());
    return aborted ? 1 : 0;
  }
  std::cerr << "usage: gif_file write IN.ppm OUT.gif | gif_file read IN.gif\n";
  return 2;
}
