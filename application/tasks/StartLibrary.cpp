/*
 * Finds the launcher core library, loads it through LauncherPlugin and runs it on the calling
 * thread. Each step that fails reports itself and returns false before the next one starts, so
 * RunLauncher is reached only with absolute paths and a loaded plugin. The logger, version,
 * credits and manifest URL are handed over before RunLauncher, which blocks until the core ends.
 * The plugin is a local object and stays alive through that whole call.
 */
#include "application/tasks/StartLibrary.h"

#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <system_error>

#include "application/BuildConfig.h"
#include "application/Credits.h"
#include "application/LauncherPlugin.h"
#include "application/utils/Settings.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "logging/LogStream.h"
#include "logging/LogSystem.h"
#include "platform/Platform.h"
#include "sentry/SentryAPI.h"

namespace {

using zelvik::filesystem::path;

using logging::Severity;
using sentry::details::Category;

// A breadcrumb of the category that carries its log line of the same severity:
// `breadcrumb(Severity::Info, Category::Startup) << logging::log(Severity::Info) << ...`.
sentry::SentryBreadCrumb breadcrumb(Severity severity, Category category,
                                    std::source_location where = std::source_location::current()) {
  // The cast carries the number over unchanged, so both Severity enumerations must number their
  // levels alike.
  return sentry::logBreadCrumb(static_cast<sentry::details::Severity>(severity), where.file_name(),
                               where.line(), category, "default");
}

// An Error event that carries its log line: `errorEvent() << logging::log(Severity::Error) << ...`.
sentry::SentryLogger errorEvent(std::source_location where = std::source_location::current()) {
  return sentry::logMessage(sentry::details::Severity::Error, where.file_name(), where.line());
}

// Sets the advice apart from the technical line above it; failureText adds it only when there is
// advice to show.
constexpr char kHintRule[] =
    "\n\n\n-----------------------------------------------------------------------\n";

// The file name of the launcher core on this system; nothing when none.
std::optional<std::string> libraryFileName() {
  if (zelvik::platform::isWindows()) return "launcher.dll";
  if (zelvik::platform::isOSX()) return "launcher.bundle";
  if (zelvik::platform::isLinux()) return "liblauncher.so";
  return std::nullopt;
}

// Advice for the user by load status. The switch has no default, so compilers that check
// enumerations can point out a status added later; Loaded, and any value not listed, falls through
// to the empty text.
std::string hint(LoadStatus status) {
  switch (status) {
    case LoadStatus::NotLoaded:
      return "There's a problem with the Launcher installation. Please ensure you are connected "
             "to the internet so we can download updates. If that doesn't work, please try "
             "uninstalling and re-installing the Taldercon Launcher.";
    case LoadStatus::LoadErrorNotPresent:
      return "If this is your first time running Taldercon, please ensure you are connected to "
             "the internet so we can download updates.";
    case LoadStatus::LoadErrorABIMismatch:
    case LoadStatus::LoadErrorBadType:
      return "There's a problem with the Launcher installation.  Please try uninstalling and "
             "re-installing the Taldercon Launcher.";
    case LoadStatus::Loaded:
      break;
  }
  return {};
}

// What the user is told when the core cannot be loaded.
std::string failureText(const path& library, LoadStatus status) {
  // For LoadErrorNotPresent the text is the line with the path and status name, then the rule,
  // then the advice to connect to the internet. With an empty hint it ends after the status name.
  std::ostringstream text;
  text << "Couldn't load launcher core from " << library << ": " << loadStatusName(status);
  const std::string statusHint = hint(status);
  if (!statusHint.empty()) text << kHintRule << statusHint;
  return text.str();
}

}  // namespace

bool StartLibrary(Settings& settings, int argc, char** argv) {
  const zelvik::filesystem::posix_filesystem filesystem;
  // Shared by both path queries; the first failure returns at once, so the second query starts
  // with no error pending.
  std::error_code error;
  const path gameDataDirectory = filesystem.absolute_path(settings.gameDataDirectory, error);
  if (error) {
    errorEvent() << logging::log(Severity::Error)
                 << "Could not determine absolute path for GameDataDirectory!";
    return false;
  }
  const path componentDirectory =
      filesystem.absolute_path(settings.launcherComponentDirectory, error);
  if (error) {
    errorEvent() << logging::log(Severity::Error)
                 << "Could not determine absolute path for the core launcher component!";
    return false;
  }
  const std::optional<std::string> fileName = libraryFileName();
  if (!fileName) {
    errorEvent() << logging::log(Severity::Error) << "StartLibrary: No suitable branch for this OS";
    return false;
  }
  // Built on the absolute component directory, so the path to load does not depend on the current
  // working directory.
  const path library = componentDirectory / *fileName;
  breadcrumb(Severity::Info, Category::Startup)
      << logging::log(Severity::Info) << "Starting " << library;

  LauncherPlugin plugin(library, LauncherPlugin::LauncherType::Default);
  if (plugin.status() != LoadStatus::Loaded) {
    // One text serves the log, the breadcrumb and the message box, so what a user quotes from the
    // box can be found in the log.
    const std::string text = failureText(library, plugin.status());
    breadcrumb(Severity::Error, Category::Startup) << logging::log(Severity::Error) << text;
    zelvik::platform::showMessageBox(text, settings.windowTitle);
    return false;
  }

  breadcrumb(Severity::Info, Category::Startup)
      << logging::log(Severity::Info) << "Running launcher!";
  // When no log is open, SetLogger is not called at all and the core starts without a logger from
  // here.
  if (logging::isOpen()) {
    logging::log(Severity::Info) << "Logging is open, passing it to Launcher Core.";
    plugin.SetLogger(logging::share());
  }
  const BootstrapConfig& config = BootstrapBuildConfig;
  plugin.SetBootstrapVersionInfo(config.version, config.commitId, config.buildTime);
  plugin.SetBootstrapLicenseInfo(getSerializedCredits());
  // The build constant itself, not a channel URL derived from it.
  plugin.SetUpdateManifestURL(config.launcherManifestUrl);

  // The lock directory is optional in the settings; an empty text tells the core that there is
  // none.
  const std::string lockDirectory =
      settings.lockDirectory ? settings.lockDirectory->toUnixyPath() : std::string();
  // The result is logged and then dropped: a core that ends with 3 still makes this function
  // return true, so the caller exits with 0 and leaves the installed versions alone.
  const int result =
      plugin.RunLauncher(gameDataDirectory.toUnixyPath(), std::string(), lockDirectory, argc, argv);
  breadcrumb(Severity::Info, Category::Shutdown)
      << logging::log(Severity::Info) << "Launcher ended with " << result;
  return true;
}
