/*
 * Holds a settings file as ordered sections of trimmed key/value pairs, read once at construction.
 * Lookups search that list, and each write updates it and then rewrites the whole file, so the
 * loaded file's comment and blank lines are not kept.
 */
#include "platform/inifile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/replacing_file.h"

namespace px {

namespace {

constexpr size_t kMaxValueLength = 2048;

// Case-insensitive equality; the cast to unsigned char keeps tolower defined for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces, tabs and carriage returns, so lines ending in CR LF read the same; an all-blank
// string gives empty.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

bool ParseIniInteger(const std::string& raw, int& value) {
  const std::string text = Trim(raw);
  size_t i = 0;
  bool negative = false;
  // A sign comes before any prefix: "-$10" gives -16.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (text.size() - i >= 1 && text[i] == '$') {
    base = 16;
    ++i;
  } else if (text.size() - i >= 3 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Only a sign or a prefix, such as "-" or "$", does not parse.
  if (i >= text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    v = v * base + digit;
    // Hexadecimal may spell the full 32 bits; decimal must fit a signed integer.
    if (v > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
  }
  // Hexadecimal above INT_MAX wraps to the negative 32-bit value: "$FFFFFFFF" gives 4294967295 -
  // 4294967296 = -1.
  if (base == 16 && v > INT_MAX) v -= 0x100000000LL;
  if (negative) v = -v;
  // Decimal lets INT_MAX + 1 through the loop so that "-2147483648" parses; unsigned "2147483648"
  // is rejected here.
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

TIniFile::TIniFile(std::filesystem::path fileName) : fFileName(std::move(fileName)) { Load(); }

// A file that cannot be opened leaves no sections; lines before the first header and lines without
// '=' are skipped, and a repeated header makes a second section.
void TIniFile::Load() {
  std::ifstream in(fFileName);
  std::string line;
  TSection* current = nullptr;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      fSections.push_back(TSection{Trim(t.substr(1, t.size() - 2)), {}});
      current = &fSections.back();
      continue;
    }
    const auto eq = t.find('=');
    if (!current || eq == std::string::npos) continue;
    current->entries.push_back(TEntry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))});
  }
}

// Sections sharing a name are searched in file order, and the first matching key wins.
const TIniFile::TEntry* TIniFile::Find(const std::string& section, const std::string& key) const {
  for (const TSection& s : fSections) {
    if (!SameName(s.name, section)) continue;
    for (const TEntry& e : s.entries)
      if (SameName(e.key, key)) return &e;
  }
  return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  const TEntry* e = Find(section, key);
  if (!e) return def;
  return e->value.substr(0, kMaxValueLength);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const TEntry* e = Find(section, key);
  int v;
  if (!e || !ParseIniInteger(e->value.substr(0, kMaxValueLength), v)) return def;
  return v;
}

// Changes the first section with that name, appending the section or key when missing, then
// rewrites the file; a key found only in a later duplicate section gets a new entry in the first,
// which Find then returns.
void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  auto s =
      std::find_if(fSections.begin(), fSections.end(), [&](const TSection& x) { return SameName(x.name, section); });
  if (s == fSections.end()) {
    fSections.push_back(TSection{section, {}});
    s = fSections.end() - 1;
  }
  auto e = std::find_if(s->entries.begin(), s->entries.end(), [&](const TEntry& x) { return SameName(x.key, key); });
  if (e == s->entries.end())
    s->entries.push_back(TEntry{key, value});
  else
    e->value = value;
  Save();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::Save() const {
  std::ostringstream text;
  for (const TSection& s : fSections) {
    text << '[' << s.name << "]\n";
    for (const TEntry& e : s.entries) text << e.key << '=' << e.value << '\n';
    text << '\n';
  }
  // Written beside the file and renamed over it, so a failed write keeps the old settings.
  const std::string bytes = text.str();
  try {
    auto file = TPxReplacingFileStream::Create(fFileName);
    if (!file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())))
      throw EIniFileException("Unable to write to " + fFileName.string());
    file->Commit();
  } catch (const EStreamError&) {
    throw EIniFileException("Unable to write to " + fFileName.string());
  }
}

// With neither variable set the base is empty, so the folder is relative to the working directory;
// creation errors are kept in ec rather than thrown.
std::filesystem::path SettingsFolder() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  }
  const std::filesystem::path folder = base / "Velmora";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::filesystem::path SettingsFileName() { return SettingsFolder() / "TintRoulette.ini"; }

}  // namespace px
