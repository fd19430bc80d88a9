#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace px {

// The JPEG application and comment markers of the last file read (or to write): the
// marker code (0xE0..0xEF for APPn, 0xFE for COM) and its data without the length.
class TPxMarkerList {
 public:
  struct TMarker {
    uint8_t Type = 0;
    std::string Data;
    friend bool operator==(const TMarker&, const TMarker&) = default;
  };

  int Count() const { return static_cast<int>(fMarkers.size()); }
  uint8_t MarkerType(int index) const { return fMarkers[index].Type; }
  const std::string& MarkerData(int index) const { return fMarkers[index].Data; }
  int AddMarker(uint8_t type, std::string data) {
    fMarkers.push_back(TMarker{type, std::move(data)});
    return Count() - 1;
  }
  void InsertMarker(int index, uint8_t type, std::string data) {
    fMarkers.insert(fMarkers.begin() + index, TMarker{type, std::move(data)});
  }
  void SetMarker(int index, uint8_t type, std::string data) { fMarkers[index] = TMarker{type, std::move(data)}; }
  void DeleteMarker(int index) { fMarkers.erase(fMarkers.begin() + index); }
  // The first marker of that type, or -1.
  int IndexOf(uint8_t type) const {
    for (int i = 0; i < Count(); ++i)
      if (fMarkers[i].Type == type) return i;
    return -1;
  }
  void Clear() { fMarkers.clear(); }
  // Orders the markers by code, lowest first, with an unstable quicksort (Hoare
  // partitioning around the middle element). ICC profile chunks (APP2 data starting
  // "ICC_PROFILE" and a zero, longer than 13 bytes) are ordered by their chunk number.
  // Afterwards the first EXIF APP1 marker changes places with the first APP1 marker, so
  // EXIF comes first among them.
  void Sort();
  std::vector<TMarker>& Markers() { return fMarkers; }
  const std::vector<TMarker>& Markers() const { return fMarkers; }
  friend bool operator==(const TPxMarkerList&, const TPxMarkerList&) = default;

 private:
  int Compare(const TMarker& a, const TMarker& b) const;
  void QuickSort(int start, int end);

  std::vector<TMarker> fMarkers;
};

inline int TPxMarkerList::Compare(const TMarker& a, const TMarker& b) const {
  if (a.Type != b.Type) return a.Type < b.Type ? -1 : 1;
  auto isICC = [](const TMarker& m) {
    return m.Type == 0xE2 && m.Data.size() > 13 && m.Data.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0;
  };
  if (isICC(a) && isICC(b)) {
    const auto ca = static_cast<uint8_t>(a.Data[12]), cb = static_cast<uint8_t>(b.Data[12]);
    return ca < cb ? -1 : ca > cb ? 1 : 0;
  }
  return 0;
}

inline void TPxMarkerList::QuickSort(int start, int end) {
  // The smaller part is sorted by recursion and the larger one by the loop, which keeps
  // the depth logarithmic and the result the same as either order of the two parts.
  while (start < end) {
    int i = start, j = end;
    int pivot = start + (end - start) / 2;
    do {
      while (Compare(fMarkers[i], fMarkers[pivot]) < 0) ++i;
      while (Compare(fMarkers[j], fMarkers[pivot]) > 0) --j;
      if (i <= j) {
        std::swap(fMarkers[i], fMarkers[j]);
        if (pivot == i)
          pivot = j;
        else if (pivot == j)
          pivot = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - start < end - i) {
      if (start < j) QuickSort(start, j);
      start = i;
    } else {
      if (i < end) QuickSort(i, end);
      end = j;
    }
  }
}

inline void TPxMarkerList::Sort() {
  if (Count() > 1) QuickSort(0, Count() - 1);
  int firstApp1 = -1, firstExif = -1;
  for (int i = 0; i < Count(); ++i) {
    if (fMarkers[i].Type != 0xE1) continue;
    if (firstApp1 < 0) firstApp1 = i;
    const std::string& d = fMarkers[i].Data;
    if (d.compare(0, 4, "Exif") == 0 && (d.size() == 4 || d[4] == '\0')) {
      firstExif = i;
      break;
    }
  }
  if (firstExif > firstApp1 && firstApp1 >= 0) std::swap(fMarkers[firstApp1], fMarkers[firstExif]);
}

}  // namespace px
