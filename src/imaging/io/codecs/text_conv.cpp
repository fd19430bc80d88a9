/*
 * Converts text between UTF-8 and Latin-1 or UTF-16LE by going through Unicode code points.
 * DecodeUtf8 turns UTF-8 into code points, putting U+FFFD in place of bad sequences and reporting
 * whether any occurred, and AppendUtf8 encodes one code point back into UTF-8. The conversions to
 * UTF-8 call AppendUtf8 per character, while the two from UTF-8 decode first and then emit bytes
 * or code units.
 */
#include "imaging/io/codecs/text_conv.h"

#include <vector>

namespace px {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes the code points of a UTF-8 text; invalid sequences give U+FFFD and set *valid
// to false.
std::vector<uint32_t> DecodeUtf8(std::string_view s, bool* valid) {
  std::vector<uint32_t> cps;
  bool ok = true;
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    int extra;
    uint32_t cp;
    uint32_t minimum;
    if (c < 0x80) {
      cps.push_back(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, minimum = 0x10000;
    } else {
      cps.push_back(kReplacement), ok = false, ++i;
      continue;
    }
    // The lead byte at i needs bytes i to i+extra. A truncated final sequence gives a single
    // U+FFFD and ends the decoding.
    if (i + extra >= s.size()) {  // the sequence runs past the end
      cps.push_back(kReplacement), ok = false;
      break;
    }
    bool good = true;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        good = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // This rejects overlong forms, values beyond U+10FFFF and surrogates. On rejection only the
    // lead byte is skipped, so C0 80 yields two U+FFFD, because the stray 0x80 falls into the else
    // branch.
    if (!good || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      cps.push_back(kReplacement), ok = false, ++i;
      continue;
    }
    cps.push_back(cp);
    i += extra + 1;
  }
  if (valid) *valid = ok;
  return cps;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  // Each byte is a code point from 0 to 255, which takes one or two UTF-8 bytes, so the reserve is
  // only a lower bound.
  for (char ch : latin1) AppendUtf8(out, static_cast<uint8_t>(ch));
  return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
  bool valid = true;
  const std::vector<uint32_t> cps = DecodeUtf8(utf8, &valid);
  if (!valid) return std::nullopt;
  std::string out;
  out.reserve(cps.size());
  for (uint32_t cp : cps) {
    if (cp > 0xFF) return std::nullopt;
    out += static_cast<char>(cp);
  }
  return out;
}

std::string Utf16LEToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (u == 0) break;
    // The check i + 1 < units makes sure the low unit exists before it is read.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
    AppendUtf8(out, u);
  }
  return out;
}

std::string Utf8ToUtf16LE(std::string_view utf8) {
  std::string out;
  auto put = [&out](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  // Validity is not checked here, so invalid input still converts, with U+FFFD in place of bad
  // bytes.
  for (uint32_t cp : DecodeUtf8(utf8, nullptr)) {
    if (cp >= 0x10000) {
      // For example, U+1F600 becomes 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  put(0);
  return out;
}

}  // namespace px
