// Fuzz entry point for the TIFF directory reader: any bytes, read as a TIFF structure at
// several page and sub-page indexes, give parameters within bounds or the abort flag.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/io/codecs/tiff_dir.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  for (int index : {0, 1}) {
    for (int sub : {-1, 0}) {
      bool aborted = false;
      px::TProgressRec progress;
      progress.Aborting = &aborted;
      px::TPxMemoryStream s(input);
      px::TIOParamsVals params;
      params.SetImageIndex(index);
      params.TIFF_SubIndex = sub;
      params.TIFF_GetTile = index == 1 ? 0 : -1;
      px::TTIFFPage page;
      int pages = -1;
      const bool ok = px::ReadTIFFDirectory(s, params, progress, pages, &page);
      Check(pages >= 0 && ok == !aborted);
      // Every value came from the data: nothing can be longer than the input.
      Check(page.StripOffsets.size() <= size && page.TileByteCounts.size() <= size);
      Check(params.ColorMap.size() <= 65536);
      Check(px::TIFFColorMap(page).size() <= 65536);
      // Value access on every entry of the page stays inside the data.
      s.SetPosition(0);
      px::TTIFFFile file(s);
      if (!file.ReadHeader()) continue;
      for (const px::TTIFFEntry& e : page.Entries) {
        Check(file.ValueBytes(e).size() <= size);
        Check(file.Ints(e, 64).size() <= 64 && file.Numbers(e, 64).size() <= 64);
        Check(file.Text(e).size() <= size);
      }
    }
  }
  return 0;
}
