#pragma once

namespace px {

// Root of the class tree: events name their sender as a TObject*.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

}  // namespace px
