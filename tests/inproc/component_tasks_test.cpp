// The bootstrap and component update tasks against the content service,
// with a recording window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "application/tasks/UpdateBootstrap.h"
#include "application/tasks/UpdateVostekComponent.h"
#include "application/tasks/WindowCallbacks.h"
#include "inproc/inproc_fixture.h"
#include "net/NetQueue.h"

namespace {

using inproc_test::RecordingWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test publishes small releases on the content service, hands their entries to an update task
// and then compares what is left in three places: the files under temp, the calls the window
// recorded and the logged breadcrumbs.
class ComponentTaskTest : public inproc_test::InProcessTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below use what the fixture provides. The
    // settings are made here with no options since the bootstrap tests change them through the
    // settings pointer without making any.
    InProcessTest::SetUp();
    make({});
    staging = temp / "tmp/VostekStaging";
  }

  // Runs the task with a queue of its own and keeps what it wrote to standard output in printed.
  // The output is taken back before returning, so a failed expectation in the caller can't leave
  // the capture open. Entries share the one target folder, while each version file has its own
  // path.
  bool updateComponent(const std::vector<UpdateEntry>& entries, const std::string& name = "Game",
                       const std::string& target = "component") {
    zelvik::net::NetQueue queue(userAgent);
    ::testing::internal::CaptureStdout();
    const bool result = UpdateVostekComponent(queue, entries, name, temp / target, staging, window);
    printed = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // The name goes into the file, its content and the manifest path, so releases with different
  // names can be installed into one folder without overwriting each other. For "first" that is
  // first.txt with "content of first", listed in /first.json.
  UpdateEntry smallRelease(const std::string& name, const std::string& version) {
    auto files = releaseFiles(name);
    files.file(name + ".txt", "content of " + name);
    return publish(files, "/" + name + ".json", version);
  }

  zelvik::filesystem::path staging;
};

// The sign alone picks the mode: -1 and -0.25 switch to indeterminate and set no progress, so a
// fraction must not be rounded to 0 first. Other values leave that mode and are passed on without
// clamping, as 150.5 shows. NaN is not less than zero and so takes the same way as a number. The
// five values give 1 + 2 + 2 + 2 + 1 = 8 calls.
TEST(WindowCallbacksTest, ProgressOnlySetsIndeterminateModeForNegativeValues) {
  RecordingWindow window;
  const ProgressCallback progress = windowProgress(window);
  progress(-1);
  progress(0);
  progress(150.5);
  progress(std::numeric_limits<double>::quiet_NaN());
  progress(-0.25);
  EXPECT_THAT(window.calls(),
              ElementsAre("setIndeterminate true", "setIndeterminate false", "setProgress 0",
                          "setIndeterminate false", "setProgress 150.5", "setIndeterminate false",
                          "setProgress nan", "setIndeterminate true"));
}

// The abort callback reads the window's state anew each time it is asked, so a later cancel
// answered with no withdraws an earlier yes. Only the two onCancel calls record a queryCancel; the
// three abort checks leave no trace.
TEST(WindowCallbacksTest, StatusGoesToTheDetailTextAndAbortReadsTheCancelFlag) {
  RecordingWindow window;
  windowDetail(window)("Cleaning up...");
  const AbortCallback abort = windowCancel(window);
  EXPECT_FALSE(abort());
  window.cancelAnswer = true;
  window.onCancel();
  EXPECT_TRUE(abort());
  window.cancelAnswer = false;
  window.onCancel();
  EXPECT_FALSE(abort());
  EXPECT_THAT(window.calls(),
              ElementsAre("setDetailText Cleaning up...", "queryCancel", "queryCancel"));
}

TEST_F(ComponentTaskTest, InstallsEveryEntryAndWritesTheVersionFilesRawInListOrder) {
  UpdateEntry first = smallRelease("first", "1.0.0");
  first.versionFile = temp / "component/.version";
  // The empty version still has a version file, so the old text must be replaced by nothing rather
  // than be left alone.
  UpdateEntry second = smallRelease("second", "");
  second.versionFile = temp / "second.version";
  temp.write("second.version", "old version\n");

  ASSERT_TRUE(updateComponent({first, second}));

  // Both releases go into the same folder, and installing the second must not remove the first
  // one's file as a stray.
  EXPECT_EQ(temp.read("component/first.txt"), "content of first");
  EXPECT_EQ(temp.read("component/second.txt"), "content of second");
  EXPECT_EQ(temp.read("component/.version"), "1.0.0");
  EXPECT_EQ(temp.read("second.version"), "");
  EXPECT_FALSE(temp.exists("tmp/VostekStaging"));
  EXPECT_EQ(printed, "OK\n");

  const std::vector<std::string> calls = window.calls();
  // Stops the test if there are fewer than four calls, as begin() + 4 below would then run past
  // the end. Only the start and the last calls are compared, not the progress in between.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              ElementsAre("resetState", "setProgress 0", "setStatusText Updating Game...",
                          "setDetailText "));
  EXPECT_THAT(window.callsStartingWith("setStatusText"),
              ElementsAre("setStatusText Updating Game..."));
  EXPECT_EQ(window.callsStartingWith("setDetailText").back(), "setDetailText Cleaning up...");
  EXPECT_EQ(window.callsStartingWith("setProgress").back(), "setProgress 100");

  // The breadcrumb shortens the folder to its last name and lists the entries in order. An empty
  // version leaves nothing between "version " and the closing bracket.
  EXPECT_THAT(crumbsWith("will now run."),
              ElementsAre("info update: Vostek update in folder /.../component will now run. (" +
                          first.url + " to version 1.0.0) (" + second.url + " to version )"));
  EXPECT_THAT(crumbsWith("writing version file to: "), testing::SizeIs(2));
}

// The version file is left unset here, which is different from an empty path. The empty component
// name also shows that the status text is put together without a special case for it.
TEST_F(ComponentTaskTest, EntriesWithoutVersionFilesAreSkippedSilently) {
  const UpdateEntry entry = smallRelease("plain", "2.0");
  ASSERT_TRUE(updateComponent({entry}, ""));
  EXPECT_EQ(temp.read("component/plain.txt"), "content of plain");
  EXPECT_THAT(window.callsStartingWith("setStatusText"), ElementsAre("setStatusText Updating ..."));
  EXPECT_THAT(crumbsWith("writing version file"), IsEmpty());
}

TEST_F(ComponentTaskTest, AFailedUpdateTouchesNoVersionFile) {
  UpdateEntry entry = smallRelease("broken", "3.0");
  entry.sha1 = std::string(40, '0');  // no body ever matches
  entry.versionFile = temp / "component/.version";
  // The old version is written beforehand so that a rewritten or emptied file would be noticed,
  // not just a new one.
  temp.write("component/.version", "2.9");

  EXPECT_FALSE(updateComponent({entry}));
  EXPECT_EQ(temp.read("component/.version"), "2.9");
  EXPECT_EQ(printed, "");
}

// The cancel is given before the task starts, so it has to outlast the resetState call with which
// the task begins. Not even the manifest may be requested.
TEST_F(ComponentTaskTest, ACancelledWindowStopsBeforeAnyRequest) {
  UpdateEntry entry = smallRelease("cancelled", "1.0");
  entry.versionFile = temp / "cancelled.version";
  window.onCancel();

  EXPECT_FALSE(updateComponent({entry}));
  EXPECT_FALSE(temp.exists("cancelled.version"));
  EXPECT_FALSE(temp.exists("component/cancelled.txt"));
  EXPECT_THAT(service->requests(), IsEmpty());
}

TEST_F(ComponentTaskTest, TheWalkStopsAtTheFirstVersionFileThatCannotBeOpened) {
  std::vector<UpdateEntry> entries = {smallRelease("a", "1"), smallRelease("b", "2"),
                                      smallRelease("c", "3")};
  entries[0].versionFile = temp / "a.version";
  // The folder "missing" is not there and the task does not create it, so this open fails after
  // a.version has been written and before c.version is reached.
  entries[1].versionFile = temp / "missing/b.version";
  entries[2].versionFile = temp / "c.version";

  EXPECT_FALSE(updateComponent(entries));
  EXPECT_EQ(temp.read("a.version"), "1");
  EXPECT_FALSE(temp.exists("c.version"));
  const std::vector<std::string> errors = crumbsWith("Error opening: ");
  ASSERT_THAT(errors, testing::SizeIs(1));
  EXPECT_TRUE(errors[0].starts_with("error update: Error opening: "));
  EXPECT_TRUE(errors[0].ends_with(", Error message: No such file or directory")) << errors[0];
}

// An entry that names a version file of no path is not one without a file:
// its open fails like any other.
TEST_F(ComponentTaskTest, AVersionFileOfNoPathFailsToOpen) {
  std::vector<UpdateEntry> entries = {smallRelease("empty", "1"), smallRelease("after", "2")};
  entries[0].versionFile = zelvik::filesystem::path();
  entries[1].versionFile = temp / "after.version";

  EXPECT_FALSE(updateComponent(entries));
  // Version files are handled after the install, so the release is in place although the task
  // reports failure.
  EXPECT_EQ(temp.read("component/empty.txt"), "content of empty");
  EXPECT_FALSE(temp.exists("after.version"));
  const std::vector<std::string> errors = crumbsWith("Error opening: ");
  ASSERT_THAT(errors, testing::SizeIs(1));
  EXPECT_TRUE(errors[0].starts_with("error update: Error opening: ")) << errors[0];
}

// The target is the parent of the application directory: with Taldercon.app/Contents the release
// is laid out from Taldercon.app, which is why its paths begin with Contents/ and why the stray
// file beside Contents is removed. The entry's version file is set only to show that this task
// ignores it.
TEST_F(ComponentTaskTest, BootstrapInstallsIntoTheBundleAndWritesNoVersionFile) {
  auto files = releaseFiles("bootstrap");
  files.file("Contents/MacOS/launcher", "new bootstrap", true);
  UpdateEntry entry = publish(files, "/bootstrap.json", "9.9");
  entry.versionFile = temp / "bootstrap.version";
  settings->applicationDirectory = temp / "Taldercon.app/Contents";
  settings->tmpDirectory = temp / "tmp";
  temp.write("Taldercon.app/stray", "not in the release");

  // Declared outside the block so that the result can be asserted after the capture has ended and
  // the queue is gone.
  bool updated;
  {
    zelvik::net::NetQueue queue(userAgent);
    ::testing::internal::CaptureStdout();
    updated = UpdateBootstrap(queue, entry, window, *settings);
    printed = ::testing::internal::GetCapturedStdout();
  }
  ASSERT_TRUE(updated);
  EXPECT_EQ(temp.read("Taldercon.app/Contents/MacOS/launcher"), "new bootstrap");
  EXPECT_EQ(temp.mode("Taldercon.app/Contents/MacOS/launcher") & 0111, 0111u);
  EXPECT_FALSE(temp.exists("Taldercon.app/stray"));
  EXPECT_FALSE(temp.exists("bootstrap.version"));
  EXPECT_FALSE(temp.exists("tmp/VostekStaging"));
  const std::vector<std::string> calls = window.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              ElementsAre("resetState", "setProgress 0",
                          "setStatusText Updating launcher bootstrap...", "setDetailText "));
}

// The parent of "Contents" is empty, that of "/Contents" is the bare root, and an empty path has
// no parent to offer. Installing there could clear folders far outside the bundle, so each is
// refused before a request is made, with one breadcrumb per case.
TEST_F(ComponentTaskTest, BootstrapRefusesATargetWithoutComponents) {
  const UpdateEntry entry = smallRelease("bootstrap", "9.9");
  settings->tmpDirectory = temp / "tmp";
  for (const char* applicationDirectory : {"Contents", "/Contents", ""}) {
    SCOPED_TRACE(applicationDirectory);
    settings->applicationDirectory = zelvik::filesystem::path::fromUnixyPath(applicationDirectory);
    zelvik::net::NetQueue queue(userAgent);
    EXPECT_FALSE(UpdateBootstrap(queue, entry, window, *settings));
  }
  EXPECT_THAT(service->requests(), IsEmpty());
  EXPECT_THAT(crumbsWith("Refusing to update the bootstrap"), testing::SizeIs(3));
}

}  // namespace
