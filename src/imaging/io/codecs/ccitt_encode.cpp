// Encoding CCITT bilevel data: modified Huffman, T.4 one- and two-dimensional (K = 4)
// and T.6, as TIFF stores them.
//
// Each row is first reduced to its changing elements, found a byte (or eight bytes) at
// a time over runs of one colour; the codes are then chosen from those positions alone.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/ccitt_tables.h"

namespace px {
namespace {

using namespace ccitt;

constexpr int kK = 4;  // T.4 two-dimensional: one one-dimensional row in every four

// The position of the first pixel at or after from whose colour differs from color
// (0 white, 1 black), or width when there is none.
int NextChange(const uint8_t* row, int width, int from, int color) {
  if (from >= width) return width;
  const uint8_t flip = color ? 0xFF : 0x00;
  const int bytes = (width + 7) >> 3;
  int i = from >> 3;
  uint8_t b = static_cast<uint8_t>((row[i] ^ flip) & (0xFF >> (from & 7)));
  while (!b) {
    if (++i >= bytes) return width;
    // Eight bytes of one colour at a time.
    while (i + 8 <= bytes) {
      uint64_t w;
      std::memcpy(&w, row + i, 8);
      if (w != (color ? ~uint64_t{0} : 0)) break;
      i += 8;
    }
    if (i >= bytes) return width;
    b = static_cast<uint8_t>(row[i] ^ flip);
  }
  return std::min(width, (i << 3) + std::countl_zero(b));
}

}  // namespace

struct TCCITTEncoder::TState {
  int Width;
  TCCITTScheme Scheme;
  bool TwoDimensional;
  bool Reverse;
  int Row = 0;
  std::vector<int> Ref, Cur;  // changing elements, ending in three entries of the width

  // Bits waiting to be written, right-aligned in Acc.
  uint64_t Acc = 0;
  int Bits = 0;

  void Put(TCode c, std::vector<uint8_t>& out) {
    Acc = (Acc << c.Length) | c.Bits;
    Bits += c.Length;
    while (Bits >= 8) {
      Bits -= 8;
      const uint8_t b = static_cast<uint8_t>(Acc >> Bits);
      out.push_back(Reverse ? kReversed[b] : b);
    }
  }
  // Pads the last byte with zeros.
  void Flush(std::vector<uint8_t>& out) {
    if (Bits) Put(TCode{0, static_cast<uint8_t>(8 - Bits)}, out);
  }

  void PutRun(int run, int color, std::vector<uint8_t>& out) {
    const TCode* term = color ? kBlackTerminating : kWhiteTerminating;
    const TCode* makeUp = color ? kBlackMakeUp : kWhiteMakeUp;
    while (run > kMaxRunCode) {
      Put(kExtendedMakeUp[12], out);
      run -= kMaxRunCode;
    }
    if (run >= 1792) {
      Put(kExtendedMakeUp[(run - 1792) >> 6], out);
    } else if (run >= 64) {
      Put(makeUp[(run >> 6) - 1], out);
    }
    Put(term[run & 63], out);
  }

  void Changes(const uint8_t* row, std::vector<int>& changes) const {
    changes.clear();
    int color = 0;
    for (int a = NextChange(row, Width, 0, 0); a < Width; a = NextChange(row, Width, a, color)) {
      changes.push_back(a);
      color ^= 1;
    }
    changes.resize(changes.size() + 3, Width);
  }

  void Encode1D(std::vector<uint8_t>& out) {
    int a0 = 0;
    for (size_t i = 0; a0 < Width; ++i) {
      PutRun(Cur[i] - a0, static_cast<int>(i & 1), out);
      a0 = Cur[i];
    }
  }

  // The coding procedure of T.4 section 4.2.1.3: pass, vertical or horizontal mode for
  // each step, from the changes of this row (a1, a2) and the row above (b1, b2).
  void Encode2D(std::vector<uint8_t>& out) {
    const int* ref = Ref.data();
    const int* cur = Cur.data();
    int a0 = -1;  // the imaginary white element before the row
    size_t i = 0, j = 0;
    while (a0 < Width) {
      const int color = static_cast<int>(i & 1);
      const int a1 = cur[i];
      while (j > 0 && ref[j - 1] > a0) --j;
      while (ref[j] <= a0) ++j;
      if ((j & 1) != static_cast<size_t>(color)) ++j;
      const int b1 = ref[j], b2 = ref[j + 1];
      if (b2 < a1) {
        Put(kPassCode, out);
        a0 = b2;
      } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
        Put(kVerticalCodes[a1 - b1 + 3], out);
        a0 = a1;
        ++i;
      } else {
        const int a2 = cur[i + 1];
        Put(kHorizontalCode, out);
        PutRun(a1 - std::max(a0, 0), color, out);
        PutRun(a2 - a1, color ^ 1, out);
        a0 = a2;
        i += 2;
      }
    }
  }
};

TCCITTEncoder::TCCITTEncoder(int width, TCCITTScheme scheme, bool twoDimensional, bool reverseBits)
    : fState(std::make_unique<TState>()) {
  TState& s = *fState;
  s.Width = std::max(width, 0);
  s.Scheme = scheme;
  s.TwoDimensional = scheme == ccittT4 && twoDimensional;
  s.Reverse = reverseBits;
  s.Ref.assign(3, s.Width);  // the all-white row above the first
}

TCCITTEncoder::~TCCITTEncoder() = default;

void TCCITTEncoder::EncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  TState& s = *fState;
  if (s.Width <= 0 || row.size() < (static_cast<size_t>(s.Width) + 7) / 8) return;
  s.Changes(row.data(), s.Cur);
  switch (s.Scheme) {
    case ccittModifiedHuffman:
      s.Encode1D(out);
      s.Flush(out);
      break;
    case ccittT4:
      s.Put(kEOL, out);
      if (!s.TwoDimensional) {
        s.Encode1D(out);
      } else if (s.Row % kK == 0) {
        s.Put(TCode{1, 1}, out);
        s.Encode1D(out);
      } else {
        s.Put(TCode{0, 1}, out);
        s.Encode2D(out);
      }
      break;
    case ccittT6: s.Encode2D(out); break;
  }
  std::swap(s.Ref, s.Cur);
  ++s.Row;
}

void TCCITTEncoder::Finish(std::vector<uint8_t>& out) {
  TState& s = *fState;
  if (s.Scheme == ccittT6) {
    s.Put(kEOL, out);
    s.Put(kEOL, out);
  }
  s.Flush(out);
}

}  // namespace px
