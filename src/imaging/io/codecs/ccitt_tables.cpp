// The T.4 code tables, written as the standard prints them, and the decoder's lookup
// tables built from them once.
#include "imaging/io/codecs/ccitt_tables.h"

#include <array>

namespace px::ccitt {
namespace {

// "0011" -> {0x3, 4}, at compile time.
consteval TCode C(const char* s) {
  // Each character shifts one bit in from the right, so leading zeros add to Length but not to
  // Bits: "000111" and "111" both give Bits 7 and differ only in Length, which is why every lookup
  // and write uses both fields.
  uint16_t bits = 0;
  uint8_t length = 0;
  for (; *s; ++s, ++length) bits = static_cast<uint16_t>((bits << 1) | (*s == '1' ? 1 : 0));
  return {bits, length};
}

}  // namespace

// Index r is the code for a white run of exactly r pixels. The encoder picks term[run & 63] and
// BuildRunTable stores r as the decoded run, so the order of this table is the run length itself.
const TCode kWhiteTerminating[64] = {
    C("00110101"), C("000111"),   C("0111"),     C("1000"),     C("1011"),     C("1100"),     C("1110"),
    C("1111"),     C("10011"),    C("10100"),    C("00111"),    C("01000"),    C("001000"),   C("000011"),
    C("110100"),   C("110101"),   C("101010"),   C("101011"),   C("0100111"),  C("0001100"),  C("0001000"),
    C("0010111"),  C("0000011"),  C("0000100"),  C("0101000"),  C("0101011"),  C("0010011"),  C("0100100"),
    C("0011000"),  C("00000010"), C("00000011"), C("00011010"), C("00011011"), C("00010010"), C("00010011"),
    C("00010100"), C("00010101"), C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"),
    C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"), C("00001011"),
    C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"), C("00100101"), C("01011000"),
    C("01011001"), C("01011010"), C("01011011"), C("01001010"), C("01001011"), C("00110010"), C("00110011"),
    C("00110100"),
};

// The black terminating codes follow the same layout: index r is a black run of r pixels, from 0
// to 63.
const TCode kBlackTerminating[64] = {
    C("0000110111"),   C("010"),          C("11"),           C("10"),           C("011"),          C("0011"),
    C("0010"),         C("00011"),        C("000101"),       C("000100"),       C("0000100"),      C("0000101"),
    C("0000111"),      C("00000100"),     C("00000111"),     C("000011000"),    C("0000010111"),   C("0000011000"),
    C("0000001000"),   C("00001100111"),  C("00001101000"),  C("00001101100"),  C("00000110111"),  C("00000101000"),
    C("00000010111"),  C("00000011000"),  C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"),
    C("000001101000"), C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"), C("000011010011"),
    C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"), C("000001101100"), C("000001101101"),
    C("000011011010"), C("000011011011"), C("000001010100"), C("000001010101"), C("000001010110"), C("000001010111"),
    C("000001100100"), C("000001100101"), C("000001010010"), C("000001010011"), C("000000100100"), C("000000110111"),
    C("000000111000"), C("000000100111"), C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
};

// The encoder picks makeUp[(run >> 6) - 1]. A white run of 200 therefore sends index 2 (192), then
// the terminating code for 200 & 63 = 8.
const TCode kWhiteMakeUp[27] = {
    C("11011"),     C("10010"),     C("010111"),    C("0110111"),   C("00110110"),  C("00110111"),  C("01100100"),
    C("01100101"),  C("01101000"),  C("01100111"),  C("011001100"), C("011001101"), C("011010010"), C("011010011"),
    C("011010100"), C("011010101"), C("011010110"), C("011010111"), C("011011000"), C("011011001"), C("011011010"),
    C("011011011"), C("010011000"), C("010011001"), C("010011010"), C("011000"),    C("010011011"),
};

// Black make-up codes use the same index rule as the white ones. Several of them are 13 bits long,
// the longest codes any run table holds.
const TCode kBlackMakeUp[27] = {
    C("0000001111"),    C("000011001000"),  C("000011001001"),  C("000001011011"),  C("000000110011"),
    C("000000110100"),  C("000000110101"),  C("0000001101100"), C("0000001101101"), C("0000001001010"),
    C("0000001001011"), C("0000001001100"), C("0000001001101"), C("0000001110010"), C("0000001110011"),
    C("0000001110100"), C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"), C("0000001011011"),
    C("0000001100100"), C("0000001100101"),
};

// Both colours share these codes, and BuildRunTable puts the same entries into the white and the
// black table. For runs above kMaxRunCode, the encoder repeats entry 12 (2560) and then codes the
// remainder.
const TCode kExtendedMakeUp[13] = {
    C("00000001000"),  C("00000001100"),  C("00000001101"),  C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};

namespace {

using TRunTable = std::array<TRunEntry, 1u << kRunLookupBits>;

// Every index whose leading bits are the code maps to it.
template <typename TTable, typename TEntry>
void Place(TTable& table, int indexBits, TCode code, TEntry entry) {
  // free is the number of index bits after the code, so the code may not be longer than indexBits.
  // Example: the 4-bit pass code 0001 in the 7-bit mode table gives free 3 and first 1 << 3 = 8,
  // filling indexes 8 to 15.
  const int free = indexBits - code.Length;
  const uint32_t first = static_cast<uint32_t>(code.Bits) << free;
  // Whatever the following bits are, the leading code bits select the same entry. Entries overlap
  // only where one code is a prefix of another; there the later Place call wins.
  for (uint32_t i = 0; i < (1u << free); ++i) table[first + i] = entry;
}

// Each entry answers, for the next kRunLookupBits bits of data, which code starts there, how many
// bits it takes and whether it ends the run (terminating), adds to it (make-up) or is an
// end-of-line code.
TRunTable BuildRunTable(const TCode (&terminating)[64], const TCode (&makeUp)[27]) {
  // Value-initialised, so every index no code covers keeps Kind 0 (runInvalid) and Length 0. That
  // is how a decoder sees a bit pattern that begins no valid code.
  TRunTable t{};
  for (int r = 0; r < 64; ++r)
    Place(t, kRunLookupBits, terminating[r],
          TRunEntry{static_cast<uint16_t>(r), terminating[r].Length, runTerminating});
  // The stored Run is the pixel count itself: n = 0 gives 64, and n = 26 gives 1728.
  for (int n = 0; n < 27; ++n)
    Place(t, kRunLookupBits, makeUp[n], TRunEntry{static_cast<uint16_t>((n + 1) * 64), makeUp[n].Length, runMakeUp});
  // The stored Run goes from 1792 (n = 0) to 2560 (n = 12).
  for (int n = 0; n < 13; ++n)
    Place(t, kRunLookupBits, kExtendedMakeUp[n],
          TRunEntry{static_cast<uint16_t>(1792 + n * 64), kExtendedMakeUp[n].Length, runMakeUp});
  // The 12-bit end-of-line code leaves 1 free bit in a 13-bit index, so it fills indexes 2 and 3,
  // with Run 0.
  Place(t, kRunLookupBits, kEOL, TRunEntry{0, kEOL.Length, runEOL});
  return t;
}

}  // namespace

const TRunEntry* WhiteRunLookup() {
  // A function-local static is built once, on the first call; C++11 makes that initialisation
  // thread-safe. The returned pointer stays valid for the rest of the program.
  static const TRunTable table = BuildRunTable(kWhiteTerminating, kWhiteMakeUp);
  return table.data();
}

const TRunEntry* BlackRunLookup() {
  static const TRunTable table = BuildRunTable(kBlackTerminating, kBlackMakeUp);
  return table.data();
}

// Mode codes are at most 7 bits long, so kModeLookupBits = 7 covers all of them. Indexes that no
// Place call covers keep Mode 0 (modeInvalid).
const TModeEntry* ModeLookup() {
  static const auto table = [] {
    std::array<TModeEntry, 1u << kModeLookupBits> t{};
    // Pass mode (0001) fills indexes 8 to 15, and horizontal mode (001) fills indexes 16 to 31.
    Place(t, kModeLookupBits, kPassCode, TModeEntry{modePass, kPassCode.Length});
    Place(t, kModeLookupBits, kHorizontalCode, TModeEntry{modeHorizontal, kHorizontalCode.Length});
    // kVerticalCodes and the TMode values from modeVL3 are in the same order, so modeVL3 + d gives
    // VL3 through VR3. V0, a single 1 bit, fills the whole upper half of the table (64 to 127).
    for (int d = 0; d < 7; ++d)
      Place(t, kModeLookupBits, kVerticalCodes[d],
            TModeEntry{static_cast<uint8_t>(modeVL3 + d), kVerticalCodes[d].Length});
    // A 7-bit code fills exactly one index; this one is 0000001.
    Place(t, kModeLookupBits, TCode{0x1, 7}, TModeEntry{modeExtension, 7});  // 0000001xxx
    // Seven zero bits land only at index 0.
    Place(t, kModeLookupBits, TCode{0x0, 7}, TModeEntry{modeZeros, 7});
    return t;
  }();
  // The table is 1 << kModeLookupBits = 128 entries long, built once like the run tables.
  return table.data();
}

}  // namespace px::ccitt
