// CMYK and RGB through Little CMS: a transform each way between the CMYK profile and
// sRGB, built on first use and again when the profile setting changes.
#include <lcms2.h>

#include <memory>
#include <mutex>

#include "imaging/buffer/colorspace.h"

namespace px {

namespace {

struct TTransforms {
  std::filesystem::path Profile;
  cmsHTRANSFORM ToRGB = nullptr;
  cmsHTRANSFORM ToCMYK = nullptr;

  void Reset() {
    if (ToRGB) cmsDeleteTransform(ToRGB);
    if (ToCMYK) cmsDeleteTransform(ToCMYK);
    ToRGB = ToCMYK = nullptr;
  }
  ~TTransforms() { Reset(); }

  void Build(const std::filesystem::path& profile) {
    Reset();
    Profile = profile;
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {});  // failures fall back quietly
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(profile.c_str(), "r");
    if (!cmyk) return;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb && cmsGetColorSpace(cmyk) == cmsSigCmykData) {
      // Stored CMYK bytes are inverted inks (255 = no ink): Little CMS's "reversed" CMYK.
      // No cache: rows may be converted on several threads at once.
      ToRGB = cmsCreateTransform(cmyk, TYPE_CMYK_8_REV, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
      ToCMYK = cmsCreateTransform(srgb, TYPE_BGR_8, cmyk, TYPE_CMYK_8_REV, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
      if (!ToRGB || !ToCMYK) Reset();
    }
    if (srgb) cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
  }
};

std::mutex& TransformsLock() {
  static std::mutex lock;
  return lock;
}

// The transforms for the current settings, or null when the formulas serve. A caller
// holds its own reference, so a profile change on another thread never frees transforms
// in use.
std::shared_ptr<const TTransforms> Current() {
  const TCMYKColorManagement& settings = CMYKColorManagementSettings();
  if (!settings.Enabled) return nullptr;
  static std::shared_ptr<TTransforms> transforms;
  std::lock_guard<std::mutex> hold(TransformsLock());
  if (!transforms || transforms->Profile != settings.Profile) {
    auto built = std::make_shared<TTransforms>();
    built->Build(settings.Profile);
    transforms = std::move(built);
  }
  return transforms->ToRGB ? transforms : nullptr;
}

}  // namespace

TCMYKColorManagement& CMYKColorManagementSettings() {
  static TCMYKColorManagement settings;
  return settings;
}

bool CMYKColorManagementAvailable() { return Current() != nullptr; }

void CMYKRowToRGB(const uint8_t* cmyk, TRGB* out, int n) {
  if (n <= 0) return;
  if (const auto t = Current()) {
    cmsDoTransform(t->ToRGB, cmyk, out, static_cast<cmsUInt32Number>(n));
    return;
  }
  for (int x = 0; x < n; ++x, cmyk += 4) out[x] = CMYKToRGBFormula(TCMYK{cmyk[0], cmyk[1], cmyk[2], cmyk[3]});
}

void RGBRowToCMYK(const TRGB* in, uint8_t* cmyk, int n) {
  if (n <= 0) return;
  if (const auto t = Current()) {
    cmsDoTransform(t->ToCMYK, in, cmyk, static_cast<cmsUInt32Number>(n));
    return;
  }
  for (int x = 0; x < n; ++x, cmyk += 4) {
    const TCMYK c = RGBToCMYKFormula(in[x]);
    cmyk[0] = c.c, cmyk[1] = c.m, cmyk[2] = c.y, cmyk[3] = c.k;
  }
}

TRGB CMYKToRGB(TCMYK cmyk) {
  const uint8_t bytes[4] = {cmyk.c, cmyk.m, cmyk.y, cmyk.k};
  TRGB out;
  CMYKRowToRGB(bytes, &out, 1);
  return out;
}

TCMYK RGBToCMYK(TRGB rgb) {
  uint8_t bytes[4];
  RGBRowToCMYK(&rgb, bytes, 1);
  return TCMYK{bytes[0], bytes[1], bytes[2], bytes[3]};
}

}  // namespace px
