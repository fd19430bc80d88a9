// Fuzz entry point for the print settings stream: any bytes either load, and then save
// back to the same 58 bytes, or are refused with the settings unchanged. The properties
// by name take any text without harm, and the page placement from loaded settings stays
// defined whatever numbers they hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "imaging/io/print_settings.h"
#include "imaging/print/placement.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kNames[] = {"MARGINTOP", "MARGINLEFT", "MARGINRIGHT", "MARGINBOTTOM", "POSITION",
                                  "SIZE",      "WIDTH",      "HEIGHT",      "GAMMA"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  px::TIOPrintPreviewParams settings;
  px::TPxMemoryStream defaults;
  settings.SaveToStream(defaults);
  px::TPxMemoryStream in(std::span<const uint8_t>(data, size));
  px::TPxMemoryStream out;
  const bool loaded = settings.LoadFromStream(in);
  settings.SaveToStream(out);
  Check(out.Size() == px::TIOPrintPreviewParams::kStreamSize);
  if (loaded)
    Check(std::memcmp(out.Memory(), data, px::TIOPrintPreviewParams::kStreamSize) == 0);
  else
    Check(std::memcmp(out.Memory(), defaults.Memory(), px::TIOPrintPreviewParams::kStreamSize) == 0);
  for (const char* name : kNames) Check(settings.GetProperty(name).has_value());
  if (loaded) {
    px::TPrintPlacementInput page;
    page.PageWidth = 8.27, page.PageHeight = 11.69;
    page.DeviceDpiX = page.DeviceDpiY = 600;
    page.PictureWidth = 100, page.PictureHeight = 80;
    page.PictureDpiX = page.PictureDpiY = 96;
    page.MarginLeft = settings.MarginLeft, page.MarginTop = settings.MarginTop;
    page.MarginRight = settings.MarginRight, page.MarginBottom = settings.MarginBottom;
    page.VerticalPos = px::VerticalPosOf(settings.Position);
    page.HorizontalPos = px::HorizontalPosOf(settings.Position);
    page.Size = px::SizeOf(settings.Size);
    page.SpecWidth = settings.Width, page.SpecHeight = settings.Height;
    (void)px::ComputePrintPlacement(page);
  }

  // The rest of the input as "NAME=value" lines for the properties.
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      const std::string name = line.substr(0, eq);
      const std::string before = settings.GetProperty(name).value_or("");
      if (!settings.SetProperty(name, line.substr(eq + 1))) Check(settings.GetProperty(name).value_or("") == before);
    }
    at = end + 1;
  }
  return 0;
}
