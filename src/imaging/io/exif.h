#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace px {

// The EXIF, GPS and Windows XP fields of the last file read (or to write). Strings are
// the tag's bytes (ASCII up to its first zero; UNDEFINED tags whole); numbers that the
// file did not state hold their reset values: the initialisers below are those values,
// and ResetEXIF restores them. Lists of numbers are empty when absent.
//
// A field is written to a new EXIF block when it differs from its reset value or when
// its tag is in EXIF_Tags, so a value read equal to the reset value is written back too.
struct TIOExifFields {
  // Image description and camera.
  std::string EXIF_ImageDescription, EXIF_Make, EXIF_Model, EXIF_Software, EXIF_Artist, EXIF_Copyright;
  std::string EXIF_DateTime, EXIF_DateTimeOriginal, EXIF_DateTimeDigitized, EXIF_SubsecTime;
  std::string EXIF_SubsecTimeOriginal, EXIF_SubsecTimeDigitized;
  std::string EXIF_OffsetTime, EXIF_OffsetTimeOriginal, EXIF_OffsetTimeDigitized;
  std::string EXIF_ComponentsConfiguration;
  std::string EXIF_UserComment, EXIF_ExifVersion, EXIF_FlashPixVersion, EXIF_RelatedSoundFile;
  std::string EXIF_CameraOwnerName, EXIF_BodySerialNumber, EXIF_LensMake, EXIF_LensModel, EXIF_LensSerialNumber;
  std::string EXIF_ImageUniqueID;
  // The interoperability directory.
  std::string EXIF_InteropIndex, EXIF_InteropVersion;
  // Windows XP fields (UTF-8 here).
  std::string EXIF_XPTitle, EXIF_XPComment, EXIF_XPAuthor, EXIF_XPKeywords, EXIF_XPSubject;
  int EXIF_XPRating = -1, EXIF_XPRatingPercent = -1;
  // Resolution and layout.
  double EXIF_XResolution = 0, EXIF_YResolution = 0;
  int EXIF_ResolutionUnit = 0;
  int EXIF_YCbCrPositioning = -1;
  std::vector<double> EXIF_WhitePoint, EXIF_PrimaryChromaticities, EXIF_YCbCrCoefficients, EXIF_ReferenceBlackWhite;
  int EXIF_ExifImageWidth = 0, EXIF_ExifImageHeight = 0;
  // Exposure.
  double EXIF_ExposureTime = -1, EXIF_FNumber = -1;
  int EXIF_ExposureProgram = -1, EXIF_ISOSpeedRatings = 0;
  int EXIF_SensitivityType = -1, EXIF_RecommendedExposureIndex = -1;
  double EXIF_CompressedBitsPerPixel = -1, EXIF_ShutterSpeedValue = -1, EXIF_ApertureValue = -1;
  double EXIF_BrightnessValue = -1000, EXIF_ExposureBiasValue = -1000, EXIF_MaxApertureValue = -1000;
  double EXIF_SubjectDistance = -1;
  int EXIF_MeteringMode = -1, EXIF_LightSource = -1, EXIF_Flash = -1;
  double EXIF_FocalLength = -1;
  int EXIF_ColorSpace = -1;
  double EXIF_FocalPlaneXResolution = -1, EXIF_FocalPlaneYResolution = -1;
  int EXIF_FocalPlaneResolutionUnit = -1;
  double EXIF_ExposureIndex = -1;
  int EXIF_SensingMethod = -1, EXIF_FileSource = -1, EXIF_SceneType = -1, EXIF_CustomRendered = -1;
  int EXIF_ExposureMode = -1, EXIF_WhiteBalance = -1;
  double EXIF_DigitalZoomRatio = -1;
  int EXIF_FocalLengthIn35mmFilm = -1, EXIF_SceneCaptureType = -1, EXIF_GainControl = -1;
  int EXIF_Contrast = -1, EXIF_Saturation = -1, EXIF_Sharpness = -1, EXIF_SubjectDistanceRange = -1;
  std::vector<int> EXIF_SubjectArea;
  std::vector<double> EXIF_LensSpecification;
  // GPS.
  std::string EXIF_GPSVersionID, EXIF_GPSLatitudeRef, EXIF_GPSLongitudeRef, EXIF_GPSSatellites, EXIF_GPSStatus;
  std::string EXIF_GPSMeasureMode, EXIF_GPSSpeedRef, EXIF_GPSTrackRef, EXIF_GPSImgDirectionRef, EXIF_GPSMapDatum;
  std::string EXIF_GPSDestLatitudeRef, EXIF_GPSDestLongitudeRef, EXIF_GPSDestBearingRef, EXIF_GPSDestDistanceRef;
  std::string EXIF_GPSDateStamp, EXIF_GPSProcessingMethod, EXIF_GPSAreaInformation;
  double EXIF_GPSLatitudeDegrees = 0, EXIF_GPSLatitudeMinutes = 0, EXIF_GPSLatitudeSeconds = 0;
  double EXIF_GPSLongitudeDegrees = 0, EXIF_GPSLongitudeMinutes = 0, EXIF_GPSLongitudeSeconds = 0;
  int EXIF_GPSAltitudeRef = 0;
  double EXIF_GPSAltitude = 0;
  double EXIF_GPSTimeStampHour = 0, EXIF_GPSTimeStampMinute = 0, EXIF_GPSTimeStampSecond = 0;
  double EXIF_GPSDOP = 0, EXIF_GPSSpeed = 0, EXIF_GPSTrack = 0, EXIF_GPSImgDirection = 0;
  double EXIF_GPSDestLatitudeDegrees = 0, EXIF_GPSDestLatitudeMinutes = 0, EXIF_GPSDestLatitudeSeconds = 0;
  double EXIF_GPSDestLongitudeDegrees = 0, EXIF_GPSDestLongitudeMinutes = 0, EXIF_GPSDestLongitudeSeconds = 0;
  double EXIF_GPSDestBearing = 0, EXIF_GPSDestDistance = 0, EXIF_GPSHPositioningError = 0;
  int EXIF_GPSDifferential = 0;
  // Tags met in the EXIF directories: main and EXIF directory tags as their numbers, GPS
  // tags + kExifGPSTagBase, interoperability tags + kExifInteropTagBase. And the maker
  // note's bytes.
  static constexpr int kExifGPSTagBase = 0x10000;
  static constexpr int kExifInteropTagBase = 0x20000;
  std::vector<int> EXIF_Tags;
  std::vector<uint8_t> EXIF_MakerNote;
};

// One IPTC dataset: record number, dataset number and its bytes.
struct TIPTCRecord {
  uint8_t Record = 0;
  uint8_t DataSet = 0;
  std::string Data;
  friend bool operator==(const TIPTCRecord&, const TIPTCRecord&) = default;
};

}  // namespace px
