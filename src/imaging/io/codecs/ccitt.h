#pragma once

// The CCITT bilevel coders of TIFF (ITU-T T.4 one- and two-dimensional, T.6), a row at a
// time. Rows are packed 8 pixels a byte, most significant bit first, with 1 for black
// (the layout of a white-is-zero page); the coders know nothing of photometrics.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace px {

// The coding of a TIFF page: compression 2 (modified Huffman, rows byte-aligned, no
// end-of-line codes), 3 (T.4; two-dimensional when bit 0 of tag 292 is set) or 4 (T.6).
enum TCCITTScheme : uint8_t { ccittModifiedHuffman, ccittT4, ccittT6 };

// Decodes the rows of one strip or tile.
class TCCITTDecoder {
 public:
  // t4Options is tag 292 (bit 0 two-dimensional, bit 2 fill bits before end-of-line
  // codes); reverseBits is fill order 2.
  TCCITTDecoder(std::span<const uint8_t> data, int width, TCCITTScheme scheme, uint32_t t4Options, bool reverseBits);
  ~TCCITTDecoder();
  TCCITTDecoder(const TCCITTDecoder&) = delete;
  TCCITTDecoder& operator=(const TCCITTDecoder&) = delete;

  // Decodes the next row into row ((width + 7) / 8 bytes, padding bits 0). False on bad
  // data or when the data ends before the row; the row then holds what was decoded of it
  // and white after that. After a bad T.4 row the next call resumes at the next
  // end-of-line code; after a bad T.6 row every later row is white (and false). Runs
  // past the width are cut at the width, not refused.
  bool DecodeRow(std::span<uint8_t> row);

 private:
  struct TState;
  std::unique_ptr<TState> fState;
};

// Encodes the rows of one strip.
class TCCITTEncoder {
 public:
  // T.4 rows each start with an end-of-line code (followed by the one-/two-dimensional
  // tag bit when twoDimensional); twoDimensional codes each row after the first of every
  // K = 4 against the row above. T.6 codes every row against the one above, starting
  // from an imaginary white row. reverseBits writes fill order 2.
  TCCITTEncoder(int width, TCCITTScheme scheme, bool twoDimensional, bool reverseBits);
  ~TCCITTEncoder();
  TCCITTEncoder(const TCCITTEncoder&) = delete;
  TCCITTEncoder& operator=(const TCCITTEncoder&) = delete;

  // Appends the coded row ((width + 7) / 8 bytes; bits past the width are ignored).
  void EncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& out);
  // Ends the strip: the end-of-facsimile-block of T.6, the padding bits of the last byte.
  void Finish(std::vector<uint8_t>& out);

 private:
  struct TState;
  std::unique_ptr<TState> fState;
};

}  // namespace px
