#pragma once

// What the JPEG reader and writer share around libjpeg (version 62 interface): the error
// manager, the stream-backed source and destination managers, and the library calls
// that can fail, each wrapped so that the library's longjmp ends inside a small function
// of ours. Callers never call setjmp themselves, and no C++ exception crosses libjpeg.

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>
#include <vector>

#include <jerror.h>  // the message codes
#include <jpeglib.h>

#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// The library's message for a code: its standard message table (codes 0 to 123), with
// "?" in place of every parameter; "Corrupted" for any other code.
std::string JpegMessageText(int code);

// The error manager. Fatal errors set the progress record's abort flag and return to
// the library call wrapper below (which reports false). Warnings are counted.
struct TJpegErrorMgr {
  jpeg_error_mgr Pub;  // first, so the library's pointer is ours
  std::jmp_buf Jump;
  TProgressRec* Progress = nullptr;
  int Warnings = 0;
  int LastWarning = 0;
  int FatalCode = -1;                  // the code of the fatal error, -1 when none happened
  char Message[JMSG_LENGTH_MAX] = {};  // the library's text for the fatal error
};

// Sets up err for a new library object; returns the library's view of it.
jpeg_error_mgr* InitJpegErrorMgr(TJpegErrorMgr& err, TProgressRec& progress);

// Reads a stream in blocks of 65536 bytes. When the stream has nothing more it supplies
// an end-of-image marker instead (with the library's "premature end" warning), and when
// that happens on the very first read it also sets the abort flag.
struct TJpegSourceMgr {
  jpeg_source_mgr Pub;
  TPxStream* Stream = nullptr;
  TProgressRec* Progress = nullptr;
  bool FirstRead = true;
  std::vector<JOCTET> Buffer;
};

// Makes src the source of cinfo, reading stream from its position.
void SetJpegSource(j_decompress_ptr cinfo, TJpegSourceMgr& src, TPxStream& stream, TProgressRec& progress);

// Writes to a stream through a 65536-byte buffer; a short write sets the abort flag.
struct TJpegDestMgr {
  jpeg_destination_mgr Pub;
  TPxStream* Stream = nullptr;
  TProgressRec* Progress = nullptr;
  std::vector<JOCTET> Buffer;
};

void SetJpegDest(j_compress_ptr cinfo, TJpegDestMgr& dest, TPxStream& stream, TProgressRec& progress);

// ---- library calls that can fail: false (or -1) when the library raised an error ----

bool JpegCreateDecompress(j_decompress_ptr cinfo);
// Keeps every COM and APP0..APP15 marker whole, then reads the header.
bool JpegSaveMarkersAndReadHeader(j_decompress_ptr cinfo, bool requireImage);
bool JpegReadHeader(j_decompress_ptr cinfo, bool requireImage);
bool JpegStartDecompress(j_decompress_ptr cinfo);
// The number of rows read (0 or 1), or -1.
int JpegReadScanline(j_decompress_ptr cinfo, JSAMPROW row);
bool JpegFinishDecompress(j_decompress_ptr cinfo);

// What a compressor is set up with.
struct TJpegCompressSetup {
  int Width = 0, Height = 0;
  J_COLOR_SPACE InSpace = JCS_RGB;
  int InComponents = 3;
  J_COLOR_SPACE OutSpace = JCS_YCbCr;
  UINT16 XDensity = 300, YDensity = 300;
  J_DCT_METHOD DctMethod = JDCT_ISLOW;
  bool OptimizeCoding = false;
  int Smoothing = 0;
  int Quality = 80;
  // Luminance sampling for YCbCr output (chroma stays 1 x 1); 0 keeps the library's.
  int LumaH = 0, LumaV = 0;
  bool Progressive = false;
};

bool JpegCreateCompress(j_compress_ptr cinfo);
bool JpegSetupCompress(j_compress_ptr cinfo, const TJpegCompressSetup& setup);
bool JpegStartCompress(j_compress_ptr cinfo);
bool JpegWriteMarker(j_compress_ptr cinfo, int code, const JOCTET* data, unsigned length);
// The library only reads the row (its interface is not const).
bool JpegWriteScanline(j_compress_ptr cinfo, const uint8_t* row);
bool JpegFinishCompress(j_compress_ptr cinfo);

}  // namespace px
