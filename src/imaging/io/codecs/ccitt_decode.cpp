// Decoding CCITT bilevel data: modified Huffman (byte-aligned one-dimensional rows), T.4
// one- and two-dimensional with or without end-of-line codes, and T.6. Extensions
// (uncompressed mode) are refused.
//
// A row is held as its changing elements: the positions where the colour changes,
// starting from white, so even indexes start black runs and odd ones white runs. The
// decoder reads codes through lookup tables, bounds every position by the width and
// every row by width + 2 changes, and never reads past the data: bits past its end read
// as zeros, which no code consists of.
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/ccitt_tables.h"

namespace px {
namespace {

using namespace ccitt;

// Sets the bits [from, to) of a row, most significant bit first.
void SetBlack(uint8_t* row, int from, int to) {
  if (from >= to) return;
  int first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  row[last] |= tail;
}

}  // namespace

struct TCCITTDecoder::TState {
  std::span<const uint8_t> Data;
  int Width;
  TCCITTScheme Scheme;
  bool TwoDimensional;  // T.4 with two-dimensional rows allowed
  const uint8_t* Map;   // byte translation: identity or bit reversal

  // Bit reader: the next bits MSB-aligned in Buffer, Count of them valid (or zeros past
  // the data's end); Next is the next data byte to load, Loaded counts bytes loaded
  // including the zeros past the end.
  uint64_t Buffer = 0;
  int Count = 0;
  size_t Next = 0;
  uint64_t Loaded = 0;

  std::vector<int> Ref, Cur;  // changing elements of the reference and coding rows
  bool Resync = false;        // T.4: skip to the next end-of-line code before the next row
  bool Ended = false;         // the data is known to have ended (RTC, EOFB, no bits left)
  bool HitEOL = false;        // the row broke off at an end-of-line code, left unread
  bool FirstRow = true;       // T.4: nothing read yet

  void Fill() {
    while (Count <= 56) {
      uint8_t b = 0;
      if (Next < Data.size()) b = Map[Data[Next++]];
      Buffer |= static_cast<uint64_t>(b) << (56 - Count);
      Count += 8;
      ++Loaded;
    }
  }
  uint32_t Peek(int bits) const { return static_cast<uint32_t>(Buffer >> (64 - bits)); }
  void Skip(int bits) {
    Buffer <<= bits;
    Count -= bits;
  }
  uint64_t Consumed() const { return Loaded * 8 - static_cast<uint64_t>(Count); }
  bool PastEnd() const { return Consumed() > static_cast<uint64_t>(Data.size()) * 8; }
  bool AtEnd() const { return Consumed() >= static_cast<uint64_t>(Data.size()) * 8; }
  void AlignToByte() { Skip(static_cast<int>(Consumed() & 7) ? 8 - static_cast<int>(Consumed() & 7) : 0); }

  // Zero bits ahead (fill), up to the next one bit or the data's end; 64 when all the
  // buffered bits are zero.
  int LeadingZeros() {
    Fill();
    return Buffer ? __builtin_clzll(Buffer) : 64;
  }

  // Consumes an end-of-line code (after any fill zeros) when one comes next. Eleven
  // zeros start one: no run or mode code has more than seven.
  bool SkipEOL() {
    int z = LeadingZeros();
    if (z < 11) return false;
    while (z >= 48) {  // long fill, or the data's end: skip zeros a chunk at a time
      if (AtEnd()) return false;
      Skip(40);
      z = LeadingZeros();
    }
    Skip(z + 1);
    return true;
  }

  // Skips past the next end-of-line code; false when the data ends first.
  bool SkipToEOL() {
    while (!SkipEOL()) {
      if (AtEnd()) return false;
      const int z = LeadingZeros();  // below 11 here: drop the zeros and the one after them
      Skip(z + 1);
    }
    return true;
  }

  // One run of a colour: make-up codes then a terminating code. -1 on a bad code; an
  // end-of-line code is left unread for the next row. Make-up codes that reach the
  // row's end (left pixels) need no terminating code, as some writers omit it.
  int DecodeRun(const TRunEntry* table, int left) {
    int run = 0;
    for (;;) {
      Fill();
      const TRunEntry& e = table[Peek(kRunLookupBits)];
      if (e.Kind != runTerminating && e.Kind != runMakeUp) {
        if (run > 0 && run >= left) return run;
        if (e.Kind == runEOL) HitEOL = true;
        return -1;
      }
      Skip(e.Length);
      run += e.Run;
      if (e.Kind == runTerminating) return run;
      // A page never needs more than its width; stop a run of make-up codes early.
      if (run > Width + kMaxRunCode) return -1;
    }
  }

  bool Push(int a) {
    if (Cur.size() > static_cast<size_t>(Width) + 2) return false;  // more changes than pixels
    Cur.push_back(a);
    return true;
  }

  bool Decode1D() {
    int a0 = 0;
    int color = 0;
    while (a0 < Width) {
      const int run = DecodeRun(color ? BlackRunLookup() : WhiteRunLookup(), Width - a0);
      if (run < 0 || PastEnd()) return false;
      // A run past the width is clamped: a slightly wrong row beats none.
      a0 = std::min(Width, a0 + run);
      if (!Push(a0)) return false;
      color ^= 1;
    }
    return true;
  }

  bool Decode2D() {
    const int* ref = Ref.data();
    int a0 = -1;  // the imaginary white element before the row
    int color = 0;
    size_t j = 0;
    while (a0 < Width) {
      Fill();
      const TModeEntry m = ModeLookup()[Peek(kModeLookupBits)];
      if (m.Mode == modeInvalid || m.Mode == modeExtension) return false;
      if (m.Mode == modeZeros) {
        // An end-of-line code ends the row early (T.4), or the data (T.6).
        const int z = LeadingZeros();
        HitEOL = z >= 11 && z < 64;
        return false;
      }
      Skip(m.Length);
      if (m.Mode == modeHorizontal) {
        const int start = std::max(a0, 0);
        const int r1 = DecodeRun(color ? BlackRunLookup() : WhiteRunLookup(), Width - start);
        const int r2 = r1 < 0 ? -1 : DecodeRun(color ? WhiteRunLookup() : BlackRunLookup(), Width - start - r1);
        if (r2 < 0 || PastEnd()) return false;
        const int a1 = std::min(Width, start + r1);
        const int a2 = std::min(Width, a1 + r2);
        if (!Push(a1) || !Push(a2)) return false;
        a0 = a2;
        continue;
      }
      if (PastEnd()) return false;
      // b1: the first change on the reference row right of a0 that starts a run of the
      // other colour; b2 the change after it. Ref ends with three entries of Width, and
      // is non-decreasing, so both are found within it.
      while (j > 0 && ref[j - 1] > a0) --j;
      while (ref[j] <= a0) ++j;
      if ((j & 1) != static_cast<size_t>(color)) ++j;
      const int b1 = ref[j], b2 = ref[j + 1];
      if (m.Mode == modePass) {
        a0 = b2;
        continue;
      }
      const int a1 = b1 + (m.Mode - modeV0);
      if (a1 < std::max(a0, 0)) return false;
      a0 = std::min(a1, Width);
      if (!Push(a0)) return false;
      color ^= 1;
    }
    return true;
  }

  // Reads the end-of-line codes (and tag bits) before a T.4 row. Returns the tag: true
  // for a one-dimensional row. Sets Ended when only end-of-line codes and fill remain.
  bool StartT4Row() {
    if (FirstRow) {
      // T.4 puts an end-of-line code before the first row too; bits before the first
      // one are not a row. Data without any end-of-line code is read from its start.
      FirstRow = false;
      if (LeadingZeros() < 11) {
        const uint64_t buffer = Buffer, loaded = Loaded;
        const int count = Count;
        const size_t next = Next;
        if (SkipToEOL()) {
          ReadTag();
        } else {
          Buffer = buffer, Loaded = loaded, Count = count, Next = next;
        }
      }
    }
    if (Resync) {
      SkipToEOL();
      Resync = false;
      ReadTag();
    }
    // Any number of end-of-line codes (the return to control at the end has six), each
    // followed by its tag bit in two-dimensional data.
    while (SkipEOL()) ReadTag();
    if (AtEnd()) Ended = true;
    return OneD;
  }
  void ReadTag() {
    if (!TwoDimensional) return;
    Fill();
    OneD = Peek(1) == 1;
    Skip(1);
  }
  // The tag of the last end-of-line code; rows without one repeat the last tag.
  bool OneD = true;
};

TCCITTDecoder::TCCITTDecoder(std::span<const uint8_t> data, int width, TCCITTScheme scheme, uint32_t t4Options,
                             bool reverseBits)
    : fState(std::make_unique<TState>()) {
  TState& s = *fState;
  s.Data = data;
  s.Width = width;
  s.Scheme = scheme;
  s.TwoDimensional = scheme == ccittT4 && (t4Options & 1);
  s.Map = reverseBits ? kReversed.data() : kIdentity.data();
  if (width > 0) {
    // The changes a row can hold are bounded by its width and by the bits of data.
    const size_t cap = std::min<size_t>(static_cast<size_t>(width), data.size() * 8) + 8;
    s.Ref.reserve(cap);
    s.Cur.reserve(cap);
    s.Ref.assign(3, width);  // the all-white row above the first
  }
}

TCCITTDecoder::~TCCITTDecoder() = default;

bool TCCITTDecoder::DecodeRow(std::span<uint8_t> row) {
  TState& s = *fState;
  if (s.Width <= 0 || row.size() < (static_cast<size_t>(s.Width) + 7) / 8) return false;
  const size_t rowBytes = (static_cast<size_t>(s.Width) + 7) / 8;
  std::memset(row.data(), 0, rowBytes);

  s.Cur.clear();
  bool ok = false;
  if (!s.Ended) {
    switch (s.Scheme) {
      case ccittModifiedHuffman:
        s.AlignToByte();
        ok = !s.AtEnd() && s.Decode1D();
        break;
      case ccittT4: {
        const bool oneD = s.StartT4Row();
        if (s.Ended) break;
        s.HitEOL = false;
        ok = oneD ? s.Decode1D() : s.Decode2D();
        // After bad data, pick up at the next end-of-line code, unless already there.
        if (!ok) s.Resync = !s.HitEOL;
        break;
      }
      case ccittT6:
        ok = s.Decode2D();
        if (!ok) s.Ended = true;  // without end-of-line codes there is no resynchronising
        break;
    }
  }

  // Paint the black runs decoded. A row cut short inside a black run ends white at that
  // run's start, so drop a change that starts black without an end.
  if (s.Cur.size() & 1) s.Cur.pop_back();
  for (size_t i = 0; i + 1 < s.Cur.size(); i += 2) SetBlack(row.data(), s.Cur[i], std::min(s.Cur[i + 1], s.Width));

  // This row is the next one's reference, ending in entries of the width.
  s.Cur.resize(s.Cur.size() + 3, s.Width);
  std::swap(s.Ref, s.Cur);
  return ok;
}

}  // namespace px
