#pragma once

// For tests that pin the CMYK formulas: colour management is off while one lives.

#include "imaging/buffer/colorspace.h"

namespace pxtest {

class CMYKFormulas {
 public:
  CMYKFormulas() : fSaved(px::CMYKColorManagementSettings().Enabled) {
    px::CMYKColorManagementSettings().Enabled = false;
  }
  ~CMYKFormulas() { px::CMYKColorManagementSettings().Enabled = fSaved; }
  CMYKFormulas(const CMYKFormulas&) = delete;
  CMYKFormulas& operator=(const CMYKFormulas&) = delete;

 private:
  bool fSaved;
};

}  // namespace pxtest
