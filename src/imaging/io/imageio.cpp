// TImageIO: dispatch by extension and content, the per-format loader and writer
// protocols, and the link to the attached view.
#include "imaging/io/imageio.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "imaging/buffer/resample.h"
#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/detect.h"
#include "imaging/io/registry.h"
#include "imaging/io/stream_window.h"
#include "platform/numeric.h"
#include "platform/replacing_file.h"

namespace px {

namespace {

// Why a file took fewer bytes than written ("" when it took them all): the system's words
// (a full disk, a file size limit), whatever the writer made of the short write.
std::string RefusedBytes(const TPxReplacingFileStream& file) {
  // A write error code of 0 means the file took every byte, so the result is empty. Otherwise the
  // system's message has its first letter lowered to follow the "write failed: " prefix.
  if (file.WriteError() == 0) return {};
  std::string words = std::strerror(file.WriteError());
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return "write failed: " + words;
}

// The buffer size used when a file or stream is wrapped in a TPxBufferedReadStream for codecs that
// read ahead.
constexpr int64_t kReadAheadBytes = 8192;
// Stream header layout, as RunWriter writes it: a 4-byte tag, a 32-bit word written as 0, then the
// 32-bit little-endian data length at offset 8. The picture's data starts at offset 12.
constexpr int64_t kStreamHeaderBytes = 12;

// The traits of a built-in format's codec; a format without one has none of them.
const char* StreamHeaderTag(int fileType) {
  // Null for a file type that has no built-in codec.
  const TPxCodec* codec = FindBuiltInCodec(fileType);
  return codec ? codec->StreamHeaderTag : nullptr;
}
bool ReadsFilesAhead(int fileType) {
  const TPxCodec* codec = FindBuiltInCodec(fileType);
  return codec && codec->ReadsFilesAhead;
}

// Saving by name: extensions are tried in this order before the registry is asked.
struct TSaveRow {
  // Rows shorter than six leave their last slots as empty views, which SaveListType skips.
  std::array<std::string_view, 6> Extensions;
  int FileType;
};
// Searched top to bottom, so the first row holding an extension decides its type. Entries are
// lower case because they are compared with LowerExtension's result.
constexpr TSaveRow kSaveList[] = {
    {{".jpg", ".jpeg", ".jpe", ".jif"}, ioJPEG},
    {{".jp2"}, ioJP2},
    {{".j2k", ".jpc", ".j2c"}, ioJ2K},
    {{".pcx"}, ioPCX},
    {{".dcx"}, ioDCX},
    {{".gif"}, ioGIF},
    {{".tif", ".tiff", ".fax", ".g3f", ".g3n"}, ioTIFF},
    {{".png"}, ioPNG},
    {{".bmp", ".dib", ".rle"}, ioBMP},
    {{".tga", ".targa", ".vda", ".icb", ".vst", ".win"}, ioTGA},
    {{".pxm", ".pbm", ".pgm", ".ppm"}, ioPXM},
    {{".ico"}, ioICO},
    {{".wbmp"}, ioWBMP},
    {{".ps", ".eps"}, ioPS},
    {{".pdf"}, ioPDF},
    {{".psd"}, ioPSD},
    {{".hdp", ".wdp"}, ioHDP},
};

// An exact match against the dotted, lower-cased extension, e.g. ".tiff" gives ioTIFF. Callers use
// the result as a truth value, so ioUnknown counts as "not in the list".
int SaveListType(const std::string& ext) {
  for (const TSaveRow& row : kSaveList)
    for (std::string_view e : row.Extensions)
      if (!e.empty() && e == ext) return row.FileType;
  return ioUnknown;
}

// extension() keeps the dot: "Photo.JPG" gives ".jpg", and a name without an extension gives "".
std::string LowerExtension(const std::filesystem::path& fileName) {
  return LowerCaseAscii(fileName.extension().string());
}

// A case-insensitive prefix test on the whole path text; these names are turned away by
// LoadFromFile.
bool IsURL(const std::filesystem::path& fileName) {
  const std::string lower = LowerCaseAscii(fileName.string());
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("ftp://");
}

TColor TRGBToColor(TRGB c) { return RGBToColor(c.r, c.g, c.b); }

}  // namespace

// The same choice SaveToFile makes, without writing anything: the save list first, then a registry
// entry, but only one with a WriteFunction.
int SaveFormatOf(const std::filesystem::path& fileName) {
  if (fileName.empty()) return ioUnknown;
  const std::string ext = LowerExtension(fileName);
  if (const int fileType = SaveListType(ext)) return fileType;
  const TPxFileFormatInfo* format = FileFormatInfoByExtension(ext);
  return format && format->WriteFunction ? format->FileType : ioUnknown;
}

// fOnIntProgress forwards to OnProgress. UseOwnBitmap runs before anything else, so fPxBitmap
// points at a picture from the start.
TImageIO::TImageIO() {
  fOnIntProgress = [this](TObject* sender, int per) { RelayProgress(sender, per); };
  UseOwnBitmap();
  fParams = std::make_unique<TIOParamsVals>(this);
}

// Detaching removes the view listener, whose lambda captures this, before the object goes away.
TImageIO::~TImageIO() { DetachView(); }

// ---- attachment ----

void TImageIO::UseOwnBitmap() {
  // Drops any platform bitmap link and works on a fresh picture this object owns.
  fBitmap = nullptr;
  fOwnedPxBitmap = std::make_unique<TPxBitmap>();
  fPxBitmap = fOwnedPxBitmap.get();
}

void TImageIO::DetachView() {
  // A listener id of 0 means nothing was registered, so nothing is removed.
  if (fImageView && fViewListener) fImageView->RemoveBitmapChangeEvent(fViewListener);
  fImageView = nullptr;
  fViewListener = 0;
}

void TImageIO::SetAttachedImageView(TPxView* view) {
  // Attaching the same view again changes nothing, so its listener is never registered twice.
  if (view == fImageView) return;
  DetachView();
  if (!view) {
    UseOwnBitmap();
    return;
  }
  // fImageView must be set before ViewBitmapChanged runs, because that method reads the picture
  // and resolution from it. The listener is registered only afterwards.
  fImageView = view;
  fBitmap = nullptr;
  fOwnedPxBitmap.reset();
  fPxBitmap = nullptr;
  ViewBitmapChanged(pxbcBitmapChanged);
  fViewListener =
      view->RegisterBitmapChangeEvent([this](TObject*, TPxBitmapChange change) { ViewBitmapChanged(change); });
}

void TImageIO::ViewBitmapChanged(TPxBitmapChange change) {
  if (change == pxbcDestroying) {
    fImageView = nullptr;  // the view removes its listeners itself
    fViewListener = 0;
    UseOwnBitmap();
    return;
  }
  // The view's own picture is used directly and not owned.
  if (TPxBitmap* bitmap = fImageView->PxBitmap()) {
    fOwnedPxBitmap.reset();
    fPxBitmap = bitmap;
  } else {
    // A view that offers only a platform bitmap: work on a picture wrapping it.
    fOwnedPxBitmap = std::make_unique<TPxBitmap>();
    // A view offering neither kind of bitmap leaves fPxBitmap on an empty owned picture.
    if (TPlatformBitmap* plain = fImageView->Bitmap()) fOwnedPxBitmap->EncapsulateTBitmap(plain, false);
    fPxBitmap = fOwnedPxBitmap.get();
  }
  // The view's resolution is copied into the parameters, so a save writes the DPI the view shows.
  if (fParams) {
    fParams->SetDpiX(fImageView->DpiX());
    fParams->SetDpiY(fImageView->DpiY());
  }
}

// An outside picture is worked on in place and not owned. Passing null returns to an owned
// picture.
void TImageIO::SetAttachedPxBitmap(TPxBitmap* bitmap) {
  DetachView();
  if (!bitmap) {
    UseOwnBitmap();
    return;
  }
  fBitmap = nullptr;
  fOwnedPxBitmap.reset();
  fPxBitmap = bitmap;
}

// The platform bitmap is kept alongside an owned picture; PrepareBitmap wraps it before each load
// or save.
void TImageIO::SetAttachedBitmap(TPlatformBitmap* bitmap) {
  DetachView();
  UseOwnBitmap();
  fBitmap = bitmap;
}

TPlatformBitmap* TImageIO::ParamsPlainBitmap() { return fBitmap; }

// False when there is no picture to work on; every loader and writer stops there.
bool TImageIO::PrepareBitmap() {
  if (!fPxBitmap) return false;
  // The platform bitmap is wrapped again on each operation, so the picture matches that bitmap as
  // it is at that moment.
  if (fBitmap) fPxBitmap->EncapsulateTBitmap(fBitmap, false);
  return true;
}

// ---- background, resolution, notifications ----

TColor TImageIO::Background() const { return fImageView ? fImageView->Background() : fBackground; }

// With a view, the new colour reaches it only when fChangeBackground is set. Without a view, the
// colour is kept here.
void TImageIO::SetBackground(TColor value) {
  if (fImageView) {
    if (fChangeBackground) fImageView->SetBackground(value);
  } else {
    fBackground = value;
  }
}

// A zero resolution leaves that axis unchanged. The lock pair makes both settings one view update.
void TImageIO::ParamsDpiChanged(int dpiX, int dpiY) {
  if (!fImageView) return;
  fImageView->LockUpdate();
  if (dpiX) fImageView->SetDPIX(dpiX);
  if (dpiY) fImageView->SetDPIY(dpiY);
  fImageView->UnLockUpdateEx();
}

void TImageIO::PushDpiToView() {
  if (!fImageView) return;
  fImageView->LockUpdate();
  fImageView->SetDPI(fParams->DpiX(), fParams->DpiY());
  fImageView->UnLockUpdateEx();
}

// Values below 2 (0, 1 or negative, as when a file states no resolution) become the defaults.
void TImageIO::FixDpi() {
  if (fParams->DpiX() < 2) fParams->SetDpiX(DefaultDpiX());
  if (fParams->DpiY() < 2) fParams->SetDpiY(DefaultDpiY());
}

void TImageIO::Update() {
  // With a plain platform bitmap and no view, the alpha channel is removed using fBackground after
  // each operation.
  if (fBitmap && !fImageView) fPxBitmap->RemoveAlphaChannel(false, fBackground);
  if (fImageView) {
    fImageView->Update();
    fImageView->ImageChange();
  }
  // A plain platform bitmap is drawn from its rows directly: nothing to mark.
}

void TImageIO::RelayProgress(TObject* sender, int per) {
  if (OnProgress) OnProgress(sender, per);
}

// Called on success and on failure alike, so listeners always see 100 percent and then
// OnFinishWork.
void TImageIO::NotifyFinishWork() {
  if (fOnIntProgress) fOnIntProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// The record points at fAborting and fFailure, so a codec's abort or reason shows in this object's
// state once the codec returns.
TProgressRec TImageIO::MakeProgress() {
  TProgressRec progress;
  progress.fOnProgress = fOnIntProgress;
  progress.Sender = this;
  progress.Aborting = &fAborting;
  progress.FailReason = &fFailure;
  return progress;
}

// Only the first reason is kept: Fail("a") then Fail("b") leaves "a", while both calls set
// fAborting.
void TImageIO::Fail(std::string_view reason) {
  fAborting = true;
  if (fFailure.empty()) fFailure.assign(reason);
}

// Makes both resolutions equal by stretching the shorter side in the parameters' Width and Height,
// then resampling the picture. Example: 200x100 at dpiX 200 and dpiY 100 goes down the first
// branch, giving Height = trunc(100 / 100 * 200) = 200 and dpiY = 200, so the result is 200x200 at
// 200 DPI.
void TImageIO::AdjustDpiAspect() {
  TIOParamsVals& p = *fParams;
  const int dpiX = p.DpiX(), dpiY = p.DpiY();
  // Nothing happens when the resolutions are already equal, any value is not positive, or the
  // picture is empty.
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || p.Width <= 0 || p.Height <= 0 || fPxBitmap->IsEmpty()) return;
  if (p.Height < p.Width) {
    // The max keeps a side from reaching 0: Height 1 with dpiY 300 and dpiX 100 gives trunc(0.33)
    // = 0, raised to 1.
    p.Height = static_cast<int>(std::max<int64_t>(1, Trunc(static_cast<double>(p.Height) / dpiY * dpiX)));
    p.SetDpiY(dpiX);
  } else {
    p.Width = static_cast<int>(std::max<int64_t>(1, Trunc(static_cast<double>(p.Width) / dpiX * dpiY)));
    p.SetDpiX(dpiY);
  }
  TPxBitmap& b = *fPxBitmap;
  std::unique_ptr<TPxBitmap> result;
  // The filtered path converts the picture itself to 24-bit first, and it stays in that format.
  if (fFilteredAdjustDPI) {
    if (b.PixelFormat() != px24RGB) b.SetPixelFormat(px24RGB);
    result = Resample(b, p.Width, p.Height, rfFastLinear);
  } else if (b.PixelFormat() == px24RGB || b.PixelFormat() == px1g) {
    // A 1-bit picture uses rfProjectBW; a 24-bit picture uses nearest neighbour.
    result = Resample(b, p.Width, p.Height, b.PixelFormat() == px1g ? rfProjectBW : rfNearest);
  } else {
    // Nearest-neighbour through 24-bit colour, back to the picture's own format.
    const TPxPixelFormat format = b.PixelFormat();
    TPxBitmap rgb;
    if (!rgb.Allocate(b.Width(), b.Height(), px24RGB)) return;
    rgb.CopyAndConvertFormat(b);
    result = Resample(rgb, p.Width, p.Height, rfNearest);
    if (result) result->SetPixelFormat(format);
  }
  // The picture is replaced only when resampling gave a result.
  if (result) b.Assign(*result);
}

// ---- by name and by content ----

void TImageIO::LoadFromFile(const std::filesystem::path& fileName) {
  // The failure state is cleared first, so the verdict afterwards belongs to this call.
  ClearFailure();
  if (!fPxBitmap) return;
  const std::string ext = LowerExtension(fileName);
  // URLs and video files are not read by this program: they fail like unknown extensions.
  const TPxFileFormatInfo* format =
      fileName.empty() || IsURL(fileName) || ext == ".avi" ? nullptr : FileFormatInfoByExtension(ext);
  // An unknown extension still sends the finish notice, as a failed load does.
  if (!format) {
    Fail("unknown picture file extension");
    NotifyFinishWork();
    return;
  }
  // Built-in formats go through their codec; application formats through the registry entry's
  // ReadFunction.
  if (format->InternalFormat)
    LoadFormatFromFile(format->FileType, fileName);
  else
    LoadAddedFormatFromFile(*format, fileName);
}

void TImageIO::SaveToFile(const std::filesystem::path& fileName) {
  ClearFailure();
  // An empty name returns without setting a failure and without a notice.
  if (fileName.empty()) return;
  const std::string ext = LowerExtension(fileName);
  // The save list wins over the registry for the extensions it holds.
  if (const int fileType = SaveListType(ext)) {
    SaveFormatToFile(fileType, fileName);
    return;
  }
  const TPxFileFormatInfo* format = FileFormatInfoByExtension(ext);
  // Unlike loading, this failure sends no finish notice.
  if (!format || !format->WriteFunction) {
    Fail("unknown picture file extension");
    return;
  }
  // A registered extension missing from the save list (".xif", ".pix") goes to the
  // writer of its entry's format.
  if (format->InternalFormat)
    SaveFormatToFile(format->FileType, fileName);
  else
    SaveAddedFormat(*format, &fileName, nullptr);
}

void TImageIO::LoadFromFileAuto(const std::filesystem::path& fileName) {
  // Content is tried first without checking the extension; when the content is unknown, the
  // extension decides through LoadFromFile.
  const int fileType = DetectFileFormat(fileName, false);
  if (fileType != ioUnknown)
    LoadFromFileFormat(fileName, fileType);
  else
    LoadFromFile(fileName);
}

void TImageIO::LoadFromFileFormat(const std::filesystem::path& fileName, int fileFormat) {
  ClearFailure();
  const TPxFileFormatInfo* format = FileFormatInfoByType(fileFormat);
  if (!format) {
    // Nothing can be loaded with an unregistered code; say so instead of keeping the
    // last operation's verdict.
    Fail("unknown file format");
    NotifyFinishWork();
    return;
  }
  // A registered built-in code that has no codec falls back to loading by the file's extension.
  if (!format->InternalFormat)
    LoadAddedFormatFromFile(*format, fileName);
  else if (CodecFor(fileFormat))
    LoadFormatFromFile(fileFormat, fileName);
  else
    LoadFromFile(fileName);
}

void TImageIO::LoadFromStream(TPxStream& stream) {
  ClearFailure();
  const int64_t start = stream.Position();
  // Detection restores the position itself; the explicit reset makes the reader start where the
  // caller left the stream.
  const int fileType = DetectStreamFormat(stream);
  const TPxFileFormatInfo* format = fileType != ioUnknown ? FileFormatInfoByType(fileType) : nullptr;
  stream.SetPosition(start);
  if (!format) {
    Fail("content not recognised as a picture");  // a failure, not the last operation's verdict
    NotifyFinishWork();
    return;
  }
  if (format->InternalFormat) {
    LoadFormatFromStream(fileType, stream);
    return;
  }
  fParams->FileName.clear();
  fParams->FileType = ioUnknown;
  fParams->ResetInfo();
  // fAborting is set before the reader runs, so a missing ReadFunction or a PrepareBitmap failure
  // ends as a failure. LoadAddedFormat clears it when the reader actually runs.
  fAborting = true;
  if (format->ReadFunction && PrepareBitmap()) {
    try {
      // The finish notice is sent before an exception is passed on, so listeners are not left
      // waiting.
      LoadAddedFormat(*format, stream, "");
    } catch (...) {
      NotifyFinishWork();
      throw;
    }
  }
  NotifyFinishWork();
}

void TImageIO::SaveToStream(TPxStream& stream, int fileType) {
  ClearFailure();
  const TPxFileFormatInfo* format = FileFormatInfoByType(fileType);
  // An unregistered type goes on to SaveFormatToStream, which fails it with "no writer for this
  // format".
  if (format && !format->InternalFormat) {
    SaveAddedFormat(*format, nullptr, &stream);
    return;
  }
  SaveFormatToStream(fileType, stream);
}

// ---- parameters only ----

void TImageIO::ParamsFromFile(const std::filesystem::path& fileName) {
  ClearFailure();
  // The content must agree with the extension here, so a mislabelled file reads as unknown.
  const int fileType = DetectFileFormat(fileName, true);
  try {
    if (fileType == ioUnknown) {
      Fail("content not recognised as a picture");
      fParams->FileType = ioUnknown;
      return;
    }
    TPxFileStream file(fileName, fmOpenRead);
    // The buffered wrapper is destroyed before the file, at the end of this block.
    if (ReadsFilesAhead(fileType)) {
      TPxBufferedReadStream buffered(file, kReadAheadBytes);
      ParamsFromFormat(fileType, buffered);
    } else {
      ParamsFromFormat(fileType, file);
    }
    // The name is recorded only when a reader was run and left the type set.
    if (fParams->FileType != ioUnknown) fParams->FileName = fileName.string();
  } catch (const std::exception& e) {
    Fail(e.what());
    fParams->FileType = ioUnknown;
  } catch (...) {
    fAborting = true;
    fParams->FileType = ioUnknown;
  }
}

void TImageIO::ParamsFromStream(TPxStream& stream) {
  ClearFailure();
  const int64_t start = stream.Position();
  const int fileType = DetectStreamFormat(stream);
  stream.SetPosition(start);
  try {
    if (fileType == ioUnknown) {
      Fail("content not recognised as a picture");
      fParams->FileType = ioUnknown;
      return;
    }
    const char* tag = StreamHeaderTag(fileType);
    // Skip(8) passes the tag and the first word, then reads the length. The window lets the reader
    // see only the data after the 12-byte header.
    if (fStreamHeaders && tag) {
      TByteReader header(stream);
      header.Skip(8);
      const int64_t length = header.U32LE();
      TPxStreamWindow window(stream, start + kStreamHeaderBytes, length);
      ParamsFromFormat(fileType, window);
    } else {
      ParamsFromFormat(fileType, stream);
    }
    // Read from a stream, so there is no file name.
    fParams->FileName.clear();
  } catch (...) {
    fAborting = true;
    fParams->FileType = ioUnknown;
  }
}

// The reader runs with its preview flag set, on a scratch picture, so only the parameters change.
void TImageIO::ParamsFromFormat(int fileType, TPxStream& stream) {
  fParams->ResetInfo();
  fAborting = false;
  TProgressRec progress = MakeProgress();
  TPxBitmap scratch;  // a preview fills only the parameters; the target stays as it is
  const TPxFileFormatInfo* format = FileFormatInfoByType(fileType);
  if (format && !format->InternalFormat) {
    if (!format->ReadFunction) {
      Fail("no reader for this format");
      fParams->FileType = ioUnknown;
      return;
    }
    format->ReadFunction(stream, scratch, *fParams, progress, true);
  } else {
    const TPxCodec* codec = CodecFor(fileType);
    if (!codec || !codec->Read) {
      Fail("no reader for this format");
      fParams->FileType = ioUnknown;
      return;
    }
    // The last field is the alpha mask slot, which a preview leaves empty.
    TPxCodecContext context{stream, scratch, *fParams, progress, true, nullptr};
    codec->Read(context);
  }
  // The type is recorded whenever a reader ran, including one that aborted.
  fParams->FileType = fileType;
}

// ---- the per-format loader protocol ----

const TPxCodec* TImageIO::CodecFor(int fileType) const { return FindBuiltInCodec(fileType); }

void TImageIO::LoadFormatFromFile(int fileType, const std::filesystem::path& fileName) {
  ClearFailure();
  const TPxCodec* codec = CodecFor(fileType);
  // Set before the checks so that early exits count as failures; RunReader clears it when the
  // codec actually runs.
  fAborting = true;
  if (!codec || !codec->Read) Fail("no reader for this format");
  // A PrepareBitmap failure aborts without a reason.
  if (!codec || !codec->Read || !PrepareBitmap()) {
    NotifyFinishWork();
    return;
  }
  try {
    fParams->ResetInfo();
    // A failure to open the file throws here; the handler sends the finish notice and passes the
    // exception on.
    TPxFileStream file(fileName, fmOpenRead);
    if (codec->ReadsFilesAhead) {
      TPxBufferedReadStream buffered(file, kReadAheadBytes);
      RunReader(*codec, buffered, fileName.string());
    } else {
      RunReader(*codec, file, fileName.string());
    }
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

void TImageIO::LoadFormatFromStream(int fileType, TPxStream& stream) {
  ClearFailure();
  const TPxCodec* codec = CodecFor(fileType);
  fAborting = false;
  if (!codec || !codec->Read) {
    Fail("no reader for this format");
    NotifyFinishWork();
    return;
  }
  if (!PrepareBitmap()) {
    NotifyFinishWork();
    return;
  }
  try {
    fParams->ResetInfo();
    // The header is honoured only when this object uses stream headers and the codec defines a
    // tag.
    if (fStreamHeaders && codec->StreamHeaderTag) {
      // The header's length bounds the reader's data; the stream ends up after it.
      const int64_t start = stream.Position();
      TByteReader header(stream);
      header.Skip(8);
      const int64_t length = header.U32LE();
      const int64_t dataStart = start + kStreamHeaderBytes;
      TPxStreamWindow window(stream, dataStart, length);
      if (codec->ReadsStreamsAhead) {
        TPxBufferedReadStream buffered(window, kReadAheadBytes);
        RunReader(*codec, buffered, "");
      } else {
        RunReader(*codec, window, "");
      }
      // Leaves the stream just past the data, but never beyond its end and never before the data's
      // start. Example: start 0, length 1000, size 600 gives min(1012, max(600, 12)) = 600. A
      // stream of size 8 gives min(1012, 12) = 12.
      stream.SetPosition(std::min(dataStart + length, std::max(stream.Size(), dataStart)));
    } else if (codec->ReadsStreamsAhead) {
      TPxBufferedReadStream buffered(stream, kReadAheadBytes);
      RunReader(*codec, buffered, "");
      // The buffer reads beyond what the codec used, so the position is taken from the wrapper:
      // the stream ends after the bytes actually consumed.
      stream.SetPosition(buffered.Position());
    } else {
      RunReader(*codec, stream, "");
    }
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

void TImageIO::RunReader(const TPxCodec& codec, TPxStream& stream, const std::string& fileName) {
  fAborting = false;
  TProgressRec progress = MakeProgress();
  // The picture's alpha channel is removed before the codec runs; a mask the codec returns in
  // context.AlphaMask is copied in afterwards.
  fPxBitmap->RemoveAlphaChannel(false, Background());
  // For such codecs the background goes in through PNG_Background, and the value left there is
  // read back after the read.
  if (codec.ExchangesBackground) fParams->PNG_Background = ColorToTRGB(Background());
  TPxCodecContext context{stream, *fPxBitmap, *fParams, progress, false, nullptr};
  codec.Read(context);
  FixDpi();
  if (codec.ExchangesBackground) SetBackground(TRGBToColor(fParams->PNG_Background));
  // A codec's own loaded background is applied only when the read did not abort.
  if (codec.LoadedBackground && !fAborting) SetBackground(codec.LoadedBackground(*fParams));
  if (context.AlphaMask) {
    context.AlphaMask->CopyToAlphaChannel(*fPxBitmap);
    context.AlphaMask.reset();
  }
  if (fAutoAdjustDPI) AdjustDpiAspect();
  // Stream loads record an empty file name.
  fParams->FileName = fileName;
  fParams->FileType = codec.FileType;
  PushDpiToView();
  Update();
}

// ---- the per-format writer protocol ----

void TImageIO::SaveFormatToFile(int fileType, const std::filesystem::path& fileName) {
  ClearFailure();
  // Early failures count as aborts; the flag is cleared just before the writer runs.
  fAborting = true;
  const TPxCodec* codec = CodecFor(fileType);
  if (!codec || !codec->Write) {
    Fail("no writer for this format");
    return;  // like an unknown extension: nothing written, no notice
  }
  if (!PrepareBitmap()) {
    NotifyFinishWork();
    return;
  }
  try {
    // For codecs with WritesRGBOnly, the attached picture itself is converted to 24-bit unless it
    // is 1-bit, and it stays converted after the save.
    if (codec->WritesRGBOnly && fPxBitmap->PixelFormat() != px24RGB && fPxBitmap->PixelFormat() != px1g)
      fPxBitmap->SetPixelFormat(px24RGB);
    auto file = TPxReplacingFileStream::Create(fileName);
    fAborting = false;
    RunWriter(*codec, *file, false);
    if (const std::string refused = RefusedBytes(*file); !refused.empty()) {
      // The file's refusal came first: it is the reason, whatever the writer said of it.
      fFailure = refused;
      fAborting = true;
    }
    // Codecs with NamesFileAfterFinish get the name recorded after the finish notice, so an
    // OnFinishWork handler still sees the previous name. Either way, the name is recorded even
    // when the write aborted.
    if (!codec->NamesFileAfterFinish) {
      fParams->FileName = fileName.string();
      fParams->FileType = fileType;
    }
    // Commit runs only when neither the writer nor the file refused.
    if (!fAborting) file->Commit();
  } catch (...) {
    fAborting = true;
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  if (codec->NamesFileAfterFinish) {
    fParams->FileName = fileName.string();
    fParams->FileType = fileType;
  }
}

void TImageIO::SaveFormatToStream(int fileType, TPxStream& stream) {
  ClearFailure();
  // Unlike the file version, this starts with fAborting false, and the writer is told a stream
  // header may be written.
  fAborting = false;
  const TPxCodec* codec = CodecFor(fileType);
  if (!codec || !codec->Write) {
    Fail("no writer for this format");
    return;
  }
  if (!PrepareBitmap()) {
    NotifyFinishWork();
    return;
  }
  try {
    if (codec->WritesRGBOnly && fPxBitmap->PixelFormat() != px24RGB && fPxBitmap->PixelFormat() != px1g)
      fPxBitmap->SetPixelFormat(px24RGB);
    RunWriter(*codec, stream, true);
  } catch (...) {
    fAborting = true;
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

void TImageIO::RunWriter(const TPxCodec& codec, TPxStream& stream, bool toStream) {
  TProgressRec progress = MakeProgress();
  TPxCodecContext context{stream, *fPxBitmap, *fParams, progress, false, nullptr};
  // For codecs with WritesAlphaMask, the alpha channel is handed to the writer as a separate mask.
  if (codec.WritesAlphaMask && fPxBitmap->HasAlphaChannel()) context.AlphaMask = TPxMask::FromAlphaChannel(*fPxBitmap);
  const char* tag = toStream && fStreamHeaders ? codec.StreamHeaderTag : nullptr;
  TByteWriter out(stream);
  const int64_t headerPos = stream.Position();
  // Writes the tag and two placeholder words; the length word at offset 8 is filled in once the
  // codec has finished.
  if (tag) {
    out.Write(tag, 4);
    out.U32LE(0);
    out.U32LE(0);  // the length, completed below
    // When the header cannot be written, the save aborts before the codec runs.
    if (!out.Ok()) {
      progress.Abort();
      return;
    }
  }
  codec.Write(context);
  if (tag && !progress.Aborted()) {
    const int64_t end = stream.Position();
    stream.SetPosition(headerPos + 8);
    // The data length excludes the header: a header at 100 and an end at 1112 give 1112 - 100 - 12
    // = 1000. The position then returns to the end of the data.
    if (!out.U32LE(static_cast<uint32_t>(end - headerPos - kStreamHeaderBytes))) progress.Abort();
    stream.SetPosition(end);
  }
}

// ---- formats added by the application ----

void TImageIO::LoadAddedFormatFromFile(const TPxFileFormatInfo& format, const std::filesystem::path& fileName) {
  // The previous name, type and info are cleared before the reader runs, so a failure leaves no
  // stale description.
  fParams->FileName.clear();
  fParams->FileType = ioUnknown;
  fParams->ResetInfo();
  fAborting = true;
  if (!format.ReadFunction || !PrepareBitmap()) {
    NotifyFinishWork();
    return;
  }
  try {
    TPxFileStream file(fileName, fmOpenRead);
    LoadAddedFormat(format, file, fileName.string());
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

void TImageIO::LoadAddedFormat(const TPxFileFormatInfo& format, TPxStream& stream, const std::string& fileName) {
  fAborting = false;
  TProgressRec progress = MakeProgress();
  // The name and type are set before the reader runs, so an added reader can see them.
  fParams->FileName = fileName;
  fParams->FileType = format.FileType;
  try {
    format.ReadFunction(stream, *fPxBitmap, *fParams, progress, false);
  } catch (...) {
    fAborting = true;  // an added reader's failure is a bad file, not the program's
  }
  // Resolution adjustment and the view update happen only on success, but Update always runs.
  if (!fAborting) {
    if (fAutoAdjustDPI) AdjustDpiAspect();
    PushDpiToView();
  }
  Update();
}

void TImageIO::SaveAddedFormat(const TPxFileFormatInfo& format, const std::filesystem::path* fileName,
                               TPxStream* stream) {
  // Returns without a finish notice when there is no writer, as SaveToFile does for an unknown
  // extension. A file name takes precedence over the stream.
  fAborting = true;
  if (!format.WriteFunction) return;
  if (!PrepareBitmap()) {
    NotifyFinishWork();
    return;
  }
  try {
    // Added writers always get a 24-bit or 1-bit picture; the attached picture is converted in
    // place.
    if (fPxBitmap->PixelFormat() != px24RGB && fPxBitmap->PixelFormat() != px1g) fPxBitmap->SetPixelFormat(px24RGB);
    TProgressRec progress = MakeProgress();
    if (fileName) {
      auto file = TPxReplacingFileStream::Create(*fileName);
      fAborting = false;
      format.WriteFunction(*file, *fPxBitmap, *fParams, progress);
      if (const std::string refused = RefusedBytes(*file); !refused.empty()) {
        fFailure = refused;
        fAborting = true;
      }
      // The name and type are recorded even when the file refused bytes.
      fParams->FileName = fileName->string();
      fParams->FileType = format.FileType;
      if (!fAborting) file->Commit();
    } else {
      fAborting = false;
      format.WriteFunction(*stream, *fPxBitmap, *fParams, progress);
    }
  } catch (...) {
    fAborting = true;
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

// ---- one format each ----

int TImageIO::LoadFromFileTIFF(const std::filesystem::path& f) {
  // The comma operator runs the load first, then returns the page count from the parameters the
  // load filled.
  return LoadFormatFromFile(ioTIFF, f), fParams->ImageCount();
}
int TImageIO::LoadFromStreamTIFF(TPxStream& s) { return LoadFormatFromStream(ioTIFF, s), fParams->ImageCount(); }
void TImageIO::SaveToFileTIFF(const std::filesystem::path& f) { SaveFormatToFile(ioTIFF, f); }
void TImageIO::SaveToStreamTIFF(TPxStream& s) { SaveFormatToStream(ioTIFF, s); }
int TImageIO::LoadFromFileGIF(const std::filesystem::path& f) {
  return LoadFormatFromFile(ioGIF, f), fParams->ImageCount();
}
int TImageIO::LoadFromStreamGIF(TPxStream& s) { return LoadFormatFromStream(ioGIF, s), fParams->ImageCount(); }
void TImageIO::SaveToFileGIF(const std::filesystem::path& f) { SaveFormatToFile(ioGIF, f); }
void TImageIO::SaveToStreamGIF(TPxStream& s) { SaveFormatToStream(ioGIF, s); }
void TImageIO::LoadFromFileJpeg(const std::filesystem::path& f) { LoadFormatFromFile(ioJPEG, f); }
void TImageIO::LoadFromStreamJpeg(TPxStream& s) { LoadFormatFromStream(ioJPEG, s); }
void TImageIO::SaveToFileJpeg(const std::filesystem::path& f) { SaveFormatToFile(ioJPEG, f); }
void TImageIO::SaveToStreamJpeg(TPxStream& s) { SaveFormatToStream(ioJPEG, s); }
void TImageIO::LoadFromFilePCX(const std::filesystem::path& f) { LoadFormatFromFile(ioPCX, f); }
void TImageIO::LoadFromStreamPCX(TPxStream& s) { LoadFormatFromStream(ioPCX, s); }
void TImageIO::SaveToFilePCX(const std::filesystem::path& f) { SaveFormatToFile(ioPCX, f); }
void TImageIO::SaveToStreamPCX(TPxStream& s) { SaveFormatToStream(ioPCX, s); }
void TImageIO::LoadFromFileBMP(const std::filesystem::path& f) { LoadFormatFromFile(ioBMP, f); }
void TImageIO::LoadFromStreamBMP(TPxStream& s) { LoadFormatFromStream(ioBMP, s); }
void TImageIO::SaveToFileBMP(const std::filesystem::path& f) { SaveFormatToFile(ioBMP, f); }
void TImageIO::SaveToStreamBMP(TPxStream& s) { SaveFormatToStream(ioBMP, s); }
void TImageIO::LoadFromFilePNG(const std::filesystem::path& f) { LoadFormatFromFile(ioPNG, f); }
void TImageIO::LoadFromStreamPNG(TPxStream& s) { LoadFormatFromStream(ioPNG, s); }
void TImageIO::SaveToFilePNG(const std::filesystem::path& f) { SaveFormatToFile(ioPNG, f); }
void TImageIO::SaveToStreamPNG(TPxStream& s) { SaveFormatToStream(ioPNG, s); }
void TImageIO::LoadFromFileTGA(const std::filesystem::path& f) { LoadFormatFromFile(ioTGA, f); }
void TImageIO::LoadFromStreamTGA(TPxStream& s) { LoadFormatFromStream(ioTGA, s); }
void TImageIO::SaveToFileTGA(const std::filesystem::path& f) { SaveFormatToFile(ioTGA, f); }
void TImageIO::SaveToStreamTGA(TPxStream& s) { SaveFormatToStream(ioTGA, s); }

}  // namespace px
