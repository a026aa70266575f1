#pragma once

// A run of the bootstrap inside a temporary directory: HOME and TMPDIR point
// into it, the platform's Application Support directory and bundle lie in it,
// and the current directory is restored afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/utils/Settings.h"
#include "platform/PlatformOperations.h"
#include "support/CapturedLog.h"
#include "support/FakePlatform.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace settings_test {

using test_support::ScopedEnv;

class SettingsTest : public captured::LogTest {
 protected:
  SettingsTest()
      : cwd_(std::filesystem::current_path()),
        home_("HOME", temp.text("home")),
        tmpdir_("TMPDIR", temp.text("tmp")),
        scoped_(platform) {
    platform.applicationSupport = temp.text("home/Library/Application Support");
    platform.bundle = temp.text("Taldercon.app");
    platform.executable = temp.text("Taldercon.app/Contents/MacOS/launcher");
    platform.languages = {{"en", "US"}};
    temp.mkdir("Taldercon.app/Contents/MacOS");
  }
  ~SettingsTest() override { std::filesystem::current_path(cwd_); }

  // Settings for the program path followed by options; every "@" in an
  // option stands for the temporary directory.
  Settings& make(std::vector<std::string> options) {
    arguments = {"/Applications/Taldercon.app/Contents/MacOS/launcher"};
    for (std::string& option : options) {
      for (auto at = option.find('@'); at != std::string::npos; at = option.find('@'))
        option.replace(at, 1, temp.text());
      arguments.push_back(option);
    }
    settings = std::make_unique<Settings>(arguments);
    return *settings;
  }

  zelvik::filesystem::path gameData() const {
    return temp / "home/Library/Application Support/taldercon";
  }

  test_support::TempDir temp;
  fake::FakePlatform platform;
  std::vector<std::string> arguments;
  std::unique_ptr<Settings> settings;

 private:
  std::filesystem::path cwd_;
  ScopedEnv home_;
  ScopedEnv tmpdir_;
  zelvik::platform::ScopedOperations scoped_;
};

}  // namespace settings_test
