/*
 * Translates a launch request into the platform layer's ChildLaunch, runs it and reduces the
 * outcome to whether the child was started.
 */
#include "application/tasks/LaunchApplicationMac.h"

#include "logging/LogStream.h"
#include "platform/Platform.h"

bool launchApplication(const zelvik::filesystem::path& executable,
                       const std::list<std::string>& arguments, const std::string& workingDirectory,
                       bool wait) {
  zelvik::platform::ChildLaunch launch;
  // With an empty text the ChildLaunch keeps its default working directory, and no directory line
  // is logged.
  if (!workingDirectory.empty()) {
    logging::log(logging::Severity::Info) << "Launch directory " << workingDirectory;
    launch.workingDirectory = workingDirectory;
  }
  launch.arguments.assign(arguments.begin(), arguments.end());
  launch.executable = executable.toUnixyPath();
  launch.wait = wait;
  logging::log(logging::Severity::Info) << "Launch file: " << launch.executable;

  const zelvik::platform::ChildOutcome outcome = zelvik::platform::runChildProcess(launch);
  // terminationStatus is not consulted: a child that ran and ended with status 1 still gives true.
  if (!outcome.started) {
    logging::log(logging::Severity::Error) << outcome.errorName;
    logging::log(logging::Severity::Error) << outcome.errorReason;
    return false;
  }
  return true;
}
