/*
 * Stores the print dialog's settings as a fixed 58-byte binary record and as named text
 * properties, and holds the one print dialog runner of the process. SaveToStream and
 * LoadFromStream share the same byte layout, and the file methods wrap them. The save goes through
 * a replacing file stream. GetProperty and SetProperty match names without regard to case, write
 * numbers as shortest round-trip decimals, and accept Position and Size either by number or by
 * value name.
 */
#include "imaging/io/print_settings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/replacing_file.h"

namespace px {

// Doubles are copied byte for byte with memcpy, so the record holds the machine's byte order; this
// assertion keeps that order little-endian.
static_assert(std::endian::native == std::endian::little, "the settings stream stores doubles little-endian");

namespace {

// Index order must match TIOPrintPreviewPosition and TIOPrintPreviewSize, because ReadEnum returns
// the index as the value: "ppCenter" is 4 and "psSpecifiedSize" is 3.
const char* const kPositionNames[] = {"ppTopLeft", "ppTop",        "ppTopRight", "ppLeft",       "ppCenter",
                                      "ppRight",   "ppBottomLeft", "ppBottom",   "ppBottomRight"};
const char* const kSizeNames[] = {"psNormal", "psFitToPage", "psStretchToPage", "psSpecifiedSize"};

// ASCII comparison without regard to case; unequal lengths fail before any character is looked at,
// and the cast to unsigned char keeps negative chars out of toupper.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Trims plain spaces only (not tabs) at both ends, then needs the whole rest to be one finite
// number: " 2.5 " gives 2.5, while "2.5cm", "", "inf", "nan" and "+1" all give nullopt.
std::optional<double> ReadDouble(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string WriteDouble(double v) {
  std::array<char, 32> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), ec == std::errc() ? end : buf.data());
}

// An enumeration by number or by value name.
template <size_t N>
std::optional<int> ReadEnum(std::string_view text, const char* const (&names)[N]) {
  // Names are tried first, so "PPCENTER" and "ppcenter" both work; otherwise a plain decimal from
  // 0 to N-1, with no trimming: with the four size names, "3" gives 3 and "4" fails.
  for (size_t i = 0; i < N; ++i)
    if (SameName(text, names[i])) return static_cast<int>(i);
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v >= static_cast<int>(N)) return std::nullopt;
  return v;
}

}  // namespace

void TIOPrintPreviewParams::SaveToStream(TPxStream& stream) const {
  std::array<uint8_t, kStreamSize> b{};
  size_t at = 0;
  // Layout: the four margins at bytes 0-31, Position at 32, Size at 33, then Width, Height and
  // Gamma at 34-57 (4*8 + 2 + 3*8 = 58).
  auto put = [&](double v) { std::memcpy(b.data() + at, &v, 8), at += 8; };
  put(MarginTop), put(MarginLeft), put(MarginRight), put(MarginBottom);
  b[at++] = Position;
  b[at++] = Size;
  put(Width), put(Height), put(Gamma);
  stream.WriteBuffer(b.data(), kStreamSize);
}

bool TIOPrintPreviewParams::LoadFromStream(TPxStream& stream) {
  std::array<uint8_t, kStreamSize> b{};
  if (!stream.ReadBuffer(b.data(), kStreamSize)) return false;
  // Position and Size are range-checked before any field is assigned, so a rejected record leaves
  // every setting as it was.
  if (b[32] > ppBottomRight || b[33] > psSpecifiedSize) return false;
  size_t at = 0;
  auto get = [&] {
    double v;
    std::memcpy(&v, b.data() + at, 8), at += 8;
    return v;
  };
  MarginTop = get(), MarginLeft = get(), MarginRight = get(), MarginBottom = get();
  Position = static_cast<TIOPrintPreviewPosition>(b[at++]);
  Size = static_cast<TIOPrintPreviewSize>(b[at++]);
  Width = get(), Height = get(), Gamma = get();
  return true;
}

void TIOPrintPreviewParams::SaveToFile(const std::filesystem::path& fileName) const {
  // Written beside the file and renamed over it, so a failed write keeps the old one.
  auto stream = TPxReplacingFileStream::Create(fileName);
  SaveToStream(*stream);
  stream->Commit();
}

bool TIOPrintPreviewParams::LoadFromFile(const std::filesystem::path& fileName) {
  TPxFileStream stream(fileName, fmOpenRead);
  return LoadFromStream(stream);
}

std::optional<std::string> TIOPrintPreviewParams::GetProperty(std::string_view name) const {
  if (SameName(name, "MARGINTOP")) return WriteDouble(MarginTop);
  if (SameName(name, "MARGINLEFT")) return WriteDouble(MarginLeft);
  if (SameName(name, "MARGINRIGHT")) return WriteDouble(MarginRight);
  if (SameName(name, "MARGINBOTTOM")) return WriteDouble(MarginBottom);
  // Written as numbers rather than names (ppCenter gives "4"); SetProperty reads either form back.
  if (SameName(name, "POSITION")) return std::to_string(Position);
  if (SameName(name, "SIZE")) return std::to_string(Size);
  if (SameName(name, "WIDTH")) return WriteDouble(Width);
  if (SameName(name, "HEIGHT")) return WriteDouble(Height);
  if (SameName(name, "GAMMA")) return WriteDouble(Gamma);
  return std::nullopt;
}

bool TIOPrintPreviewParams::SetProperty(std::string_view name, std::string_view value) {
  // Enumerations take the name-or-number path; every other name must map to one of the double
  // fields below.
  if (SameName(name, "POSITION") || SameName(name, "SIZE")) {
    const bool position = SameName(name, "POSITION");
    const std::optional<int> v = position ? ReadEnum(value, kPositionNames) : ReadEnum(value, kSizeNames);
    if (!v) return false;
    if (position)
      Position = static_cast<TIOPrintPreviewPosition>(*v);
    else
      Size = static_cast<TIOPrintPreviewSize>(*v);
    return true;
  }
  double* field = SameName(name, "MARGINTOP")      ? &MarginTop
                  : SameName(name, "MARGINLEFT")   ? &MarginLeft
                  : SameName(name, "MARGINRIGHT")  ? &MarginRight
                  : SameName(name, "MARGINBOTTOM") ? &MarginBottom
                  : SameName(name, "WIDTH")        ? &Width
                  : SameName(name, "HEIGHT")       ? &Height
                  : SameName(name, "GAMMA")        ? &Gamma
                                                   : nullptr;
  // An unknown name returns here before the value is parsed; a value that does not read returns
  // next, also before the field is touched.
  if (!field) return false;
  const std::optional<double> v = ReadDouble(value);
  if (!v) return false;
  *field = *v;
  return true;
}

namespace {
// Function-local static, created on first use and shared by the setter and the getter below.
TPxPrintDialogRunner& Runner() {
  static TPxPrintDialogRunner runner;
  return runner;
}
}  // namespace

void SetPrintDialogRunner(TPxPrintDialogRunner runner) { Runner() = std::move(runner); }
const TPxPrintDialogRunner& PrintDialogRunner() { return Runner(); }

}  // namespace px
