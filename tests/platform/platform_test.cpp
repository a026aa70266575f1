/*
 * Checks the rules the platform functions apply to the raw answers of the system, such as which
 * architecture name, version or path results. A fake platform supplies those answers and records
 * what it was asked and told, so each test sets its fields, calls a function and compares the
 * result or the record. An optional without a value plays a system call that failed or had nothing
 * to report. The last two tests use no such fixture: one checks how operations are installed and
 * restored, the other converts text.
 */
#include "platform/Platform.h"

#include <net/if.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakePlatform.h"
#include "platform/PlatformOperations.h"

namespace {

namespace platform = zelvik::platform;
using zelvik::filesystem::path;
using Args = std::vector<std::string>;

// The order of the members matters. The fake is built before it is installed and destroyed after
// the previous operations are back, so the platform functions never refer to a fake that is gone.
class PlatformTest : public ::testing::Test {
 protected:
  fake::FakePlatform fake;
  platform::ScopedOperations installed{fake};
};

TEST_F(PlatformTest, ExecutableGivenOnTheCommandLine) {
  const Args args = {"prog", "--other", "--nativeExecutable",
                     "/Applications/X.app/Contents/MacOS/x"};
  EXPECT_EQ(platform::getApplicationExecutableName(args),
            path::fromUnixyPath("/Applications/X.app/Contents/MacOS/x"));
  EXPECT_EQ(fake.diagnostics, Args{"Found executable path: /Applications/X.app/Contents/MacOS/x"});
  // No buffer was requested, so the system wasn't asked for the path at all.
  EXPECT_TRUE(fake.bufferSizes.empty());
}

TEST_F(PlatformTest, ExecutableFromTheSystemWhenNotGiven) {
  fake.executable = "/Applications/X.app/Contents/MacOS/../MacOS/x";
  fake.resolved = "/Applications/X.app/Contents/MacOS/x";
  // In none of these is the exact option followed by a value of its own, so each falls back to the
  // path reported by the system.
  const Args cases[] = {
      {"prog", "--nativeExecutable"},            // the option is the last argument
      {"prog", "--NativeExecutable", "/given"},  // case matters
      {"prog", "--nativeExecutable=/given"},     // a joined value is not recognised
      {"prog"},
  };
  for (const auto& args : cases) {
    // The messages are cleared for each case, but the recorded buffer sizes are not; they add up
    // for the check after the loop.
    fake.diagnostics.clear();
    EXPECT_EQ(platform::getApplicationExecutableName(args),
              path::fromUnixyPath("/Applications/X.app/Contents/MacOS/x"));
    EXPECT_EQ(fake.diagnostics,
              Args{"Claimed it found a path: /Applications/X.app/Contents/MacOS/../MacOS/x "
                   "(/Applications/X.app/Contents/MacOS/x) 4096"});
  }
  // Two requests in each of the four cases, one for the path and one to resolve it, make eight
  // entries of 4096.
  EXPECT_EQ(fake.bufferSizes, std::vector<std::size_t>(8, 4096));
}

TEST_F(PlatformTest, ExecutableFallbacks) {
  fake.executable = "relative/launcher";
  // When the path can't be resolved, it is used as it was found, even if relative. The message
  // then shows empty parentheses.
  fake.realPathFails = true;
  EXPECT_EQ(platform::getApplicationExecutableName({"prog"}),
            path::fromUnixyPath("relative/launcher"));
  EXPECT_EQ(fake.diagnostics, Args{"Claimed it found a path: relative/launcher () 4096"});

  fake.diagnostics.clear();
  // With no path from the system the result is an empty path, and nothing is reported.
  fake.executable.reset();
  EXPECT_EQ(platform::getApplicationExecutableName({"prog"}), path());
  EXPECT_TRUE(fake.diagnostics.empty());
}

TEST_F(PlatformTest, ApplicationDirectory) {
  EXPECT_EQ(platform::getApplicationDir(
                {"prog", "--nativeStartupPath", "/Volumes/T/Taldercon.app/Contents"}),
            path::fromUnixyPath("/Volumes/T/Taldercon.app/Contents"));
  // Without the option, or with the option but no value after it, the directory is the Contents
  // folder of the main bundle.
  EXPECT_EQ(platform::getApplicationDir({"prog"}),
            path::fromUnixyPath("/Applications/Taldercon.app/Contents"));
  EXPECT_EQ(platform::getApplicationDir({"prog", "--nativeStartupPath"}),
            path::fromUnixyPath("/Applications/Taldercon.app/Contents"));
}

TEST_F(PlatformTest, Directories) {
  EXPECT_EQ(platform::getAppDataRootPath(),
            path::fromUnixyPath("/Users/someone/Library/Application Support"));
  EXPECT_EQ(platform::getAppDataFolder("taldercon"),
            path::fromUnixyPath("/Users/someone/Library/Application Support/taldercon"));
  EXPECT_EQ(platform::getUserProfilePath(), path::fromUnixyPath("/Users/someone"));
  EXPECT_EQ(platform::getUserProfileEnvName(), "$HOME");

  // With no base directory the folder name is not appended to nothing: the result is empty, not
  // the relative path "taldercon".
  fake.applicationSupport.reset();
  fake.home.reset();
  EXPECT_EQ(platform::getAppDataRootPath(), path());
  EXPECT_EQ(platform::getAppDataFolder("taldercon"), path());
  EXPECT_EQ(platform::getUserProfilePath(), path());

  const path java = platform::getJavaExecutablePath();
  // The path has no root, so it is relative and a caller has to choose the directory it starts
  // from.
  EXPECT_TRUE(java.root.empty());
  EXPECT_EQ(java.components, (Args{"jre.bundle", "Contents", "Home", "bin", "java"}));
}

TEST_F(PlatformTest, Architecture) {
  struct Case {
    std::string machine;
    std::optional<int> translated;
    std::string expected;
  };
  // Names that begin with aarch64 or armv8 become arm64, and an unknown name such as ppc is passed
  // through. A process running under translation reports x86_64 on an ARM machine, so a 1 there
  // overrides the name, even an empty one. No answer about translation counts as not translated.
  const Case cases[] = {
      {"amd64", 0, "x86_64"},
      {"x86_64", 0, "x86_64"},
      {"i386", 0, "x86"},
      {"i686", 0, "x86"},
      {"aarch64", 0, "arm64"},
      {"aarch64_be", 0, "arm64"},
      {"armv8b", 0, "arm64"},
      {"armv8l", 0, "arm64"},
      {"arm64", 0, "arm64"},
      {"x86_64", 1, "arm64"},
      {"x86_64", std::nullopt, "x86_64"},
      {"ppc", 0, "ppc"},
      {"", 0, ""},
      {"", 1, "arm64"},
  };
  for (const auto& c : cases) {
    fake.machine = c.machine;
    fake.translated = c.translated;
    EXPECT_EQ(platform::getOSArchitecture(), c.expected) << c.machine;
  }
}

TEST_F(PlatformTest, VersionAndOlderSystemsBuild) {
  struct Case {
    std::optional<platform::SystemVersion> version;
    std::string text;
    bool original;
  };
  // The original build is for versions below 10.10. The parts have to be compared as numbers,
  // since as text "10.10" sorts before "10.9". Without a version, 10.9.0 is assumed, which also
  // selects the original build.
  const Case cases[] = {
      {platform::SystemVersion{10, 9, 5}, "10.9.5", true},
      {platform::SystemVersion{10, 10, 0}, "10.10.0", false},
      {platform::SystemVersion{10, 15, 7}, "10.15.7", false},
      {platform::SystemVersion{11, 0, 1}, "11.0.1", false},
      {platform::SystemVersion{12, 1, 0}, "12.1.0", false},
      {std::nullopt, "10.9.0", true},
  };
  for (const auto& c : cases) {
    fake.version = c.version;
    EXPECT_EQ(platform::getOSVersion(), c.text);
    EXPECT_EQ(platform::shouldUseOriginalCEF(), c.original) << c.text;
  }
}

TEST_F(PlatformTest, LanguagesStopAtTheFirstEntryWithoutCountry) {
  struct Case {
    std::vector<platform::LocaleComponents> preferred;
    Args expected;
  };
  // An incomplete entry ends the list instead of being skipped: with en-US, fr and de-DE only
  // en-US remains. An entry without a language ends it in the same way.
  const Case cases[] = {
      {{{"en", "US"}, {"fr", "FR"}}, {"en-US", "fr-FR"}},
      {{{"en", ""}, {"fr", "FR"}}, {}},
      {{{"en", "US"}, {"fr", ""}, {"de", "DE"}}, {"en-US"}},
      {{{"", "US"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    fake.languages = c.preferred;
    EXPECT_EQ(platform::getOSLanguages(), c.expected);
  }
}

TEST_F(PlatformTest, UserAgentHasNoBlankBeforeTheParenthesis) {
  EXPECT_EQ(platform::getOSFriendlyName(), "OSX Version 12.1 (Build 21C52)");
  // The parenthesis holds the friendly name, the numeric version and the architecture, separated
  // by "; ".
  EXPECT_EQ(platform::getUserAgent("P", "1.0"),
            "P/1.0(OSX Version 12.1 (Build 21C52); 12.1.0; x86_64)");
  // Only the number is lost here. The friendly name has a source of its own and still says 12.1,
  // while the version falls back to 10.9.0.
  fake.version.reset();
  fake.machine = "aarch64";
  EXPECT_EQ(platform::getUserAgent("TalderconLauncherBootstrap", "2.3"),
            "TalderconLauncherBootstrap/2.3(OSX Version 12.1 (Build 21C52); 10.9.0; arm64)");
}

TEST_F(PlatformTest, NetworkAccessNeedsAnAddressedInterfaceUpAndRunning) {
  // Both flags are needed; the cases with only one of them expect no access.
  const unsigned up = IFF_UP | IFF_RUNNING;
  struct Case {
    std::optional<std::vector<platform::InterfaceAddress>> interfaces;
    bool expected;
    const char* what;
  };
  // One interface that is up, running, not loopback and has an IPv4 or IPv6 address is enough,
  // wherever it stands in the list: the search goes on past the link layer entry to the second
  // one.
  const Case cases[] = {
      {std::vector<platform::InterfaceAddress>{{true, up | IFF_LOOPBACK, AF_INET},
                                               {true, up | IFF_LOOPBACK, AF_INET6}},
       false, "loopback only"},
      {std::vector<platform::InterfaceAddress>{{true, up, AF_INET6}}, true, "IPv6 only"},
      {std::vector<platform::InterfaceAddress>{{true, up, AF_INET}}, true, "IPv4"},
      {std::vector<platform::InterfaceAddress>{{true, IFF_UP, AF_INET}}, false, "up, not running"},
      {std::vector<platform::InterfaceAddress>{{true, IFF_RUNNING, AF_INET}}, false,
       "running, not up"},
      {std::vector<platform::InterfaceAddress>{{false, up, AF_UNSPEC}}, false, "no address"},
      {std::vector<platform::InterfaceAddress>{{true, up, AF_PACKET}}, false, "link layer only"},
      {std::vector<platform::InterfaceAddress>{{true, up, AF_PACKET}, {true, up, AF_INET}}, true,
       "second entry"},
      {std::vector<platform::InterfaceAddress>{}, false, "no interfaces"},
      {std::nullopt, false, "list unreadable"},
  };
  for (const auto& c : cases) {
    fake.interfaces = c.interfaces;
    EXPECT_EQ(platform::hasNetworkAccess(), c.expected) << c.what;
  }
}

TEST_F(PlatformTest, MessageBoxes) {
  // The body comes first in the call and the heading second, the reverse of how they are shown.
  platform::showMessageBox("Unable to initialize the network library.", "Taldercon Launcher");
  ASSERT_EQ(fake.alerts.size(), 1u);
  EXPECT_EQ(fake.alerts[0].heading, "Taldercon Launcher");
  EXPECT_EQ(fake.alerts[0].body, "Unable to initialize the network library.");
  EXPECT_EQ(fake.alerts[0].buttons, Args{"OK"});

  // The chosen button is an index into "No", "Yes", so 1 confirms and 0 declines.
  fake.chosenButton = 1;
  EXPECT_TRUE(platform::showConfirmationBox("Cancel the update?", "Taldercon Launcher"));
  fake.chosenButton = 0;
  EXPECT_FALSE(platform::showConfirmationBox("Cancel the update?", "Taldercon Launcher"));
  // One message box and two confirmations make three alerts.
  ASSERT_EQ(fake.alerts.size(), 3u);
  EXPECT_EQ(fake.alerts[1].buttons, (Args{"No", "Yes"}));
  EXPECT_EQ(fake.alerts[1].heading, "Taldercon Launcher");
}

TEST_F(PlatformTest, AnswersAsTheMacOSBuild) {
  EXPECT_TRUE(platform::isOSX());
  EXPECT_TRUE(platform::is64Compatible());
  EXPECT_FALSE(platform::isWindows());
  EXPECT_FALSE(platform::isLinux());
  EXPECT_FALSE(platform::shouldUseJar());
  // The process number comes from the fake and not from the running test.
  EXPECT_EQ(platform::getPID(), 4242);
}

TEST(PlatformOperations, ScopedInstallationRestoresThePreviousOperations) {
  EXPECT_EQ(&platform::operations(), &platform::nativeOperations());
  {
    fake::FakePlatform outer;
    platform::ScopedOperations first(outer);
    {
      fake::FakePlatform inner;
      // Installations nest. Leaving the inner block brings back the outer fake, and only leaving
      // the outer one brings back the native operations, so they have to end in the reverse of
      // their order.
      platform::ScopedOperations second(inner);
      EXPECT_EQ(&platform::operations(), &inner);
    }
    EXPECT_EQ(&platform::operations(), &outer);
  }
  EXPECT_EQ(&platform::operations(), &platform::nativeOperations());
}

TEST(PlatformText, NarrowAndWiden) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  // Each wide element holds one UTF-16 unit, even where wchar_t is larger. The last pair combines
  // to 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, a single character of four bytes in UTF-8.
  const Case roundTrips[] = {
      {L"", ""},
      {L"plain", "plain"},
      {std::wstring{0xe9, L't', 0xe9}, "\xc3\xa9t\xc3\xa9"},
      {std::wstring{0x20ac}, "\xe2\x82\xac"},
      {std::wstring{0xd83d, 0xde00}, "\xf0\x9f\x98\x80"},  // a surrogate pair
  };
  // Both directions are checked, so none of these texts may change on its way there and back.
  for (const auto& c : roundTrips) {
    EXPECT_EQ(platform::narrow(c.wide), c.utf8);
    EXPECT_EQ(platform::widen(c.utf8), c.wide);
  }
  // Only the low 16 bits of an element count.
  EXPECT_EQ(platform::narrow(std::wstring{static_cast<wchar_t>(0x10041)}), "A");
  // A final lead surrogate stands alone instead of reading past the end.
  EXPECT_EQ(platform::narrow(std::wstring{L'a', 0xd83d}), "a\xed\xa0\xbd");
  // Bytes that start no sequence, or one cut off by the end, stand alone.
  EXPECT_EQ(platform::widen("\x80z"), (std::wstring{0x80, L'z'}));
  // The sequence needs three bytes but only two are left, so each byte becomes an element with its
  // own value, 0xe2 and 0x82, and no byte is dropped.
  EXPECT_EQ(platform::widen("a\xe2\x82"), (std::wstring{L'a', 0xe2, 0x82}));
  EXPECT_EQ(platform::widen("\xf0\x9f\x98"), (std::wstring{0xf0, 0x9f, 0x98}));
}

}  // namespace
