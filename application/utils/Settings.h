#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"

// Which components the run may update.
enum class UpdateBehaviour : std::uint32_t {
  Skip = 0,    // none ("--skipUpdate", or "--launcherComponentDir" with a value)
  Normal = 1,  // those whose installed version differs from the selected release
  Force = 2,   // every one ("--repair", unless updates are switched off)
};

// The start-up settings of one run, built once from the argument list and the
// settings file "launcher_settings.json", then only read.
class Settings {
 public:
  // Parses the options, makes the application directory the current
  // directory, computes the other directories, creates the temporary,
  // game-data and launcher component directories when missing, chooses the
  // locale and localizes the message texts. Never fails: problems with the
  // two main directories are recorded in startDirectoryError and
  // applicationDirectoryError. arguments (program path first) must outlive
  // the settings.
  explicit Settings(std::vector<std::string>& arguments);
  Settings(const Settings&) = delete;
  // Movable, so that commonSetup can hand it out; the moved-to settings refer
  // to the same argument list.
  Settings(Settings&&) = default;
  Settings& operator=(const Settings&) = delete;

  // The application-data folder: the user's Application Support directory
  // joined with BootstrapConfig::launcherType; the empty path when the system
  // names no such directory.
  static zelvik::filesystem::path getAppDataFolder();
  // "Legacy Java Launcher" where the legacy launcher is used, else
  // "Taldercon Launcher".
  static std::string getApplicationName();

  // The value of the option at argument (an element of arguments): the text
  // after its first "=", else the next argument whatever it holds; nothing
  // when there is no "=" and argument is the last one.
  std::optional<std::string> parseCommandLineArgument(
      std::vector<std::string>::const_iterator argument) const;
  // The arguments from the first one that begins with "--" to the end,
  // without those that are exactly "--repair" or "--skipUpdate".
  std::vector<std::string> getJavaArguments() const;
  bool checkValidStartDirectory() const { return startDirectoryError.empty(); }
  bool checkValidApplicationDirectory() const { return applicationDirectoryError.empty(); }

  zelvik::filesystem::path applicationDirectory;
  zelvik::filesystem::path gameDataDirectory;
  zelvik::filesystem::path executablePath;
  std::string jarName;
  std::string javaMainClass;
  zelvik::filesystem::path launcherComponentDirectory;
  zelvik::filesystem::path javaDirectory;
  std::string javaRuntimeName;
  zelvik::filesystem::path tmpDirectory;
  std::optional<zelvik::filesystem::path> lockDirectory;
  bool is64Bit = false;
  UpdateBehaviour updateBehaviour = UpdateBehaviour::Normal;

  // The message texts, localized for the run's locale with "<game>" replaced.
  std::string gameDownloadError;
  std::string nativeLauncherDownloadError;
  std::string gameLauncherUpdateError;
  std::string runtimeDownloadError;
  std::string nativeLauncherUpdateError;
  std::string bootstrapRelaunchError;
  std::string legacyLauncherUpdateError;
  std::string runtimeUpdateError;
  std::string runtimeStartError;
  std::string startFromDiskImageError;
  std::string networkInitError;

  // Empty, or why the game-data directory cannot be used.
  std::string startDirectoryError;
  // Empty, or why the application directory cannot be made current.
  std::string applicationDirectoryError;
  // The localized heading of every message box ("<game> Launcher").
  std::string windowTitle;
  std::vector<std::string>& arguments;

 private:
  void parseOptions();
  void prepareDirectories(const zelvik::filesystem::posix_filesystem& filesystem);
  void localizeTexts(const std::string& locale);
};

namespace settings {

// Reads "launcher_settings.json" in directory and parses it strictly into
// document. Every failure (no size, open, read, close, syntax, a JSON library
// exception) is one Error log line and the result false; document is then
// unspecified.
bool loadSettings(const zelvik::filesystem::base_filesystem& filesystem,
                  const zelvik::filesystem::path& directory, Json::Value& document);

}  // namespace settings

// The run's locale tag: the text member "locale" of the settings file in
// directory (as it stands, even empty), else the first of the system's
// preferred languages, else "en-US".
std::string detectLocale(const zelvik::filesystem::posix_filesystem& filesystem,
                         const zelvik::filesystem::path& directory);

namespace utils {

// "TalderconLauncherBootstrap/" + version + "(" + system name + "; " +
// system version + "; " + architecture + ")".
std::string getUserAgent();

}  // namespace utils
