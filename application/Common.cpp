/*
 * Prepares a run before its real work starts: sets the locale, turns the arguments into Settings
 * and writes a snapshot of the environment to the log. Each value goes out through configLine,
 * which pairs an Info log line with a breadcrumb, so both records carry the same facts. The proxy
 * part reads a process-wide object instead of Settings and so takes no parameter.
 */
#include "application/Common.h"

#include <clocale>
#include <source_location>

#include "application/BuildConfig.h"
#include "logging/LogStream.h"
#include "net/ProxyInformation.h"
#include "platform/Platform.h"
#include "sentry/SentryAPI.h"

namespace {

// A "config" breadcrumb carrying its Info log line:
// `configLine() << logging::log(logging::Severity::Info) << ...`.
sentry::SentryBreadCrumb configLine(std::source_location where = std::source_location::current()) {
  // The default argument is evaluated where configLine is called, so the file and line recorded
  // are those of the caller, not of this helper.
  return sentry::logBreadCrumb(sentry::details::Severity::Info, where.file_name(), where.line(),
                               sentry::details::Category::Config, "default");
}

}  // namespace

Settings commonSetup(std::vector<std::string>& arguments) {
  // Comes first so that the locale is in place before Settings is built and anything is logged.
  std::setlocale(LC_ALL, "");
  Settings settings(arguments);
  printRuntimeInfo(settings);
  return settings;
}

void printRuntimeInfo(const Settings& settings) {
  using logging::Severity;
  configLine() << logging::log(Severity::Info)
               << "Native Launcher Version: " << BootstrapBuildConfig.version;
  configLine() << logging::log(Severity::Info)
               << "Operating System: " << zelvik::platform::getOSFriendlyName();
  configLine() << logging::log(Severity::Info)
               << "Application Data directory: " << Settings::getAppDataFolder();
  configLine() << logging::log(Severity::Info) << "Executable Path: " << settings.executablePath;
  configLine() << logging::log(Severity::Info)
               << "App Directory dir: " << settings.applicationDirectory;
  configLine() << logging::log(Severity::Info)
               << "Game data directory: " << settings.gameDataDirectory;
  configLine() << logging::log(Severity::Info)
               << "Launcher dir: " << settings.launcherComponentDirectory;
  configLine() << logging::log(Severity::Info) << "Java dir: " << settings.javaDirectory;
  configLine() << logging::log(Severity::Info) << "TmpDir dir: " << settings.tmpDirectory;
  configLine() << logging::log(Severity::Info) << "x64: " << (settings.is64Bit ? "true" : "false");
  printProxyInformation();
}

void printProxyInformation() {
  const ProxyInformation& proxy = ProxyInformation::instance;
  // The three tests are independent: a system with both an auto-configuration URL and a bypass
  // list gets two lines, one with no proxy settings gets none.
  if (!proxy.autoConfigUrl.empty()) {
    configLine() << logging::log(logging::Severity::Info) << "Auto configured proxy is used";
  }
  if (!proxy.manualProxy.empty()) {
    configLine() << logging::log(logging::Severity::Info) << "Specified proxy is used";
  }
  if (!proxy.bypassList.empty()) {
    configLine() << logging::log(logging::Severity::Info) << "A Proxy bypass list is used ";
  }
}
