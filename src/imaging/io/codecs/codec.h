#pragma once

#include <functional>
#include <memory>
#include <span>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// Everything one read or write works with. The stream is at the picture's first byte;
// failures go through Progress (Fail with a reason), never by throwing for bad data.
struct TPxCodecContext {
  TPxStream& Stream;
  TPxBitmap& Bitmap;
  TIOParamsVals& Params;
  TProgressRec& Progress;
  // Read: fill Params only, leave Bitmap as it is.
  bool Preview = false;
  // Read: a reader that finds transparency hands it back here (8 bits, 255 opaque) and
  // the caller turns it into the alpha channel. Write: a copy of the picture's alpha
  // channel for the formats whose WritesAlphaMask trait is set, else null.
  std::unique_ptr<TPxMask> AlphaMask;
};

// A built-in format: its reader and writer, and the traits by which the input/output
// object treats it (so that no format is named in its load and save paths).
struct TPxCodec {
  int FileType = ioUnknown;
  std::function<void(TPxCodecContext& context)> Read;
  std::function<void(TPxCodecContext& context)> Write;

  // Whether the data at the stream's position are of this format, by content (the
  // stream's total size counts, as for a file). Reads a few bytes, puts the position back
  // and never raises. Null: the format is known by its stream header only.
  bool (*Detect)(TPxStream& stream) = nullptr;
  // The test is weak (no signature, or one found anywhere in the first bytes): it runs
  // after every signature test has failed.
  bool DetectsWeakly = false;
  // The 4 ASCII bytes of the optional stream header (TImageIO::StreamHeaders), or null.
  const char* StreamHeaderTag = nullptr;
  // Reads from files through a read-ahead buffer (the library reads in small pieces).
  bool ReadsFilesAhead = false;
  // Reads from streams through a read-ahead buffer too.
  bool ReadsStreamsAhead = false;
  // Gets the picture in px24RGB unless it is px1g; the input/output object converts the
  // picture itself before writing (the caller sees the converted picture).
  bool WritesRGBOnly = false;
  // Gets a copy of the alpha channel as Write's AlphaMask.
  bool WritesAlphaMask = false;
  // A file save sets Params' FileName and FileType after the finish notice, not before.
  bool NamesFileAfterFinish = false;
  // Loading hands the background in (PNG_Background) and takes the file's back.
  bool ExchangesBackground = false;
  // After a load that did not abort, the object's background becomes this colour of the
  // file's (null: the background stays).
  TColor (*LoadedBackground)(const TIOParamsVals& params) = nullptr;
};

// The codec of a built-in file type, or null when none is compiled in (codec_table.cpp
// lists them).
const TPxCodec* FindBuiltInCodec(int fileType);

// Every built-in codec, in the table's order (the order detection tries them in).
std::span<const TPxCodec* const> BuiltInCodecs();

}  // namespace px
