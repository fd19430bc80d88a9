// Pixel format conversion of TPxBitmap. Every pair either has a rule of its own or goes
// through 24-bit colour row by row: the source row is read as blue-green-red (with the
// grey display range of 16-bit pictures) and written in the target format. Pictures are
// converted one row of each at a time, so file-backed pictures work too.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/quant/quantizer.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"
#include "platform/parallel.h"

namespace px {

namespace {

// The 8 x 8 ordered-dither matrix, indexed [x mod 8][y mod 8].
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// These clamp helpers make out-of-range values saturate at the ends of the range instead of
// wrapping when cast.
uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }
uint16_t ClampWord(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// Floating point grey to a byte: Trunc(v x 255); values outside 0..1 are clipped.
uint8_t FloatToByte(float v) { return ClampByte(Trunc(static_cast<double>(v) * 255.0)); }

// Maps a 16-bit grey through the picture's display range, when it has one.
class TGrayRange {
 public:
  explicit TGrayRange(const TPxBitmap& b)
      : fSpan(b.WhiteValue() - b.BlackValue()), fLo(Trunc(b.BlackValue())), fHi(Trunc(b.WhiteValue())) {}
  uint8_t operator()(uint16_t v) const {
    if (fSpan == 0) return static_cast<uint8_t>(v >> 8);
    // Example: black 1000 and white 2000 map 1500 to 500 / 1000 x 255 = 127.5, which truncates to
    // 127. Values below 1000 give 0 and values above 2000 give 255.
    const int64_t clamped = std::max(fLo, std::min<int64_t>(v, fHi));
    return ClampByte(Trunc(static_cast<double>(clamped - fLo) / fSpan * 255.0));
  }

 private:
  double fSpan;
  int64_t fLo, fHi;
};

// Reads a row of any format as 24-bit colours (the conversion to px24RGB). The display
// range of 16-bit grey applies when useRange.
void RowTo24(const TPxBitmap& src, const uint8_t* row, TRGB* out, bool useRange) {
  const int w = src.Width();
  switch (src.PixelFormat()) {
    case px1g:
      for (int x = 0; x < w; ++x) {
        // Bits are packed most significant first: pixel 0 is bit 0x80 of byte 0 and pixel 9 is bit
        // 0x40 of byte 1. A set bit is white.
        const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        out[x] = TRGB{v, v, v};
      }
      break;
    case px8p:
      for (int x = 0; x < w; ++x) out[x] = src.Palette(row[x]);
      break;
    case px8g:
      for (int x = 0; x < w; ++x) out[x] = TRGB{row[x], row[x], row[x]};
      break;
    case px16g: {
      const TGrayRange range(src);
      for (int x = 0; x < w; ++x) {
        const uint16_t v16 = Load<uint16_t>(row + 2 * x);
        // Without the range only the high byte is kept, so 0x8123 becomes 0x81.
        const uint8_t v = useRange ? range(v16) : static_cast<uint8_t>(v16 >> 8);
        out[x] = TRGB{v, v, v};
      }
      break;
    }
    case px24RGB: std::memcpy(out, row, static_cast<size_t>(w) * 3); break;
    case px32f:
      for (int x = 0; x < w; ++x) {
        const uint8_t v = FloatToByte(Load<float>(row + 4 * x));
        out[x] = TRGB{v, v, v};
      }
      break;
    // The whole row goes to the CMYK conversion in one call, so the managed transform handles it
    // as one run.
    case pxCMYK: CMYKRowToRGB(row, out, w); break;
    case px48RGB:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = row + 6 * x;
        // The high byte of each 16-bit channel is kept, and the channel at offset 4 fills the
        // first field.
        out[x] = TRGB{static_cast<uint8_t>(Load<uint16_t>(p + 4) >> 8),
                      static_cast<uint8_t>(Load<uint16_t>(p + 2) >> 8), static_cast<uint8_t>(Load<uint16_t>(p) >> 8)};
      }
      break;
    case pxCIELab:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = row + 3 * x;
        out[x] = LabToRGB(TCIELab{p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])});
      }
      break;
    case px32RGB:
      // The fourth byte of px32RGB is ignored.
      for (int x = 0; x < w; ++x) out[x] = TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
      break;
    // A format not listed reads as default colours.
    default: std::fill_n(out, w, TRGB{}); break;
  }
}

// Writes 24-bit colours as a row of the target format (the conversion from px24RGB);
// px1g and px8p have their own paths.
void RowFrom24(const TRGB* in, uint8_t* row, TPxPixelFormat format, int w) {
  switch (format) {
    case px8g:
      // The integer weights add up to 100, so (100, 200, 50) gives (2100 + 14200 + 400) div 100 =
      // 167.
      for (int x = 0; x < w; ++x) row[x] = GrayLevel(in[x].r, in[x].g, in[x].b);
      break;
    case px16g:
      // The weights add up to 257000, so white 255 gives 255 x 257000 div 1000 = 65535. The
      // largest products still fit in an int.
      for (int x = 0; x < w; ++x)
        Store<uint16_t>(row + 2 * x,
                        static_cast<uint16_t>((54484 * in[x].r + 183241 * in[x].g + 19275 * in[x].b) / 1000));
      break;
    case px24RGB: std::memcpy(row, in, static_cast<size_t>(w) * 3); break;
    case px32f:
      for (int x = 0; x < w; ++x)
        Store<float>(row + 4 * x, static_cast<float>((0.2126 * in[x].r + 0.7152 * in[x].g + 0.0722 * in[x].b) / 255));
      break;
    case pxCMYK: RGBRowToCMYK(in, row, w); break;
    case px48RGB:
      for (int x = 0; x < w; ++x) {
        uint8_t* p = row + 6 * x;
        // Multiplying by 257 spreads 0..255 exactly over 0..65535: 255 becomes 65535 and 1 becomes
        // 257.
        Store<uint16_t>(p, static_cast<uint16_t>(in[x].r * 257));
        Store<uint16_t>(p + 2, static_cast<uint16_t>(in[x].g * 257));
        Store<uint16_t>(p + 4, static_cast<uint16_t>(in[x].b * 257));
      }
      break;
    case pxCIELab:
      for (int x = 0; x < w; ++x) {
        const TCIELab c = RGBToLab(in[x]);
        uint8_t* p = row + 3 * x;
        // a and b are stored as their two's-complement bytes, and RowTo24 reads them back as int8.
        p[0] = c.l, p[1] = static_cast<uint8_t>(c.a), p[2] = static_cast<uint8_t>(c.b);
      }
      break;
    case px32RGB:
      for (int x = 0; x < w; ++x) {
        uint8_t* p = row + 4 * x;
        // The fourth byte is always written as 255.
        p[0] = in[x].b, p[1] = in[x].g, p[2] = in[x].r, p[3] = 255;
      }
      break;
    // For px1g, px8p and unknown targets the row is left untouched here.
    default: break;
  }
}

// Rules of their own between formats other than px24RGB. False when the pair has none
// and goes through 24-bit colour.
bool DirectRow(TPxPixelFormat from, TPxPixelFormat to, const uint8_t* s, uint8_t* d, int w) {
  auto each = [w](auto f) {
    for (int x = 0; x < w; ++x) f(x);
  };
  // Conversions from px24RGB, and every pair ending in px24RGB or a format left unlisted here,
  // return false and take the 24-bit path.
  switch (from) {
    case px1g: {
      auto bit = [s](int x) { return (s[x >> 3] & (0x80 >> (x & 7))) != 0; };
      switch (to) {
        case px8g: each([&](int x) { d[x] = bit(x) ? 255 : 0; }); return true;
        // A bit maps to the two ends of each target's range: 0 or 65535, 0.0 or 1.0, and so on.
        case px16g: each([&](int x) { Store<uint16_t>(d + 2 * x, bit(x) ? 65535 : 0); }); return true;
        case px32f: each([&](int x) { Store<float>(d + 4 * x, bit(x) ? 1.0f : 0.0f); }); return true;
        case px48RGB:
          each([&](int x) {
            const uint16_t v = bit(x) ? 65535 : 0;
            Store(d + 6 * x, v), Store(d + 6 * x + 2, v), Store(d + 6 * x + 4, v);
          });
          return true;
        case px32RGB:
          each([&](int x) {
            const uint8_t v = bit(x) ? 255 : 0;
            d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = v;
            d[4 * x + 3] = 255;
          });
          return true;
        default: return false;
      }
    }
    case px8g:
      switch (to) {
        case px16g: each([&](int x) { Store<uint16_t>(d + 2 * x, static_cast<uint16_t>(s[x] * 257)); }); return true;
        case px32f: each([&](int x) { Store<float>(d + 4 * x, static_cast<float>(s[x] / 255.0)); }); return true;
        case px48RGB:
          each([&](int x) {
            const auto v = static_cast<uint16_t>(s[x] * 257);
            Store(d + 6 * x, v), Store(d + 6 * x + 2, v), Store(d + 6 * x + 4, v);
          });
          return true;
        case px32RGB:
          each([&](int x) {
            d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = s[x];
            d[4 * x + 3] = 255;
          });
          return true;
        default: return false;
      }
    case px16g: {
      auto v = [s](int x) { return Load<uint16_t>(s + 2 * x); };
      switch (to) {
        // Going from 16 to 8 bits keeps the high byte and ignores the display range, unlike the
        // 24-bit path with useRange.
        case px8g: each([&](int x) { d[x] = static_cast<uint8_t>(v(x) >> 8); }); return true;
        case px32f: each([&](int x) { Store<float>(d + 4 * x, static_cast<float>(v(x) / 65535.0)); }); return true;
        case px48RGB:
          each([&](int x) {
            const uint16_t g = v(x);
            Store(d + 6 * x, g), Store(d + 6 * x + 2, g), Store(d + 6 * x + 4, g);
          });
          return true;
        case px32RGB:
          each([&](int x) {
            d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = static_cast<uint8_t>(v(x) >> 8);
            d[4 * x + 3] = 255;
          });
          return true;
        default: return false;
      }
    }
    case px32f: {
      auto v = [s](int x) { return static_cast<double>(Load<float>(s + 4 * x)); };
      switch (to) {
        // The value is scaled, truncated and then clamped: 0.5 gives 127, 1.2 gives 255 and a
        // negative value gives 0.
        case px8g: each([&](int x) { d[x] = ClampByte(Trunc(v(x) * 255)); }); return true;
        case px16g: each([&](int x) { Store<uint16_t>(d + 2 * x, ClampWord(Trunc(v(x) * 65535))); }); return true;
        case px48RGB:
          each([&](int x) {
            const uint16_t g = ClampWord(Trunc(v(x) * 65535));
            Store(d + 6 * x, g), Store(d + 6 * x + 2, g), Store(d + 6 * x + 4, g);
          });
          return true;
        case px32RGB:
          each([&](int x) {
            d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = ClampByte(Trunc(v(x) * 255));
            d[4 * x + 3] = 255;
          });
          return true;
        default: return false;
      }
    }
    case px48RGB: {
      auto r = [s](int x) { return Load<uint16_t>(s + 6 * x); };
      auto g = [s](int x) { return Load<uint16_t>(s + 6 * x + 2); };
      auto b = [s](int x) { return Load<uint16_t>(s + 6 * x + 4); };
      switch (to) {
        case px16g:
          each([&](int x) {
            // The weights add up to 1000, so a grey with r = g = b keeps its value, and the sum of
            // products fits in an int.
            Store<uint16_t>(d + 2 * x, static_cast<uint16_t>((212 * r(x) + 713 * g(x) + 75 * b(x)) / 1000));
          });
          return true;
        case px32f:
          each([&](int x) {
            Store<float>(d + 4 * x, static_cast<float>((0.2126 * r(x) + 0.7152 * g(x) + 0.0722 * b(x)) / 256 / 255));
          });
          return true;
        default: return false;
      }
    }
    default: return false;
  }
}

// Grey levels of a picture to a black-and-white one. Ordered: white where the matrix
// entry is below the level shr 2. Threshold: white where the level reaches the grey
// level of the picture's average colour.
void ConvertTo1g(const TPxBitmap& src, TPxBitmap& dst) {
  const int w = src.Width(), h = src.Height();
  const TPxRowReader from = src.ReadRows();
  const TPxRowWriter to = dst.WriteRows();
  std::vector<TRGB> rgb(static_cast<size_t>(w));
  int threshold = 0;
  // The threshold needs a first pass over every row, averaging the colours before any row is
  // written.
  if (dst.DefaultDitherMethod() == pxThreshold) {
    int64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y) {
      RowTo24(src, from.Row(y), rgb.data(), false);
      int64_t row[3] = {0, 0, 0};
      for (const TRGB& c : rgb) row[0] += c.r, row[1] += c.g, row[2] += c.b;
      // Each row's sums are divided by w before they are added, so the average is a mean of
      // truncated row means. Row reds 10, 20 and 31 with w = 3 add 61 div 3 = 20.
      for (int c = 0; c < 3; ++c) sum[c] += row[c] / w;
    }
    threshold =
        GrayLevel(static_cast<uint8_t>(sum[0] / h), static_cast<uint8_t>(sum[1] / h), static_cast<uint8_t>(sum[2] / h));
  }
  for (int y = 0; y < h; ++y) {
    RowTo24(src, from.Row(y), rgb.data(), false);
    uint8_t* d = to.Row(y);
    // The row is cleared first so only the white bits need setting; padding bits at the end stay
    // 0.
    std::memset(d, 0, static_cast<size_t>(dst.RowLen()));
    for (int x = 0; x < w; ++x) {
      const int level = GrayLevel(rgb[x].r, rgb[x].g, rgb[x].b);
      // Shifting right by 2 brings the level from 0..255 into the matrix range. Level 128 becomes
      // 32, and the pixel is white where the entry at [x mod 8][y mod 8] is below 32.
      const bool white =
          dst.DefaultDitherMethod() == pxOrdered ? kBayer[x & 7][y & 7] < (level >> 2) : level >= threshold;
      if (white) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

void SetGrayPalette(TPxBitmap& b) {
  // Index i shows grey i, so a grey level can be stored as its own index.
  for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
}

}  // namespace

void TPxBitmap::CopyAndConvertFormat(const TPxBitmap& source) {
  // Nothing changes for a self-copy, a size mismatch, a platform-bitmap target, a source with no
  // format or an empty target.
  if (&source == this || source.fWidth != fWidth || source.fHeight != fHeight || fLocation == pxTBitmap ||
      source.fPixelFormat == pxnull || IsEmpty())
    return;
  const TPxPixelFormat from = source.fPixelFormat, to = fPixelFormat;
  const int w = fWidth, h = fHeight;

  if (from == to) {
    CopyRowsFrom(source);
    source.CopyPaletteTo(*this);
  } else if (to == px8p &&
             (from == px24RGB || from == px48RGB || from == pxCMYK || from == pxCIELab || from == px32RGB)) {
    // The quantizer works on a 24-bit picture: other formats go through one first.
    TPxBitmap rgb;
    if (from != px24RGB) {
      ConfigureLike(rgb);
      // If the 24-bit intermediate cannot be allocated, the call returns before any palette, flush
      // or alpha work, leaving this picture as it was.
      if (!rgb.Allocate(w, h, px24RGB)) return;
      // The recursive call targets px24RGB, so it takes the general row path.
      rgb.CopyAndConvertFormat(source);
    }
    const TPxBitmap& colours = from == px24RGB ? source : rgb;
    TPxRGBPalette palette{};
    TPxQuantizer quantizer(colours, palette, fPaletteUsed);
    // The palette starts zeroed, so any entries the quantizer leaves unset are written as black.
    for (int i = 0; i < 256; ++i) SetPalette(i, palette[i]);
    const TPxRowReader in = colours.ReadRows();
    const TPxRowWriter out = WriteRows();
    // With concurrent rows the quantizer maps the whole picture itself and writes through the row
    // callback; otherwise each pixel is looked up here, one row at a time.
    if (ConcurrentRows()) {
      quantizer.MapPicture(colours, [&out](int y) { return out.Row(y); });
    } else {
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = in.Row(y);
        uint8_t* d = out.Row(y);
        for (int x = 0; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>(quantizer.ColorToIndex(TRGB{s[0], s[1], s[2]}));
      }
    }
  } else if (to == px1g) {
    ConvertTo1g(source, *this);
  } else {
    const TPxRowReader in = source.ReadRows();
    const TPxRowWriter out = WriteRows();
    if (to == px8p) {
      // Black-and-white and grey sources keep their levels as indexes.
      if (from == px1g) {
        // All entries are set to black, then index 1 to white, so bit values 0 and 1 become
        // indexes 0 and 1.
        for (int i = 0; i < 256; ++i) SetPalette(i, TRGB{});
        SetPalette(1, TRGB{255, 255, 255});
      } else {
        SetGrayPalette(*this);
      }
      std::vector<TRGB> rgb(static_cast<size_t>(w));
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = in.Row(y);
        uint8_t* d = out.Row(y);
        if (from == px8p) {
          std::memcpy(d, s, static_cast<size_t>(w));
        } else if (from == px1g) {
          for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
        } else {
          // Only the first field is kept, which works because grey sources fill all three fields
          // with the same level. For 16-bit sources this means the high byte.
          RowTo24(source, s, rgb.data(), false);  // grey in all three channels
          for (int x = 0; x < w; ++x) d[x] = rgb[x].r;
        }
      }
      // An 8p source's palette is copied after its indexes, so the colours stay the same.
      if (from == px8p) source.CopyPaletteTo(*this);
    } else {
      // Rows convert independently and are split over the cores, each thread with its own
      // row of colours. CMYK rows share one colour transform and stay on this thread.
      const auto convert = [&](int first, int last) {
        std::vector<TRGB> rgb;
        for (int y = first; y < last; ++y) {
          const uint8_t* s = in.Row(y);
          uint8_t* d = out.Row(y);
          // A direct rule is tried first. Otherwise the row goes through 24-bit colour with the
          // display range applied, unlike the 8p and 1g paths.
          if (!DirectRow(from, to, s, d, w)) {
            // The row buffer grows only when a row needs it and is then reused by that worker for
            // the rest of its rows.
            rgb.resize(static_cast<size_t>(w));
            RowTo24(source, s, rgb.data(), true);
            RowFrom24(rgb.data(), d, to, w);
          }
        }
      };
      // Both pictures must allow concurrent rows, and CMYK on either side forces width 0 so the
      // rows stay on this thread.
      const bool concurrent = ConcurrentRows() && source.ConcurrentRows() && from != pxCMYK && to != pxCMYK;
      ParallelRows(0, h, concurrent ? w : 0, convert);
    }
  }
  // Every branch that gets this far flushes once, after all rows are written and before the alpha
  // copy and the palette push.
  FlushWorkingRow();
  // Alpha is copied only when the source has one and this picture is not itself an alpha channel.
  if (source.fAlphaChannel && !fIsAlpha) CopyAlphaFrom(source);
  if (to == px8p) PushPaletteToBitmap();
}

void TPxBitmap::SetPixelFormat(TPxPixelFormat value) {
  // A value equal to the current format, or one that is not valid, does nothing.
  if (value == fPixelFormat || !IsValidPixelFormat(value)) return;
  if (fLocation == pxTBitmap) {
    // Platform bitmaps are converted in memory and go back when the new format allows it.
    SetLocation(pxMemory);
    // If the picture cannot leave pxTBitmap, nothing changes. Otherwise it is converted in memory
    // and then moved back.
    if (fLocation == pxTBitmap) return;
    SetPixelFormat(value);
    SetLocation(pxTBitmap);
    return;
  }
  TPxBitmap old;
  // The current picture moves into old so this one can be reallocated in the new format. The alpha
  // channel is held apart so the conversion does not copy it.
  SwitchTo(old);
  std::unique_ptr<TPxBitmap> alpha = std::move(old.fAlphaChannel);
  fFullReallocate = true;
  // When allocation fails and there is a real old picture, everything is put back, alpha included.
  // With an empty or format-less old picture the failure is accepted.
  if (!Allocate(old.fWidth, old.fHeight, value) && old.fPixelFormat != pxnull && !old.IsEmpty()) {
    // No room for the converted picture: keep the old one.
    old.fAlphaChannel = std::move(alpha);
    old.SwitchTo(*this);
    return;
  }
  // The rows are converted from old into the new buffer, and the held alpha channel is reattached
  // afterwards.
  if (old.fPixelFormat != pxnull) CopyAndConvertFormat(old);
  fAlphaChannel = std::move(alpha);
}

bool TPxBitmap::IsGrayScale() const {
  switch (fPixelFormat) {
    case px8p:
      // Only the first fRGBPaletteLen entries are checked.
      for (int i = 0; i < fRGBPaletteLen; ++i) {
        const TRGB c = fRGBPalette[i];
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    case px24RGB:
    case px48RGB:
    case px32RGB: {
      const TPxRowReader rows = ReadRows();
      for (int y = 0; y < fHeight; ++y) {
        const uint8_t* p = rows.Row(y);
        // px48RGB compares 16-bit words. The other two compare bytes at a stride of 3 or 4, so the
        // fourth byte of px32RGB is ignored.
        if (fPixelFormat == px48RGB) {
          for (int x = 0; x < fWidth; ++x, p += 6)
            if (Load<uint16_t>(p) != Load<uint16_t>(p + 2) || Load<uint16_t>(p + 2) != Load<uint16_t>(p + 4))
              return false;
        } else {
          const int step = fPixelFormat == px24RGB ? 3 : 4;
          for (int x = 0; x < fWidth; ++x, p += step)
            if (p[0] != p[1] || p[1] != p[2]) return false;
        }
      }
      return true;
    }
    // Grey, black-and-white and every other format count as grey without any pixels being read.
    default: return true;
  }
}

}  // namespace px
