// GIF reader: one frame of a GIF87a or GIF89a file, with its global or local colour
// table, graphic control values, comments and transparency. Frames other than the wanted
// one are skipped but counted.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/gif_lzw.h"
#include "imaging/io/codecs/text_conv.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The built-in decoder is the process default from start-up, so new parameters copy it.
const bool kDecoderInstalled = [] {
  DefaultGIFLZWDecompFunc() = StandardGIFLZWDecoder;
  return true;
}();

// A palette frame this wide or high is refused when fewer bytes than this follow its data.
constexpr int kHugeFrameSide = 65000;
constexpr int64_t kHugeFrameTail = 2000;

using TColorTable = std::vector<TRGB>;

struct TFreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// The state of one read.
struct TGIFReader {
  TGIFReader(TPxStream& stream, TIOParamsVals& params, TProgressRec& progress)
      : in(stream), params(params), progress(progress), end(stream.Size()) {}

  TByteReader in;
  TIOParamsVals& params;
  TProgressRec& progress;
  int64_t end;
  TGIFGraphicControl control;  // of the wanted frame
  bool hasGlobal = false;
  int globalCode = 0;
  TColorTable global;
  int frame = 0;

  void Abort(const std::string& why) { progress.Fail(why); }
  bool AtEnd() { return in.Position() >= end; }
};

// A colour table of 2^(code + 1) entries, stored red, green, blue, as TRGB.
TColorTable ReadColorTable(TByteReader& in, int code) {
  const int n = GIFTableEntries(code);
  uint8_t raw[3 * 256];
  in.Read(raw, 3 * n);
  TColorTable table(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) table[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return table;
}

// An entry past the table is black.
TRGB Entry(const TColorTable& table, int index) {
  return index >= 0 && index < static_cast<int>(table.size()) ? table[static_cast<size_t>(index)] : TRGB{};
}

// Skips sub-blocks up to a zero length or the stream's end.
void SkipSubBlocks(TGIFReader& r) {
  while (!r.AtEnd()) {
    const uint8_t len = r.in.U8();
    if (len == 0) break;
    r.in.Stream().Seek(std::min<int64_t>(len, r.end - r.in.Position()), soCurrent);
  }
}

// Comment sub-blocks: each non-empty text (up to its first zero byte) is one line. The
// bytes are taken as Latin-1, the 8-bit code page the writer stores.
void ReadComments(TGIFReader& r) {
  char text[256];
  while (!r.AtEnd()) {
    const uint8_t len = r.in.U8();
    if (len == 0) break;
    const int64_t got = std::max<int64_t>(r.in.Stream().Read(text, len), 0);
    text[got] = 0;
    if (text[0] != 0) r.params.GIF_Comments.push_back(Latin1ToUtf8(text));
  }
}

// The palette index that shows black, for pixels the data never reached: an entry past
// the file's table when there is one (those are black), else the darkest entry.
int BlackIndex(TPxBitmap& bitmap, int tableSize) {
  if (tableSize < 256) return tableSize;
  int best = 0, bestSum = 766;
  for (int i = 0; i < 256; ++i) {
    const TRGB c = bitmap.Palette(i);
    const int sum = c.r + c.g + c.b;
    if (sum < bestSum) best = i, bestSum = sum;
  }
  return best;
}

// Moves the decoded indexes into the picture and the mask. reached[y] is the number of
// leading pixels of row y that the data filled; the rest are black and opaque.
void FillPicture(TPxBitmap& bitmap, const uint8_t* indexes, const std::vector<int>& reached, const TColorTable& table,
                 TPxMask* mask, int transparent, bool& anyTransparent) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const TPxPixelFormat format = bitmap.PixelFormat();
  std::array<TRGB, 256> lut{};
  for (size_t i = 0; i < table.size() && i < lut.size(); ++i) lut[i] = table[i];
  const int blackIndex = format == px8p ? BlackIndex(bitmap, static_cast<int>(table.size())) : 0;

  const TPxRowWriter rows = bitmap.UpdateRows();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = indexes + static_cast<int64_t>(y) * w;
    const int n = reached[static_cast<size_t>(y)];
    uint8_t* row = rows.Row(y);
    switch (format) {
      case px1g:
        std::memset(row, 0, static_cast<size_t>(bitmap.RowLen()));
        for (int x = 0; x < n; ++x)
          if (src[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      case px8p:
        std::memcpy(row, src, static_cast<size_t>(n));
        std::memset(row + n, blackIndex, static_cast<size_t>(w - n));
        break;
      default: {
        TRGB* px = reinterpret_cast<TRGB*>(row);
        for (int x = 0; x < n; ++x) px[x] = lut[src[x]];
        std::fill(px + n, px + w, TRGB{});
        break;
      }
    }
    if (mask) {
      uint8_t* m = mask->Scanline(y);
      for (int x = 0; x < n; ++x) {
        if (src[x] == transparent) {
          m[x] = 0;
          anyTransparent = true;
        }
      }
    }
  }
}

// The leading pixels of each row that the first `stored` indexes in coding order cover.
std::vector<int> ReachedPerRow(int width, int height, bool interlaced, int64_t stored) {
  std::vector<int> reached(static_cast<size_t>(height), 0);
  for (TGIFRowOrder rows(height, interlaced); !rows.Done() && stored > 0; rows.Next()) {
    const int take = static_cast<int>(std::min<int64_t>(stored, width));
    reached[static_cast<size_t>(rows.Row())] = take;
    stored -= take;
  }
  return reached;
}

// The wanted frame, from its descriptor on. False ends the reading.
bool DecodeFrame(TGIFReader& r, const TGIFImageDescriptor& d, bool hasLocal, const TColorTable& local,
                 TPxBitmap& bitmap, bool preview, std::unique_ptr<TPxMask>& alphaMask, bool ignoreAlpha) {
  TIOParamsVals& p = r.params;
  r.progress.Report(30);
  if (r.progress.Aborted()) return false;

  const int transparent = r.control.TransparentIndex;
  p.GIF_TranspColor = Entry(hasLocal ? local : r.global, transparent);
  p.GIF_XPos = d.Left;
  p.GIF_YPos = d.Top;
  p.Width = p.OriginalWidth = d.Width;
  p.Height = p.OriginalHeight = d.Height;
  p.GIF_DelayTime = r.control.DelayTime;
  p.GIF_FlagTranspColor = r.control.HasTransparentColor();
  p.GIF_Interlaced = d.Interlaced();
  p.GIF_Action = static_cast<TPxGIFAction>(r.control.DisposalMethod());

  std::unique_ptr<uint8_t, TFreeDeleter> indexes;
  int64_t stored = 0;
  if (preview) {
    r.in.U8();
    SkipSubBlocks(r);
  } else {
    const int64_t pixels = int64_t{d.Width} * d.Height;
    if (pixels == 0) {
      r.Abort("GIF: frame " + std::to_string(r.frame) + " has no pixels");
      return false;
    }
    const int64_t left = r.end - r.in.Position();
    if (pixels > left * kGIFMaxLZWExpansion) {
      r.Abort("GIF: frame of " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
              " pixels is larger than its data could fill");
      return false;
    }
    // calloc: the pages of a large frame cost memory only where the data reaches.
    indexes.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pixels), 1)));
    if (!indexes) {
      r.Abort("GIF: no memory for " + std::to_string(d.Width) + " x " + std::to_string(d.Height) + " indexes");
      return false;
    }
    const int64_t before = r.in.Position();
    const TGIFLZWDecompFunc& decode = p.GIF_LZWDecompFunc ? p.GIF_LZWDecompFunc : DefaultGIFLZWDecompFunc();
    if (decode) stored = decode(r.in.Stream(), d.Height, d.Width, d.Interlaced(), {indexes.get(), size_t(pixels)});
    if (r.in.Position() == before) {
      r.Abort("GIF: bad LZW data in frame " + std::to_string(r.frame));
      return false;
    }
    stored = std::clamp<int64_t>(stored, 0, pixels);
    r.progress.Report(70);
    if (r.progress.Aborted()) return false;
  }

  // The table used; a frame without any table gets an all-black one.
  const TColorTable table = hasLocal ? local : r.hasGlobal ? r.global : TColorTable(256);
  const int code = hasLocal ? d.LocalTableCode() : r.hasGlobal ? r.globalCode : 7;
  p.ColorMap = table;
  p.BitsPerSample = code + 1;
  if (preview) return true;

  const bool blackAndWhite = p.BitsPerSample == 1 && table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255};
  const TPxPixelFormat format = blackAndWhite ? px1g : p.IsNativePixelFormat ? px8p : px24RGB;
  if (format != px1g && (d.Width > kHugeFrameSide || d.Height > kHugeFrameSide) &&
      r.end - r.in.Position() < kHugeFrameTail) {
    r.Abort("GIF: palette frame above 65000 pixels with too little data after it");
    return false;
  }
  if (!bitmap.Allocate(d.Width, d.Height, format)) {
    r.Abort("GIF: cannot allocate a " + std::to_string(d.Width) + " x " + std::to_string(d.Height) + " picture");
    return false;
  }
  if (format == px8p) {
    for (int i = 0; i < 256; ++i) bitmap.SetPalette(i, Entry(table, i));
    bitmap.SetPaletteUsed(1 << p.BitsPerSample);
  }

  TPxMask* mask = nullptr;
  if (!ignoreAlpha && p.GIF_FlagTranspColor) {
    if (!alphaMask) alphaMask = std::make_unique<TPxMask>();
    if (alphaMask->AllocateBits(d.Width, d.Height, 8)) {
      alphaMask->Fill(255);
      mask = alphaMask.get();
    } else {
      alphaMask.reset();
    }
  }

  bool anyTransparent = false;
  FillPicture(bitmap, indexes.get(), ReachedPerRow(d.Width, d.Height, d.Interlaced(), stored), table, mask, transparent,
              anyTransparent);
  if (mask) {
    if (anyTransparent) {
      mask->SetFull(false);
      mask->SyncRect();
    } else {
      alphaMask.reset();  // the transparent index never occurs
    }
  }
  return true;
}

}  // namespace

void DecodeGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, int& ImageCountFound, TIOParamsVals& Params,
                     TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha) {
  ImageCountFound = 0;
  Progress.Report(0);
  if (Progress.Aborted()) return;
  TGIFReader r(Stream, Params, Progress);

  uint8_t header[kGIFScreenSize];
  r.in.Read(header, kGIFScreenSize);
  if (const std::string why = ValidateGIFScreen(header); !why.empty()) {
    r.Abort(why);
    return;
  }
  const TGIFScreen screen = ParseGIFScreen(header);
  Params.GIF_Version.assign(screen.Version.data(), screen.Version.size());
  Params.GIF_WinWidth = screen.Width;
  Params.GIF_WinHeight = screen.Height;
  Params.GIF_Ratio = screen.AspectByte;
  Params.SetDpiX(DefaultDpiX());
  Params.SetDpiY(DefaultDpiY());
  Params.SamplesPerPixel = 1;
  if (screen.HasGlobalTable()) {
    r.hasGlobal = true;
    r.globalCode = screen.GlobalTableCode();
    r.global = ReadColorTable(r.in, r.globalCode);
    Params.GIF_Background = Entry(r.global, screen.BackgroundIndex);
  }
  if (r.AtEnd()) r.Abort("GIF: nothing after the header");

  while (!Progress.Aborted()) {
    uint8_t block = r.in.U8();
    if (r.AtEnd()) block = kGIFTrailer;
    if (block == kGIFTrailer) break;
    if (block == kGIFExtension) {
      const uint8_t label = r.in.U8();
      if (label == kGIFGraphicControlLabel && r.frame == Params.GIF_ImageIndex) {
        r.in.U8();  // block size, whatever it says
        uint8_t raw[kGIFGraphicControlSize];
        r.in.Read(raw, kGIFGraphicControlSize);
        r.control = ParseGIFGraphicControl(raw);
        r.in.U8();  // terminator, whatever it is
      } else if (label == kGIFCommentLabel) {
        ReadComments(r);
      } else {
        SkipSubBlocks(r);
      }
    } else if (block == kGIFImageSeparator) {
      uint8_t raw[kGIFDescriptorSize];
      r.in.Read(raw, kGIFDescriptorSize);
      const TGIFImageDescriptor d = ParseGIFImageDescriptor(raw);
      TColorTable local;
      if (d.HasLocalTable()) local = ReadColorTable(r.in, d.LocalTableCode());
      if (r.frame != Params.GIF_ImageIndex) {
        r.in.U8();  // minimum code size
        SkipSubBlocks(r);
      } else if (!DecodeFrame(r, d, d.HasLocalTable(), local, Bitmap, Preview, AlphaMask, IgnoreAlpha)) {
        break;
      }
      ++r.frame;
    }
    // Any other byte is ignored.
  }

  Params.SetImageCount(r.frame);
  ImageCountFound = r.frame;
  if (!Progress.Aborted()) Progress.Report(100);
}

}  // namespace px
