// The command-line commands, over TImageIO and the parameters' property table.
#include "app/cli.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/params_properties.h"
#include "imaging/io/registry.h"
#include "platform/exceptions.h"

namespace app {

namespace {

constexpr const char* kVersion = "1.0";

constexpr const char* kUsage =
    "Usage: tint-roulette [--help | --version]\n"
    "       tint-roulette info FILE\n"
    "       tint-roulette convert IN OUT [--set NAME=VALUE]...\n"
    "Opens pictures and gives their colours a random twist.\n"
    "\n"
    "  info FILE         recognise FILE by its content and print its format and\n"
    "                    parameters (the pixels are not read)\n"
    "  convert IN OUT    load IN and save OUT, each in the format of its extension\n"
    "    --set NAME=VALUE  set a parameter of the output before saving, by its name:\n"
    "                    BitsPerSample=4, JPEG_Quality=90, DpiX=96, ...; enumerations by\n"
    "                    value name (BMP_Compression=ioBMP_RLE), booleans true/false,\n"
    "                    colours R,G,B, dates YYYY-MM-DD, lists separated by commas\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n";

int UsageError(std::ostream& err, const std::string& message) {
  err << "tint-roulette: " << message << "\n" << kUsage;
  return 2;
}

int Failure(std::ostream& err, const std::string& message) {
  err << "tint-roulette: " << message << "\n";
  return 1;
}

// Opens the file only to get the system's own words for why it cannot be read.
bool CheckReadable(const std::filesystem::path& file, std::ostream& err) {
  try {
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
  io.ParamsFromFile(file);
  const px::TIOParamsVals& p = io.Params();
  if (p.FileType == px::ioUnknown || io.Aborting())
    return Failure(err, "'" + file.string() + "' is not a picture file this program reads");
  static constexpr const char* kCommon[] = {"FileType", "FileTypeStr",     "Width", "Height",    "BitsPerSample",
                                            "SamplesPerPixel", "DpiX", "DpiY",  "ImageCount"};
  for (const char* name : kCommon) out << name << ": " << px::GetIOParamsProperty(p, name).value_or("") << "\n";
  const std::string_view group = px::IOParamsGroupOf(p.FileType);
  for (const px::TIOParamsProperty& property : px::IOParamsProperties())
    if (property.Get && property.FromFile && group == property.Group)
      out << property.Name << ": " << property.Get(p) << "\n";
  return 0;
}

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
  if (io.Aborting()) return Failure(err, "cannot read '" + in.string() + "': not a valid picture of its format");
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

}  // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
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
    px::TIOParamsVals check;  // values are tried here first, so mistakes are found before any work
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--set") {
        if (++i >= args.size()) return UsageError(err, "--set needs NAME=VALUE");
        const std::string_view setting = args[i];
        const size_t eq = setting.find('=');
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
  return UsageError(err, "unknown command '" + std::string(command) + "'");
}

}  // namespace app
