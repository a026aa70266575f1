/*
 * Assembles the command line of the Java launcher from the settings, the system and the proxy
 * record, then blocks in launchApplication until the child has ended.
 */
#include "application/tasks/StartJar.h"

#include <list>
#include <string>

#include "application/tasks/LaunchApplicationMac.h"
#include "application/utils/Settings.h"
#include "net/ProxyInformation.h"
#include "platform/Platform.h"

bool StartJar(Settings& settings) {
  // The java program passes whatever follows the main class to that class, so all that is appended
  // below reaches the launcher and not the Java runtime.
  std::list<std::string> arguments = {
      "-cp", (settings.launcherComponentDirectory / settings.jarName).toUnixyPath(),
      settings.javaMainClass};
  if (zelvik::platform::getOSFriendlyName().find("Windows 10") != std::string::npos)
    arguments.push_back("--winTen");
  const zelvik::filesystem::path java =
      settings.javaDirectory / zelvik::platform::getJavaExecutablePath();
  const ProxyInformation& proxy = ProxyInformation::instance;
  // A host without a port, or a port without a host, adds neither option.
  if (!proxy.proxyPort.empty() && !proxy.proxyHost.empty()) {
    arguments.insert(arguments.end(),
                     {"--proxyHost", proxy.proxyHost, "--proxyPort", proxy.proxyPort});
  }
  for (std::string& argument : settings.getJavaArguments())
    arguments.push_back(std::move(argument));
  return launchApplication(java, arguments, settings.gameDataDirectory.toUnixyPath(), true);
}
