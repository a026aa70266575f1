/*
 * Turns the argument list, the platform's answers and a JSON settings file into the start-up
 * values of one run. The constructor parses the options first, then fills in the directories that
 * no option named, and looks up the locale last, because the settings file lies in the game-data
 * directory settled by the step before. Directory problems are kept as message texts in the
 * object, settings-file problems become log lines, and the locale then falls back to the system's
 * languages.
 */
#include "application/utils/Settings.h"

#include <array>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <json/reader.h>

#include "application/BuildConfig.h"
#include "application/localization/localization.h"
#include "logging/LogStream.h"
#include "platform/Platform.h"
#include "utils/StringUtils.h"

namespace {

using zelvik::filesystem::file_type;
using zelvik::filesystem::path;

constexpr std::string_view DEFAULT_LOCALE = "en-US";

bool isEmpty(const path& p) { return p.root.empty() && p.components.empty(); }

// Compares lower-cased copies, so "--WORKDIR=/x" matches "--workDir". Only the beginning counts,
// which lets "=" and a value follow the name.
bool startsWithCaseInsensitive(const std::string& text, const std::string& prefix) {
  const std::string lowerText = util::toLower(text);
  const std::string lowerPrefix = util::toLower(prefix);
  return lowerText.size() >= lowerPrefix.size() &&
         lowerText.compare(0, lowerPrefix.size(), lowerPrefix) == 0;
}

// One value per name in kOptions. No name there is the beginning of another, so their order makes
// no difference yet; a name such as "--repairAll" would have to stand before "--repair", or the
// shorter one would claim it.
enum class Option { WorkDir, TmpDir, LockDir, SkipUpdate, Repair, LauncherComponentDir };

// Tried in this order; the first that matches decides.
constexpr std::array<std::pair<const char*, Option>, 6> kOptions = {{
    {"--workDir", Option::WorkDir},
    {"--tmpDir", Option::TmpDir},
    {"--lockDir", Option::LockDir},
    {"--skipUpdate", Option::SkipUpdate},
    {"--repair", Option::Repair},
    {"--launcherComponentDir", Option::LauncherComponentDir},
}};

}  // namespace

// The initializers read the parameter, which hides the member of the same name. That matters for
// executablePath: it is declared, and so initialized, before the arguments reference is bound.
Settings::Settings(std::vector<std::string>& arguments)
    : executablePath(zelvik::platform::getApplicationExecutableName(arguments)),
      jarName("launcher.jar"),
      arguments(arguments) {
  parseOptions();
  const zelvik::filesystem::posix_filesystem filesystem;
  prepareDirectories(filesystem);
  javaMainClass = BootstrapBuildConfig.javaMainClass;
  localizeTexts(detectLocale(filesystem, gameDataDirectory));
}

// Walks the list once, so of two values for the same directory the later one wins. An option
// without a value leaves its directory as it was.
void Settings::parseOptions() {
  for (auto argument = arguments.cbegin(); argument != arguments.cend(); ++argument) {
    for (const auto& [name, option] : kOptions) {
      if (!startsWithCaseInsensitive(*argument, name)) continue;
      switch (option) {
        case Option::WorkDir:
          if (const auto value = parseCommandLineArgument(argument))
            gameDataDirectory = path::fromUnixyPath(*value);
          break;
        case Option::TmpDir:
          if (const auto value = parseCommandLineArgument(argument))
            tmpDirectory = path::fromUnixyPath(*value);
          break;
        case Option::LockDir:
          if (const auto value = parseCommandLineArgument(argument))
            lockDirectory = path::fromUnixyPath(*value);
          break;
        case Option::SkipUpdate:
          // Skip is final: it overwrites an earlier Force here, and the test under Repair keeps a
          // later "--repair" from undoing it, so both orders of the two options end in Skip.
          updateBehaviour = UpdateBehaviour::Skip;
          break;
        case Option::Repair:
          if (updateBehaviour != UpdateBehaviour::Skip) updateBehaviour = UpdateBehaviour::Force;
          break;
        case Option::LauncherComponentDir:
          // Updates are switched off only together with a value; as the last argument without "=",
          // the option changes neither member.
          if (const auto value = parseCommandLineArgument(argument)) {
            launcherComponentDirectory = path::fromUnixyPath(*value);
            updateBehaviour = UpdateBehaviour::Skip;
          }
          break;
      }
      break;
    }
  }
}

// Works in dependency order: the application and game-data directories come first, since the
// launcher component and Java paths are built from them, and the remaining directories are created
// last, when their paths are final. A failure does not stop the later steps.
void Settings::prepareDirectories(const zelvik::filesystem::posix_filesystem& filesystem) {
  std::error_code error;
  applicationDirectory = zelvik::platform::getApplicationDir(arguments);
  if (!filesystem.chdir(applicationDirectory, error)) {
    applicationDirectoryError = "Cannot access application directory \"" +
                                applicationDirectory.toUnixyPath() +
                                "\". Error message: " + error.message();
  }

  is64Bit = zelvik::platform::is64Compatible();
  javaRuntimeName = is64Bit ? "jre-x64" : "jre-x86";

  if (isEmpty(gameDataDirectory)) gameDataDirectory = getAppDataFolder();
  error.clear();
  if (filesystem.status(gameDataDirectory, error).type != file_type::directory) {
    // Drops the code of the status query, such as "not found" for a directory yet to be created,
    // so that the message below quotes only the reason recursive_mkdir() gives.
    error.clear();
    if (!filesystem.recursive_mkdir(gameDataDirectory, error)) {
      startDirectoryError = "Cannot start Taldercon in \"" + gameDataDirectory.toUnixyPath() +
                            "\": the specified path is not a valid directory.";
      if (error) startDirectoryError += " Error message: \"" + error.message() + "\"";
    }
  }

  // macOS and Linux keep the launcher component and the Java runtime under the game data, other
  // systems under the application directory. With game data in "/data" and a 64-bit system the
  // defaults are "/data/launcher" and "/data/runtime/jre-x64".
  const bool inGameData = zelvik::platform::isOSX() || zelvik::platform::isLinux();
  if (isEmpty(launcherComponentDirectory)) {
    launcherComponentDirectory =
        inGameData ? gameDataDirectory / "launcher" : applicationDirectory / "game";
  }
  javaDirectory =
      (inGameData ? gameDataDirectory : applicationDirectory) / "runtime" / javaRuntimeName;
  if (isEmpty(tmpDirectory)) {
    tmpDirectory = filesystem.temp_directory_path(error) / "TalderconLauncher";
  }

  // Failures here surface later, where the directories are used.
  for (const path* directory : {&tmpDirectory, &gameDataDirectory, &launcherComponentDirectory}) {
    // lockDirectory is not in this list: without its option it stays unset, and with it the
    // directory is not created here.
    if (!filesystem.exists(*directory, error)) filesystem.recursive_mkdir(*directory, error);
  }
}

void Settings::localizeTexts(const std::string& locale) {
  const Localization localization(locale);
  gameDownloadError = localization.localize("Unable to download <game>. Please try again later.");
  nativeLauncherDownloadError =
      localization.localize("Unable to download the <game> Native Launcher.");
  gameLauncherUpdateError = localization.localize("Unable to update the <game> Game Launcher.");
  runtimeDownloadError =
      localization.localize("Unable to download the <game> Runtime Environment.");
  legacyLauncherUpdateError = localization.localize("Unable to update the <game> Game Launcher.");
  runtimeUpdateError = localization.localize("Unable to update the <game> Runtime Environment.");
  nativeLauncherUpdateError = localization.localize("Unable to update the <game> Native Launcher.");
  bootstrapRelaunchError = localization.localize("Unable to relaunch the Taldercon bootstrap.");
  runtimeStartError = localization.localize(
      "Unable to start the <game> Runtime Environment. This is most likely caused by a "
      "corruption. Please try to reinstall <game>.");
  startFromDiskImageError = localization.localize(
      "Unable to start <game>, if you are running from a dmg, please drag to Applications and "
      "try again.");
  networkInitError = localization.localize("Unable to initialize the network library.");
  windowTitle = localization.localize("<game> Launcher");
}

path Settings::getAppDataFolder() {
  return zelvik::platform::getAppDataFolder(BootstrapBuildConfig.launcherType);
}

std::string Settings::getApplicationName() {
  return zelvik::platform::shouldUseJar() ? "Legacy Java Launcher" : "Taldercon Launcher";
}

std::optional<std::string> Settings::parseCommandLineArgument(
    std::vector<std::string>::const_iterator argument) const {
  // Splits at the first "=", so "--tmpDir=a=b" yields "a=b", and "--tmpDir=" yields an empty text
  // rather than the next argument.
  const std::size_t equals = argument->find('=');
  if (equals != std::string::npos) return argument->substr(equals + 1);
  const auto next = std::next(argument);
  // The end test uses this object's list, so the iterator must come from arguments and not from a
  // copy.
  if (next == arguments.cend()) return std::nullopt;
  return *next;
}

// For {"app", "x", "--workDir", "/g", "--repair", "y"} the result is {"--workDir", "/g", "y"}: "x"
// comes before the first "--", and "--repair" is dropped on the way.
std::vector<std::string> Settings::getJavaArguments() const {
  std::vector<std::string> result;
  if (arguments.empty()) return result;
  // The program path is never passed on, whatever it looks like.
  auto argument = std::next(arguments.cbegin());
  while (argument != arguments.cend() && !util::startsWith(*argument, "--")) ++argument;
  for (; argument != arguments.cend(); ++argument) {
    if (*argument != "--repair" && *argument != "--skipUpdate") result.push_back(*argument);
  }
  return result;
}

namespace settings {

bool loadSettings(const zelvik::filesystem::base_filesystem& filesystem, const path& directory,
                  Json::Value& document) {
  const path file = directory / "launcher_settings.json";
  std::error_code error;
  const std::int64_t size = filesystem.file_size(file, error);
  if (error) {
    logging::log(logging::Severity::Error)
        << "Failed to determine configuration file size: " << error.message();
    return false;
  }
  if (size < 0) {
    // Something other than a regular file has no size to read.
    logging::log(logging::Severity::Error)
        << "Failed to determine configuration file size: "
        << std::make_error_code(std::errc::invalid_argument).message();
    return false;
  }
  zelvik::filesystem::file_handle handle = filesystem.open_file(file, "rb", error);
  if (error || !handle) {
    logging::log(logging::Severity::Error)
        << "Failed to open configuration file: " << error.message();
    return false;
  }
  std::string buffer;
  if (!filesystem.read_file(handle, buffer, static_cast<unsigned long>(size), error)) {
    logging::log(logging::Severity::Error)
        << "Failed to read configuration file: " << error.message();
    // The read failure is already logged and decides the result, so the outcome of this close is
    // ignored; the handle still has to be given back.
    std::error_code ignored;
    filesystem.close_file(handle, ignored);
    return false;
  }
  if (!filesystem.close_file(handle, error)) {
    logging::log(logging::Severity::Error)
        << "Failed to close configuration file: " << error.message();
    return false;
  }

  Json::CharReaderBuilder builder;
  // Strict mode accepts an object or an array as the root, so callers still have to test which one
  // they got.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::istringstream stream(buffer);
  std::string errors;
  // jsoncpp can throw as well as return false, for instance on nesting beyond its stack limit.
  // Both exception types become false here, so such a file costs the Settings constructor no more
  // than the locale setting.
  try {
    if (!Json::parseFromStream(builder, stream, &document, &errors)) {
      logging::log(logging::Severity::Error) << "Failed to parse configuration file: " << errors;
      return false;
    }
  } catch (const Json::RuntimeError& exception) {
    logging::log(logging::Severity::Error)
        << "Failed to parse configuration file (RuntimeError): " << exception.what();
    return false;
  } catch (const Json::LogicError& exception) {
    logging::log(logging::Severity::Error)
        << "Failed to parse configuration file (LogicError): " << exception.what();
    return false;
  }
  return true;
}

}  // namespace settings

std::string detectLocale(const zelvik::filesystem::posix_filesystem& filesystem,
                         const path& directory) {
  Json::Value document;
  // The object test comes first because jsoncpp allows a text key only on an object or null. The
  // const access returns a null value for a missing "locale" and adds no member, so the string
  // test fails and the system's languages are asked.
  if (settings::loadSettings(filesystem, directory, document) && document.isObject()) {
    // Checked before use: a conversion of a value of another type would throw.
    const Json::Value& locale = std::as_const(document)["locale"];
    if (locale.isString()) return locale.asString();
  }
  const std::vector<std::string> languages = zelvik::platform::getOSLanguages();
  if (!languages.empty()) return languages.front();
  return std::string(DEFAULT_LOCALE);
}

namespace utils {

std::string getUserAgent() {
  return zelvik::platform::getUserAgent("TalderconLauncherBootstrap", BootstrapBuildConfig.version);
}

}  // namespace utils
