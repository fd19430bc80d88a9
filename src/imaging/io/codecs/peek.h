#pragma once

// Looking at the first bytes of a stream without moving it, for the format detectors.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace px {

// Up to count bytes from the stream's position; the position is restored.
inline std::vector<uint8_t> PeekBytes(TPxStream& stream, int64_t count) {
  const int64_t pos = stream.Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const int64_t got = std::clamp<int64_t>(stream.Read(bytes.data(), count), 0, count);
  bytes.resize(static_cast<size_t>(got));
  stream.SetPosition(pos);
  return bytes;
}

// The first bytes read as text: at most count of them, ending before the first zero byte.
inline std::string PeekedText(const std::vector<uint8_t>& bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < std::min(count, bytes.size()) && bytes[i] != 0; ++i)
    text.push_back(static_cast<char>(bytes[i]));
  return text;
}

inline bool StartsWith(const std::vector<uint8_t>& bytes, size_t offset, const char* literal) {
  const size_t n = std::strlen(literal);
  return bytes.size() >= offset + n && std::memcmp(bytes.data() + offset, literal, n) == 0;
}

}  // namespace px
