#pragma once

// Platform operations answered from fields, recording what the platform layer
// asked for; installed for a scope with zelvik::platform::ScopedOperations.

#include <net/if.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PlatformOperations.h"

namespace fake {

using zelvik::platform::Alert;
using zelvik::platform::InterfaceAddress;
using zelvik::platform::LocaleComponents;
using zelvik::platform::SystemVersion;

// The defaults describe one consistent machine, so a test need only set the fields it cares about.
// Nothing here empties the recordings; they grow for as long as the object lives.
struct FakePlatform : zelvik::platform::PlatformOperations {
  std::optional<std::string> applicationSupport = "/Users/someone/Library/Application Support";
  std::optional<std::string> home = "/Users/someone";
  std::string bundle = "/Applications/Taldercon.app";
  std::optional<std::string> executable = "/Applications/Taldercon.app/Contents/MacOS/launcher";
  // realpath: the executable itself unless told otherwise.
  std::optional<std::string> resolved;
  // Takes precedence over resolved: when true, realPath() gives no path even if resolved is set.
  bool realPathFails = false;
  std::string versionText = "Version 12.1 (Build 21C52)";
  // Kept apart from versionText; a test that changes the system version has to set both if the
  // code under test may read either.
  std::optional<SystemVersion> version = SystemVersion{12, 1, 0};
  std::vector<LocaleComponents> languages = {{"en", "US"}};
  std::string machine = "x86_64";
  std::optional<int> translated = 0;
  // Starts as an empty list, which is a different answer from std::nullopt. Code that waits for a
  // network needs an interface added here.
  std::optional<std::vector<InterfaceAddress>> interfaces = std::vector<InterfaceAddress>{};
  std::int64_t pid = 4242;
  // Returned for every alert, so a test that expects two alerts with different choices has to
  // change it in between.
  std::size_t chosenButton = 0;

  std::vector<std::string> arguments = {"/Applications/Taldercon.app/Contents/MacOS/launcher"};
  // Answers of runChild and openNewInstance.
  zelvik::platform::ChildOutcome childOutcome{true, 0, {}, {}};
  bool newInstanceOpens = true;

  std::vector<std::string> diagnostics;
  std::vector<Alert> alerts;
  // Shared by executablePath() and realPath(): one call of each leaves two entries, in the order
  // of the calls.
  std::vector<std::size_t> bufferSizes;
  std::vector<zelvik::platform::ChildLaunch> children;
  // Each new instance asked for: the bundle path and the arguments.
  std::vector<std::pair<std::string, std::vector<std::string>>> newInstances;

  std::optional<std::string> applicationSupportDirectory() override { return applicationSupport; }
  std::optional<std::string> homeDirectory() override { return home; }
  std::string mainBundlePath() override { return bundle; }
  std::optional<std::string> executablePath(std::size_t bufferSize) override {
    bufferSizes.push_back(bufferSize);
    return executable;
  }
  std::optional<std::string> realPath(const std::string& path, std::size_t bufferSize) override {
    bufferSizes.push_back(bufferSize);
    // The buffer size is recorded before this check, so failed calls show up in bufferSizes too.
    if (realPathFails) return std::nullopt;
    // With resolved unset, the path asked for comes back unchanged; with it set, that value
    // answers for whatever path is given.
    return resolved ? resolved : path;
  }
  void logDiagnostic(const std::string& line) override { diagnostics.push_back(line); }
  std::string systemVersionText() override { return versionText; }
  std::optional<SystemVersion> systemVersion() override { return version; }
  std::vector<LocaleComponents> preferredLanguages() override { return languages; }
  std::string machineName() override { return machine; }
  std::optional<int> processTranslated() override { return translated; }
  std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override { return interfaces; }
  std::int64_t processId() override { return pid; }
  std::size_t runAlert(const Alert& alert) override {
    alerts.push_back(alert);
    return chosenButton;
  }
  std::vector<std::string> processArguments() override { return arguments; }
  zelvik::platform::ChildOutcome runChild(const zelvik::platform::ChildLaunch& launch) override {
    children.push_back(launch);
    return childOutcome;
  }
  bool openNewInstance(const std::string& bundlePath,
                       const std::vector<std::string>& args) override {
    // Recorded whether or not the launch is reported as successful, so a test can also check what
    // was attempted when newInstanceOpens is false.
    newInstances.emplace_back(bundlePath, args);
    return newInstanceOpens;
  }
};

}  // namespace fake
