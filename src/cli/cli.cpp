// The command-line commands, over TImageIO and the parameters' property table.
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/app_commands.h"
#include "cli/randomizer.h"
#include "imaging/io/imageio.h"
#include "imaging/io/params_properties.h"
#include "imaging/io/registry.h"
#include "imaging/proc/imageproc.h"
#include "platform/exceptions.h"
#include "platform/inifile.h"
#include "platform/random.h"
#include "platform/system.h"

namespace app {

namespace {

// Printed by --version and placed in the manual page's title line.
constexpr const char* kVersion = "1.0";

// The help of each command: what --help, COMMAND --help and the manual page all show.
struct TCommandHelp {
  // Compared exactly with the first argument by FindCommand, and used as the command's heading in
  // the manual page.
  const char* Name;
  const char* Synopsis;  // one form per line, after "tint-roulette "
  const char* Summary;   // one line for the list of commands
  const char* Details;   // paragraphs; option lines begin with two spaces and a dash
};

// CommandDetails adds this text to every command except info, so convert and randomize share one
// copy of it.
constexpr const char* kSetOption =
    "  --set NAME=VALUE\n"
    "      set a parameter of the output before saving, by its name: BitsPerSample=4,\n"
    "      JPEG_Quality=90, DpiX=96, ...; enumerations by value name\n"
    "      (BMP_Compression=ioBMP_RLE), booleans true/false, colours R,G,B, dates\n"
    "      YYYY-MM-DD, lists separated by commas\n";

// The order of this table sets the order of the usage lines, the summaries and the manual page
// sections. Convert's details end with an empty line, so the --set text added after them starts a
// new paragraph (RoffDetails turns an empty line into .PP).
const TCommandHelp kCommands[] = {
    {"info", "info FILE", "print a picture file's format and parameters",
     "Recognises FILE by its content and prints its format and the parameters read from\n"
     "it, one NAME: VALUE per line. The pixels are not read.\n"},
    {"convert", "convert IN OUT [--set NAME=VALUE]...", "load a picture and save it in another format",
     "Loads IN and saves OUT, each in the format of its file name's extension (.bmp,\n"
     ".pcx, .tga, .png, .jpg, .gif, .tif and their other extensions).\n"
     "\n"},
    {"randomize",
     "randomize IN OUT [--seed N] [--presses K] [--set NAME=VALUE]...\n"
     "randomize IN... --out-dir DIR [--seed N] [--presses K] [--set NAME=VALUE]...",
     "give pictures a random colour twist, as the window's Randomize does",
     "Opens each picture as the window does, presses Randomize K times and saves the\n"
     "result as Save does, in the format of the output's extension. Each press prints\n"
     "its hue offset and channel order.\n"
     "\n"
     "With --out-dir every IN is written into DIR under its own file name (DIR is made\n"
     "when missing; an output that would replace its input, or one written by an earlier\n"
     "input of the same name, is refused). File number i (from 0) gets a press sequence\n"
     "of its own, from a seed made of N and i; the seed is printed on the file's line,\n"
     "and 'randomize IN OUT --seed S' with it gives that file's result again. A file that\n"
     "fails is reported and the others are still written.\n"
     "\n"
     "  --seed N\n"
     "      seed the generator with N, 0 to 4294967295 (default: the clock)\n"
     "  --presses K\n"
     "      press Randomize K times (default 1)\n"
     "  --out-dir DIR\n"
     "      write every output into DIR\n"},
};

// A linear search over kCommands. It returns null for an unknown name, and RunCommandLine turns
// that into a usage error.
const TCommandHelp* FindCommand(std::string_view name) {
  for (const TCommandHelp& c : kCommands)
    if (name == c.Name) return &c;
  return nullptr;
}

// The lines of a synopsis, each after "tint-roulette ".
std::vector<std::string> SynopsisLines(const TCommandHelp& c) {
  // Splits the synopsis on newlines. For example, randomize's two forms give two entries.
  std::vector<std::string> lines;
  std::string_view rest = c.Synopsis;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    // When no newline is left, substr(0, npos) has already taken the whole rest, and the empty
    // view ends the loop. A trailing newline therefore adds no empty entry.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

std::string CommandDetails(const TCommandHelp& c) {
  std::string text = c.Details;
  if (std::string_view(c.Name) != "info") text += kSetOption;
  return text;
}

// The first synopsis line follows "Usage: " and later lines follow seven spaces, so each
// "tint-roulette" lines up under the one above it.
std::string CommandUsage(const TCommandHelp& c) {
  std::string text;
  const char* lead = "Usage: ";
  for (const std::string& line : SynopsisLines(c)) {
    text += lead + std::string("tint-roulette ") + line + "\n";
    lead = "       ";
  }
  return text + "\n" + CommandDetails(c);
}

// Shared by the --help text and the manual page's EXIT STATUS section.
constexpr const char* kExitStatus =
    "Exit status: 0 when everything was done; 1 when a picture could not be read or\n"
    "written (with several inputs: when any one could not; the others are written);\n"
    "2 for a usage error, when nothing was done.\n";

// The general help: every synopsis line of every command, then one summary line per command, then
// the exit statuses.
std::string Usage() {
  std::string text = "Usage: tint-roulette [FILE]\n";
  for (const TCommandHelp& c : kCommands)
    for (const std::string& line : SynopsisLines(c)) text += "       tint-roulette " + line + "\n";
  text +=
      "       tint-roulette [COMMAND] --help | --version\n"
      "Opens pictures and gives their colours a random twist.\n"
      "\n"
      "  FILE        open the window, with FILE when given\n";
  for (const TCommandHelp& c : kCommands) {
    std::string name = c.Name;
    // resize pads or cuts the name to exactly ten characters, so the summaries start in one
    // column; "randomize" (nine letters) gets one space.
    name.resize(10, ' ');
    text += "  " + name + "  " + c.Summary + "\n";
  }
  text +=
      "  --help      show this help, or a command's own with COMMAND --help\n"
      "  --version   show the version\n"
      "\n";
  return text + kExitStatus;
}

// The message goes first, then the command's own usage, or the general usage when no command is
// given. The 2 it returns is used directly as the exit status.
int UsageError(std::ostream& err, const std::string& message, const TCommandHelp* command = nullptr) {
  err << "tint-roulette: " << message << "\n" << (command ? CommandUsage(*command) : Usage());
  return 2;
}

// Returns 1 so that callers can return its result as the exit status.
int Failure(std::ostream& err, const std::string& message) {
  err << "tint-roulette: " << message << "\n";
  return 1;
}

// Unlike Failure, this returns nothing and does not change the exit status.
void Warning(std::ostream& err, const std::string& message) { err << "tint-roulette: warning: " << message << "\n"; }

// The reason the input/output object kept for its last failure, or the fallback when the
// reader or writer gave none.
std::string ReasonOf(const px::TImageIO& io, const char* fallback) {
  return io.FailureReason().empty() ? fallback : io.FailureReason();
}

// After a load: a failure that left no picture is an error (status 1, message printed);
// a damaged file that still gave a picture is a warning naming what was wrong, and the
// work goes on with the rows it gave. -1 when the picture can be used.
int CheckLoad(const px::TImageIO& io, const px::TPxBitmap& picture, const std::filesystem::path& in,
              std::ostream& err) {
  // There are three cases. The reader did not give up and the picture has pixels: usable. The
  // picture is empty: failure, whether or not Aborting is set. Aborting is set but pixels came: a
  // warning and -1. Callers treat only a result of 0 or more as a status, which is why -1 means
  // "go on".
  if (!io.Aborting() && !picture.IsEmpty()) return -1;
  // An empty picture is an error even when the reader did not report Aborting.
  if (picture.IsEmpty())
    return Failure(err, "cannot read '" + in.string() + "': " + ReasonOf(io, "not a valid picture of its format"));
  Warning(err, "'" + in.string() + "' is damaged: " + ReasonOf(io, "the picture may be incomplete"));
  return -1;
}

// Opens the file only to get the system's own words for why it cannot be read.
bool CheckReadable(const std::filesystem::path& file, std::ostream& err) {
  try {
    // The stream is only built and then dropped at the end of the block. If opening throws, the
    // system's message in the exception is printed as it is.
    px::TPxFileStream probe(file, px::fmOpenRead);
    return true;
  } catch (const px::Exception& e) {
    Failure(err, e.what());
    return false;
  }
}

// Readability is checked first, so a missing or protected file reports the system's reason rather
// than "not a picture file". ParamsFromFile reads only the parameters, not the pixels.
int Info(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
  if (!CheckReadable(file, err)) return 1;
  px::TImageIO io;
  io.ParamsFromFile(file);
  const px::TIOParamsVals& p = io.Params();
  // The unknown-format check comes before the Aborting check, so content that is not recognised
  // gets its own message rather than a read failure.
  if (p.FileType == px::ioUnknown)
    return Failure(err, "'" + file.string() + "' is not a picture file this program reads");
  if (io.Aborting())
    return Failure(err, "cannot read '" + file.string() + "': " + ReasonOf(io, "not a valid picture of its format"));
  // These names are printed for every format, in this order. value_or("") prints an empty value
  // when the table gives none for a name.
  static constexpr const char* kCommon[] = {"FileType",        "FileTypeStr", "Width", "Height",    "BitsPerSample",
                                            "SamplesPerPixel", "DpiX",        "DpiY",  "ImageCount"};
  for (const char* name : kCommon) out << name << ": " << px::GetIOParamsProperty(p, name).value_or("") << "\n";
  // After the common names come the properties of the file type's own group, but only those that
  // have a getter and are marked as read from a file.
  const std::string_view group = px::IOParamsGroupOf(p.FileType);
  for (const px::TIOParamsProperty& property : px::IOParamsProperties())
    if (property.Get && property.FromFile && group == property.Group)
      out << property.Name << ": " << property.Get(p) << "\n";
  return 0;
}

// Both extensions are checked before anything is read, so a bad output name fails without loading
// the input. The input is checked against the registered formats and the output with SaveFormatOf.
int Convert(const std::filesystem::path& in, const std::filesystem::path& outFile,
            const std::vector<std::pair<std::string, std::string>>& settings, std::ostream& err) {
  px::TImageIO io;
  if (!px::FileFormatInfoByExtension(in.extension().string()))
    return Failure(err, "cannot read '" + in.string() + "': unknown picture file extension");
  if (px::SaveFormatOf(outFile) == px::ioUnknown)
    return Failure(err, "cannot write '" + outFile.string() + "': unknown picture file extension");
  try {
    io.LoadFromFile(in);
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  // A status of 0 or more means CheckLoad has already printed a failure.
  if (const int status = CheckLoad(io, *io.PxBitmap(), in, err); status >= 0) return status;
  // ReadSetting has already tried each setting on a scratch record, so the result here is ignored
  // and no reason is asked for.
  for (const auto& [name, value] : settings) px::SetIOParamsProperty(io.Params(), name, value, nullptr);
  try {
    io.SaveToFile(outFile);
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  // SaveToFile returned without throwing but the writer gave up, which is reported through
  // Aborting.
  if (io.Aborting())
    return Failure(err, "cannot write '" + outFile.string() +
                            "': " + ReasonOf(io, "the picture could not be stored in this format"));
  return 0;
}

// One file's press sequence: the hue and swap of each press.
struct TPresses {
  // One entry per press, in the order the presses were made.
  std::vector<TRandomizer::TDraw> Draws;
};

// For example, a draw with hue 120, swap 0 and swapped false gives "press 2: hue 120, swap 0
// (unchanged)" when number is 2. When swapped is true, the parenthesis holds OrderString of the
// swap.
std::string PressText(int number, const TRandomizer::TDraw& draw) {
  return "press " + std::to_string(number) + ": hue " + std::to_string(draw.hue) + ", swap " +
         std::to_string(draw.swap) + " (" + (draw.swapped ? TRandomizer::OrderString(draw.swap) : "unchanged") + ")";
}

// Open IN as the window's Open does, K Randomize presses from the seed, then Save as the
// Save command. Returns 0, or 1 after a message on err.
int RandomizeFile(const std::filesystem::path& in, const std::filesystem::path& outFile, uint32_t seed, int presses,
                  const std::vector<std::pair<std::string, std::string>>& settings, TPresses& done, std::ostream& err) {
  if (!CheckReadable(in, err)) return 1;
  // The views are set up as the window sets up its own: a silver visible view, a white hidden view
  // for flattening, and undo kept in memory with at most 25 automatic steps, so presses act on the
  // same kind of view.
  px::TImageView visible, hidden;
  visible.SetBackground(px::clSilver);
  hidden.SetBackground(px::clWhite);
  px::TImageProc& proc = *visible.Proc();
  proc.SetUndoLocation(px::pxMemory);
  proc.SetAutoUndo(true);
  proc.SetUndoLimit(25);
  visible.LayersClear();
  try {
    visible.IO()->LoadFromFile(in);
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  if (const int status = CheckLoad(*visible.IO(), *visible.PxBitmap(), in, err); status >= 0) return status;
  // The shared generator is seeded just before the presses, so the same seed and press count
  // repeat the same draws for the same picture.
  px::TPxRandom::Seed() = seed;
  // The lambda holds visible by reference. This is valid because randomizer does not outlive this
  // function.
  TRandomizer randomizer([&visible] { return &visible; });
  // done keeps the draws even when the save below fails, so RunRandomize can still print them.
  for (int i = 1; i <= presses; ++i) done.Draws.push_back(randomizer.Press());
  // Flattening comes before the settings, because the settings go onto the hidden view's
  // parameters, and it is the hidden view that gets saved.
  FlattenIntoHiddenView(visible, hidden);
  // The settings were tried before any work began.
  for (const auto& [name, value] : settings) px::SetIOParamsProperty(hidden.IO()->Params(), name, value, nullptr);
  try {
    // A false result means the writer gave up. An exception, for example from opening the output,
    // is caught below with the system's message.
    if (!SaveFlattened(hidden, outFile))
      return Failure(err, "cannot write '" + outFile.string() +
                              "': " + ReasonOf(*hidden.IO(), "the picture could not be stored in this format"));
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  return 0;
}

// The seed of file number index of a batch. Neighbouring seeds would start the generator
// on nearly the same draws, so the file's number is mixed in (a murmur3 finaliser) rather
// than added.
uint32_t FileSeed(uint32_t seed, size_t index) {
  // All of this arithmetic is on uint32_t and wraps modulo 2^32. index + 1 mixes a non-zero term
  // in even for file 0, so file 0's seed differs from the seed given. The single-file form uses
  // its --seed unchanged, so passing it a printed file seed repeats that file's result.
  uint32_t x = seed + 0x9E3779B9u * static_cast<uint32_t>(index + 1);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

// Every input into outDir under its own name, each with its own seed; one line per file,
// written at once so that runs side by side (xargs -P) do not mix their lines.
int RandomizeBatch(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outDir, uint32_t seed,
                   int presses, const std::vector<std::pair<std::string, std::string>>& settings, std::ostream& out,
                   std::ostream& err) {
  std::error_code error;
  // The error_code overloads keep both calls from throwing. is_directory then decides for every
  // case: a folder that already existed, one just made, one that could not be made, and a path
  // that names an ordinary file.
  std::filesystem::create_directories(outDir, error);
  if (!std::filesystem::is_directory(outDir, error))
    return Failure(err, "cannot write into '" + outDir.string() + "': not a folder that can be made");
  // Once any file fails, status stays 1 while the later files are still processed.
  int status = 0;
  std::vector<std::filesystem::path> written;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::filesystem::path& in = inputs[i];
    const std::filesystem::path outFile = outDir / in.filename();
    // With an error_code, equivalent gives false when a path does not exist. So this catches only
    // an existing output that is the input file itself, for example when DIR is the input's own
    // folder.
    if (std::filesystem::equivalent(in, outFile, error)) {
      status = Failure(err, "'" + in.string() + "' is skipped: its output would replace it");
      continue;
    }
    // written holds only outputs that were saved, compared as paths. Two inputs with the same file
    // name from different folders therefore collide, and the second is refused. An earlier input
    // that failed does not block a later one.
    if (std::find(written.begin(), written.end(), outFile) != written.end()) {
      status =
          Failure(err, "'" + in.string() + "' is skipped: an earlier input already wrote '" + outFile.string() + "'");
      continue;
    }
    // The seed comes from the input's position in the list, counting skipped and failed files. A
    // file's seed therefore stays the same when an earlier file drops out.
    const uint32_t fileSeed = FileSeed(seed, i);
    TPresses done;
    if (RandomizeFile(in, outFile, fileSeed, presses, settings, done, err) != 0) {
      status = 1;
      continue;
    }
    written.push_back(outFile);
    // The whole line is built first, then written and flushed in one go.
    std::string line = in.string() + " -> " + outFile.string() + ": seed " + std::to_string(fileSeed);
    for (size_t p = 0; p < done.Draws.size(); ++p) line += "; " + PressText(static_cast<int>(p + 1), done.Draws[p]);
    out << line << "\n" << std::flush;
  }
  return status;
}

// The seed as printed (0 to 4294967295), or as the settings file writes integers.
bool ParseSeed(std::string_view text, uint32_t& seed) {
  // from_chars for an unsigned type takes no sign or spaces, and the whole text must be used. For
  // example, "4294967295" is accepted, while "4294967296" is out of range and goes on to the
  // settings-file form.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (ec == std::errc() && end == text.data() + text.size()) return true;
  int value = 0;
  if (!px::ParseIniInteger(std::string(text), value)) return false;
  // Converting the int to uint32_t wraps modulo 2^32, so -1 becomes 4294967295.
  seed = static_cast<uint32_t>(value);
  return true;
}

// Reads "--set NAME=VALUE" at args[i] (i moves past the value); the value is tried on a
// scratch parameters record so that mistakes are found before any work.
bool ReadSetting(const std::vector<std::string_view>& args, size_t& i,
                 std::vector<std::pair<std::string, std::string>>& settings, std::string& why) {
  // i moves onto the value even when it is missing. The comma expression sets why and yields false
  // in one statement.
  if (++i >= args.size()) return why = "--set needs NAME=VALUE", false;
  const std::string_view setting = args[i];
  const size_t eq = setting.find('=');
  // An '=' at position 0 means an empty name, which is refused. An empty value after the '=' is
  // passed on to SetIOParamsProperty to judge.
  if (eq == std::string_view::npos || eq == 0) return why = "--set needs NAME=VALUE", false;
  std::string name(setting.substr(0, eq)), value(setting.substr(eq + 1));
  // A fresh default record, so each value is checked on its own, not against the input file's
  // parameters or against the other settings.
  px::TIOParamsVals check;
  if (!px::SetIOParamsProperty(check, name, value, &why)) return false;
  settings.emplace_back(std::move(name), std::move(value));
  return true;
}

int RunInfo(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
  const TCommandHelp* help = FindCommand("info");
  // Every argument that starts with "-" is refused here, since info has no options. --help never
  // arrives here, because RunCommandLine answers it first.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with("-")) return UsageError(err, "unknown option '" + std::string(args[i]) + "'", help);
  // args[0] is "info", so a size of exactly 2 means exactly one file.
  if (args.size() != 2) return UsageError(err, "info takes one file", help);
  return Info(std::string(args[1]), out, err);
}

int RunConvert(const std::vector<std::string_view>& args, std::ostream& err) {
  const TCommandHelp* help = FindCommand("convert");
  std::vector<std::string_view> files;
  std::vector<std::pair<std::string, std::string>> settings;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string why;
    if (args[i] == "--set") {
      if (!ReadSetting(args, i, settings, why)) return UsageError(err, why, help);
    } else if (args[i].starts_with("--")) {
      return UsageError(err, "unknown option '" + std::string(args[i]) + "'", help);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return UsageError(err, "convert takes an input and an output file", help);
  return Convert(std::string(files[0]), std::string(files[1]), settings, err);
}

int RunRandomize(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
  const TCommandHelp* help = FindCommand("randomize");
  std::vector<std::filesystem::path> files;
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::filesystem::path> outDir;
  // Without --seed, the seed is the low 32 bits of the monotonic clock in nanoseconds, so the
  // printed press lines are the only way to repeat such a run.
  uint32_t seed = static_cast<uint32_t>(px::MonotonicNanoseconds());
  int presses = 1;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    std::string why;
    if (a == "--seed" || a == "--presses" || a == "--out-dir") {
      // Each of these three options uses the next argument as its value.
      if (++i >= args.size())
        return UsageError(err, std::string(a) + (a == "--out-dir" ? " needs a folder" : " needs a number"), help);
      if (a == "--out-dir") {
        if (args[i].empty()) return UsageError(err, "--out-dir needs a folder", help);
        outDir = std::filesystem::path(std::string(args[i]));
      } else if (a == "--seed") {
        if (!ParseSeed(args[i], seed)) return UsageError(err, "--seed needs a number from 0 to 4294967295", help);
      } else if (!px::ParseIniInteger(std::string(args[i]), presses) || presses < 0) {
        return UsageError(err, "--presses needs a number", help);
      }
    } else if (a == "--set") {
      if (!ReadSetting(args, i, settings, why)) return UsageError(err, why, help);
    } else if (a.starts_with("--")) {
      return UsageError(err, "unknown option '" + std::string(a) + "'", help);
    } else {
      files.emplace_back(std::string(a));
    }
  }
  // With --out-dir, every output name is checked before any file is touched, so one bad extension
  // means nothing is written.
  if (outDir) {
    if (files.empty()) return UsageError(err, "randomize --out-dir takes one or more input files", help);
    for (const auto& f : files)
      if (px::SaveFormatOf(*outDir / f.filename()) == px::ioUnknown)
        return UsageError(err, "cannot write '" + f.filename().string() + "': unknown picture file extension", help);
    return RandomizeBatch(files, *outDir, seed, presses, settings, out, err);
  }
  if (files.size() != 2)
    return UsageError(err, "randomize takes an input and an output file, or inputs and --out-dir DIR", help);
  TPresses done;
  const int status = RandomizeFile(files[0], files[1], seed, presses, settings, done, err);
  // Printed even when the save failed: the presses were made.
  for (size_t p = 0; p < done.Draws.size(); ++p) out << PressText(static_cast<int>(p + 1), done.Draws[p]) << "\n";
  return status;
}

// Help text as roff: backslashes and hyphens made plain, and a line that begins with a
// dot or a quote kept from being read as a request.
std::string Roff(std::string_view text) {
  // For example, "-x" becomes "\-x", "a\b" becomes "a\eb", and a line ".5" becomes "\&.5", so roff
  // does not read it as a request.
  std::string r;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) r += "\\&";
    if (c == '\\')
      r += "\\e";
    else if (c == '-')
      r += "\\-";
    else
      r += c;
    // Only the character right after a newline, or the first character of the text, counts as the
    // start of a line.
    lineStart = c == '\n';
  }
  return r;
}

// Paragraphs of a command's details as roff: option lines ("  --x") become tagged
// paragraphs with the indented line below them as their text.
std::string RoffDetails(std::string_view details) {
  // Worked on randomize's details: "  --seed N" gives ".TP" and ".B --seed N" (escaped). The line
  // "      seed the generator..." below it becomes the tag's text with its six spaces removed. The
  // next empty line gives ".PP".
  std::string r;
  std::string_view rest = details;
  bool inOption = false;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) {
      r += ".PP\n";
      inOption = false;
    } else if (line.starts_with("  -")) {
      r += ".TP\n.B " + Roff(line.substr(2)) + "\n";
      inOption = true;
    } else if (inOption && line.starts_with("      ")) {
      r += Roff(line.substr(6)) + "\n";
    } else {
      // A plain line right after an option's text starts a new paragraph, so it is not indented as
      // part of that option.
      if (inOption) r += ".PP\n";
      inOption = false;
      r += Roff(line) + "\n";
    }
  }
  return r;
}

}  // namespace

// Builds the sections in order: title, NAME, SYNOPSIS, DESCRIPTION, COMMANDS, EXIT STATUS and
// FILES. The synopses, summaries and details come from kCommands, so the page and --help do not
// drift apart.
std::string ManPage() {
  // The title's date field is left empty ("").
  std::string r = ".TH TINT\\-ROULETTE 1 \"\" \"Tint Roulette " + std::string(kVersion) + "\" \"User Commands\"\n";
  r += ".SH NAME\ntint\\-roulette \\- open pictures and give their colours a random twist\n";
  r += ".SH SYNOPSIS\n.B tint\\-roulette\n[\\fIFILE\\fR]\n";
  for (const TCommandHelp& c : kCommands)
    for (const std::string& line : SynopsisLines(c)) r += ".br\n.B tint\\-roulette\n" + Roff(line) + "\n";
  r += ".br\n.B tint\\-roulette\n[\\fICOMMAND\\fR] \\-\\-help | \\-\\-version\n";
  r += ".SH DESCRIPTION\n"
       "Without a command, the program opens its window, with \\fIFILE\\fR when one is given. "
       "The window opens BMP, PCX, TGA, PNG, JPEG, GIF and TIFF pictures; Randomize gives the "
       "picture's colours a random hue rotation and channel order, press after press.\n"
       ".PP\nThe commands work without a window:\n";
  for (const TCommandHelp& c : kCommands) r += ".TP\n.B " + std::string(c.Name) + "\n" + Roff(c.Summary) + "\n";
  r += ".TP\n.B \\-\\-help\nshow the help, or a command's own with \\fICOMMAND\\fR \\-\\-help\n";
  r += ".TP\n.B \\-\\-version\nshow the version\n";
  r += ".SH COMMANDS\n";
  for (const TCommandHelp& c : kCommands) {
    r += ".SS " + std::string(c.Name) + "\n";
    for (const std::string& line : SynopsisLines(c)) r += ".B tint\\-roulette\n" + Roff(line) + "\n.br\n";
    r += ".PP\n" + RoffDetails(CommandDetails(c));
  }
  r += ".SH EXIT STATUS\n" + Roff(kExitStatus);
  r += ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/Velmora/TintRoulette.ini\n"
       "The window's placement and the folder the open dialog starts in (~/.config when "
       "XDG_CONFIG_HOME is not set).\n";
  return r;
}

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // argv[0], the program's own name, is left out.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {  // the program opens its window instead; here it is a usage error
    err << Usage();
    return 2;
  }
  const std::string_view command = args[0];
  // The general help asked for goes to out with status 0. The same text after a usage error goes
  // to err with status 2.
  if (command == "--help" || command == "-h") {
    out << Usage();
    return 0;
  }
  if (command == "--version") {
    out << "Tint Roulette " << kVersion << "\n";
    return 0;
  }
  const TCommandHelp* help = FindCommand(command);
  // An unknown command gets the general usage, since there is no command help to show.
  if (!help) return UsageError(err, "unknown command '" + std::string(command) + "'");
  // COMMAND --help wherever it stands: the command's own help, nothing done.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--help" || args[i] == "-h") {
      out << CommandUsage(*help);
      return 0;
    }
  if (command == "info") return RunInfo(args, out, err);
  if (command == "convert") return RunConvert(args, err);
  // The lookup above succeeded, so with these three table entries only "randomize" reaches this
  // line.
  return RunRandomize(args, out, err);
}

}  // namespace app
