#include "application/mainOSX.h"

#include <source_location>

#include "logging/LogStream.h"
#include "platform/Platform.h"
#include "sentry/SentryAPI.h"
#include "utils/StringUtils.h"

namespace {

using logging::Severity;

// An "update" breadcrumb carrying its Info log line:
// `updateLine() << logging::log(Severity::Info) << ...`.
sentry::SentryBreadCrumb updateLine(std::source_location where = std::source_location::current()) {
  return sentry::logBreadCrumb(sentry::details::Severity::Info, where.file_name(), where.line(),
                               sentry::details::Category::Update, "default");
}

std::vector<std::string> passedOn(int argc, char** argv) {
  std::vector<std::string> result;
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

}  // namespace

int runUpdater(const Settings& settings, int argc, char** argv) {
  updateLine() << logging::log(Severity::Info) << "We need to update - starting the updater.";
  const std::string bundle = zelvik::platform::getMainBundlePath();
  zelvik::platform::ChildLaunch updater;
  updater.executable = bundle + "/" + kUpdaterPath;
  updater.workingDirectory = bundle;
  updater.arguments = {"--nativePath",        bundle,
                       "--nativeStartupPath", bundle + "/Contents",
                       "--nativeExecutable",  settings.executablePath.toUnixyPath()};
  for (std::string& argument : passedOn(argc, argv))
    updater.arguments.push_back(std::move(argument));

  const zelvik::platform::ChildOutcome outcome = zelvik::platform::runChildProcess(updater);
  if (!outcome.started) {
    logging::log(Severity::Error) << outcome.errorName;
    logging::log(Severity::Error) << outcome.errorReason;
  }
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
    if (util::toLower(argument).starts_with("--repair")) continue;
    result.push_back(std::move(argument));
  }
  return result;
}
