/*
 * Takes a run from its arguments to an exit code without leaving the process. commonMain checks
 * the directories and picks the flow for the system; that flow asks one LauncherConfiguration what
 * is outdated and hands the queue and window to the update tasks. A due bootstrap ends the run, so
 * components are updated only by a run that finds the bootstrap current. A failed check, update or
 * start also ends the run at once, with a message box and 1.
 */
#include "application/InProcessFlow.h"

#include <algorithm>
#include <system_error>

#include "application/Common.h"
#include "application/tasks/StartJar.h"
#include "application/tasks/StartLibrary.h"
#include "application/tasks/UpdateBootstrap.h"
#include "application/tasks/UpdateReports.h"
#include "application/tasks/UpdateVostekComponent.h"
#include "application/utils/LauncherConfiguration.h"
#include "application/utils/Settings.h"
#include "filesystem/posix_filesystem.h"
#include "logging/LogStream.h"
#include "platform/Platform.h"
#include "sentry/SentryStreams.h"

namespace {

using logging::Severity;
using zelvik::filesystem::path;

// The local installation that "--clean" removes, relative to the
// application directory (the current directory).
constexpr const char* kInstallation[] = {
    "tmp", "game", "runtime", "tools", "nativelog.txt", "launcherLog.txt", "launcher.dll"};

void messageBox(const Settings& settings, const std::string& body) {
  zelvik::platform::showMessageBox(body, settings.windowTitle);
}

// Compares whole arguments, so "--clean=1" does not match "--clean".
bool hasArgument(const std::vector<std::string>& arguments, const char* argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

path stagingFolder(const Settings& settings) { return settings.tmpDirectory / "VostekStaging"; }

// Updates the launcher first and the Java runtime second. A failed launcher update returns before
// the runtime is looked at; a failed runtime update does not undo the launcher's here. The message
// box is shown in this function, so callers add only an event.
bool updateCommonComponents(zelvik::net::NetQueue& queue, Settings& settings, Window& window,
                            LauncherConfiguration& configuration) {
  // Selects both the package to fetch and the error text. windowsFlow asks the same question again
  // to choose how to start, so the two answers must agree.
  const bool jar = zelvik::platform::shouldUseJar();
  if (configuration.shouldUpdateLauncher()) {
    UpdateBreadCrumb(Severity::Info) << "Game launcher outdated!";
    const std::vector<UpdateEntry> entries{jar ? *configuration.legacyLauncherUpdate
                                               : *configuration.launcherUpdate};
    if (!UpdateVostekComponent(queue, entries, Settings::getApplicationName(),
                               settings.launcherComponentDirectory, stagingFolder(settings),
                               window)) {
      messageBox(settings,
                 jar ? settings.legacyLauncherUpdateError : settings.nativeLauncherUpdateError);
      return false;
    }
  }
  if (configuration.shouldUpdateJavaRuntime()) {
    UpdateBreadCrumb(Severity::Info) << "Runtime outdated!";
    const std::vector<UpdateEntry> entries{*configuration.javaRuntimeUpdate};
    if (!UpdateVostekComponent(queue, entries, "Java runtime", settings.javaDirectory,
                               stagingFolder(settings), window)) {
      messageBox(settings, settings.runtimeUpdateError);
      return false;
    }
  }
  return true;
}

int windowsFlow(zelvik::net::NetQueue& queue, Window* window, Settings& settings) {
  // Tested before the configuration is built, so cleaning needs no update decision and does not
  // touch the window. It wins when "--repair" is given as well.
  if (hasArgument(settings.arguments, "--clean")) {
    logging::log(Severity::Info) << "Uninstalling Taldercon Launcher";
    const zelvik::filesystem::posix_filesystem fs;
    for (const char* entry : kInstallation) {
      // The error code is dropped, so an entry that is missing or cannot be removed does not stop
      // the others, and the run still returns 0.
      std::error_code ignored;
      fs.recursive_remove(path::fromAbstractPath(entry), ignored);
    }
    return 0;
  }
  if (hasArgument(settings.arguments, "--repair")) {
    logging::log(Severity::Info) << "Triggering Windows repair flow";
    return 0;
  }

  LauncherConfiguration configuration(queue, settings);
  if (configuration.shouldUpdateBootstrap()) {
    UpdateBreadCrumb(Severity::Info) << "Updating bootstrap...";
    if (UpdateBootstrap(queue, *configuration.bootstrapUpdate, *window, settings)) return 0;
    messageBox(settings, settings.nativeLauncherUpdateError);
    return 1;
  }
  if (!updateCommonComponents(queue, settings, *window, configuration)) {
    errorEvent("Updating common component failed!");
    return 1;
  }
  if (zelvik::platform::shouldUseJar()) {
    if (StartJar(settings)) return 0;
    errorEvent("Start jar failed!");
    messageBox(settings, settings.runtimeStartError);
    return 1;
  }
  // Reached only when the launcher is not started as a jar. The window is closed before the core
  // runs and stays closed when the start fails; the message box below needs only the title from
  // settings.
  window->closeWindow();
  if (StartLibrary(settings, 0, nullptr)) return 0;
  errorEvent("Start library failed!");
  messageBox(settings, settings.runtimeStartError);
  return 1;
}

int macOSFlow(zelvik::net::NetQueue& queue, Window* window, Settings& settings) {
  LauncherConfiguration configuration(queue, settings);
  if (configuration.shouldUpdateBootstrap()) {
    UpdateBreadCrumb(Severity::Info) << "Updating bootstrap...";
    if (UpdateBootstrap(queue, *configuration.bootstrapUpdate, *window, settings)) return 0;
    errorEvent("Updating bootstrap failed!");
    messageBox(settings, settings.nativeLauncherUpdateError);
    return 1;
  }
  if (updateCommonComponents(queue, settings, *window, configuration)) return 0;
  errorEvent("Updating common component failed!");
  return 1;
}

}  // namespace

int commonMain(zelvik::net::NetQueue& queue, Window* window, std::vector<std::string>& arguments) {
  Settings settings = commonSetup(arguments);
  // Checked after commonSetup because the message boxes take their title and texts from settings,
  // and before either flow so that no update begins with a directory that failed its check.
  if (!settings.checkValidStartDirectory()) {
    errorEvent("Invalid start directory!");
    messageBox(settings, settings.startDirectoryError);
    return 1;
  }
  if (!settings.checkValidApplicationDirectory()) {
    errorEvent("Could not access application directory.");
    messageBox(settings, settings.applicationDirectoryError);
    return 1;
  }
  if (zelvik::platform::isWindows()) return windowsFlow(queue, window, settings);
  if (zelvik::platform::isOSX()) return macOSFlow(queue, window, settings);
  errorEvent("Unrecognized OS!");
  return 0;
}
