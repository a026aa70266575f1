/*
 * Takes the process from start to exit code: network library, crash reporting, log file and
 * settings are set up first, then two start conditions are checked, and then decideAndRun either
 * runs the updater and asks for a relaunch or runs the launcher core in this process. The Settings
 * object is built once in bootstrapMain and handed down by reference, so it outlives whatever the
 * later steps build on it. Once an update has succeeded, this process does not go on to the core;
 * the new instance passes through the same flow from the top.
 */
#include "application/mainOSX.h"

#include <source_location>
#include <system_error>

#include "application/BuildConfig.h"
#include "application/Common.h"
#include "application/Credits.h"
#include "application/tasks/StartLibrary.h"
#include "application/utils/LauncherConfiguration.h"
#include "filesystem/posix_filesystem.h"
#include "logging/LogStream.h"
#include "logging/LogSystem.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "platform/Platform.h"
#include "sentry/SentryAPI.h"
#include "utils/StringUtils.h"
#include "vostek/Manifests.h"

namespace {

using logging::Severity;

// An "update" breadcrumb carrying its Info log line:
// `updateLine() << logging::log(Severity::Info) << ...`.
sentry::SentryBreadCrumb updateLine(std::source_location where = std::source_location::current()) {
  // The default argument is evaluated at the call, so the breadcrumb names the caller's file and
  // line, not this helper's.
  return sentry::logBreadCrumb(sentry::details::Severity::Info, where.file_name(), where.line(),
                               sentry::details::Category::Update, "default");
}

// Starts at 1 to leave out the program's own name, so an argc of 0 or 1 gives an empty list. The
// strings are copies, which lets the callers move them out without touching argv.
std::vector<std::string> passedOn(int argc, char** argv) {
  std::vector<std::string> result;
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

// Keeps the user's directory names out of crash reports: the parent of the
// path, in its Unix and its abstract text form.
void scrubParentDirectory(zelvik::filesystem::path& directory) {
  const zelvik::filesystem::path parent = directory.parent_path();
  sentry::safeBlacklist(parent.toUnixyPath());
  sentry::safeBlacklist(parent.toAbstractPath());
}

// The decision and one of its two roads; the queue and the decision end here,
// before the settings.
int decideAndRun(Settings& settings, int argc, char** argv) {
  vostek::init();
  // Declared before the configuration that receives it, so it is destroyed after it.
  zelvik::net::NetQueue queue(utils::getUserAgent());
  LauncherConfiguration configuration(queue, settings);
  if (configuration.needsUpdate()) return runUpdater(settings, argc, argv);
  // True means that the core has run, whatever code it ended with, so exit code 0 does not say
  // that the core succeeded. The invalidation below is reached only when the core could not be
  // started.
  if (StartLibrary(settings, argc, argv)) return 0;
  configuration.invalidateVersions();
  return 1;
}

}  // namespace

int bootstrapMain(int argc, char** argv) {
  // The result is kept and acted on further down, because the message box for a failure takes its
  // text and title from the settings, which do not exist yet.
  const bool networkReady = zelvik::net::initialize();
  sentry::SentryClient::initialize(
      "launcher-bootstrap@" + BootstrapBuildConfig.version, BootstrapBuildConfig.sentryHost,
      BootstrapBuildConfig.sentryProjectId, BootstrapBuildConfig.sentryKey);
  {
    // Taken once so that the breadcrumb and its log line name the same place.
    const std::source_location where = std::source_location::current();
    sentry::logBreadCrumb(sentry::details::Severity::Info, where.file_name(), where.line(),
                          sentry::details::Category::Startup, "default")
        << logging::log(Severity::Info, where.file_name(), where.line())
        << "Running launcher bootstrap (version " << BootstrapBuildConfig.version << ")";
  }
  registerLicenseTypes();

  const zelvik::filesystem::posix_filesystem filesystem;
  std::error_code error;
  const zelvik::filesystem::path logPath = Settings::getAppDataFolder() / "launcher_log.txt";
  std::vector<std::string> arguments = zelvik::platform::getProcessArguments();
  bool launcherUi = false;
  // An exact comparison: "--launcherUI" does not count. With the flag, this function opens no log
  // file; StartLibrary hands the log to the core only if it is open.
  for (const std::string& argument : arguments)
    launcherUi = launcherUi || argument == "--launcherui";
  if (!launcherUi) logging::open(filesystem, logPath, false);

  Settings settings = commonSetup(arguments);
  // Pointers keep the braced list from copying the five paths. The loop has to run before the
  // later breadcrumbs, since StartLibrary's "Starting" line carries a full path.
  for (zelvik::filesystem::path* directory :
       {&settings.applicationDirectory, &settings.gameDataDirectory,
        &settings.launcherComponentDirectory, &settings.javaDirectory, &settings.tmpDirectory}) {
    scrubParentDirectory(*directory);
  }

  if (!filesystem.is_writable(settings.executablePath, error)) {
    logging::log(Severity::Error) << "main executable is not writable: " << settings.executablePath;
    zelvik::platform::showMessageBox(settings.startFromDiskImageError, settings.windowTitle);
    // A parent process sees this as exit status 255, as only the low eight bits are kept, which
    // tells it apart from the 1 of a failed update or launch.
    return -1;
  }
  if (!networkReady) {
    zelvik::platform::showMessageBox(settings.networkInitError, settings.windowTitle);
    return -1;
  }
  return decideAndRun(settings, argc, argv);
}

int runUpdater(const Settings& settings, int argc, char** argv) {
  updateLine() << logging::log(Severity::Info) << "We need to update - starting the updater.";
  const std::string bundle = zelvik::platform::getMainBundlePath();
  // The wait member keeps its default here; the check of terminationStatus below is meaningful
  // only once the child has ended.
  zelvik::platform::ChildLaunch updater;
  updater.executable = bundle + "/" + kUpdaterPath;
  updater.workingDirectory = bundle;
  updater.arguments = {"--nativePath",        bundle,
                       "--nativeStartupPath", bundle + "/Contents",
                       "--nativeExecutable",  settings.executablePath.toUnixyPath()};
  // The user's arguments follow the three native pairs. Nothing is filtered here, so a "--repair"
  // reaches the updater although relaunchArguments later withholds it from the new instance.
  for (std::string& argument : passedOn(argc, argv))
    updater.arguments.push_back(std::move(argument));

  const zelvik::platform::ChildOutcome outcome = zelvik::platform::runChildProcess(updater);
  if (!outcome.started) {
    logging::log(Severity::Error) << outcome.errorName;
    logging::log(Severity::Error) << outcome.errorReason;
  }
  // The status is looked at only for a child that was started; a refused start takes the same road
  // after its two log lines.
  if (!outcome.started || outcome.terminationStatus != 0) {
    const std::source_location where = std::source_location::current();
    sentry::logMessage(sentry::details::Severity::Error, where.file_name(), where.line())
        << logging::log(Severity::Error, where.file_name(), where.line())
        << "Updater failed for some reason... exiting with error.";
    return 1;
  }
  updateLine() << logging::log(Severity::Info) << "Updater succeeded and exited.";
  return relaunch(settings, argc, argv);
}

int relaunch(const Settings& settings, int argc, char** argv) {
  updateLine() << logging::log(Severity::Info) << "Bootstrap is relaunching because of an update.";
  if (zelvik::platform::launchNewInstance(zelvik::platform::getMainBundlePath(),
                                          relaunchArguments(argc, argv))) {
    return 0;
  }
  logging::log(Severity::Error) << "The request to relaunch the bootstrap failed.";
  zelvik::platform::showMessageBox(settings.bootstrapRelaunchError, settings.windowTitle);
  return 1;
}

std::vector<std::string> relaunchArguments(int argc, char** argv) {
  std::vector<std::string> result;
  for (std::string& argument : passedOn(argc, argv)) {
    // Matches the lower-case text by its beginning: "--Repair" and "--repairAll" are dropped,
    // while "-repair" stays.
    if (util::toLower(argument).starts_with("--repair")) continue;
    result.push_back(std::move(argument));
  }
  return result;
}
