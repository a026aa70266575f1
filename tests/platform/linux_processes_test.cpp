/*
 * Checks how child processes are started, waited for and refused, using small shell scripts as the
 * children. A script reports what it saw by writing to a file in a temporary directory, and the
 * test reads that file back. For a child that is waited for, the file is complete when the call
 * returns; for a detached one the test has to poll. The program running these tests must be named
 * test_platform, because a new instance is looked up in the bundle under that name.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LinuxPlatformOperations.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace {

namespace platform = zelvik::platform;
using ::testing::ElementsAre;
using Args = std::vector<std::string>;

// A file that can't be opened gives an empty string, not an error; awaitFile() returns the same
// after its deadline.
std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty lines are kept, while the line feed at the end adds no entry: "a\n\n" gives "a" and "". An
// empty last argument can be recognised this way.
Args linesOf(const std::string& text) {
  Args result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Polls until the file exists (a detached child writes it); its content.
std::string awaitFile(const std::string& name) {
  // The deadline keeps a child that never writes from hanging the test run. The caller then fails
  // on the missing lines.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (access(name.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return readFile(name);
}

// Shell scripts stand for the children; the stand-in itself never runs a shell.
class ChildProcessTest : public ::testing::Test {
 protected:
  ~ChildProcessTest() override {
    // Detached instances end on their own; their remains are collected here.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // An executable script at relative with the given body.
  std::string script(const std::string& relative, const std::string& body) {
    // The kernel runs the file through the interpreter named in the first line, so the script can
    // be launched directly as an executable.
    temp.write(relative, "#!/bin/sh\n" + body);
    temp.chmod(relative, 0755);
    return temp.text(relative);
  }

  platform::PlatformOperations& native = platform::nativeOperations();
  test_support::TempDir temp;
};

TEST_F(ChildProcessTest, ArgumentsAreMainsArgv) {
  // /proc/self/cmdline holds the same argument vector, NUL-separated.
  Args expected;
  std::istringstream in(readFile("/proc/self/cmdline"));
  // Each argument ends with a NUL, so the last one adds no empty entry.
  for (std::string argument; std::getline(in, argument, '\0');) expected.push_back(argument);
  EXPECT_EQ(native.processArguments(), expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_THAT(expected[0], ::testing::EndsWith("test_platform"));
}

TEST_F(ChildProcessTest, ChildRunsInItsDirectoryWithItsArgumentsLiterally) {
  const std::string out = temp.text("out.txt");
  platform::ChildLaunch launch;
  // The first command creates the file with the working directory, the second appends one line per
  // argument. The blanks in the folder and file names check that the path is passed whole.
  launch.executable = script(
      "App Folder/run me", "pwd > '" + out + "'; printf '%s\\n' \"$@\" >> '" + out + "'; exit 7\n");
  launch.workingDirectory = temp.text("App Folder");
  // A shell would split, run or unquote the first three and could lose the empty one. Had the
  // second been run, it would have left a file named "injected" in the working directory.
  launch.arguments = {"two words", "$(touch injected)", "'quoted'", ""};
  const platform::ChildOutcome outcome = native.runChild(launch);
  EXPECT_TRUE(outcome.started);
  // The status is the exit code of the script, 7.
  EXPECT_EQ(outcome.terminationStatus, 7);
  EXPECT_THAT(linesOf(readFile(out)), ElementsAre(temp.text("App Folder"), "two words",
                                                  "$(touch injected)", "'quoted'", ""));
  EXPECT_FALSE(temp.exists("App Folder/injected"));
}

TEST_F(ChildProcessTest, AChildNotWaitedForRunsOnAfterTheCall) {
  const std::string gate = temp.text("gate");
  const std::string out = temp.text("out.txt");
  platform::ChildLaunch launch;
  // Blocks until the test opens the gate: a call that waited would never return.
  launch.executable = script(
      "gated", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done; echo ran > '" + out + "'\n");
  launch.wait = false;
  const platform::ChildOutcome outcome = native.runChild(launch);
  EXPECT_TRUE(outcome.started);
  // The gate is still closed, so the child can't have written anything when the call returns.
  EXPECT_FALSE(temp.exists("out.txt"));
  // The loop below also waits for content, because the shell creates out.txt before echo writes to
  // it.
  temp.write("gate", "");
  while (!temp.exists("out.txt") || readFile(out).empty()) std::this_thread::yield();
  EXPECT_EQ(readFile(out), "ran\n");
}

TEST_F(ChildProcessTest, EndThroughASignalIsANonZeroStatus) {
  platform::ChildLaunch launch;
  // $$ is the process number of the script's own shell, so the child kills itself. There is no
  // exit code then, and the status is the signal number, 9.
  launch.executable = script("killed", "kill -9 $$\n");
  const platform::ChildOutcome outcome = native.runChild(launch);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.terminationStatus, 9);
}

TEST_F(ChildProcessTest, RefusedStartsAreNamed) {
  // This one can be started, so the last case can fail only because of its working directory.
  script("runnable", "exit 0\n");
  temp.write("not executable", "#!/bin/sh\nexit 0\n");
  temp.chmod("not executable", 0644);
  temp.mkdir("a folder");
  struct Case {
    std::string executable;
    std::string workingDirectory;
    const char* reason;
  };
  const Case cases[] = {
      {temp.text("missing"), "", "launch path not accessible"},
      {temp.text("not executable"), "", "launch path not accessible"},
      {temp.text("a folder"), "", "launch path not accessible"},
      {temp.text("runnable"), temp.text("no such folder"), "working directory doesn't exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const platform::ChildOutcome outcome =
        native.runChild({c.executable, {"--x"}, c.workingDirectory});
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.errorName, "NSInvalidArgumentException");
    EXPECT_EQ(outcome.errorReason, c.reason);
  }
}

TEST_F(ChildProcessTest, NewInstanceIsTheBundlesExecutableDetached) {
  // The instance started is the bundle's executable of this program's name.
  const std::string name = "test_platform";
  for (const std::string& folder : {std::string("Contents/MacOS/"), std::string()}) {
    SCOPED_TRACE(folder);
    // The folder's length tells the two layouts apart: Bundle15.app has Contents/MacOS/,
    // Bundle0.app has the executable at its top.
    const std::string bundle = "Bundle" + std::to_string(folder.size()) + ".app";
    const std::string out = temp.text(bundle + ".out");
    // The script writes to a .part file and renames it at the end, so the awaited name appears
    // only with its full content. Field 6 of /proc/<pid>/stat is the session number.
    script(bundle + "/" + folder + name,
           "{ printf '%s\\n' \"$@\"; readlink /proc/$$/fd/0; cut -d' ' -f6 /proc/$$/stat; "
           "echo $$; } > '" +
               out + ".part' && mv '" + out + ".part' '" + out + "'\n");
    ASSERT_TRUE(native.openNewInstance(temp.text(bundle), {"--a b", "c"}));
    const Args seen = linesOf(awaitFile(out));
    // Two arguments, the target of standard input, the session and the process number make five
    // lines. This must hold before they are indexed.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "--a b");
    EXPECT_EQ(seen[1], "c");
    EXPECT_EQ(seen[2], "/dev/null");
    // A process whose session number equals its own process number leads that session, so it is
    // detached from the one that started it.
    EXPECT_EQ(seen[3], seen[4]) << "a session of its own";
  }
  EXPECT_FALSE(native.openNewInstance(temp.text("Missing.app"), {}));
}

}  // namespace
