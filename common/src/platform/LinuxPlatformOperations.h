#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "filesystem/path.h"
#include "platform/PlatformOperations.h"

namespace zelvik::platform {

// The stand-in for the macOS calls on this system:
// - application support is $HOME/Library/Application Support, home is $HOME
//   (nothing when HOME is unset or empty);
// - the executable is /proc/self/exe (the path started from, also once the
//   file there was replaced); the bundle is the folder above
//   Contents/MacOS/<exe> when the executable lies in such a layout, else the
//   executable's folder;
// - the system version is a settable stand-in answer, by default macOS 12.1;
// - preferred languages come from LANGUAGE (a colon-separated list), else
//   LANG: "fr_FR.UTF-8" is language fr, country FR; C and POSIX are skipped;
// - diagnostics and alerts go to standard error, and every alert is answered
//   with its first (default) button, as if "OK" had been pressed;
// - uname, getifaddrs and getpid are native; the translation query fails;
// - the process arguments are main's argv as the process received it;
// - children start through posix_spawn (no shell) with descriptors 0 to 2
//   only; a refusal is named NSInvalidArgumentException;
// - a new instance of a bundle is its executable (the running executable's
//   name, in Contents/MacOS when the bundle has that folder) started in a
//   session of its own, input from /dev/null, output and errors inherited.
class LinuxPlatformOperations : public PlatformOperations {
 public:
  std::optional<std::string> applicationSupportDirectory() override;
  std::optional<std::string> homeDirectory() override;
  std::string mainBundlePath() override;
  std::optional<std::string> executablePath(std::size_t bufferSize) override;
  std::optional<std::string> realPath(const std::string& path, std::size_t bufferSize) override;
  void logDiagnostic(const std::string& line) override;
  std::string systemVersionText() override;
  std::optional<SystemVersion> systemVersion() override;
  std::vector<LocaleComponents> preferredLanguages() override;
  std::string machineName() override;
  std::optional<int> processTranslated() override;
  std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override;
  std::int64_t processId() override;
  std::size_t runAlert(const Alert& alert) override;
  std::vector<std::string> processArguments() override;
  ChildOutcome runChild(const ChildLaunch& launch) override;
  bool openNewInstance(const std::string& bundlePath,
                       const std::vector<std::string>& arguments) override;

  // Replaces the stand-in's system version answer; nothing for numbers means
  // the numeric query is not offered.
  void setSystemVersion(std::string text, std::optional<SystemVersion> numbers);

 private:
  std::mutex mutex_;
  std::string versionText_ = "Version 12.1 (Build 21C52)";
  std::optional<SystemVersion> version_ = SystemVersion{12, 1, 0};
};

// The bundle folder of an executable path, by the stand-in's rule above.
zelvik::filesystem::path bundlePathForExecutable(const zelvik::filesystem::path& executable);

// One locale entry of the environment ("fr_FR.UTF-8", "sr_RS@latin",
// "zh_Hans_CN") split into language and country; the country is the first
// later part of two letters or three digits.
LocaleComponents localeFromEnvironment(const std::string& entry);

}  // namespace zelvik::platform
