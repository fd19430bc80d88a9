// The raw picture stream: a compact, little-endian dump of a picture used by the undo
// store and the clipboard. Layout: "TPXBITMAPRAW", version, palette, size, format,
// flags and display settings, the rows top to bottom, then the optional alpha rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "platform/numeric.h"

namespace px {

namespace {

constexpr char kMagic[12] = {'T', 'P', 'X', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int64_t kFixedBytes = 76;  // every field but the palette and the rows
constexpr int kMaxBitAlignment = 4096;

// Little-endian reads with a sticky failure flag: after a short read everything is zero.
class TRawReader {
 public:
  explicit TRawReader(TPxStream& s) : fStream(s) {}
  bool Ok() const { return fOk; }
  bool Bytes(void* p, int64_t n) {
    if (fOk && fStream.Read(p, n) != n) fOk = false;
    if (!fOk) std::memset(p, 0, static_cast<size_t>(n));
    return fOk;
  }
  bool Skip(int64_t n) {
    if (!fOk || n > fStream.Remaining()) return fOk = false;
    fStream.Seek(n, soCurrent);
    return true;
  }
  template <typename T>
  T Value() {
    uint8_t b[sizeof(T)];
    Bytes(b, sizeof b);
    T v;
    std::memcpy(&v, b, sizeof v);  // the stream is little-endian, as this machine
    return v;
  }

 private:
  TPxStream& fStream;
  bool fOk = true;
};

template <typename T>
void Put(TPxStream& s, T v) {
  s.Write(&v, sizeof v);
}

// Alpha rows are stored at the default 32-bit alignment, whatever the channel's own.
int64_t AlphaRawRowLen(int width) { return PxRowLen(width, 8, 32); }

// Writes the rows of a picture top to bottom, each cut or zero-padded to rowLen bytes.
void WriteRawRows(const TPxBitmap& b, TPxStream& s, int64_t rowLen) {
  const TPxRowReader rows = b.ReadRows();
  const int64_t stored = std::min<int64_t>(rowLen, b.RowLen());
  const std::vector<uint8_t> padding(static_cast<size_t>(rowLen - stored), 0);
  for (int y = 0; y < b.Height(); ++y) {
    s.Write(rows.Row(y), stored);
    if (!padding.empty()) s.Write(padding.data(), static_cast<int64_t>(padding.size()));
  }
}

// Reads the rows of an allocated picture; false on a short stream.
bool ReadRawRows(TPxBitmap& b, TRawReader& r) {
  const TPxRowWriter rows = b.WriteRows();
  for (int y = 0; y < b.Height() && r.Ok(); ++y) r.Bytes(rows.Row(y), b.RowLen());
  return r.Ok();
}

}  // namespace

int64_t TPxBitmap::CalcRAWSize() {
  int64_t size = 3 * static_cast<int64_t>(fRGBPaletteLen) + static_cast<int64_t>(fRowLen) * fHeight + kFixedBytes;
  if (fAlphaChannel) size += AlphaRawRowLen(fAlphaChannel->fWidth) * fAlphaChannel->fHeight + 1;
  return size;
}

void TPxBitmap::SaveRAWToBufferOrStream(std::span<uint8_t> buffer, TPxStream* stream) {
  TPxMemoryStream bufferStream(buffer);
  TPxStream* out = !buffer.empty() ? &bufferStream : stream;
  if (!out) return;
  const bool growStream = buffer.empty();
  TPxStream& s = *out;
  s.Write(kMagic, sizeof kMagic);
  Put<int32_t>(s, 0);
  Put<int32_t>(s, fRGBPaletteLen);
  if (fRGBPaletteLen > 0) s.Write(fRGBPalette.get(), 3 * static_cast<int64_t>(fRGBPaletteLen));
  Put<int32_t>(s, fWidth);
  Put<int32_t>(s, fHeight);
  Put<uint8_t>(s, fPixelFormat);
  Put<uint8_t>(s, fFull);
  Put<int32_t>(s, fPaletteUsed);
  Put<double>(s, fBlackValue);
  Put<double>(s, fWhiteValue);
  for (int v : fChannelOffset) Put<int32_t>(s, v);
  Put<uint8_t>(s, fEnableChannelOffset);
  Put<int32_t>(s, fContrast);
  Put<int32_t>(s, fBitAlignment);
  const int64_t pixelBytes = static_cast<int64_t>(fRowLen) * fHeight;
  // Growing first spares the stream many small reallocations; failing to grow is harmless.
  if (growStream) s.SetSize(std::max(s.Size(), s.Position() + pixelBytes));
  if (pixelBytes > 0) WriteRawRows(*this, s, fRowLen);
  Put<uint8_t>(s, fAlphaChannel != nullptr);
  if (fAlphaChannel) {
    const int64_t alphaRowLen = AlphaRawRowLen(fAlphaChannel->fWidth);
    const int64_t alphaBytes = alphaRowLen * fAlphaChannel->fHeight;
    if (growStream) s.SetSize(std::max(s.Size(), s.Position() + alphaBytes));
    if (alphaBytes > 0) WriteRawRows(*fAlphaChannel, s, alphaRowLen);
    Put<uint8_t>(s, fAlphaChannel->fFull);
  }
}

bool TPxBitmap::LoadRAWFromBufferOrStream(std::span<const uint8_t> buffer, TPxStream* stream) {
  TPxMemoryStream bufferStream(buffer);
  TPxStream* in = !buffer.empty() ? &bufferStream : stream;
  if (!in) return false;
  TRawReader r(*in);

  char magic[sizeof kMagic];
  r.Bytes(magic, sizeof magic);
  if (!r.Ok() || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
  if (r.Value<int32_t>() < 0 || !r.Ok()) return false;
  const int32_t paletteLen = r.Value<int32_t>();
  if (!r.Ok() || paletteLen < 0 || paletteLen > 256) return false;
  TPxRGBPalette palette{};
  r.Bytes(palette.data(), 3 * static_cast<int64_t>(paletteLen));
  const int32_t width = r.Value<int32_t>();
  const int32_t height = r.Value<int32_t>();
  const uint8_t format = r.Value<uint8_t>();
  const bool full = r.Value<uint8_t>() != 0;
  const int32_t paletteUsed = r.Value<int32_t>();
  const double blackValue = r.Value<double>();
  const double whiteValue = r.Value<double>();
  std::array<int, 4> channelOffset;
  for (int& v : channelOffset) v = r.Value<int32_t>();
  const bool enableChannelOffset = r.Value<uint8_t>() != 0;
  const int32_t contrast = r.Value<int32_t>();
  const int32_t bitAlignment = r.Value<int32_t>();
  if (!r.Ok() || width <= 0 || height <= 0 || format == pxnull || !IsValidPixelFormat(format)) return false;
  if (bitAlignment <= 0 || bitAlignment % 8 != 0 || bitAlignment > kMaxBitAlignment) return false;

  // The rows must be in the stream before anything is allocated for them.
  const auto pixelFormat = static_cast<TPxPixelFormat>(format);
  const int64_t rowLen = PxRowLen(width, PxBitCount(pixelFormat), bitAlignment);
  const auto pixelBytes = CheckedMul(rowLen, height);
  const auto needed = CheckedAdd(pixelBytes, 1);
  if (!needed || static_cast<uint64_t>(in->Remaining()) < *needed) return false;

  TPxBitmap loaded;
  ConfigureLike(loaded);
  if (fLocation == pxTBitmap) loaded.fLocation = pxTBitmap;
  loaded.fBitAlignment = bitAlignment;
  if (!loaded.Allocate(width, height, pixelFormat)) return false;
  if (loaded.fRGBPaletteLen > 0)
    std::copy_n(palette.begin(), std::min(paletteLen, loaded.fRGBPaletteLen), loaded.fRGBPalette.get());
  if (!ReadRawRows(loaded, r)) return false;

  const bool hasAlpha = r.Value<uint8_t>() != 0;
  if (!r.Ok()) return false;
  if (hasAlpha && !fIsAlpha) {
    auto alpha = loaded.NewAlphaBitmap(width, height);
    const auto alphaNeeded = CheckedAdd(CheckedMul(static_cast<int64_t>(alpha->fRowLen), height), 1);
    if (alpha->IsEmpty() || !alphaNeeded || static_cast<uint64_t>(in->Remaining()) < *alphaNeeded) return false;
    if (!ReadRawRows(*alpha, r)) return false;
    alpha->fFull = r.Value<uint8_t>() != 0;
    if (!r.Ok()) return false;
    loaded.fAlphaChannel = std::move(alpha);
  } else if (hasAlpha) {
    // An alpha bitmap has no alpha of its own: read past it.
    if (!r.Skip(AlphaRawRowLen(width) * height + 1)) return false;
  }

  // Complete and valid: take it over.
  loaded.SwitchTo(*this);
  fFull = full;
  fPaletteUsed = paletteUsed;
  fBlackValue = blackValue;
  fWhiteValue = whiteValue;
  fChannelOffset = channelOffset;
  fEnableChannelOffset = enableChannelOffset;
  fContrast = contrast;
  return true;
}

}  // namespace px
