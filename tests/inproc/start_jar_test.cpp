// The legacy Java launcher's command line and its start as a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "application/BuildConfig.h"
#include "application/tasks/LaunchApplicationMac.h"
#include "application/tasks/StartJar.h"
#include "inproc/inproc_fixture.h"
#include "net/ProxyInformation.h"
#include "platform/PlatformOperations.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using inproc_test::NativeChildren;

// Sets up the proxy, starts the Java launcher through StartJar and compares the child launch the
// platform recorded. ProxyInformation::instance is shared by the whole process, so the constructor
// copies its host and port and the destructor puts them back, even when an assertion ends the test
// early.
class StartJarTest : public inproc_test::InProcessTest {
 protected:
  StartJarTest() : savedProxy_(ProxyInformation::instance) {}
  ~StartJarTest() override {
    ProxyInformation::instance.proxyHost = savedProxy_.proxyHost;
    ProxyInformation::instance.proxyPort = savedProxy_.proxyPort;
  }

  void setProxy(const std::string& host, const std::string& port) {
    ProxyInformation::instance.proxyHost = host;
    ProxyInformation::instance.proxyPort = port;
  }
  // This path and javaPath are read from settings, so a test calls make before using them.
  std::string jarPath() const {
    return (settings->launcherComponentDirectory / "launcher.jar").toUnixyPath();
  }
  std::string javaPath() const {
    return (settings->javaDirectory / "jre.bundle/Contents/Home/bin/java").toUnixyPath();
  }
  // Looks for a line of this severity whose text after the prefix equals the given text in full; a
  // partial match does not count.
  bool loggedLine(const std::string& severity, const std::string& text) const {
    for (const std::string& line : lines)
      if (line.starts_with("[" + severity + ":") && decision_test::withoutPrefix(line) == text)
        return true;
    return false;
  }

 private:
  struct Proxy {
    explicit Proxy(const ProxyInformation& from)
        : proxyHost(from.proxyHost), proxyPort(from.proxyPort) {}
    std::string proxyHost;
    std::string proxyPort;
  } savedProxy_;
};

TEST_F(StartJarTest, TheCommandLineFollowsTheSystemNameTheProxyAndTheOptions) {
  struct Case {
    const char* name;
    std::string versionText;
    std::string proxyHost;
    std::string proxyPort;
    std::vector<std::string> options;
    std::vector<std::string> extra;  // after "-cp" <jar> <main class>
  };
  // The Windows 10 match is case-sensitive and finds the name anywhere in the text. The proxy
  // options need both host and port. In the last case first, --repair and --skipUpdate do not
  // reach Java, while --flag, "a b" and last do, in that order and after the proxy.
  const std::vector<Case> cases = {
      {"plain", "Version 12.1 (Build 21C52)", "", "", {}, {}},
      {"Windows 10 inside a longer name",
       "Windows 10 Pro Workstation Edition",
       "",
       "",
       {},
       {"--winTen"}},
      {"another letter case", "windows 10", "", "", {}, {}},
      {"another version", "Windows 11", "", "", {}, {}},
      {"proxy",
       "12.1",
       "proxy.test",
       "3128",
       {},
       {"--proxyHost", "proxy.test", "--proxyPort", "3128"}},
      {"host without port", "12.1", "proxy.test", "", {}, {}},
      {"port without host", "12.1", "", "3128", {}, {}},
      {"all, then the Java options",
       "Windows 10",
       "h",
       "1",
       {"first", "--flag", "a b", "--repair", "--skipUpdate", "last"},
       {"--winTen", "--proxyHost", "h", "--proxyPort", "1", "--flag", "a b", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.options);
    platform.versionText = c.versionText;
    // The platform keeps its launches from round to round; clearing them leaves exactly this
    // round's at index 0.
    platform.children.clear();
    setProxy(c.proxyHost, c.proxyPort);

    EXPECT_TRUE(StartJar(*settings));

    ASSERT_EQ(platform.children.size(), 1u);
    const zelvik::platform::ChildLaunch& child = platform.children[0];
    std::vector<std::string> expected = {"-cp", jarPath(), BootstrapBuildConfig.javaMainClass};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_THAT(child.arguments, ElementsAreArray(expected));
    EXPECT_EQ(child.executable, javaPath());
    EXPECT_EQ(child.workingDirectory, gameDataText());
    EXPECT_TRUE(child.wait);
  }
}

TEST_F(StartJarTest, TheJavaProgramGetsEveryArgumentLiterallyInTheGameDataDirectory) {
  make({"--name", "two words", "--cmd=$(touch injected)", "'quoted'"});
  const std::string record = temp.text("arguments.txt");
  const std::string java = javaPath();
  // Stands in for Java with a script that writes its working directory, then each argument on a
  // line of its own. The first write truncates the record, so the second round starts afresh. The
  // substr removes the temporary directory and its slash: with "/t" and "/t/a/java" it starts at 3
  // and gives "a/java".
  temp.write(java.substr(temp.text().size() + 1),
             "#!/bin/sh\npwd > '" + record + "'\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
  temp.chmod(java.substr(temp.text().size() + 1), 0755);
  NativeChildren native;
  // While this is in scope, launches go to native, which really runs them, and no longer to the
  // fixture's platform.
  const zelvik::platform::ScopedOperations scoped(native);

  for (bool proxy : {false, true}) {
    SCOPED_TRACE(proxy);
    setProxy(proxy ? "proxy.test" : "", proxy ? "8080" : "");
    lines.clear();
    // StartJar asks for a launch that waits for the child, so the record is complete when it is
    // read below.
    ASSERT_TRUE(StartJar(*settings));

    std::vector<std::string> expected = {gameDataText(), "-cp", jarPath(),
                                         BootstrapBuildConfig.javaMainClass};
    if (proxy)
      expected.insert(expected.end(), {"--proxyHost", "proxy.test", "--proxyPort", "8080"});
    expected.insert(expected.end(), {"--name", "two words", "--cmd=$(touch injected)", "'quoted'"});
    std::vector<std::string> recorded;
    std::istringstream in(temp.read("arguments.txt"));
    // One line is one argument only because no argument here contains a line break.
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    EXPECT_THAT(recorded, ElementsAreArray(expected));
    // A shell would have run the touch in the working directory and left this file behind.
    EXPECT_FALSE(temp.exists("home/Library/Application Support/taldercon/injected"));
    EXPECT_TRUE(loggedLine("Info", "Launch directory " + gameDataText()));
    EXPECT_TRUE(loggedLine("Info", "Launch file: " + java));
  }
}

TEST_F(StartJarTest, ARefusedStartLogsTheNameAndReasonAndFails) {
  make({});
  NativeChildren native;
  const zelvik::platform::ScopedOperations scoped(native);
  // No Java program was written in this test, so the real start has nothing to run.
  EXPECT_FALSE(StartJar(*settings));
  EXPECT_TRUE(loggedLine("Error", "NSInvalidArgumentException"));
  EXPECT_TRUE(loggedLine("Error", "launch path not accessible"));
  EXPECT_THAT(platform.alerts, IsEmpty());
  EXPECT_THAT(native.alerts, IsEmpty());
}

TEST_F(StartJarTest, AnEmptyWorkingDirectoryIsNotSet) {
  make({});
  platform.childOutcome.terminationStatus = 3;  // not looked at
  // The empty argument must survive as an argument, while the empty directory means none is set.
  // The final false comes out as the launch's wait.
  EXPECT_TRUE(launchApplication(temp / "bin/tool", {"a", ""}, "", false));
  ASSERT_EQ(platform.children.size(), 1u);
  EXPECT_EQ(platform.children[0].workingDirectory, "");
  EXPECT_THAT(platform.children[0].arguments, ElementsAre("a", ""));
  EXPECT_FALSE(platform.children[0].wait);
  for (const std::string& line : lines) EXPECT_EQ(line.find("Launch directory"), std::string::npos);
}

}  // namespace
