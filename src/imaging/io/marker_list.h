#pragma once

#include <cstdint>
#include <string>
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
  std::vector<TMarker>& Markers() { return fMarkers; }
  const std::vector<TMarker>& Markers() const { return fMarkers; }
  friend bool operator==(const TPxMarkerList&, const TPxMarkerList&) = default;

 private:
  std::vector<TMarker> fMarkers;
};

}  // namespace px
