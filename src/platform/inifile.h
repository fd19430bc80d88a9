#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace px {

// A settings file of sections and "key=value" lines. Names compare without regard to
// case. Every write goes to the file at once; a write that fails raises
// EIniFileException "Unable to write to <path>". Reading never fails: a missing file
// reads as empty.
class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path fileName);

  const std::filesystem::path& FileName() const { return fFileName; }

  // At most 2048 characters of the value, or def when the key is missing.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Decimal, or hexadecimal after "0x"/"0X" (three characters at least) or "$"; a missing
  // or unparsable value gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  struct TEntry {
    std::string key, value;
  };
  struct TSection {
    std::string name;
    std::vector<TEntry> entries;
  };

  void Load();
  void Save() const;
  const TEntry* Find(const std::string& section, const std::string& key) const;

  std::filesystem::path fFileName;
  std::vector<TSection> fSections;
};

// Parses an integer as the settings file reads one; false when it does not parse.
bool ParseIniInteger(const std::string& text, int& value);

// The folder the program keeps its settings in: $XDG_CONFIG_HOME/Velmora (else
// ~/.config/Velmora), made sure of; creation failures are left to the first write.
std::filesystem::path SettingsFolder();
// SettingsFolder()/TintRoulette.ini
std::filesystem::path SettingsFileName();

}  // namespace px
