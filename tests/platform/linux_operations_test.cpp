/*
 * Checks what the platform functions answer on Linux when no other operations are installed. Most
 * tests go through the free functions in the platform namespace; those that need a buffer size or
 * a setter use native(). Environment variables are changed for the length of a scope, and messages
 * are read back by capturing standard error. The system version is state shared by the whole
 * process, so the test that changes it ends by setting it back.
 */
#include "platform/LinuxPlatformOperations.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/ScopedEnv.h"

namespace {

namespace platform = zelvik::platform;
using zelvik::filesystem::path;

using test_support::ScopedEnv;

// The cast is not checked at run time. It holds only as long as the native operations are of the
// Linux class, whose setSystemVersion() a test below needs.
platform::LinuxPlatformOperations& native() {
  return static_cast<platform::LinuxPlatformOperations&>(platform::nativeOperations());
}

TEST(LinuxStandIn, IsTheNativeOperations) {
  EXPECT_EQ(&platform::operations(), &platform::nativeOperations());
}

TEST(LinuxStandIn, DirectoriesFollowHome) {
  {
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::getAppDataFolder("taldercon"),
              path::fromUnixyPath("/home/someone/Library/Application Support/taldercon"));
    EXPECT_EQ(platform::getUserProfilePath(), path::fromUnixyPath("/home/someone"));
  }
  // An unset HOME and an empty one are treated alike. The result is an empty path, not a relative
  // one such as "Library/Application Support".
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv home("HOME", value);
    EXPECT_EQ(platform::getAppDataRootPath(), path());
    EXPECT_EQ(platform::getAppDataFolder("taldercon"), path());
    EXPECT_EQ(platform::getUserProfilePath(), path());
  }
}

TEST(LinuxStandIn, LanguagesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> language, lang;
    std::vector<std::string> expected;
  };
  // LANGUAGE, a list separated by colons, comes before LANG. Encoding and modifier are cut off,
  // and of several parts the first and the last remain: zh_Hans_CN.UTF-8 becomes zh-CN.
  const Case cases[] = {
      {std::nullopt, "fr_FR.UTF-8", {"fr-FR"}},
      {"de_DE:en_US", "fr_FR.UTF-8", {"de-DE", "en-US"}},
      {"", "fr_FR.UTF-8", {"fr-FR"}},               // an empty LANGUAGE counts as unset
      {"en_GB:fr:de_DE", std::nullopt, {"en-GB"}},  // stops at the entry without country
      {"C:pt_BR", std::nullopt, {"pt-BR"}},         // C and POSIX are no languages
      {std::nullopt, "C.UTF-8", {}},
      {std::nullopt, "sr_RS@latin", {"sr-RS"}},
      {std::nullopt, "zh_Hans_CN.UTF-8", {"zh-CN"}},
      {std::nullopt, "es_419", {"es-419"}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    ScopedEnv language("LANGUAGE", c.language);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(platform::getOSLanguages(), c.expected)
        << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(LinuxStandIn, BundleOfAnExecutable) {
  // The ending Contents/MacOS is removed only when both folders are there. In any other layout the
  // bundle is simply the folder of the executable, so /x/MacOS/launcher gives /x/MacOS.
  const std::pair<std::string, std::string> cases[] = {
      {"/Applications/Taldercon.app/Contents/MacOS/launcher", "/Applications/Taldercon.app"},
      {"/opt/taldercon/bin/launcher", "/opt/taldercon/bin"},
      {"/x/MacOS/launcher", "/x/MacOS"},
      {"/Contents/MacOS/launcher", "/"},
  };
  for (const auto& [executable, bundle] : cases) {
    EXPECT_EQ(platform::bundlePathForExecutable(path::fromUnixyPath(executable)),
              path::fromUnixyPath(bundle))
        << executable;
  }
}

TEST(LinuxStandIn, ExecutableOfThisProcess) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(native().executablePath(4096), self);
  // The argument is the size of the buffer, terminating NUL included: a path of n characters needs
  // n + 1.
  EXPECT_EQ(native().executablePath(self.size()), std::nullopt);  // no room for the NUL
  EXPECT_EQ(native().mainBundlePath(), path::fromUnixyPath(self).parent_path().toUnixyPath());

  testing::internal::CaptureStderr();
  // The message shows the path as found, the resolved path in parentheses and the buffer size. The
  // link in /proc is already resolved, so both paths are the same here.
  EXPECT_EQ(platform::getApplicationExecutableName({"prog"}), path::fromUnixyPath(self));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Claimed it found a path: " + self + " (" + self + ") 4096\n");
}

TEST(LinuxStandIn, RealPath) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(native().realPath(".", 4096), cwd);
  // The same rule as for the executable: the result needs one byte more than its length.
  EXPECT_EQ(native().realPath(".", cwd.size()), std::nullopt);
  EXPECT_EQ(native().realPath("/no/such/file/here", 4096), std::nullopt);
}

TEST(LinuxStandIn, DiagnosticsAreWrittenLiterally) {
  testing::internal::CaptureStderr();
  // The path contains conversion specifiers on purpose. Used as a format string, it would print
  // something else or crash.
  platform::getApplicationExecutableName({"prog", "--nativeExecutable", "/tmp/%s%n%d/x"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Found executable path: /tmp/%s%n%d/x\n");
}

TEST(LinuxStandIn, AlertsGoToStandardErrorAndAnswerTheDefaultButton) {
  testing::internal::CaptureStderr();
  // The body is the first argument, but the heading is printed first.
  platform::showMessageBox("The body %s", "The heading");
  const bool confirmed = platform::showConfirmationBox("Sure?", "Question");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The heading\nThe body %s\nQuestion\nSure?\n");
  EXPECT_FALSE(confirmed);  // "No" is the default button
}

TEST(LinuxStandIn, NativeCalls) {
  // The expected machine name is asked of the system itself, so the test holds on any processor.
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(native().machineName(), names.machine);
  EXPECT_EQ(native().processTranslated(), std::nullopt);
  EXPECT_TRUE(native().interfaceAddresses().has_value());
  EXPECT_EQ(platform::getPID(), getpid());
  EXPECT_FALSE(platform::getOSArchitecture().empty());
}

TEST(LinuxStandIn, SystemVersionIsASettableStandInAnswer) {
  EXPECT_EQ(platform::getOSFriendlyName(), "OSX Version 12.1 (Build 21C52)");
  EXPECT_EQ(platform::getOSVersion(), "12.1.0");
  EXPECT_FALSE(platform::shouldUseOriginalCEF());

  // Text and number are set separately. Without a number the version falls back to 10.9.0, even
  // though the text says 10.9.5, and that fallback is old enough to select the original build.
  native().setSystemVersion("Version 10.9.5 (Build 13F1911)", std::nullopt);
  EXPECT_EQ(platform::getOSFriendlyName(), "OSX Version 10.9.5 (Build 13F1911)");
  EXPECT_EQ(platform::getOSVersion(), "10.9.0");
  EXPECT_TRUE(platform::shouldUseOriginalCEF());
  // The native object outlives this test, so its starting values are put back for whatever runs
  // next in the process.
  native().setSystemVersion("Version 12.1 (Build 21C52)", platform::SystemVersion{12, 1, 0});
}

}  // namespace
