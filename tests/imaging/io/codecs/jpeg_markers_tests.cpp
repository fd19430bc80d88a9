// JPEG markers: the marker list's sort, the preparation before a save (Photoshop
// resolution, IPTC, EXIF, XMP), and metadata that a save writes back as it was read.
#include <gtest/gtest.h>

#include <random>

#include "imaging/io/codecs/iptc.h"
#include "jpeg_test_util.h"

namespace px::test {
namespace {

// Builds an APP2 payload: the 12-byte identifier with its NUL, the chunk number at byte 12 (which
// the sort tests read), a chunk count of 3 and four data bytes, so ICCChunk(2) is 18 bytes long.
std::string ICCChunk(int number) { return std::string("ICC_PROFILE\0", 12) + char(number) + char(3) + "data"; }

// Collects the payloads in list order, so a comparison checks both the content and the order that
// Sort left.
std::vector<std::string> Data(const TPxMarkerList& list) {
  std::vector<std::string> out;
  for (const auto& m : list.Markers()) out.push_back(m.Data);
  return out;
}

// Pins the exact order this sort gives for equal codes; a stable sort would give a different, but
// still valid, result and fail here.
TEST(JPEGMarkerSortTest, OrdersByCodeWithTheUnstableQuicksort) {
  TPxMarkerList list;
  list.AddMarker(0xFE, "a");
  list.AddMarker(0xFE, "b");
  list.AddMarker(0xFE, "c");
  list.AddMarker(0xE0, "app0");
  list.Sort();
  // The partitions swap equal markers: a stable sort would keep a, b, c.
  EXPECT_EQ(Data(list), (std::vector<std::string>{"app0", "c", "a", "b"}));

  TPxMarkerList three;
  // Three markers with the same code come out reversed, which shows that Sort does not keep the
  // insertion order for equal codes.
  for (const char* d : {"x", "y", "z"}) three.AddMarker(0xE5, d);
  three.Sort();
  EXPECT_EQ(Data(three), (std::vector<std::string>{"z", "y", "x"}));
}

TEST(JPEGMarkerSortTest, ICCChunksByNumberAndEXIFFirstAmongAPP1) {
  TPxMarkerList list;
  list.AddMarker(0xE2, ICCChunk(3));
  // The explicit length keeps the embedded NUL inside the XMP identifier; without it the string
  // would stop at the NUL.
  list.AddMarker(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
  list.AddMarker(0xFE, "comment");
  list.AddMarker(0xE2, ICCChunk(1));
  // EXIF is added after XMP but must sort first among the APP1 markers, and the three ICC chunks,
  // added as 3, 1, 2, must come out as 1, 2, 3.
  list.AddMarker(0xE1, std::string("Exif\0\0II", 8));
  list.AddMarker(0xE2, ICCChunk(2));
  list.Sort();
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.MarkerData(0).substr(0, 4), "Exif");
  EXPECT_EQ(list.MarkerData(1).substr(0, 4), "http");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.MarkerData(2 + i), ICCChunk(i + 1));
  EXPECT_EQ(list.MarkerType(5), 0xFE);
}

TEST(JPEGMarkerSortTest, AnyListEndsSortedByCode) {
  // A fixed seed keeps each run's random lists the same, so a failure can be repeated.
  std::mt19937 rng(5);
  // Sizes 0 and 1 cover lists with nothing to compare.
  for (int n : {0, 1, 2, 17, 500}) {
    TPxMarkerList list;
    for (int i = 0; i < n; ++i) {
      // About a third of the markers are comments, and the rest are spread over APP0 to APP15.
      const uint8_t code = rng() % 3 == 0 ? 0xFE : static_cast<uint8_t>(0xE0 + rng() % 16);
      // Only APP2 payloads carry a chunk number, from 0 to 199, so the check below can test the
      // ICC order; other markers carry their index.
      list.AddMarker(code, code == 0xE2 ? ICCChunk(static_cast<int>(rng() % 200)) : std::to_string(i));
    }
    list.Sort();
    for (int i = 1; i < n; ++i) {
      ASSERT_LE(list.MarkerType(i - 1), list.MarkerType(i));
      if (list.MarkerType(i - 1) == 0xE2 && list.MarkerType(i) == 0xE2) {
        // The cast to uint8_t matters because char may be signed: a chunk number above 127 would
        // otherwise compare as negative.
        ASSERT_LE(uint8_t(list.MarkerData(i - 1)[12]), uint8_t(list.MarkerData(i)[12]));
      }
    }
  }
}

// A save after a load writes the markers back: EXIF first, then XMP, then the comment,
// whatever order the file had.
TEST(JPEGMarkersTest, LoadedMarkersAreSavedInOrder) {
  TPxBitmap b;
  FillGradient(b, 16, 16);
  TIOParamsVals exifSource;
  exifSource.EXIF_HasEXIFData = true;
  exifSource.Exif().EXIF_Make = "Maker";
  // PrepareJPEGMarkers turns the fields into an EXIF marker, the only one in this list, so its
  // bytes can be reused as a real file's segment.
  PrepareJPEGMarkers(exifSource);
  const std::string exif = exifSource.JPEG_MarkerList.MarkerData(0);
  TIOParamsVals plain;
  // The segments are inserted in the reverse of the order that the save must produce.
  const std::vector<uint8_t> file =
      WithSegments(EncodeJPEG(b, plain), {{0xFE, "a comment"},
                                          {0xE1, std::string(kXmpIdentifier, sizeof(kXmpIdentifier)) + "<x:xmpmeta/>"},
                                          {0xE1, exif}});
  const auto loaded = DecodeJPEG(file);
  // Three markers are kept, and the library's own JFIF header is not among them.
  ASSERT_EQ(loaded->params.JPEG_MarkerList.Count(), 3);
  EXPECT_EQ(loaded->params.XMP_Info, "<x:xmpmeta/>");
  EXPECT_EQ(loaded->params.Exif().EXIF_Make, "Maker");
  EXPECT_TRUE(loaded->params.EXIF_HasEXIFData);

  const auto saved = Segments(EncodeJPEG(loaded->bitmap, loaded->params));
  std::vector<std::string> order;
  for (const TSegment& s : saved) {
    // APP1 markers are told apart by their first four bytes, "Exif" or the start of the XMP
    // identifier.
    if (s.code == 0xE1) order.push_back(s.data.substr(0, 4));
    if (s.code == 0xFE) order.push_back(s.data);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Exif", "http", "a comment"}));
  EXPECT_EQ(saved[0].code, 0xE0);  // the library's JFIF header, once
  EXPECT_NE(saved[1].code, 0xE0);
}

TEST(JPEGMarkersTest, AdobeMarkersAreLeftToTheLibrary) {
  TPxBitmap b;
  FillGradient(b, 8, 8);
  TIOParamsVals params;
  // An APP14 marker in the list is not copied on saving, so only the library decides whether one
  // is written.
  params.JPEG_MarkerList.AddMarker(0xEE, "Adobe old");
  int adobe = 0;
  // The bool adds one for each APP14 segment found in the saved file.
  for (const TSegment& s : Segments(EncodeJPEG(b, params))) adobe += s.code == 0xEE;
  EXPECT_EQ(adobe, 0);  // YCbCr: the library writes none
}

// Every EXIF, GPS and XP field a camera file commonly has is written back as it was read.
TEST(JPEGMarkersTest, ExifFieldsRoundTrip) {
  TPxBitmap b;
  FillGradient(b, 16, 8);
  TIOParamsVals params;
  params.EXIF_HasEXIFData = true;
  params.SetEXIF_Orientation(3);
  TIOExifFields& e = params.Exif();
  e.EXIF_Make = "Cam";
  e.EXIF_Model = "Model 7";
  e.EXIF_DateTimeOriginal = "2021:02:03 04:05:06";
  e.EXIF_SubsecTimeOriginal = "123";
  e.EXIF_OffsetTimeOriginal = "+01:00";
  // The 8-byte character-code prefix has NULs, so the length of 13 (8 + 5) must be given.
  e.EXIF_UserComment = std::string("ASCII\0\0\0hello", 13);
  e.EXIF_ExposureTime = 1.0 / 3;
  e.EXIF_FNumber = 2.8;
  e.EXIF_ISOSpeedRatings = 800;
  e.EXIF_ShutterSpeedValue = -1;  // a 2-second exposure: signed
  e.EXIF_ExposureBiasValue = -0.7;
  e.EXIF_Flash = 0;
  e.EXIF_FocalLength = 50;
  e.EXIF_ExifImageWidth = 16;
  e.EXIF_LensModel = "50mm";
  e.EXIF_LensSpecification = {24, 70, 2.8, 2.8};
  e.EXIF_SubjectArea = {10, 20, 5, 5};
  e.EXIF_InteropIndex = "R98";
  e.EXIF_XPTitle = "Titel \xC3\xBC";
  e.EXIF_XPRating = 5;
  e.EXIF_GPSVersionID = std::string("\2\3\0\0", 4);
  e.EXIF_GPSLatitudeRef = "S";
  e.EXIF_GPSLatitudeDegrees = 33;
  e.EXIF_GPSLatitudeMinutes = 51;
  e.EXIF_GPSLatitudeSeconds = 54.5;
  e.EXIF_GPSAltitude = 12.25;
  e.EXIF_GPSDateStamp = "2021:02:03";
  e.EXIF_MakerNote = {1, 2, 3, 4, 5};
  // EXIF_Tags records which tags the file had, so fields equal to their reset values, such as a
  // zero, are still written.
  e.EXIF_Tags.push_back(TIOExifFields::kExifGPSTagBase + 5);  // GPSAltitudeRef 0 was in the file
  e.EXIF_Tags.push_back(37385);                               // Flash 0 too
  // A copy taken before encoding keeps the expected values apart from the params that encoding
  // uses.
  const TIOExifFields written = e;
  const auto d = DecodeJPEG(EncodeJPEG(b, params));
  const TIOExifFields& r = d->params.Exif();
  EXPECT_EQ(d->params.EXIF_Orientation(), 3);
  EXPECT_EQ(r.EXIF_Make, written.EXIF_Make);
  EXPECT_EQ(r.EXIF_Model, written.EXIF_Model);
  EXPECT_EQ(r.EXIF_DateTimeOriginal, written.EXIF_DateTimeOriginal);
  EXPECT_EQ(r.EXIF_SubsecTimeOriginal, written.EXIF_SubsecTimeOriginal);
  EXPECT_EQ(r.EXIF_OffsetTimeOriginal, written.EXIF_OffsetTimeOriginal);
  EXPECT_EQ(r.EXIF_UserComment, written.EXIF_UserComment);
  EXPECT_DOUBLE_EQ(r.EXIF_ExposureTime, 1.0 / 3);
  EXPECT_DOUBLE_EQ(r.EXIF_FNumber, 2.8);
  EXPECT_EQ(r.EXIF_ISOSpeedRatings, 800);
  EXPECT_DOUBLE_EQ(r.EXIF_ShutterSpeedValue, -1);
  EXPECT_DOUBLE_EQ(r.EXIF_ExposureBiasValue, -0.7);
  EXPECT_EQ(r.EXIF_Flash, 0);
  EXPECT_EQ(r.EXIF_ExifImageWidth, 16);
  EXPECT_EQ(r.EXIF_LensModel, "50mm");
  EXPECT_EQ(r.EXIF_LensSpecification, written.EXIF_LensSpecification);
  EXPECT_EQ(r.EXIF_SubjectArea, written.EXIF_SubjectArea);
  EXPECT_EQ(r.EXIF_InteropIndex, "R98");
  EXPECT_EQ(r.EXIF_XPTitle, written.EXIF_XPTitle);
  EXPECT_EQ(r.EXIF_XPRating, 5);
  EXPECT_EQ(r.EXIF_GPSVersionID, written.EXIF_GPSVersionID);
  EXPECT_EQ(r.EXIF_GPSLatitudeRef, "S");
  EXPECT_DOUBLE_EQ(r.EXIF_GPSLatitudeSeconds, 54.5);
  EXPECT_DOUBLE_EQ(r.EXIF_GPSAltitude, 12.25);
  EXPECT_EQ(r.EXIF_GPSDateStamp, written.EXIF_GPSDateStamp);
  EXPECT_EQ(r.EXIF_MakerNote, written.EXIF_MakerNote);
  EXPECT_EQ(r.EXIF_ExifVersion, "0230");  // required, so written when the field is empty
  // Fields at their reset values stay absent unless the file had them.
  EXPECT_EQ(r.EXIF_MeteringMode, -1);
  EXPECT_EQ(r.EXIF_BrightnessValue, -1000);
  // Tells whether a tag number is in the list of tags read from the file.
  const auto has = [&r](int tag) {
    return std::find(r.EXIF_Tags.begin(), r.EXIF_Tags.end(), tag) != r.EXIF_Tags.end();
  };
  EXPECT_TRUE(has(TIOExifFields::kExifGPSTagBase + 5));
  EXPECT_TRUE(has(37385));
  EXPECT_FALSE(has(37383));
}

TEST(JPEGMarkersTest, OversizedThumbnailIsLeftOut) {
  TPxBitmap b;
  FillGradient(b, 16, 8);
  TIOParamsVals params;
  params.EXIF_HasEXIFData = true;
  params.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  // Random noise compresses badly, so the thumbnail cannot fit in one marker segment, whose length
  // field is 16 bits.
  FillRandomRGB(*params.EXIF_Bitmap, 400, 400, 2);  // noise: far beyond one marker
  params.Exif().EXIF_Make = "kept";
  // A thumbnail is asked for but none was written, so the decode falls back to the picture.
  const auto d = DecodeJPEG(EncodeJPEG(b, params), {}, [](TIOParamsVals& p) { p.SetGetThumbnail(true); });
  EXPECT_EQ(d->bitmap.Width(), 16);  // no thumbnail: the picture
  EXPECT_EQ(d->params.Exif().EXIF_Make, "kept");
}

TEST(JPEGMarkersTest, IPTCAndPhotoshopResolution) {
  TPxBitmap b;
  FillGradient(b, 8, 8);
  TIOParamsVals params;
  // The 40000-byte record is longer than a standard IPTC dataset length allows, so its length must
  // be written and read in the extended form.
  params.IPTC_Info = {{2, 5, "Object name"}, {2, 25, "keyword"}, {2, 120, std::string(40000, 'c')}};
  params.SetDpi(240);
  const std::vector<uint8_t> first = EncodeJPEG(b, params);
  const auto d = DecodeJPEG(first);
  // A save followed by a load gives back every record, in the same order.
  EXPECT_EQ(d->params.IPTC_Info, params.IPTC_Info);

  // A Photoshop resolution record next to the IPTC block follows the DPI on saving;
  // unchanged records keep the block as it was.
  std::string block = d->params.JPEG_MarkerList.MarkerData(d->params.JPEG_MarkerList.IndexOf(0xED));
  const std::string resolution = std::string("8BIM\x03\xED\0\0\0\0\0\x10", 12) + std::string(16, '\0');
  // Adds the resolution record after the IPTC resource in the stored Photoshop block.
  block += resolution;
  d->params.JPEG_MarkerList.SetMarker(d->params.JPEG_MarkerList.IndexOf(0xED), 0xED, block);
  d->params.SetDpi(300);
  PrepareJPEGMarkers(d->params);
  const std::string& rewritten = d->params.JPEG_MarkerList.MarkerData(d->params.JPEG_MarkerList.IndexOf(0xED));
  // The block keeps its size because the resolution record is overwritten in place from the new
  // DPI.
  ASSERT_EQ(rewritten.size(), block.size());
  const std::string record = rewritten.substr(rewritten.size() - 16);
  EXPECT_EQ(record, std::string("\x01\x2C\0\0\0\x01\0\x01\x01\x2C\0\0\0\x01\0\x01", 16));
  std::vector<TIPTCRecord> records;
  // The unchanged IPTC records still parse from the rewritten block.
  EXPECT_TRUE(
      ParsePhotoshopIPTC(std::span(reinterpret_cast<const uint8_t*>(rewritten.data()), rewritten.size()), records));
  EXPECT_EQ(records, params.IPTC_Info);

  // Changed records replace the IPTC resource and keep the others; none left removes it.
  d->params.IPTC_Info.pop_back();
  PrepareJPEGMarkers(d->params);
  const std::string& changed = d->params.JPEG_MarkerList.MarkerData(d->params.JPEG_MarkerList.IndexOf(0xED));
  // The resolution resource survives the rebuild.
  EXPECT_NE(changed.find("8BIM\x03\xED"), std::string::npos);
  records.clear();
  ParsePhotoshopIPTC(std::span(reinterpret_cast<const uint8_t*>(changed.data()), changed.size()), records);
  EXPECT_EQ(records.size(), 2u);
  d->params.IPTC_Info.clear();
  PrepareJPEGMarkers(d->params);
  // With no IPTC left, the block still holds the resolution record, so the marker stays.
  EXPECT_GE(d->params.JPEG_MarkerList.IndexOf(0xED), 0);  // the resolution record stays
  TIOParamsVals onlyIPTC;
  onlyIPTC.IPTC_Info = {{2, 5, "x"}};
  PrepareJPEGMarkers(onlyIPTC);
  onlyIPTC.IPTC_Info.clear();
  PrepareJPEGMarkers(onlyIPTC);
  // A block that held only IPTC data disappears once the records are cleared; IndexOf gives -1
  // when no marker has the code.
  EXPECT_EQ(onlyIPTC.JPEG_MarkerList.IndexOf(0xED), -1);
}

TEST(JPEGMarkersTest, XMPIsReplaced) {
  TIOParamsVals params;
  params.JPEG_MarkerList.AddMarker(0xE1, std::string(kXmpIdentifier, sizeof(kXmpIdentifier)) + "<old/>");
  params.XMP_Info = "<new/>";
  PrepareJPEGMarkers(params);
  // The old XMP marker is replaced rather than added to, so the count stays at one.
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(params.JPEG_MarkerList.MarkerData(0).substr(sizeof(kXmpIdentifier)), "<new/>");
  params.XMP_Info.clear();
  PrepareJPEGMarkers(params);
  // An empty XMP_Info removes the marker altogether.
  EXPECT_EQ(params.JPEG_MarkerList.Count(), 0);
}

TEST(JPEGMarkersTest, ResetInfoLeavesOnlyWhatTheLibraryWrites) {
  TPxBitmap b;
  FillGradient(b, 8, 8);
  TIOParamsVals params;
  params.EXIF_HasEXIFData = true;
  params.XMP_Info = "<x/>";
  const auto d = DecodeJPEG(EncodeJPEG(b, params));
  // ResetInfo clears what was loaded, so the next save must write no EXIF or XMP.
  d->params.ResetInfo();
  const auto segments = Segments(EncodeJPEG(d->bitmap, d->params));
  for (const TSegment& s : segments)
    EXPECT_TRUE(s.code == 0xE0 || s.code == 0xDB || (s.code >= 0xC0 && s.code <= 0xDA)) << int(s.code);
}

TEST(IPTCTest, MalformedRecordsAreRefused) {
  std::vector<TIPTCRecord> records{{1, 1, "kept"}};
  // The bad inputs are empty data, a dataset that claims 9 bytes but has 1, an extended length
  // whose length bytes are missing, and data that does not start with the 0x1C tag marker.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x1C, 2, 5, 0, 9, 'a'},
                                          std::vector<uint8_t>{0x1C, 2, 5, 0x80, 9}, std::vector<uint8_t>{0x41}}) {
    EXPECT_FALSE(ParseIPTCRecords(bad, records));
    // A refused parse leaves the vector as it was: the earlier record is still there.
    EXPECT_EQ(records.size(), 1u);
  }
  // Zero padding after the last dataset is fine; extended lengths are read.
  const std::vector<uint8_t> good = {0x1C, 2, 5, 0x80, 2, 0, 3, 'a', 'b', 'c', 0, 0};
  ASSERT_TRUE(ParseIPTCRecords(good, records));
  // A successful parse replaces the vector's old contents instead of appending to them.
  EXPECT_EQ(records, (std::vector<TIPTCRecord>{{2, 5, "abc"}}));
}

}  // namespace
}  // namespace px::test
