// The command-line commands, over TImageIO and the parameters' property table.
#include "app/cli.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_commands.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "platform/random.h"
#include "imaging/io/params_properties.h"
#include "imaging/io/registry.h"
#include "platform/exceptions.h"
#include "platform/inifile.h"
#include "platform/system.h"

namespace app {

namespace {

constexpr const char* kVersion = "1.0";

constexpr const char* kUsage =
    "Usage: tint-roulette [--help | --version]\n"
    "       tint-roulette info FILE\n"
    "       tint-roulette convert IN OUT [--set NAME=VALUE]...\n"
    "       tint-roulette randomize IN OUT [--seed N] [--presses K] [--set NAME=VALUE]...\n"
    "       tint-roulette [FILE]\n"
    "Opens pictures and gives their colours a random twist.\n"
    "\n"
    "  info FILE         recognise FILE by its content and print its format and\n"
    "                    parameters (the pixels are not read)\n"
    "  convert IN OUT    load IN and save OUT, each in the format of its extension\n"
    "    --set NAME=VALUE  set a parameter of the output before saving, by its name:\n"
    "                    BitsPerSample=4, JPEG_Quality=90, DpiX=96, ...; enumerations by\n"
    "                    value name (BMP_Compression=ioBMP_RLE), booleans true/false,\n"
    "                    colours R,G,B, dates YYYY-MM-DD, lists separated by commas\n"
    "  randomize IN OUT  open IN as the window does, press Randomize K times (default 1)\n"
    "                    with the generator seeded with N (default: the clock), then\n"
    "                    save OUT as Save does; prints the hue and swap of each press\n"
    "  FILE              open the window, with FILE when given\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n";

// Exit code 2 marks a bad command line, and the usage text follows the message.
int UsageError(std::ostream& err, const std::string& message) {
  err << "tint-roulette: " << message << "\n" << kUsage;
  return 2;
}

// Exit code 1 marks a command that was well formed but failed.
int Failure(std::ostream& err, const std::string& message) {
  err << "tint-roulette: " << message << "\n";
  return 1;
}

// Opens the file only to get the system's own words for why it cannot be read.
bool CheckReadable(const std::filesystem::path& file, std::ostream& err) {
  try {
    // The probe stream closes at the end of the try block; only the exception text matters.
    px::TPxFileStream probe(file, px::fmOpenRead);
    return true;
  } catch (const px::Exception& e) {
    Failure(err, e.what());
    return false;
  }
}

int Info(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
  if (!CheckReadable(file, err)) return 1;
  px::TImageIO io;
  // Recognises the file and fills in its parameters; the pixels are not read.
  io.ParamsFromFile(file);
  const px::TIOParamsVals& p = io.Params();
  if (p.FileType == px::ioUnknown || io.Aborting())
    return Failure(err, "'" + file.string() + "' is not a picture file this program reads");
  // Printed for every format. value_or("") prints an empty value where the table has none.
  static constexpr const char* kCommon[] = {"FileType", "FileTypeStr",     "Width", "Height",    "BitsPerSample",
                                            "SamplesPerPixel", "DpiX", "DpiY",  "ImageCount"};
  for (const char* name : kCommon) out << name << ": " << px::GetIOParamsProperty(p, name).value_or("") << "\n";
  // Then only the properties of the detected format's group that have a getter and are read from
  // the file.
  const std::string_view group = px::IOParamsGroupOf(p.FileType);
  for (const px::TIOParamsProperty& property : px::IOParamsProperties())
    if (property.Get && property.FromFile && group == property.Group)
      out << property.Name << ": " << property.Get(p) << "\n";
  return 0;
}

int Convert(const std::filesystem::path& in, const std::filesystem::path& outFile,
            const std::vector<std::pair<std::string, std::string>>& settings, std::ostream& err) {
  px::TImageIO io;
  // Both extensions are checked before loading, so an unwritable output name fails without reading
  // the input.
  if (!px::FileFormatInfoByExtension(in.extension().string()))
    return Failure(err, "cannot read '" + in.string() + "': unknown picture file extension");
  if (px::SaveFormatOf(outFile) == px::ioUnknown)
    return Failure(err, "cannot write '" + outFile.string() + "': unknown picture file extension");
  try {
    io.LoadFromFile(in);
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  if (io.Aborting()) return Failure(err, "cannot read '" + in.string() + "': not a valid picture of its format");
  // The settings were already tried on a scratch parameter set in RunCommandLine, so no reason
  // string is needed here.
  for (const auto& [name, value] : settings) px::SetIOParamsProperty(io.Params(), name, value, nullptr);
  try {
    io.SaveToFile(outFile);
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  if (io.Aborting())
    return Failure(err, "cannot write '" + outFile.string() + "': the picture could not be stored in this format");
  return 0;
}

// Open IN as the window's Open does, K Randomize presses, then Save as the Save command.
int Randomize(const std::filesystem::path& in, const std::filesystem::path& outFile, uint32_t seed, int presses,
              const std::vector<std::pair<std::string, std::string>>& settings, std::ostream& out,
              std::ostream& err) {
  if (!CheckReadable(in, err)) return 1;
  px::TImageView visible, hidden;
  // The visible view gets a grey background and the hidden one white, since flattening draws the
  // layers over white.
  visible.SetBackground(0xC0C0C0);
  hidden.SetBackground(px::clWhite);
  px::TImageProc& proc = *visible.Proc();
  // The same undo set-up as the window's: in memory, automatic, limit 25.
  proc.SetUndoLocation(px::pxMemory);
  proc.SetAutoUndo(true);
  proc.SetUndoLimit(25);
  visible.LayersClear();
  try {
    visible.IO()->LoadFromFile(in);
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  // A load that did not abort but left an empty bitmap is treated as a failure too.
  if (visible.IO()->Aborting() || visible.PxBitmap()->IsEmpty())
    return Failure(err, "cannot read '" + in.string() + "': not a valid picture of its format");
  // Seeded before the first press, so all draws of this run come from this seed.
  px::TPxRandom::Seed() = seed;
  TRandomizer randomizer([&visible] { return &visible; });
  for (int i = 1; i <= presses; ++i) {
    const TRandomizer::TDraw draw = randomizer.Press();
    out << "press " << i << ": hue " << draw.hue << ", swap " << draw.swap << " ("
        << (draw.swapped ? TRandomizer::OrderString(draw.swap) : "unchanged") << ")\n";
  }
  FlattenIntoHiddenView(visible, hidden);
  std::string why;
  // Settings apply to the hidden view's parameters only after flattening, just before the save. A
  // failure here still returns the usage code.
  for (const auto& [name, value] : settings)
    if (!px::SetIOParamsProperty(hidden.IO()->Params(), name, value, &why)) return UsageError(err, why);
  try {
    if (!SaveFlattened(hidden, outFile))
      return Failure(err, "cannot write '" + outFile.string() + "': the picture could not be stored in this format");
  } catch (const px::Exception& e) {
    return Failure(err, e.what());
  }
  return 0;
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // The program name is dropped; args[0] is the command.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    // With no arguments the command line only prints a notice and exits with code 0.
    out << "Tint Roulette " << kVersion << ": the picture window is not built yet; see --help.\n";
    return 0;
  }
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h") {
    out << kUsage;
    return 0;
  }
  if (command == "--version") {
    out << "Tint Roulette " << kVersion << "\n";
    return 0;
  }
  if (command == "info") {
    if (args.size() != 2) return UsageError(err, "info takes one file");
    return Info(std::string(args[1]), out, err);
  }
  if (command == "convert") {
    std::vector<std::string_view> files;
    std::vector<std::pair<std::string, std::string>> settings;
    // Each value is set on this scratch copy first, so a bad name or value is a usage error before
    // any file is touched.
    px::TIOParamsVals check;  // values are tried here first, so mistakes are found before any work
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--set") {
        // Consumes the next argument as the setting; --set as the last argument is an error.
        if (++i >= args.size()) return UsageError(err, "--set needs NAME=VALUE");
        const std::string_view setting = args[i];
        const size_t eq = setting.find('=');
        // An empty name such as "=5" is rejected, while "Name=" passes through with an empty
        // value.
        if (eq == std::string_view::npos || eq == 0) return UsageError(err, "--set needs NAME=VALUE");
        std::string name(setting.substr(0, eq)), value(setting.substr(eq + 1)), why;
        if (!px::SetIOParamsProperty(check, name, value, &why)) return UsageError(err, why);
        settings.emplace_back(std::move(name), std::move(value));
      } else if (args[i].starts_with("--")) {
        return UsageError(err, "unknown option '" + std::string(args[i]) + "'");
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() != 2) return UsageError(err, "convert takes an input and an output file");
    return Convert(std::string(files[0]), std::string(files[1]), settings, err);
  }
  if (command == "randomize") {
    std::vector<std::string_view> files;
    std::vector<std::pair<std::string, std::string>> settings;
    // The default seed is the monotonic clock truncated to 32 bits, so runs without --seed differ.
    uint32_t seed = static_cast<uint32_t>(px::MonotonicNanoseconds());
    int presses = 1;
    px::TIOParamsVals check;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string_view a = args[i];
      if (a == "--seed" || a == "--presses") {
        if (++i >= args.size()) return UsageError(err, std::string(a) + " needs a number");
        int value = 0;
        // A negative press count is rejected, but 0 is allowed, which just opens and saves. A
        // negative seed wraps, e.g. -1 becomes 4294967295.
        if (!px::ParseIniInteger(std::string(args[i]), value) || (a == "--presses" && value < 0))
          return UsageError(err, std::string(a) + " needs a number");
        if (a == "--seed")
          seed = static_cast<uint32_t>(value);
        else
          presses = value;
      } else if (a == "--set") {
        if (++i >= args.size()) return UsageError(err, "--set needs NAME=VALUE");
        const std::string_view setting = args[i];
        const size_t eq = setting.find('=');
        if (eq == std::string_view::npos || eq == 0) return UsageError(err, "--set needs NAME=VALUE");
        std::string name(setting.substr(0, eq)), value(setting.substr(eq + 1)), why;
        if (!px::SetIOParamsProperty(check, name, value, &why)) return UsageError(err, why);
        settings.emplace_back(std::move(name), std::move(value));
      } else if (a.starts_with("--")) {
        return UsageError(err, "unknown option '" + std::string(a) + "'");
      } else {
        files.push_back(a);
      }
    }
    if (files.size() != 2) return UsageError(err, "randomize takes an input and an output file");
    return Randomize(std::string(files[0]), std::string(files[1]), seed, presses, settings, out, err);
  }
  // Any other first word, including a plain file name, lands here.
  return UsageError(err, "unknown command '" + std::string(command) + "'");
}

}  // namespace app
