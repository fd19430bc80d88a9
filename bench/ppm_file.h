#pragma once

// Binary PPM (P6, 8-bit) input for the whole-file benchmark programs: the pictures the
// comparison scripts make and hand to every tool alike.

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <istream>
#include <vector>

#include "imaging/buffer/pxbitmap.h"

namespace pxbench {

// The next header number, skipping white space and comments.
inline bool ReadPpmNumber(std::istream& in, long& value) {
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {}
    } else if (!std::isspace(c)) {
      break;
    }
  }
  if (c == EOF || !std::isdigit(c)) return false;
  value = c - '0';
  while ((c = in.peek()) != EOF && std::isdigit(c)) {
    value = value * 10 + (in.get() - '0');
    if (value > INT_MAX) return false;
  }
  return true;
}

// Reads the file into a px24RGB picture held in memory, a row at a time.
inline bool ReadPpm(const char* path, px::TPxBitmap& picture) {
  std::ifstream in(path, std::ios::binary);
  char magic[2];
  long w = 0, h = 0, maxval = 0;
  if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6') return false;
  if (!ReadPpmNumber(in, w) || !ReadPpmNumber(in, h) || !ReadPpmNumber(in, maxval) || maxval != 255 || w < 1 || h < 1 ||
      w > INT_MAX / 3)
    return false;
  in.get();  // the single white-space byte before the pixels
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

// Seconds since start.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace pxbench
