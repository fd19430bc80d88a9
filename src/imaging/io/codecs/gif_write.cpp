// GIF writer: one picture as a one-frame GIF with a global colour table of 2 to 256
// entries, a graphic control extension, a comment extension and LZW image data.
// Black-and-white output at 1 bit; palette output from the quantizer at 2 to 8 bits.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/gif_lzw.h"
#include "imaging/io/codecs/text_conv.h"
#include "imaging/io/codecs/working_copy.h"
#include "imaging/quant/quantizer.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The built-in encoder is the process default from start-up, so new parameters copy it.
const bool kEncoderInstalled = [] {
  DefaultGIFLZWCompFunc() = StandardGIFLZWEncoder;
  return true;
}();

constexpr int kMaxSide = 65535;  // the descriptor's 16-bit fields

int Grey(TRGB c) { return static_cast<int>(Round((21.0 * c.r + 71.0 * c.g + 8.0 * c.b) / 100.0)); }

// The colour of every pixel, a row at a time, for any pixel format.
void RowColors(const TPxBitmap& bitmap, int y, std::vector<TRGB>& out) {
  const int w = bitmap.Width();
  out.resize(static_cast<size_t>(w));
  if (bitmap.PixelFormat() == px24RGB) {
    std::memcpy(out.data(), bitmap.ReadRows().Row(y), static_cast<size_t>(w) * sizeof(TRGB));
  } else if (bitmap.PixelFormat() == px8p) {
    const uint8_t* row = bitmap.ReadRows().Row(y);
    for (int x = 0; x < w; ++x) out[x] = bitmap.Palette(row[x]);
  } else {
    for (int x = 0; x < w; ++x) out[x] = bitmap.PixelAsRGB(x, y);
  }
}

// The black-and-white picture the 1-bit output stores. A picture of exactly two colours
// keeps them apart (the darker one, by grey level, becomes black; on equal grey levels
// the first pixel's colour does); any other goes through the general conversion.
std::unique_ptr<TPxBitmap> MakeBlackAndWhite(const TPxBitmap& source) {
  const int w = source.Width(), h = source.Height();
  std::vector<TRGB> colors;
  TRGB first{}, other{};
  int distinct = 0;
  for (int y = 0; y < h && distinct < 3; ++y) {
    RowColors(source, y, colors);
    for (int x = 0; x < w && distinct < 3; ++x) {
      const TRGB c = colors[x];
      if (distinct == 0) {
        first = c, distinct = 1;
      } else if (!(c == first) && (distinct == 1 || !(c == other))) {
        if (distinct == 1) other = c;
        ++distinct;
      }
    }
  }
  auto bw = std::make_unique<TPxBitmap>();
  if (distinct != 2) {
    bw->Assign(source);
    bw->RemoveAlphaChannel(false, clBlack);
    bw->SetPixelFormat(px1g);
    return bw->PixelFormat() == px1g ? std::move(bw) : nullptr;
  }
  if (!bw->Allocate(w, h, px1g)) return nullptr;
  const bool invert = Grey(other) < Grey(first);
  const TPxRowWriter bwRows = bw->WriteRows();
  for (int y = 0; y < h; ++y) {
    RowColors(source, y, colors);
    uint8_t* row = bwRows.Row(y);
    std::memset(row, 0, static_cast<size_t>(bw->RowLen()));
    for (int x = 0; x < w; ++x)
      if ((colors[x] == first) == invert) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return bw;
}

// A comment line in Latin-1; characters beyond it become '?'.
std::string CommentBytes(const std::string& utf8) {
  if (auto latin1 = Utf8ToLatin1(utf8)) return *latin1;
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    const size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    uint32_t cp = lead;
    if (len == 2 && i + 1 < utf8.size()) cp = ((lead & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
    out.push_back(len <= 2 && cp < 256 ? static_cast<char>(cp) : '?');
    i += len;
  }
  return out;
}

// Whether a palette picture uses an index of entryCount or above.
bool UsesIndexFrom(const TPxBitmap& bitmap, int entryCount) {
  const TPxRowReader rows = bitmap.ReadRows();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = rows.Row(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      if (row[x] >= entryCount) return true;
  }
  return false;
}

// The first of entries 0..count-1 with the smallest sum of channel differences.
int NearestEntry(const std::array<TRGB, 256>& palette, int count, TRGB c) {
  int best = 0, bestDiff = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const TRGB p = palette[static_cast<size_t>(i)];
    const int diff = std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
    if (diff < bestDiff) best = i, bestDiff = diff;
  }
  return best;
}

}  // namespace

void EncodeGIFStream(TPxStream& Stream, const TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  auto abort = [&](const std::string& why) { Progress.Fail(why); };
  Progress.Report(0);
  if (Progress.Aborted()) return;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == pxnull) return abort("GIF: no picture to write");
  if (w > kMaxSide || h > kMaxSide)
    return abort("GIF: " + std::to_string(w) + " x " + std::to_string(h) + " is beyond GIF's 65535 pixels a side");

  // Output depth and the working picture: px1g at 1 bit, px8p or px24RGB above.
  const int depth = std::clamp(Params.BitsPerSample, 1, 8);
  const bool hasAlpha = Bitmap.HasAlphaChannel();
  // Black, white and a transparent entry need a table of 4: a 1-bit picture with alpha
  // is written at 2 bits.
  const int bits = depth == 1 && hasAlpha ? 2 : depth;
  const int entries = 1 << bits;
  const int colors = hasAlpha ? entries - 1 : entries;  // N; index N marks transparency
  if (hasAlpha) Params.GIF_FlagTranspColor = true;

  std::unique_ptr<TPxBitmap> owned;
  const TPxBitmap* work = &Bitmap;
  if (depth == 1) {
    if (Bitmap.PixelFormat() != px1g) work = (owned = MakeBlackAndWhite(Bitmap)).get();
  } else if (Bitmap.PixelFormat() != px8p && Bitmap.PixelFormat() != px24RGB) {
    work = (owned = MakeWorkingCopy(Bitmap, px24RGB)).get();
  } else if (Bitmap.PixelFormat() == px8p && UsesIndexFrom(Bitmap, colors)) {
    // Indexes past the table (or on the transparent entry) would change colour: quantize.
    work = (owned = MakeWorkingCopy(Bitmap, px24RGB)).get();
  }
  if (!work) return abort("GIF: cannot make the working picture");
  const TPxPixelFormat format = work->PixelFormat();

  // The index buffer, rows top to bottom.
  std::vector<uint8_t> indexes(static_cast<size_t>(int64_t{w} * h));
  std::array<TRGB, 256> palette{};
  std::unique_ptr<TPxQuantizer> quantizer;
  const TPxBitmap* alpha = hasAlpha ? Bitmap.ExistingAlphaChannel() : nullptr;
  const uint8_t transparentIndex = static_cast<uint8_t>(colors);
  const TPxRowReader workRows = work->ReadRows();
  if (format == px1g) {
    palette[1] = TRGB{255, 255, 255};
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = workRows.Row(y);
      uint8_t* out = indexes.data() + static_cast<int64_t>(y) * w;
      for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (alpha) {
        const uint8_t* a = alpha->ReadRows().Row(y);
        for (int x = 0; x < w; ++x)
          if (a[x] < 255) out[x] = transparentIndex;
      }
    }
  } else {
    quantizer = std::make_unique<TPxQuantizer>(*work, palette, colors);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = workRows.Row(y);
      uint8_t* out = indexes.data() + static_cast<int64_t>(y) * w;
      if (format == px8p) {
        std::memcpy(out, row, static_cast<size_t>(w));
      } else {
        const TRGB* px = reinterpret_cast<const TRGB*>(row);
        for (int x = 0; x < w; ++x) {
          const int i = quantizer->ColorToIndex(px[x]);
          out[x] = i < 0 ? 255 : static_cast<uint8_t>(i);
        }
      }
      if (alpha) {
        const uint8_t* a = alpha->ReadRows().Row(y);
        for (int x = 0; x < w; ++x)
          if (a[x] < 255) out[x] = transparentIndex;
      }
    }
  }
  Progress.Report(30);
  if (Progress.Aborted()) return;

  // A colour for the header: the quantizer's answer for px24RGB (255 when it has none),
  // the nearest table entry otherwise.
  bool missing = false;
  auto indexOf = [&](TRGB c) -> uint8_t {
    if (format == px24RGB) {
      const int i = quantizer->ColorToIndex(c);
      missing = i < 0;
      return i < 0 ? 255 : static_cast<uint8_t>(i);
    }
    missing = false;
    return static_cast<uint8_t>(NearestEntry(palette, colors, c));
  };

  TByteWriter out(Stream);
  uint8_t version[6] = {};
  std::memcpy(version, Params.GIF_Version.data(), std::min<size_t>(Params.GIF_Version.size(), 6));
  out.Write(version, 6);
  out.U16LE(static_cast<uint16_t>(w));
  out.U16LE(static_cast<uint16_t>(h));
  out.U8(static_cast<uint8_t>((bits - 1) | ((bits - 1) << 4) | 0x80));
  out.U8(indexOf(Params.GIF_Background));
  out.U8(0);
  uint8_t table[3 * 256] = {};
  for (int i = 0; i < colors; ++i) {
    table[3 * i] = palette[static_cast<size_t>(i)].r;
    table[3 * i + 1] = palette[static_cast<size_t>(i)].g;
    table[3 * i + 2] = palette[static_cast<size_t>(i)].b;
  }
  out.Write(table, 3 * entries);

  uint8_t controlIndex = transparentIndex;
  bool flagTransparent = Params.GIF_FlagTranspColor;
  if (!hasAlpha) {
    controlIndex = indexOf(Params.GIF_TranspColor);
    // A colour the picture lacks maps to 255; when 255 is a colour in use, declaring it
    // transparent would hide that colour.
    if (missing && flagTransparent && std::find(indexes.begin(), indexes.end(), uint8_t{255}) != indexes.end())
      flagTransparent = false;
  }
  out.U8(kGIFExtension);
  out.U8(kGIFGraphicControlLabel);
  out.U8(kGIFGraphicControlSize);
  const auto control = GIFGraphicControlBytes(flagTransparent, Params.GIF_Action, Params.GIF_DelayTime, controlIndex);
  out.Write(control.data(), control.size());
  out.U8(0);  // block terminator

  out.U8(kGIFImageSeparator);
  out.U16LE(static_cast<uint16_t>(Params.GIF_XPos));
  out.U16LE(static_cast<uint16_t>(Params.GIF_YPos));
  out.U16LE(static_cast<uint16_t>(w));
  out.U16LE(static_cast<uint16_t>(h));
  out.U8(Params.GIF_Interlaced ? 0x40 : 0);
  if (!out.Ok()) return abort("GIF: the stream took fewer bytes than written");
  Progress.Report(70);
  if (Progress.Aborted()) return;

  const TGIFLZWCompFunc& encode = Params.GIF_LZWCompFunc ? Params.GIF_LZWCompFunc : DefaultGIFLZWCompFunc();
  if (!encode) return abort("GIF: no LZW encoder");
  if (!encode(Stream, h, w, Params.GIF_Interlaced, indexes, bits))
    return abort("GIF: the stream took fewer bytes than written");

  // The comment extension, always, one sub-block per line in Latin-1. A sub-block holds at most 255 bytes and a zero length
  // ends the extension, so long lines are split and empty ones left out.
  out.U8(kGIFExtension);
  out.U8(kGIFCommentLabel);
  for (const std::string& text : Params.GIF_Comments) {
    const std::string line = CommentBytes(text);
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      out.U8(static_cast<uint8_t>(n));
      out.Write(line.data() + at, static_cast<int64_t>(n));
    }
  }
  out.U8(0);
  out.U8(kGIFTrailer);
  if (!out.Ok()) return abort("GIF: the stream took fewer bytes than written");
  Progress.Report(100);
}

}  // namespace px
