// The settings file: reading rules, writing, the error when a write fails.

#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "file_size_limit.h"
#include "platform/exceptions.h"
#include "temp_folder.h"

namespace px {
namespace {

// ParseIniInteger accepts decimal with a sign, hex after 0x, 0X or $, and surrounding spaces, and
// it fails on empty, partial or trailing-garbage text. Decimal beyond the int range is refused,
// yet $FFFFFFFF is taken as its 32-bit pattern, -1.
TEST(IniFile, IntegersParseAsTheSettingsFileReadsThem) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"32", true, 32},         {"0x20", true, 32},
      {"0X1f", true, 31},       {"$FF", true, 255},
      {"-7", true, -7},         {"+7", true, 7},
      {"abc", false, 0},        {"0x", false, 0},
      {"", false, 0},           {"12a", false, 0},
      {"$", false, 0},          {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
      {"$FFFFFFFF", true, -1},  {" 15 ", true, 15},
  };
  for (const Case& c : cases) {
    int v = 0;
    EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniFile, WritesKeysInOrderAndReadsThemBack) {
  pxtest::TempFolder folder;
  const auto path = folder.Path() / "TintRoulette.ini";
  {
    TIniFile ini(path);
    // The file does not exist yet.
    EXPECT_EQ(ini.ReadInteger("Main", "Left", 0), 0);  // missing file reads as empty
    ini.WriteInteger("Main", "Left", 10);
    ini.WriteInteger("Main", "Top", -4);
    ini.WriteInteger("Main", "Width", 640);
    // Rewriting Left changes its value in place, so the file keeps the first-written order Left,
    // Top, Width, and a blank line ends the section.
    ini.WriteInteger("Main", "Left", 12);
  }
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "[Main]\nLeft=12\nTop=-4\nWidth=640\n\n");
  TIniFile again(path);
  EXPECT_EQ(again.ReadInteger("main", "LEFT", 0), 12);  // names compare without case
  EXPECT_EQ(again.ReadInteger("Main", "Height", 5), 5);
  // Only the settings file itself may remain in the folder after the writes.
  EXPECT_EQ(folder.Entries().size(), 1u);  // no temporary file left beside it
}

TEST(IniFile, HandWrittenValuesAndLongValues) {
  pxtest::TempFolder folder;
  const auto path = folder.Path() / "s.ini";
  // In this hand-written file the ";" line is skipped, spaces around names and values are trimmed,
  // and the 3000-character value comes back cut to 2048.
  std::ofstream(path) << "; comment\n[Main]\n Left = 0x20 \nTop=abc\nName=" << std::string(3000, 'x') << "\n";
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Main", "Left", 0), 32);
  // "abc" does not parse, so the default of 0 comes back.
  EXPECT_EQ(ini.ReadInteger("Main", "Top", 0), 0);
  EXPECT_EQ(ini.ReadString("Main", "Name", "").size(), 2048u);
}

TEST(IniFile, AFailedWriteRaisesUnableToWrite) {
  pxtest::TempFolder folder;
  // The parent folder does not exist, so the write must raise EIniFileException with a message
  // naming the full path.
  const auto path = folder.Path() / "missing-folder" / "TintRoulette.ini";
  TIniFile ini(path);
  try {
    ini.WriteInteger("Main", "Left", 1);
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.string());
  }
}

// A write that stops half-way (the disk full) keeps the old file whole and leaves no
// other file in the folder.
TEST(IniFile, AWriteCutShortKeepsTheOldFile) {
  pxtest::TempFolder folder;
  const auto path = folder.Path() / "TintRoulette.ini";
  std::string old = "[Main]\nLeft=1\n";
  for (int i = 0; i < 400; ++i) old += "Key" + std::to_string(i) + "=" + std::string(20, 'v') + "\n";
  std::ofstream(path) << old;
  TIniFile ini(path);
  {
    // The old file is about 11 KB, well over the 4096-byte limit, so rewriting it must stop part
    // way; the limit lasts only for this block.
    pxtest::FileSizeLimit limit(4096);
    EXPECT_THROW(ini.WriteInteger("Main", "Left", 2), EIniFileException);
  }
  std::ifstream in(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"TintRoulette.ini"});
  // With room again the next write goes through.
  ini.WriteInteger("Main", "Left", 3);
  EXPECT_EQ(TIniFile(path).ReadInteger("Main", "Left", 0), 3);
}

// SettingsFileName builds its path under XDG_CONFIG_HOME and creates the subfolder; the variable
// is put back afterwards so later tests see the old environment.
TEST(IniFile, SettingsLiveUnderTheConfigurationFolder) {
  pxtest::TempFolder folder;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
  EXPECT_EQ(SettingsFileName(), folder.Path() / "Velmora" / "TintRoulette.ini");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "Velmora"));
  if (saved)
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace px
