/*
 * Adapts libjpeg to the program's streams and progress records. The error manager formats messages
 * from its own table and counts warnings instead of printing them. On a fatal error it records the
 * code and message, sets the abort flag and longjmps back to the setjmp of whichever Jpeg* wrapper
 * made the call; that wrapper then returns false, or -1 for a scanline. The source and destination
 * managers move data through 64 KiB buffers to and from a TPxStream. The order of setup is
 * InitJpegErrorMgr with its result stored in cinfo->err, then JpegCreate*, then SetJpegSource or
 * SetJpegDest, then the other wrappers.
 */
#include "imaging/io/codecs/jpeg_lib.h"

#include <algorithm>
#include <array>

namespace px {

namespace {

constexpr size_t kJpegBufferSize = 65536;

// The two table entries that name the library itself are never error messages; the
// header leaves their texts to the library's own version file.
#ifndef JCOPYRIGHT_SHORT
#define JCOPYRIGHT_SHORT "Copyright (C) Independent JPEG Group"
#endif
#ifndef JVERSION
#define JVERSION "62"
#endif

// Defining JMESSAGE before including jerror.h expands it into one string per message code, in the
// order of the code enumeration, so a code indexes this table directly.
const char* const kMessageTable[] = {
#define JMESSAGE(code, string) string,
#include <jerror.h>
};

// The last code of the standard table; codes after it are other libraries' additions.
constexpr int kLastStandardCode = JWRN_TOO_MUCH_DATA;

// Each printf conversion becomes '?': after a '%', flag, width, precision and length characters
// are skipped along with the conversion letter. Example: "value %d of %ld" becomes "value ? of ?".
// A '%' at the very end is dropped.
std::string WithoutParameters(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    while (*p && std::string_view("-+ #0123456789.lhz").find(*p) != std::string_view::npos) ++p;
    if (!*p) break;
    out += '?';
  }
  return out;
}

// cinfo->err points at err.Pub, so this cast is correct only while Pub is TJpegErrorMgr's first
// member.
TJpegErrorMgr& ErrorOf(j_common_ptr cinfo) { return *reinterpret_cast<TJpegErrorMgr*>(cinfo->err); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  TJpegErrorMgr& err = ErrorOf(cinfo);
  // The code is stored before formatting; err.Message must hold JMSG_LENGTH_MAX bytes.
  err.FatalCode = err.Pub.msg_code;
  (*cinfo->err->format_message)(cinfo, err.Message);
  if (err.Progress) err.Progress->Abort();
  // Never returns. It jumps to the setjmp of the wrapper currently on the stack; no setjmp exists
  // outside those wrappers.
  std::longjmp(err.Jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  // libjpeg passes -1 for warnings. Trace levels, which are 0 and above, are ignored. num_warnings
  // is kept up to date for the library's own checks.
  if (level != -1) return;
  TJpegErrorMgr& err = ErrorOf(cinfo);
  ++err.Warnings;
  err.LastWarning = err.Pub.msg_code;
  ++err.Pub.num_warnings;
}

void OutputMessage(j_common_ptr) {}

void FormatMessage(j_common_ptr cinfo, char* buffer) {
  // The text comes from the stripped table, cut to JMSG_LENGTH_MAX - 1 characters plus the
  // terminator.
  const std::string text = JpegMessageText(cinfo->err->msg_code);
  const size_t n = std::min<size_t>(text.size(), JMSG_LENGTH_MAX - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = '\0';
}

void ResetErrorMgr(j_common_ptr) {}

// ---- source manager ----

int64_t ReadSome(TPxStream& stream, void* buffer, int64_t count) {
  // Exceptions must not cross libjpeg's C frames, so they are turned into -1.
  try {
    return stream.Read(buffer, count);
  } catch (...) {
    return -1;
  }
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto& src = *reinterpret_cast<TJpegSourceMgr*>(cinfo->src);
  int64_t n = ReadSome(*src.Stream, src.Buffer.data(), static_cast<int64_t>(src.Buffer.size()));
  if (n <= 0) {
    // End of data or an error on the very first read means an empty stream, so the load is
    // aborted. In every case an EOI marker is fed after a warning, so a truncated file ends
    // normally with its rows complete.
    if (src.FirstRead) src.Progress->Abort();
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src.Buffer[0] = 0xFF;
    src.Buffer[1] = JPEG_EOI;
    n = 2;
  }
  src.FirstRead = false;
  src.Pub.next_input_byte = src.Buffer.data();
  src.Pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto& src = *reinterpret_cast<TJpegSourceMgr*>(cinfo->src);
  if (count <= 0) return;
  const auto skip = static_cast<size_t>(count);
  if (skip <= src.Pub.bytes_in_buffer) {
    src.Pub.next_input_byte += skip;
    src.Pub.bytes_in_buffer -= skip;
    return;
  }
  // Skip the rest in the stream itself, then refill on the next read.
  int64_t rest = static_cast<int64_t>(skip - src.Pub.bytes_in_buffer);
  src.Pub.bytes_in_buffer = 0;
  try {
    rest = std::min(rest, src.Stream->Remaining());
    src.Stream->Seek(rest, soCurrent);
  } catch (...) {}
  FillInputBuffer(cinfo);
}

void TermSource(j_decompress_ptr) {}

// ---- destination manager ----

bool WriteAll(TPxStream& stream, const void* data, int64_t count) {
  try {
    return stream.Write(data, count) == count;
  } catch (...) {
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<TJpegDestMgr*>(cinfo->dest);
  dest.Pub.next_output_byte = dest.Buffer.data();
  dest.Pub.free_in_buffer = dest.Buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<TJpegDestMgr*>(cinfo->dest);
  // libjpeg expects the whole buffer written here, whatever free_in_buffer says. After an abort
  // the data is discarded, but the buffer is still reset so that compression can run to its end.
  if (!dest.Progress->Aborted() &&
      !WriteAll(*dest.Stream, dest.Buffer.data(), static_cast<int64_t>(dest.Buffer.size())))
    dest.Progress->Abort();
  dest.Pub.next_output_byte = dest.Buffer.data();
  dest.Pub.free_in_buffer = dest.Buffer.size();
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<TJpegDestMgr*>(cinfo->dest);
  // Only the filled part of the last buffer is written.
  const size_t used = dest.Buffer.size() - dest.Pub.free_in_buffer;
  if (used > 0 && !dest.Progress->Aborted() && !WriteAll(*dest.Stream, dest.Buffer.data(), static_cast<int64_t>(used)))
    dest.Progress->Abort();
}

// Both structs start with the common fields, so their err pointer is reached through the common
// cast.
TJpegErrorMgr& ErrorOf(j_decompress_ptr cinfo) { return ErrorOf(reinterpret_cast<j_common_ptr>(cinfo)); }
TJpegErrorMgr& ErrorOf(j_compress_ptr cinfo) { return ErrorOf(reinterpret_cast<j_common_ptr>(cinfo)); }

}  // namespace

std::string JpegMessageText(int code) {
  // The table is built once, on the first call.
  static const std::array<std::string, kLastStandardCode + 1> texts = [] {
    std::array<std::string, kLastStandardCode + 1> t;
    for (int i = 0; i <= kLastStandardCode; ++i) t[i] = WithoutParameters(kMessageTable[i]);
    return t;
  }();
  if (code < 0 || code > kLastStandardCode) return "Corrupted";
  return texts[static_cast<size_t>(code)];
}

jpeg_error_mgr* InitJpegErrorMgr(TJpegErrorMgr& err, TProgressRec& progress) {
  jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.emit_message = EmitMessage;
  err.Pub.output_message = OutputMessage;
  err.Pub.format_message = FormatMessage;
  err.Pub.reset_error_mgr = ResetErrorMgr;
  err.Progress = &progress;
  err.Warnings = 0;
  err.LastWarning = 0;
  // -1 means no fatal error has occurred yet.
  err.FatalCode = -1;
  return &err.Pub;
}

void SetJpegSource(j_decompress_ptr cinfo, TJpegSourceMgr& src, TPxStream& stream, TProgressRec& progress) {
  src.Stream = &stream;
  src.Progress = &progress;
  src.FirstRead = true;
  src.Buffer.resize(kJpegBufferSize);
  src.Pub.init_source = InitSource;
  src.Pub.fill_input_buffer = FillInputBuffer;
  src.Pub.skip_input_data = SkipInputData;
  src.Pub.resync_to_restart = jpeg_resync_to_restart;
  src.Pub.term_source = TermSource;
  // An empty buffer makes the first read go through FillInputBuffer, where FirstRead detects an
  // empty stream.
  src.Pub.bytes_in_buffer = 0;
  src.Pub.next_input_byte = nullptr;
  cinfo->src = &src.Pub;
}

void SetJpegDest(j_compress_ptr cinfo, TJpegDestMgr& dest, TPxStream& stream, TProgressRec& progress) {
  dest.Stream = &stream;
  dest.Progress = &progress;
  dest.Buffer.resize(kJpegBufferSize);
  dest.Pub.init_destination = InitDestination;
  dest.Pub.empty_output_buffer = EmptyOutputBuffer;
  dest.Pub.term_destination = TermDestination;
  cinfo->dest = &dest.Pub;
}

// ---- the only places that catch libjpeg's longjmp ----

bool JpegCreateDecompress(j_decompress_ptr cinfo) {
  // Each library call needs its own wrapper, because a jump buffer set in a frame that has
  // returned cannot be used.
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_create_decompress(cinfo);
  return true;
}

bool JpegSaveMarkersAndReadHeader(j_decompress_ptr cinfo, bool requireImage) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  // COM and all 16 APPn markers are kept, up to 0xFFFF bytes each, and must be requested before
  // the header is read.
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  for (int i = 0; i < 16; ++i) jpeg_save_markers(cinfo, JPEG_APP0 + i, 0xFFFF);
  jpeg_read_header(cinfo, requireImage ? TRUE : FALSE);
  return true;
}

bool JpegReadHeader(j_decompress_ptr cinfo, bool requireImage) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_read_header(cinfo, requireImage ? TRUE : FALSE);
  return true;
}

bool JpegStartDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  return jpeg_start_decompress(cinfo) == TRUE;
}

int JpegReadScanline(j_decompress_ptr cinfo, JSAMPROW row) {
  if (setjmp(ErrorOf(cinfo).Jump)) return -1;
  return static_cast<int>(jpeg_read_scanlines(cinfo, &row, 1));
}

bool JpegFinishDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_finish_decompress(cinfo);
  return true;
}

bool JpegCreateCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

bool JpegSetupCompress(j_compress_ptr cinfo, const TJpegCompressSetup& s) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  cinfo->image_width = static_cast<JDIMENSION>(s.Width);
  cinfo->image_height = static_cast<JDIMENSION>(s.Height);
  cinfo->input_components = s.InComponents;
  cinfo->in_color_space = s.InSpace;
  // The image fields and in_color_space must be set before jpeg_set_defaults, which depends on
  // them. The density and DCT settings come after it, because it would overwrite them.
  // density_unit 1 is dots per inch.
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, s.OutSpace);
  cinfo->density_unit = 1;
  cinfo->X_density = s.XDensity;
  cinfo->Y_density = s.YDensity;
  cinfo->dct_method = s.DctMethod;
  cinfo->optimize_coding = s.OptimizeCoding ? TRUE : FALSE;
  cinfo->smoothing_factor = s.Smoothing;
  // Forcing baseline limits quantization values to 8 bits.
  jpeg_set_quality(cinfo, s.Quality, TRUE);
  // Only luma gets the requested sampling, with chroma at 1x1. Example: LumaH 2 and LumaV 2 give
  // 4:2:0. A LumaH of 0 keeps the library's defaults.
  if (s.OutSpace == JCS_YCbCr && s.LumaH > 0) {
    cinfo->comp_info[0].h_samp_factor = s.LumaH;
    cinfo->comp_info[0].v_samp_factor = s.LumaV;
    for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
  }
  if (s.Progressive) jpeg_simple_progression(cinfo);
  return true;
}

bool JpegStartCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool JpegWriteMarker(j_compress_ptr cinfo, int code, const JOCTET* data, unsigned length) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_write_marker(cinfo, code, data, length);
  return true;
}

bool JpegWriteScanline(j_compress_ptr cinfo, const uint8_t* row) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  // libjpeg's row type is not const, so the cast is needed; the row is only read.
  JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
  jpeg_write_scanlines(cinfo, rows, 1);
  return true;
}

bool JpegFinishCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(cinfo).Jump)) return false;
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace px
