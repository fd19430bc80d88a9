// TImageIO: which codec a name or a content reaches, the loader and writer protocols
// around it, saving without ever destroying a good file, formats added by the
// application, and the link with a view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "imaging/buffer/bitmap_canvas.h"
#include "imaging/io/bitmap_file.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/detect.h"
#include "imaging/io/imageio.h"
#include "imaging/io/io_test_util.h"
#include "imaging/io/registry.h"
#include "imaging/view/imageview.h"
#include "platform/exceptions.h"
#include "temp_folder.h"

namespace {

using namespace pxtest;

// The seven format codes with a codec built in; TTestIO replaces the reader and writer of each,
// and the stream-header and pixel-format tests loop over all of them.
constexpr int kBuiltIn[] = {px::ioTIFF, px::ioGIF, px::ioJPEG, px::ioPCX, px::ioBMP, px::ioPNG, px::ioTGA};

// An input/output object whose codecs are recording stand-ins: a read loads a 2 x 2
// picture and notes which codec ran; a write stores the code as one byte.
class TTestIO : public px::TImageIO {
 public:
  // One recorded codec call: which format ran, whether it was a preview read, and the size of the
  // stream the reader was handed (writes record false and 0).
  struct Call {
    int FileType;
    bool Preview;
    int64_t StreamSize;
  };
  std::vector<Call> Reads, Writes;
  // Keyed by format code and consulted by CodecFor, so erasing an entry makes that format behave
  // as if it had no codec built.
  std::map<int, px::TPxCodec> Codecs;
  // What the stand-in reader and writer do beyond recording (may set the abort flag).
  std::function<void(px::TPxStream&, px::TPxBitmap&, px::TIOParamsVals&, px::TProgressRec&,
                     std::unique_ptr<px::TPxMask>&)>
      OnRead;
  std::function<void(px::TPxStream&, px::TPxBitmap&, px::TProgressRec&, const px::TPxMask*)> OnWrite;
  // One entry per write, true when the writer was handed an alpha mask;
  // WritersGetThePixelFormatAndMaskTheyAskFor reads it.
  std::vector<bool> MasksGiven;

  TTestIO() {
    for (int type : kBuiltIn) {
      // The real codec's traits, with a reader and writer that record their calls.
      px::TPxCodec codec = *px::FindBuiltInCodec(type);
      codec.Read = [this, type](px::TPxCodecContext& x) {
        Reads.push_back({type, x.Preview, x.Stream.Size()});
        x.Params.Width = 2, x.Params.Height = 2;
        if (!x.Preview) {
          x.Bitmap.Allocate(2, 2, px::px24RGB);
          x.Bitmap.Fill(0);
        }
        // Runs after the default 2 x 2 fill, so a test's OnRead can replace the picture, the
        // parameters or the mask, or abort.
        if (OnRead) OnRead(x.Stream, x.Bitmap, x.Params, x.Progress, x.AlphaMask);
      };
      codec.Write = [this, type](px::TPxCodecContext& x) {
        Writes.push_back({type, false, 0});
        MasksGiven.push_back(x.AlphaMask != nullptr);
        // The whole default output is the format code as one byte, so ReadFile on the result shows
        // which codec wrote it.
        const uint8_t tag = static_cast<uint8_t>(type);
        x.Stream.Write(&tag, 1);
        if (OnWrite) OnWrite(x.Stream, x.Bitmap, x.Progress, x.AlphaMask.get());
      };
      Codecs[type] = std::move(codec);
    }
    // Both handlers check that the notifying object is this IO; Progress collects every percentage
    // and Finished counts completion notices.
    OnProgress = [this](px::TObject* sender, int per) {
      EXPECT_EQ(sender, this);
      Progress.push_back(per);
    };
    OnFinishWork = [this](px::TObject* sender) {
      EXPECT_EQ(sender, this);
      ++Finished;
    };
  }

  std::vector<int> Progress;
  int Finished = 0;

  int LastRead() const { return Reads.empty() ? 0 : Reads.back().FileType; }
  int LastWrite() const { return Writes.empty() ? 0 : Writes.back().FileType; }

 protected:
  // Returns null for any code erased from Codecs; ACodecNotBuiltFailsLikeAnUnknownExtension relies
  // on this for both loading and saving.
  const px::TPxCodec* CodecFor(int fileType) const override {
    const auto it = Codecs.find(fileType);
    return it == Codecs.end() ? nullptr : &it->second;
  }
};

// Registers an added format for one test and removes it afterwards.
struct AddedFormat {
  // The format code is read in the member initializer, before the body moves the info away, so the
  // destructor still knows what to unregister.
  explicit AddedFormat(std::unique_ptr<px::TPxFileFormatInfo> info) : fType(info->FileType) {
    px::RegisterFileFormat(std::move(info));
  }
  // Unregistering on scope exit keeps the added format from reaching later tests that share the
  // registry.
  ~AddedFormat() { px::UnregisterFileFormat(fType); }
  int fType;
};

// A 2 x 1 picture at 24 bits: its one row of 6 bytes is padded to 8 in Data. At the default of
// 3780 pixels per metre, 3780 x 0.0254 gives about 96, the DPI the loads below expect.
std::vector<uint8_t> SmallBMP(int32_t ppm = 3780) {
  BMPSpec s;
  s.Width = 2, s.Height = 1, s.PpmX = s.PpmY = ppm;
  s.Data = {1, 2, 3, 4, 5, 6, 0, 0};
  return BuildBMP(s);
}

// ---- loading by name ----

TEST(ImageIOLoad, ExtensionChoosesTheCodecWithoutRegardToCase) {
  TempFolder folder;
  const std::pair<const char*, int> cases[] = {
      {"PHOTO.JPG", px::ioJPEG}, {"a.jpeg", px::ioJPEG}, {"a.Jif", px::ioJPEG}, {"a.tif", px::ioTIFF},
      {"a.xif", px::ioTIFF},     {"a.fax", px::ioTIFF},  {"a.gif", px::ioGIF},  {"a.pcx", px::ioPCX},
      {"a.bmp", px::ioBMP},      {"a.RLE", px::ioBMP},   {"a.png", px::ioPNG},  {"a.tga", px::ioTGA},
      {"a.pix", px::ioTGA},      {"a.vst", px::ioTGA},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    const auto path = folder.Path() / name;
    WriteFile(path, SmallBMP());  // the content does not matter: the extension decides
    TTestIO io;
    // The file holds BMP bytes under every extension here, so the codec that ran can only have
    // been chosen by the name.
    io.LoadFromFile(path);
    EXPECT_EQ(io.LastRead(), type);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, type);
    EXPECT_EQ(io.Params().FileName, path.string());
    EXPECT_EQ(io.Finished, 1);
    ASSERT_FALSE(io.Progress.empty());
    // Whatever the reader reports, the last progress step a completed load reports is 100.
    EXPECT_EQ(io.Progress.back(), 100);
    EXPECT_EQ(io.PxBitmap()->Width(), 2);
  }
}

// A picture made from a file: its pixels, the file's parameters handed back, an empty
// picture for a file of no picture, and the open error.
TEST(ImageIOLoad, APictureMadeFromAFile) {
  TempFolder folder;
  const auto path = folder.Path() / "small.bmp";
  WriteFile(path, SmallBMP());
  px::TIOParamsVals params;
  auto b = px::CreatePxBitmapFromFile(path, &params);
  ASSERT_EQ(b->Width(), 2);
  EXPECT_EQ(params.FileType, px::ioBMP);
  EXPECT_EQ(params.Width, 2);
  // The parameters pointer is optional; without it the same file gives the same picture.
  EXPECT_EQ(px::CreatePxBitmapFromFile(path)->Height(), b->Height());
  WriteFile(folder.Path() / "text.bmp", std::vector<uint8_t>{'n', 'o'});
  // Two bytes of text under a .bmp name give an empty picture rather than an exception; only a
  // file that cannot be opened throws.
  EXPECT_TRUE(px::CreatePxBitmapFromFile(folder.Path() / "text.bmp")->IsEmpty());
  EXPECT_THROW(px::CreatePxBitmapFromFile(folder.Path() / "gone.bmp"), px::EFOpenError);
}

// The canvas of a picture draws on its pixels, after moving them to a platform bitmap.
TEST(ImageIOLoad, APicturesCanvasDrawsOnIt) {
  px::TPxBitmap b(6, 4, px::px24RGB);
  b.Fill(0.0);
  px::TPxCanvas* canvas = b.Canvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(b.Location(), px::pxTBitmap);
  EXPECT_EQ(b.Canvas(), canvas) << "one canvas, made once";
  const uint8_t white[3] = {255, 255, 255};
  // A 1 x 1 white source stretched over the rectangle from (2,1) to (4,3) covers x 2 to 3 and y 1
  // to 2; the right and bottom edges are exclusive, so (4,2) stays black.
  canvas->StretchDraw24(px::TRect{2, 1, 4, 3}, white, 1, 1, 3);
  EXPECT_EQ(b.Pixel24RGB(2, 1), (px::TRGB{255, 255, 255}));
  EXPECT_EQ(b.Pixel24RGB(3, 2), (px::TRGB{255, 255, 255}));
  EXPECT_EQ(b.Pixel24RGB(4, 2), (px::TRGB{0, 0, 0}));
  // Byte 6 of row 1 is the first channel of pixel 2 at 3 bytes a pixel, read from the platform
  // bitmap the pixels moved to.
  EXPECT_EQ(b.VclBitmap()->Scanline(1)[6], 255) << "on the platform bitmap's own rows";
}

TEST(ImageIOLoad, ANameItCannotLoadChangesNothingButSaysSo) {
  TempFolder folder;
  WriteFile(folder.Path() / "a.xyz", SmallBMP());
  WriteFile(folder.Path() / "a.avi", SmallBMP());
  // An unknown extension, a video extension with no image codec, an empty name, and http and ftp
  // URLs whose scheme is matched in any case.
  for (const std::filesystem::path& name :
       {folder.Path() / "a.xyz", folder.Path() / "a.avi", std::filesystem::path(""),
        std::filesystem::path("http://host/a.bmp"), std::filesystem::path("FTP://host/a.bmp")}) {
    SCOPED_TRACE(name.string());
    TTestIO io;
    // The picture and parameters are set beforehand so the test can show that the failed load left
    // both as they were.
    io.PxBitmap()->Allocate(5, 5, px::px24RGB);
    io.Params().Width = 5;
    io.LoadFromFile(name);
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(io.Reads.empty());
    EXPECT_EQ(io.PxBitmap()->Width(), 5);
    EXPECT_EQ(io.Params().Width, 5);
    EXPECT_EQ(io.Finished, 1);
    // Even a load that never reaches a reader reports 100 once and finishes once.
    EXPECT_EQ(io.Progress, std::vector<int>{100});
  }
}

TEST(ImageIOLoad, MissingFileRaisesWithThePathAndStillNotifies) {
  TempFolder folder;
  for (int type : {px::ioBMP, px::ioJPEG}) {
    TTestIO io;
    const auto path = folder.Path() / (type == px::ioBMP ? "gone.bmp" : "gone.jpg");
    try {
      io.LoadFromFile(path);
      FAIL() << "no exception";
    } catch (const px::EFOpenError& e) {
      // The message carries the quoted path and then the system's reason.
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path.string() + "\". No such file or directory");
    }
    // The flag is set before the exception leaves, and the finish notice is still sent once.
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.Finished, 1);
  }
}

TEST(ImageIOLoad, ACodecNotBuiltFailsLikeAnUnknownExtension) {
  TempFolder folder;
  const auto path = folder.Path() / "a.png";
  WriteFile(path, SmallBMP());
  TTestIO io;
  io.Codecs.erase(px::ioPNG);
  io.LoadFromFile(path);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.Finished, 1);
  // Saving under .png with no PNG codec likewise aborts, and creates no file.
  io.SaveToFile(folder.Path() / "b.png");
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "b.png"));
  // The count is still the 1 left by the load.
  EXPECT_EQ(io.Finished, 1) << "saving notifies nothing";
}

TEST(ImageIOLoad, ProtocolAroundTheReader) {
  TempFolder folder;
  const auto path = folder.Path() / "a.png";
  WriteFile(path, SmallBMP());
  TTestIO io;
  // The old picture carries an alpha channel that the reader must not see.
  io.PxBitmap()->Allocate(1, 1, px::px24RGB);
  io.PxBitmap()->SetAlpha(0, 0, 10);
  io.SetBackground(px::RGBToColor(1, 2, 3));
  // Metadata that must be cleared before the read; JPEG_Quality is an option that must survive the
  // load.
  io.Params().EXIF_HasEXIFData = true;
  io.Params().JPEG_Quality = 33;
  // Starts true so that the false checked afterwards can only have come from the reader.
  bool sawAlpha = true;
  px::TRGB backgroundSeen{};
  io.OnRead = [&](px::TPxStream&, px::TPxBitmap& b, px::TIOParamsVals& p, px::TProgressRec& progress,
                  std::unique_ptr<px::TPxMask>& mask) {
    sawAlpha = b.HasAlphaChannel();
    backgroundSeen = p.PNG_Background;
    EXPECT_FALSE(p.EXIF_HasEXIFData) << "the last file's metadata is cleared first";
    // Resolutions of 0 and 1 from a reader come back as 300, as the checks after the load expect.
    p.SetDpiX(0), p.SetDpiY(1);
    p.PNG_Background = RGB(7, 8, 9);
    progress.Report(50);
    // A 2 x 2 8-bit mask, all 255 except (1,1), which the IO turns into the picture's alpha
    // channel.
    mask = std::make_unique<px::TPxMask>();
    mask->AllocateBits(2, 2, 8);
    mask->Fill(255);
    mask->SetPixel(1, 1, 0);
  };
  io.LoadFromFilePNG(path);
  EXPECT_FALSE(sawAlpha) << "the alpha channel is removed before reading";
  EXPECT_EQ(backgroundSeen, RGB(1, 2, 3));
  EXPECT_EQ(io.Background(), px::RGBToColor(7, 8, 9)) << "and taken back from the file";
  EXPECT_EQ(io.Params().DpiX(), 300);
  EXPECT_EQ(io.Params().DpiY(), 300);
  EXPECT_EQ(io.Params().JPEG_Quality, 33) << "options survive a load";
  ASSERT_TRUE(io.PxBitmap()->HasAlphaChannel());
  EXPECT_EQ(io.PxBitmap()->Alpha(1, 1), 0);
  EXPECT_EQ(io.PxBitmap()->Alpha(0, 0), 255);
  // The reader's own 50, then the IO's closing 100.
  EXPECT_EQ(io.Progress, (std::vector<int>{50, 100}));
}

TEST(ImageIOLoad, AbortedReadStillNamesTheFile) {
  TempFolder folder;
  const auto path = folder.Path() / "a.gif";
  WriteFile(path, SmallBMP());
  TTestIO io;
  io.OnRead = [](px::TPxStream&, px::TPxBitmap&, px::TIOParamsVals&, px::TProgressRec& progress,
                 std::unique_ptr<px::TPxMask>&) { progress.Abort(); };
  io.LoadFromFile(path);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, px::ioGIF);
  EXPECT_EQ(io.Params().FileName, path.string());
  EXPECT_EQ(io.Finished, 1);
}

TEST(ImageIOLoad, AutoAndByFormat) {
  TempFolder folder;
  const auto misnamed = folder.Path() / "photo.jpg";
  WriteFile(misnamed, SmallBMP());
  const auto plain = folder.Path() / "noise.bmp";
  // Forty bytes of 0x11 match no format's signature, so automatic detection falls back on the .bmp
  // extension.
  WriteFile(plain, std::vector<uint8_t>(40, 0x11));
  struct Case {
    const char* Name;
    std::function<void(TTestIO&)> Load;
    // The format code expected in LastRead, or 0 when no reader ran.
    int Read;  // 0: nothing read
    bool Aborting;
  } cases[] = {
      {"auto: BMP content named .jpg", [&](TTestIO& io) { io.LoadFromFileAuto(misnamed); }, px::ioBMP, false},
      {"auto: content says nothing, the extension decides", [&](TTestIO& io) { io.LoadFromFileAuto(plain); }, px::ioBMP,
       false},
      {"by format: a built-in code", [&](TTestIO& io) { io.LoadFromFileFormat(misnamed, px::ioTGA); }, px::ioTGA,
       false},
      {"by format: a registered code without a codec goes by extension",
       [&](TTestIO& io) { io.LoadFromFileFormat(misnamed, px::ioICO); }, px::ioJPEG, false},
      {"by format: an unregistered code", [&](TTestIO& io) { io.LoadFromFileFormat(misnamed, 99); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestIO io;
    c.Load(io);
    EXPECT_EQ(io.LastRead(), c.Read);
    EXPECT_EQ(io.Aborting(), c.Aborting);
  }
}

// ---- streams ----

TEST(ImageIOStream, LoadFromStreamDetectsTheContent) {
  const auto bmp = SmallBMP();
  // Seven bytes of junk come before the BMP, and the position is moved past them, so detection and
  // reading start at the current position, not at byte 0.
  std::vector<uint8_t> bytes(7, 0x33);
  bytes.insert(bytes.end(), bmp.begin(), bmp.end());
  px::TPxMemoryStream stream{std::span<const uint8_t>(bytes)};
  stream.SetPosition(7);
  // A plain TImageIO uses the real BMP codec, so the real pixels can be checked.
  px::TImageIO io;  // the real BMP codec
  io.Params().FileName = "old";
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.PxBitmap()->Width(), 2);
  // Bytes 4, 5, 6 of the stored row are the second pixel.
  EXPECT_EQ(io.PxBitmap()->PixelAsRGB(1, 0), (px::TRGB{4, 5, 6}));
  EXPECT_EQ(io.Params().FileType, px::ioBMP);
  EXPECT_EQ(io.Params().FileName, "") << "stream loads clear the name";
  EXPECT_EQ(io.Params().DpiX(), 96);

  const std::vector<uint8_t> noise(40, 0x11);
  px::TPxMemoryStream unknown{std::span<const uint8_t>(noise)};
  io.LoadFromStream(unknown);
  EXPECT_TRUE(io.Aborting()) << "unrecognised content is a failed load";
  // The failed load keeps the 2 x 1 picture from the first load.
  EXPECT_EQ(io.PxBitmap()->Width(), 2);
}

TEST(ImageIOStream, StreamHeadersWrapJpegPcxAndTiffOnly) {
  for (int type : kBuiltIn) {
    SCOPED_TRACE(type);
    TTestIO io;
    io.SetStreamHeaders(true);
    io.PxBitmap()->Allocate(1, 1, px::px24RGB);
    io.OnWrite = [](px::TPxStream& s, px::TPxBitmap&, px::TProgressRec&, const px::TPxMask*) { s.Write("xyz", 3); };
    px::TPxMemoryStream out;
    // Three bytes already in the stream show that the save appends at the current position.
    out.Write("pre", 3);
    io.SaveToStream(out, type);
    EXPECT_FALSE(io.Aborting());
    const auto b = std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
    const bool headed = type == px::ioJPEG || type == px::ioPCX || type == px::ioTIFF;
    if (!headed) {
      // Unheaded: "pre" plus the one-byte code plus "xyz".
      EXPECT_EQ(b.size(), 3u + 4u);
      continue;
    }
    // Headed: "pre", a 12-byte header (four-byte tag, four zero bytes, then the length) and the 4
    // data bytes.
    ASSERT_EQ(b.size(), 3u + 12u + 4u);
    const std::string tag(b.begin() + 3, b.begin() + 7);
    EXPECT_EQ(tag, type == px::ioJPEG ? "JFIF" : type == px::ioPCX ? "PCX2" : "TIFF");
    EXPECT_EQ(b[7] | b[8] | b[9] | b[10], 0);
    // The length's first byte is 4: the code byte plus "xyz".
    EXPECT_EQ(b[11], 4) << "the length of the data that follows";

    // Loading skips the header, gives the reader only its data and stops after it.
    std::vector<uint8_t> twice(b.begin() + 3, b.end());
    twice.insert(twice.end(), b.begin() + 3, b.end());
    px::TPxMemoryStream in{std::span<const uint8_t>(twice)};
    io.LoadFromStream(in);
    ASSERT_EQ(io.LastRead(), type);
    // The reader sees a stream holding only the 4 data bytes, not the header or the second record.
    EXPECT_EQ(io.Reads.back().StreamSize, 4);
    // 12 header bytes plus 4 data bytes: the stream is left at the start of the second record.
    EXPECT_EQ(in.Position(), 16);
  }
}

// ---- saving ----

TEST(ImageIOSave, SaveListThenRegistry) {
  TempFolder folder;
  const std::pair<const char*, int> cases[] = {
      {"a.jpg", px::ioJPEG}, {"a.JPE", px::ioJPEG}, {"a.pcx", px::ioPCX},  {"a.gif", px::ioGIF},
      {"a.tif", px::ioTIFF}, {"a.g3n", px::ioTIFF}, {"a.png", px::ioPNG},  {"a.dib", px::ioBMP},
      {"a.tga", px::ioTGA},  {"a.win", px::ioTGA},  {"a.xif", px::ioTIFF}, {"a.pix", px::ioTGA},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    TTestIO io;
    io.PxBitmap()->Allocate(1, 1, px::px24RGB);
    const auto path = folder.Path() / name;
    io.SaveToFile(path);
    EXPECT_EQ(io.LastWrite(), type);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(ReadFile(path), std::vector<uint8_t>{static_cast<uint8_t>(type)});
    EXPECT_EQ(io.Params().FileType, type);
    EXPECT_EQ(io.Params().FileName, path.string());
    EXPECT_EQ(io.Finished, 1);
  }
}

TEST(ImageIOSave, NamesItCannotWriteLeaveNoFile) {
  TempFolder folder;
  for (const char* name : {"a.xyz", "a.psd", "a.ico", "a.jp2", "a.dcm"}) {
    SCOPED_TRACE(name);
    TTestIO io;
    io.PxBitmap()->Allocate(1, 1, px::px24RGB);
    io.SaveToFile(folder.Path() / name);
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(io.Writes.empty());
    // These saves fail before any writer or file exists, and send no finish notice.
    EXPECT_EQ(io.Finished, 0);
  }
  TTestIO io;
  // An empty name neither aborts nor creates anything.
  io.SaveToFile("");
  EXPECT_FALSE(io.Aborting()) << "an empty name does nothing at all";
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(ImageIOSave, AFailedWriterNeverDestroysTheFile) {
  TempFolder folder;
  const auto path = folder.Path() / "keep.bmp";
  const std::vector<uint8_t> old = {'O', 'L', 'D'};
  struct Case {
    const char* Name;
    std::function<void(px::TPxStream&, px::TPxBitmap&, px::TProgressRec&, const px::TPxMask*)> Write;
    bool Throws;
  } cases[] = {
      {"writer sets the abort flag",
       [](px::TPxStream& s, px::TPxBitmap&, px::TProgressRec& p, const px::TPxMask*) {
         // Half a file is written before the abort, so keeping the old bytes shows the
         // half-written data never replaced them.
         s.Write("half", 4);
         p.Abort();
       },
       false},
      {"writer throws",
       [](px::TPxStream&, px::TPxBitmap&, px::TProgressRec&, const px::TPxMask*) {
         throw px::EInvalidGraphic("broken");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(path, old);
    ::chmod(path.c_str(), 0640);
    TTestIO io;
    io.PxBitmap()->Allocate(1, 1, px::px24RGB);
    io.OnWrite = c.Write;
    if (c.Throws)
      EXPECT_THROW(io.SaveToFile(path), px::EInvalidGraphic);
    else
      io.SaveToFile(path);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(ReadFile(path), old);
    // Whether aborted or thrown, the partly written data leaves no second entry in the folder.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"keep.bmp"}) << "no temporary file left";
    // Unlike a save with no codec, a save whose writer ran sends its finish notice even when it
    // fails.
    EXPECT_EQ(io.Finished, 1);
  }
  // A writer that succeeds replaces the file, keeping its permission bits.
  TTestIO io;
  io.PxBitmap()->Allocate(1, 1, px::px24RGB);
  io.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), std::vector<uint8_t>{px::ioBMP});
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"keep.bmp"});
}

// On a file system with nameless files the save in progress shows no name in the folder,
// so a save killed at any moment leaves nothing behind.
TEST(ImageIOSave, ASaveInProgressHasNoNameWhereTheFileSystemAllows) {
  TempFolder folder;
  // Opening the folder with O_TMPFILE is a probe: it succeeds only where the file system can make
  // a file with no name.
  const int probe = ::open(folder.Path().c_str(), O_TMPFILE | O_RDWR, 0600);
  const bool nameless = probe >= 0;
  if (probe >= 0) ::close(probe);
  const auto path = folder.Path() / "new.bmp";
  std::vector<std::string> during;
  TTestIO io;
  io.PxBitmap()->Allocate(1, 1, px::px24RGB);
  io.OnWrite = [&](px::TPxStream& s, px::TPxBitmap&, px::TProgressRec&, const px::TPxMask*) {
    s.Write("NEW", 3);
    // Taken while the writer is still running, before the new file gets its name.
    during = folder.Entries();
  };
  io.SaveToFile(path);
  EXPECT_FALSE(io.Aborting());
  if (nameless)
    EXPECT_TRUE(during.empty()) << during.front();
  else
    EXPECT_EQ(during.size(), 1u);
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{px::ioBMP, 'N', 'E', 'W'}));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"new.bmp"});
}

TEST(ImageIOSave, FileThatCannotBeCreatedRaisesWithTheTargetsPath) {
  TempFolder folder;
  // A directory under the target's name makes creating the file fail with "Is a directory".
  std::filesystem::create_directory(folder.Path() / "dir.bmp");
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {folder.Path() / "no" / "such" / "a.bmp", "No such file or directory"},
      {folder.Path() / "dir.bmp", "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.string());
    TTestIO io;
    io.PxBitmap()->Allocate(1, 1, px::px24RGB);
    try {
      io.SaveToFile(path);
      FAIL() << "no exception";
    } catch (const px::EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path.string() + "\". " + reason);
    }
    EXPECT_TRUE(io.Aborting());
    // Creation fails before any writer is called.
    EXPECT_TRUE(io.Writes.empty());
  }
}

TEST(ImageIOSave, WritersGetThePixelFormatAndMaskTheyAskFor) {
  TempFolder folder;
  for (int type : kBuiltIn) {
    SCOPED_TRACE(type);
    for (px::TPxPixelFormat format : {px::px8p, px::px1g}) {
      TTestIO io;
      io.PxBitmap()->Allocate(2, 2, format);
      io.PxBitmap()->Fill(0);
      io.PxBitmap()->SetAlpha(0, 0, 7);
      // The stream is thrown away; only the changes to the picture and the recorded masks are
      // checked.
      io.SaveToStream(*std::make_unique<px::TPxMemoryStream>(), type);
      // Only the 8-bit palette picture is widened to 24-bit RGB, and only for JPEG, PCX and TGA;
      // the 1-bit picture keeps its format for every writer.
      const bool widened = format == px::px8p && (type == px::ioJPEG || type == px::ioPCX || type == px::ioTGA);
      EXPECT_EQ(io.PxBitmap()->PixelFormat(), widened ? px::px24RGB : format);
      ASSERT_EQ(io.MasksGiven.size(), 1u);
      // The picture has an alpha value at (0,0), yet only the PNG and TGA writers are handed a
      // mask.
      EXPECT_EQ(io.MasksGiven[0], type == px::ioPNG || type == px::ioTGA);
    }
  }
}

// ---- formats added by the application ----

TEST(ImageIOAdded, ReaderWriterAndDetectorOfAnAddedFormat) {
  TempFolder folder;
  int reads = 0, writes = 0;
  bool throwOnRead = false;
  auto info = std::make_unique<px::TPxFileFormatInfo>();
  info->FileType = 120;
  info->FullName = "Test Format";
  info->Extensions = "TST";
  // The added reader takes one byte as the width and allocates a 1-pixel-high picture, except in a
  // preview.
  info->ReadFunction = [&](px::TPxStream& s, px::TPxBitmap& b, px::TIOParamsVals& p, px::TProgressRec&, bool preview) {
    ++reads;
    if (throwOnRead) throw std::runtime_error("bad file");
    uint8_t v = 0;
    s.Read(&v, 1);
    p.Width = v;
    if (!preview) b.Allocate(v, 1, px::px24RGB);
  };
  info->WriteFunction = [&](px::TPxStream& s, px::TPxBitmap& b, px::TIOParamsVals&, px::TProgressRec&) {
    ++writes;
    EXPECT_EQ(b.PixelFormat(), px::px24RGB) << "added writers get 24-bit colour";
    const uint8_t w = static_cast<uint8_t>(b.Width());
    s.Write(&w, 1);
  };
  // The detector recognises a stream whose first byte is 9.
  info->TryFunction = [](px::TPxStream& s, int) {
    uint8_t v = 0;
    return s.Read(&v, 1) == 1 && v == 9;
  };
  AddedFormat added(std::move(info));

  px::TImageIO io;
  // A 9 x 3 palette picture: the added writer gets it at 24 bits and writes the width 9, which the
  // detector later recognises.
  io.PxBitmap()->Allocate(9, 3, px::px8p);
  io.PxBitmap()->Fill(0);
  const auto path = folder.Path() / "a.tst";
  io.SaveToFile(path);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(io.Params().FileType, 120);
  // The name is the full name followed by the extensions in parentheses.
  EXPECT_EQ(io.Params().FileTypeStr(), "Test Format (TST)");

  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting());
  // The one byte in the file gives back the width 9.
  EXPECT_EQ(io.PxBitmap()->Width(), 9);
  EXPECT_EQ(io.Params().FileName, path.string());

  // Detected from the content, as the file's first byte is 9.
  EXPECT_EQ(px::DetectFileFormat(path, true), 120);
  px::TPxMemoryStream stream;
  io.SaveToStream(stream, 120);
  stream.SetPosition(0);
  io.LoadFromStream(stream);
  // One read from the file and one from the stream; detector calls are not counted here.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(io.Params().FileName, "");

  throwOnRead = true;
  io.LoadFromFile(path);
  // The exception is absorbed and the load is marked aborted.
  EXPECT_TRUE(io.Aborting()) << "an added reader's exception is a failed load, not an error";
}

// ---- parameters only ----

TEST(ImageIOParams, ParamsFromFileReadsOnlyTheParameters) {
  TempFolder folder;
  const auto good = folder.Path() / "a.bmp";
  WriteFile(good, SmallBMP());
  const auto misnamed = folder.Path() / "a.png";
  WriteFile(misnamed, SmallBMP());
  px::TImageIO io;
  io.PxBitmap()->Allocate(5, 5, px::px24RGB);
  // Only the file's parameters are read; the 5 x 5 picture stays.
  io.ParamsFromFile(good);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, px::ioBMP);
  EXPECT_EQ(io.Params().Width, 2);
  EXPECT_EQ(io.Params().DpiX(), 96);
  EXPECT_EQ(io.Params().FileName, good.string());
  EXPECT_EQ(io.PxBitmap()->Width(), 5) << "the picture is not touched";
  for (const auto& path : {misnamed, folder.Path() / "missing.bmp"}) {
    io.ParamsFromFile(path);
    // A file whose content does not match its .png name, and a missing file: each leaves FileType
    // 0, and neither throws.
    EXPECT_EQ(io.Params().FileType, 0) << path;
  }
}

// ---- the view ----

TEST(ImageIOView, FollowsTheViewsPictureAndResolution) {
  TempFolder folder;
  const auto path = folder.Path() / "a.bmp";
  WriteFile(path, SmallBMP(3780));
  px::TImageView view;
  int changes = 0;
  view.OnImageChange = [&](px::TObject*) { ++changes; };
  // The view creates its IO on first request and returns the same object afterwards.
  px::TImageIO* io = view.IO();
  EXPECT_EQ(io, view.IO()) << "created once";
  EXPECT_EQ(io->AttachedImageView(), &view);
  // The IO works on the view's own picture, so a load changes the view directly.
  EXPECT_EQ(io->PxBitmap(), view.PxBitmap());
  io->LoadFromFile(path);
  EXPECT_EQ(view.PxBitmap()->Width(), 2);
  EXPECT_EQ(view.DpiX(), 96);
  EXPECT_GE(changes, 1);

  // Resolution written to the IO's parameters shows up in the view.
  io->Params().SetDpiX(150);
  EXPECT_EQ(view.DpiX(), 150) << "the parameters' resolution reaches the view";

  // The view's resolution is copied into the parameters.
  view.SetDPI(200, 250);
  view.LayersAdd();
  view.SetLayersCurrent(1);
  // After switching to the new layer, the IO works on that layer's picture.
  EXPECT_EQ(io->PxBitmap(), view.PxBitmap()) << "another layer: the IO follows";
  EXPECT_EQ(io->Params().DpiX(), 200);
  EXPECT_EQ(io->Params().DpiY(), 250);
}

TEST(ImageIOView, BackgroundGoesToTheViewOnlyWhenAllowed) {
  px::TImageView view;
  view.SetBackground(px::clWhite);
  px::TImageIO* io = view.IO();
  EXPECT_EQ(io->Background(), px::clWhite);
  // Without SetChangeBackground(true) the IO's background stays its own and the view keeps white.
  io->SetBackground(px::clRed);
  EXPECT_EQ(view.Background(), px::clWhite);
  io->SetChangeBackground(true);
  io->SetBackground(px::clRed);
  EXPECT_EQ(view.Background(), px::clRed);
}

TEST(ImageIOView, AViewThatGoesAwayIsForgotten) {
  px::TImageIO io;
  {
    px::TImageView view;
    io.SetAttachedImageView(&view);
    EXPECT_EQ(io.PxBitmap(), view.PxBitmap());
  }
  // The destroyed view is forgotten rather than left dangling.
  EXPECT_EQ(io.AttachedImageView(), nullptr);
  ASSERT_NE(io.PxBitmap(), nullptr);
  // The IO falls back on a picture of its own, which can be allocated as usual.
  io.PxBitmap()->Allocate(3, 3, px::px24RGB);  // its own picture again
  io.Params().SetDpiX(72);
  EXPECT_EQ(io.Params().DpiX(), 72);
}

TEST(ImageIOView, AutoAdjustDPIMakesSquarePixels) {
  TempFolder folder;
  const auto path = folder.Path() / "a.tga";
  WriteFile(path, SmallBMP());
  TTestIO io;
  // With this on, a load whose X and Y resolutions differ is resized to square pixels.
  io.SetAutoAdjustDPI(true);
  io.OnRead = [](px::TPxStream&, px::TPxBitmap& b, px::TIOParamsVals& p, px::TProgressRec&,
                 std::unique_ptr<px::TPxMask>&) {
    b.Allocate(20, 10, px::px24RGB);
    b.Fill(0);
    p.Width = 20, p.Height = 10;
    p.SetDpiX(100), p.SetDpiY(200);
  };
  io.LoadFromFile(path);
  // The height is scaled by 100/200: 10 rows become 5, and DpiY drops to match DpiX at 100; the
  // width and DpiX stay.
  EXPECT_EQ(io.Params().Height, 5);
  EXPECT_EQ(io.Params().DpiY(), 100);
  EXPECT_EQ(io.PxBitmap()->Width(), 20);
  EXPECT_EQ(io.PxBitmap()->Height(), 5);
}

}  // namespace
