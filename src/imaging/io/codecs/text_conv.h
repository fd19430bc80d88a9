#pragma once

// Conversions between the UTF-8 strings of the parameters and the 8-bit and 16-bit
// texts that file formats store (PNG tEXt is Latin-1, Windows XP tags are UTF-16LE).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace px {

std::string Latin1ToUtf8(std::string_view latin1);

// nullopt when the text holds a character outside Latin-1 (or is not valid UTF-8).
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

// UTF-16LE code units to UTF-8; stops at the first zero unit. Unpaired surrogates become
// U+FFFD.
std::string Utf16LEToUtf8(std::span<const uint8_t> bytes);

// UTF-8 to UTF-16LE code units with a terminating zero unit. Invalid bytes become U+FFFD.
std::string Utf8ToUtf16LE(std::string_view utf8);

}  // namespace px
