// The update task against loopback content services: installs, updates,
// failures, aborts at each checkpoint and manifests or folders that try to
// lead a write outside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application/tasks/VostekUpdate.h"
#include "logging/LogSystem.h"
#include "lzma/lzma_fixtures.h"
#include "net/HostMigration.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "support/CapturedLog.h"
#include "support/ContentService.h"
#include "support/TempDir.h"
#include "update/update_support.h"
#include "utils/SHA1.h"
#include "vostek/Manifests.h"

namespace {

using update_test::Encoding;
using update_test::ReleaseFiles;
using zelvik::filesystem::path;

// The tests compare these texts whole and use kDownloading and kUpdating as moments to change the
// disk in mid-run. A full run reports kManifest first, then the others in the order they stand
// here.
constexpr const char* kInspecting = "Inspecting current version and preparing for update...";
constexpr const char* kDownloading = "Downloading update files...";
constexpr const char* kUpdating = "Updating...";
constexpr const char* kCleaning = "Cleaning up...";
constexpr const char* kManifest = "Downloading manifest...";
// A log line, not a status. It is expected when no usable manifest came out, be it for lack of
// entries, a failed retrieval or a refused path, and must be absent when the user aborted.
constexpr const char* kInvalid =
    "Specified file is not a valid manifest or there was an error while reading the file.";

// What the three callbacks saw. abort answers true from its abortFrom-th poll
// on (counted from 1; 0 never).
struct Callbacks {
  // Guards progress alone, which may be reported from a thread other than the test's; status and
  // polls are written outside it.
  std::mutex mutex;
  std::vector<double> progress;
  std::vector<std::string> status;
  int polls = 0;
  int abortFrom = 0;
  // Runs inside the status callback, so the task waits at that step until it returns. That is what
  // lets a test change files between two phases without any timing.
  std::function<void(const std::string&)> onStatus;

  // The three functions hold this, so the struct must stay alive and in place for as long as the
  // task may call them.
  ProgressCallback progressCallback() {
    return [this](double value) {
      std::lock_guard<std::mutex> lock(mutex);
      progress.push_back(value);
    };
  }
  StatusCallback statusCallback() {
    return [this](const std::string& text) {
      status.push_back(text);
      if (onStatus) onStatus(text);
    };
  }
  AbortCallback abortCallback() {
    // The count comes first in the condition so that polls rises even when abortFrom is 0. With
    // abortFrom 3 the answers are false, false, then true from there on.
    return [this] { return ++polls >= abortFrom && abortFrom > 0; };
  }
};

// Each test has its own service, queue and temporary folder. publish() puts a release on the
// service and returns the entry for it, run() hands entries to the task, and the standard output
// and log lines are kept for the checks.
class UpdateTaskTest : public captured::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // The queue's worker logs too, while the test reads the lines.
    logging::setLogHandler([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(linesMutex_);
      lines_.emplace_back(line);
    });
    vostek::init();
    ASSERT_TRUE(zelvik::net::initialize());
    // The host pairs are global to the process, so the old ones are put back in TearDown(). Empty
    // pairs keep requests on the loopback service; a test that wants a second host sets its own.
    savedPairs_ = zelvik::net::migrationHostPairs();
    zelvik::net::setMigrationHostPairs({{{"", ""}, {"", ""}}});
    zelvik::net::NetRequest::setInNewHostsTreatmentGroup(false);
    service_ = std::make_unique<test_support::ContentService>(0);
    queue_ = std::make_unique<zelvik::net::NetQueue>();
    target_ = tmp_ / "target";
    staging_ = tmp_ / "staging";
  }
  void TearDown() override {
    // The queue goes first: its requests still talk to the service, and its worker logs into the
    // lines_ of this fixture.
    queue_.reset();
    service_.reset();
    zelvik::net::setMigrationHostPairs(savedPairs_);
    LogTest::TearDown();
  }

  std::string base() const { return service_->url(""); }

  // Serves the manifest and its objects; the entry names the manifest.
  UpdateEntry publish(const ReleaseFiles& release, const std::string& name,
                      test_support::ContentService* service = nullptr) {
    if (!service) service = service_.get();
    // The text is made once, so that the SHA-1 in the entry is that of the very bytes served.
    const std::string text = release.text();
    const std::string url = service->url("/manifests/" + name + ".json");
    service->put(url, text);
    // Object URLs keep the base the release was built with, even when another service is given;
    // only the manifest's URL follows the service.
    for (const auto& [sha1, bytes] : release.objects())
      service->put(release.objectUrl(sha1), bytes);
    return {name, url, SHA1::from_string(text), std::nullopt};
  }

  bool run(const std::vector<UpdateEntry>& entries, Callbacks& callbacks) {
    // The task prints OK on success and nothing on failure, which the tests read from stdout_.
    // Googletest allows one capture at a time, so it has to be ended before the next run.
    testing::internal::CaptureStdout();
    const bool result =
        vostekUpdate(*queue_, entries, target_, staging_, callbacks.progressCallback(),
                     callbacks.statusCallback(), callbacks.abortCallback());
    stdout_ = testing::internal::GetCapturedStdout();
    return result;
  }

  bool has(const std::string& text) { return count(text) > 0; }
  // Counts lines, not occurrences: a line that holds the text twice adds 1.
  int count(const std::string& text) {
    std::lock_guard<std::mutex> lock(linesMutex_);
    int n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }
  // The first line that holds text; empty when none does.
  std::string lineWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(linesMutex_);
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) return line;
    return std::string();
  }
  void clearLines() {
    std::lock_guard<std::mutex> lock(linesMutex_);
    lines_.clear();
  }
  int objectRequests() {
    int n = 0;
    // rfind with position 0 can only match at the start, so manifest requests are left out.
    // Repeated attempts for one object each count.
    for (const auto& request : service_->requests()) n += request.path.rfind("/objects/", 0) == 0;
    return n;
  }
  std::string readLink(const std::string& relative) const {
    char buffer[4096];
    const ssize_t n = ::readlink(tmp_.text(relative).c_str(), buffer, sizeof buffer);
    // readlink() adds no terminating zero, so the string is built from the returned length. A
    // missing path or one that is no link gives an empty string.
    return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
  }
  // True if any of the owner, group or other execute bits is set.
  bool executable(const std::string& relative) const { return (tmp_.mode(relative) & 0111) != 0; }

  test_support::TempDir tmp_;
  std::unique_ptr<test_support::ContentService> service_;
  std::unique_ptr<zelvik::net::NetQueue> queue_;
  path target_;
  path staging_;
  std::string stdout_;
  zelvik::net::MigrationHostPairs savedPairs_;
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

TEST_F(UpdateTaskTest, InstallsThenUpdatesChangedAddedAndRemovedFiles) {
  const std::string big = lzma_fixtures::makeData(300000, 11);
  ReleaseFiles v1(base());
  v1.file("bin/tool", "#!/bin/sh\necho tool\n", true);
  v1.file("lib/a.txt", "alpha");
  v1.file("lib/big.dat", big, false, Encoding::Lzma);
  v1.file("docs/readme", "read me");
  // Even an empty file has an object. The five requests counted below are the script, "alpha", the
  // LZMA stream, "read me" and this one.
  v1.file("empty", "");
  v1.file("copy-of-alpha", "alpha");
  v1.link("current", "lib");
  v1.dir("cache");

  Callbacks first;
  ASSERT_TRUE(run({publish(v1, "v1")}, first));
  EXPECT_EQ(stdout_, "OK\n");
  EXPECT_EQ(tmp_.read("target/bin/tool"), "#!/bin/sh\necho tool\n");
  EXPECT_TRUE(executable("target/bin/tool"));
  EXPECT_FALSE(executable("target/lib/a.txt"));
  EXPECT_EQ(tmp_.read("target/lib/big.dat"), big);
  EXPECT_EQ(tmp_.read("target/empty"), "");
  EXPECT_EQ(tmp_.read("target/copy-of-alpha"), "alpha");
  EXPECT_EQ(readLink("target/current"), "lib");
  EXPECT_TRUE(tmp_.exists("target/cache"));
  EXPECT_FALSE(tmp_.exists("staging"));
  // One object per content: "alpha" is fetched once for both files.
  EXPECT_EQ(objectRequests(), 5);
  EXPECT_EQ(first.status,
            (std::vector<std::string>{kManifest, kInspecting, kDownloading, kUpdating, kCleaning}));
  // The run ends on -1, the mark for progress of unknown extent, which comes after the 100 of the
  // last operation.
  EXPECT_EQ(first.progress.back(), -1);
  EXPECT_EQ(first.progress[first.progress.size() - 2], 100);

  // The copy takes the objects along, so a needless request for an unchanged file would succeed
  // and show up only in the count of requests.
  ReleaseFiles v2 = v1;
  v2.file("lib/a.txt", "alpha, changed");
  v2.file("new/added", big + "more", false, Encoding::Lzma);
  // This was the only file in docs, and the folder is not listed by itself, so the folder has to
  // go too.
  v2.remove("docs/readme");
  v2.remove("current");
  v2.link("current", "bin");
  // Same bytes with another flag: the permissions must change without a download. The two objects
  // fetched are the new text of lib/a.txt and the LZMA stream of new/added.
  v2.file("bin/tool", "#!/bin/sh\necho tool\n", false);
  const int before = objectRequests();
  Callbacks second;
  ASSERT_TRUE(run({publish(v2, "v2")}, second));
  EXPECT_EQ(stdout_, "OK\n");
  EXPECT_EQ(tmp_.read("target/lib/a.txt"), "alpha, changed");
  EXPECT_EQ(tmp_.read("target/new/added"), big + "more");
  EXPECT_FALSE(tmp_.exists("target/docs"));
  EXPECT_EQ(readLink("target/current"), "bin");
  EXPECT_FALSE(executable("target/bin/tool"));
  EXPECT_EQ(tmp_.read("target/lib/big.dat"), big);
  // Only the two new contents travel.
  EXPECT_EQ(objectRequests() - before, 2);
}

TEST_F(UpdateTaskTest, UpToDateTargetNeedsNoDownloadAndNoOperation) {
  ReleaseFiles v1(base());
  v1.file("a", "a");
  const UpdateEntry entry = publish(v1, "v1");
  Callbacks install;
  ASSERT_TRUE(run({entry}, install));
  const int before = objectRequests();
  Callbacks again;
  ASSERT_TRUE(run({entry}, again));
  EXPECT_EQ(objectRequests(), before);
  EXPECT_EQ(stdout_, "OK\n");
  EXPECT_EQ(again.status,
            (std::vector<std::string>{kManifest, kInspecting, kDownloading, kUpdating, kCleaning}));
  // After the manifest's own values only the two indeterminate marks.
  std::vector<double> tail;
  // Collects everything from the first negative value on. A download or operation reporting after
  // that mark would lengthen the list beyond the two marks expected.
  for (double value : again.progress)
    if (value < 0 || !tail.empty()) tail.push_back(value);
  EXPECT_EQ(tail, (std::vector<double>{-1, -1}));
  EXPECT_FALSE(tmp_.exists("staging"));
}

TEST_F(UpdateTaskTest, OperationProgressCountsOperations) {
  ReleaseFiles v1(base());
  for (const char* name : {"a", "b", "c", "d"}) v1.file(name, name);
  Callbacks callbacks;
  ASSERT_TRUE(run({publish(v1, "v1")}, callbacks));
  // Operations share the span from 85 to 100. Four of them add 15 / 4 = 3.75 each, which gives
  // 88.75, 92.5, 96.25 and 100; the strict comparison leaves out a value of exactly 85.
  std::vector<double> after;
  for (double value : callbacks.progress)
    if (value > 85) after.push_back(value);
  EXPECT_EQ(after, (std::vector<double>{88.75, 92.5, 96.25, 100}));
  for (double value : callbacks.progress) {
    EXPECT_GE(value, -1);
    EXPECT_LE(value, 100);
  }
}

TEST_F(UpdateTaskTest, EmptyCallbacksAreReplaced) {
  ReleaseFiles v1(base());
  v1.file("a", "a");
  const UpdateEntry entry = publish(v1, "v1");
  testing::internal::CaptureStdout();
  // Calling an empty std::function throws std::bad_function_call, so the task has to put something
  // callable in place of each one.
  EXPECT_TRUE(vostekUpdate(*queue_, {entry}, target_, staging_, {}, {}, {}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK\n");
  EXPECT_EQ(tmp_.read("target/a"), "a");
}

TEST_F(UpdateTaskTest, NoEntriesIsNoManifest) {
  Callbacks callbacks;
  EXPECT_FALSE(run({}, callbacks));
  EXPECT_TRUE(has(kInvalid));
  // With nothing to fetch the task gives up before its first status, and before it makes either
  // folder.
  EXPECT_TRUE(callbacks.status.empty());
  EXPECT_TRUE(callbacks.progress.empty());
  EXPECT_FALSE(tmp_.exists("target"));
  EXPECT_FALSE(tmp_.exists("staging"));
}

TEST_F(UpdateTaskTest, AnyFailedManifestOfSeveralFailsTheUpdate) {
  ReleaseFiles installed(base());
  installed.file("one/a", "a");
  installed.file("two/b", "b");
  Callbacks install;
  ReleaseFiles one(base());
  one.file("one/a", "a");
  ReleaseFiles two(base());
  two.file("two/b", "b");
  ASSERT_TRUE(run({publish(one, "one"), publish(two, "two")}, install));

  // The second release's manifest is gone: merging the first alone would
  // remove everything of the second.
  UpdateEntry missing = publish(two, "two");
  // Only the service forgets the manifest; the entry still names it, so the failure shows up as a
  // failed request.
  service_->remove(missing.url);
  Callbacks update;
  EXPECT_FALSE(run({publish(one, "one"), missing}, update));
  EXPECT_TRUE(has("Could not get manifest from vostek backend."));
  EXPECT_TRUE(has(kInvalid));
  EXPECT_EQ(tmp_.read("target/two/b"), "b");

  // A manifest whose body does not match its SHA-1: four attempts in all.
  UpdateEntry wrong = publish(two, "two");
  // The served manifest stays intact and only the expected hash is changed, so every attempt gets
  // a full body that does not match.
  wrong.sha1 = SHA1::from_string("something else");
  // The runs above asked for this same URL, so only the difference counts.
  const auto before = service_->requests(wrong.url).size();
  Callbacks mismatch;
  // Here the failing entry comes first, in the run before it came last: neither position may let
  // the other release through alone.
  EXPECT_FALSE(run({wrong, publish(one, "one")}, mismatch));
  EXPECT_EQ(service_->requests(wrong.url).size() - before, 4u);
  EXPECT_EQ(tmp_.read("target/two/b"), "b");
}

TEST_F(UpdateTaskTest, ObjectWithTheWrongSha1IsRequestedFourTimes) {
  ReleaseFiles v1(base());
  v1.file("good", "good");
  v1.file("bad", "the published content");
  const UpdateEntry entry = publish(v1, "v1");
  const std::string badUrl = v1.objectUrl(SHA1::from_string("the published content"));
  // Replaces the body behind the URL, which still carries the SHA-1 of the published content, so
  // each answer arrives whole and fails the comparison.
  service_->put(badUrl, "other bytes");
  Callbacks callbacks;
  EXPECT_FALSE(run({entry}, callbacks));
  EXPECT_EQ(service_->requests(badUrl).size(), 4u);
  // One report for the object after its last attempt, not one for each of the four.
  EXPECT_EQ(count("Download of " + badUrl + " failed."), 1);
  EXPECT_EQ(count("Some downloads failed, update will not proceed."), 1);
  EXPECT_EQ(stdout_, "");
  // The good object was still awaited and staged; the target is untouched.
  EXPECT_EQ(tmp_.read("staging/" + SHA1::from_string("good")), "good");
  EXPECT_FALSE(tmp_.exists("target/good"));
}

TEST_F(UpdateTaskTest, ObjectMissingOnBothHostsIsTriedOnceThenFourTimesOnTheFallback) {
  test_support::ContentService fallback(0);
  const std::string primaryHost = service_->url("").substr(7);
  const std::string fallbackHost = fallback.url("").substr(7);
  zelvik::net::setMigrationHostPairs({{{primaryHost, fallbackHost}, {"", ""}}});

  ReleaseFiles v1(base());
  v1.file("present", "present");
  v1.file("missing", "missing content");
  const UpdateEntry entry = publish(v1, "v1");
  // The fallback needs the same content, or "present" could not be had from it either. The
  // returned entry is not needed, since the run uses the one from the first service.
  publish(v1, "v1", &fallback);
  const std::string sha1 = SHA1::from_string("missing content");
  service_->remove(v1.objectUrl(sha1));
  fallback.remove(v1.objectUrl(sha1));

  Callbacks callbacks;
  EXPECT_FALSE(run({entry}, callbacks));
  const std::string objectPath = "/objects/" + sha1;
  // The first failure moves the request to the other host and is not repeated here. The four
  // attempts then start there, which makes five requests for the object.
  EXPECT_EQ(service_->requests(objectPath).size(), 1u);
  EXPECT_EQ(fallback.requests(objectPath).size(), 4u);
  // The message names the URL as migration left it.
  EXPECT_EQ(count("Download of " + fallback.url(objectPath) + " failed."), 1);
  EXPECT_EQ(count("Some downloads failed, update will not proceed."), 1);
  EXPECT_FALSE(tmp_.exists("target/present"));
}

TEST_F(UpdateTaskTest, FailedOperationStopsTheUpdate) {
  ReleaseFiles v1(base());
  for (const char* name : {"a", "b", "c", "d", "e"}) v1.file(name, std::string("content ") + name);
  Callbacks callbacks;
  // The third file's object disappears before the operations run.
  callbacks.onStatus = [this](const std::string& text) {
    // At this status the objects lie in staging under the SHA-1 of their content and no operation
    // has run, so removing one makes exactly that operation fail.
    if (text == kUpdating)
      std::remove(tmp_.text("staging/" + SHA1::from_string("content c")).c_str());
  };
  EXPECT_FALSE(run({publish(v1, "v1")}, callbacks));
  // Operations done before the failure are not undone: a and b stay, c fails, and d and e are not
  // tried.
  EXPECT_EQ(tmp_.read("target/b"), "content b");
  EXPECT_FALSE(tmp_.exists("target/c"));
  EXPECT_FALSE(tmp_.exists("target/d"));
  EXPECT_TRUE(has("Update failed for: /.../c, Error: No such file or directory"));
  EXPECT_EQ(stdout_, "");
  EXPECT_TRUE(tmp_.exists("staging"));
  // No cleaning step follows a failure, which is why the staging folder is still there.
  EXPECT_EQ(callbacks.status.back(), kUpdating);
}

// The copy's temporary is a name beside the file, which the release itself
// may hold.
TEST_F(UpdateTaskTest, ChangedFileBesideAFileNamedLikeItsTemporary) {
  ReleaseFiles v1(base());
  v1.file("x", "first x");
  v1.file("x.tmp", "a file of the release");
  // Takes the second candidate as well, so that the copy of x has to look further than one step
  // for a free name.
  v1.file("x.tmp1", "another file of the release");
  Callbacks install;
  ASSERT_TRUE(run({publish(v1, "v1")}, install));

  ReleaseFiles v2 = v1;
  v2.file("x", "second x");
  Callbacks update;
  ASSERT_TRUE(run({publish(v2, "v2")}, update));
  EXPECT_EQ(stdout_, "OK\n");
  EXPECT_EQ(tmp_.read("target/x"), "second x");
  EXPECT_EQ(tmp_.read("target/x.tmp"), "a file of the release");
  EXPECT_EQ(tmp_.read("target/x.tmp1"), "another file of the release");
  // The next name after the two taken ones; no temporary may be left there once the copy is done.
  EXPECT_FALSE(tmp_.exists("target/x.tmp2"));

  // The next inspection finds the release as published: nothing to do.
  const int before = objectRequests();
  Callbacks again;
  ASSERT_TRUE(run({publish(v2, "v2")}, again));
  // Had the update of x overwritten or removed one of its neighbours, this inspection would find
  // it changed and fetch it again.
  EXPECT_EQ(objectRequests(), before);
}

// An object no request can be built for stops the task before anything is
// queued, also the objects planned before it.
TEST_F(UpdateTaskTest, DownloadOfAnUnknownEncodingQueuesNoRequestAtAll) {
  ReleaseFiles v1(base());
  v1.file("a", "a");
  v1.file("b", "b");
  // The name z sorts behind a and b, so two good downloads are already planned when this one
  // fails. Its raw download has no URL and cannot stand in.
  v1.fileEncodedAs("z", "zipped?", "zstd");
  const std::string url = v1.objectUrl(SHA1::from_string("zipped?"));
  Callbacks callbacks;
  EXPECT_FALSE(run({publish(v1, "v1")}, callbacks));
  EXPECT_EQ(count("Could not construct download object for " + url), 1);
  EXPECT_EQ(objectRequests(), 0);
  EXPECT_EQ(stdout_, "");
  EXPECT_FALSE(tmp_.exists("target/a"));
  // The failure comes before the downloading phase is even announced.
  EXPECT_EQ(std::find(callbacks.status.begin(), callbacks.status.end(), kDownloading),
            callbacks.status.end());
}

TEST_F(UpdateTaskTest, AbortAtEachCheckpoint) {
  ReleaseFiles v1(base());
  v1.file("a", "a");
  v1.file("b", "b");
  // Two files with different contents make two downloads, hence the two waits at polls 6 and 7.
  const UpdateEntry entry = publish(v1, "v1");
  // Polls in order: before start, before the manifest, after preparing,
  // after computing, after starting downloads, before each of two waits.
  // An abort inside the manifest retrieval is polled once more after it.
  const struct {
    int abortFrom;
    int polls;
    const char* warning;
    // All cases use one target folder, which stays once the third case has made it. The rows with
    // false therefore have to come first.
    bool foldersMade;
  } cases[] = {
      {1, 1, "User requested to abort vostek update before it started", false},
      {2, 3, "User requested to abort vostek update after manifest retrieval", false},
      {3, 3, "User requested to abort vostek update after preparing for update", true},
      {4, 4, "User requested to abort vostek update after computing update", true},
      {5, 5, "User requested to abort vostek update after start downloads", true},
      {6, 6, "User requested to abort vostek update during downloads", true},
      {7, 7, "User requested to abort vostek update during downloads", true},
  };
  // Each warning names its own statement.
  std::map<std::string, std::string> origins;
  for (const auto& c : cases) {
    clearLines();
    Callbacks callbacks;
    callbacks.abortFrom = c.abortFrom;
    EXPECT_FALSE(run({entry}, callbacks)) << c.abortFrom;
    EXPECT_EQ(count(c.warning), 1) << c.abortFrom;
    // The map is keyed by the text, so the two rows for an abort during downloads share an entry:
    // seven cases, six warnings.
    origins[c.warning] = captured::statementOrigin(lineWith(c.warning));
    EXPECT_EQ(callbacks.polls, c.polls) << c.abortFrom;
    EXPECT_FALSE(has(kInvalid)) << c.abortFrom;
    EXPECT_EQ(stdout_, "") << c.abortFrom;
    EXPECT_EQ(tmp_.exists("target"), c.foldersMade) << c.abortFrom;
    EXPECT_FALSE(tmp_.exists("target/a")) << c.abortFrom;
    if (c.abortFrom == 2) {
      EXPECT_TRUE(has("User request to abort during manifest retrieval"));
    }
    // Queued requests go on after the task returned; let them end.
    queue_ = std::make_unique<zelvik::net::NetQueue>();
  }
  std::set<std::string> distinct;
  for (const auto& [warning, origin] : origins) {
    EXPECT_TRUE(origin.starts_with("VostekUpdate.cpp(")) << warning << ": " << origin;
    distinct.insert(origin);
  }
  // Logging all the warnings from one shared statement would give them the same origin and make
  // this set smaller than the map.
  EXPECT_EQ(distinct.size(), origins.size());

  // After every download has succeeded the task is not polled again.
  clearLines();
  Callbacks late;
  // An eighth poll would abort, but the run makes only seven: five up to the start of the
  // downloads and two waits.
  late.abortFrom = 8;
  EXPECT_TRUE(run({entry}, late));
  EXPECT_EQ(late.polls, 7);
  EXPECT_EQ(tmp_.read("target/a"), "a");
}

TEST_F(UpdateTaskTest, AbortAfterFailuresReplacesTheirReports) {
  ReleaseFiles v1(base());
  v1.file("a", "a");
  UpdateEntry gone = publish(v1, "v1");
  service_->remove(gone.url);
  Callbacks manifests;
  manifests.abortFrom = 3;  // answered only once the manifests failed
  EXPECT_FALSE(run({gone}, manifests));
  EXPECT_TRUE(has("User requested to abort vostek update after manifest retrieval"));
  EXPECT_FALSE(has(kInvalid));

  // Publishing again puts the manifest back under the same URL, so that this time only the object
  // is missing.
  const UpdateEntry entry = publish(v1, "v1");
  service_->remove(v1.objectUrl(SHA1::from_string("a")));
  clearLines();
  Callbacks downloads;
  // With one file the single wait is poll 6, so poll 7 falls after the downloads. It takes place
  // only because a download failed; after a full success there is no further poll.
  downloads.abortFrom = 7;  // after the one wait
  EXPECT_FALSE(run({entry}, downloads));
  EXPECT_TRUE(has("User requested to abort vostek update after downloads"));
  EXPECT_FALSE(has("Some downloads failed"));
}

TEST_F(UpdateTaskTest, ReportsOfRequestsOutlivingAnAbortReachNobody) {
  ReleaseFiles v1(base());
  for (int i = 0; i < 24; ++i)
    v1.file("f" + std::to_string(i), lzma_fixtures::makeData(400000, 100 + i));
  const UpdateEntry entry = publish(v1, "v1");
  // Both are shared and captured by value, because a copy of the progress callback may live on in
  // a request after the task has returned.
  auto returned = std::make_shared<std::atomic<bool>>(false);
  auto lateReports = std::make_shared<std::atomic<int>>(0);
  testing::internal::CaptureStdout();
  {
    // The caller's state is gone once the task returns.
    auto seen = std::make_unique<std::vector<double>>();
    const bool result = vostekUpdate(
        *queue_, {entry}, target_, staging_,
        [returned, lateReports, raw = seen.get()](double value) {
          // Has to come before raw is used: after the return seen is destroyed, and a late report
          // must be counted without touching it.
          if (returned->load()) {
            ++*lateReports;
            return;
          }
          raw->push_back(value);
        },
        {}, [polls = std::make_shared<int>(0)] { return ++*polls >= 5; });
    // Set directly after the return, so any report from here on counts as late. The abort comes at
    // the fifth poll, when all 24 downloads are queued but none has been waited for.
    returned->store(true);
    EXPECT_FALSE(result);
  }
  testing::internal::GetCapturedStdout();
  // The requests still run; every one reaches the server and ends.
  EXPECT_TRUE(service_->server().waitForRequests(1 + 24));
  // Destroying the queue lets the remaining requests end, so no report can arrive after the count
  // is read.
  queue_.reset();
  EXPECT_EQ(lateReports->load(), 0);
}

TEST_F(UpdateTaskTest, ManifestThatEscapesTheFoldersIsRefused) {
  tmp_.mkdir("outside");
  const std::vector<std::function<void(ReleaseFiles&)>> escapes = {
      [](ReleaseFiles& r) { r.file("../outside/escaped", "x"); },
      [](ReleaseFiles& r) { r.file("/abs/escaped", "x"); },
      [](ReleaseFiles& r) { r.link("up", "../outside"); },
      [](ReleaseFiles& r) { r.link("abs", "/tmp"); },
      [](ReleaseFiles& r) {
        // in points to a name inside the target, but that name is itself a link to the parent, so
        // looking at the text of in alone would not show where it leads.
        r.link("in", "sub");
        r.link("sub", "..");
      },
  };
  for (std::size_t i = 0; i < escapes.size(); ++i) {
    ReleaseFiles release(base());
    // An ordinary file beside the bad entry shows that the manifest is refused as a whole: not
    // even the target folder is made.
    release.file("inside", "inside");
    escapes[i](release);
    // Without this the message of an earlier case would satisfy the check for the next one.
    clearLines();
    Callbacks callbacks;
    EXPECT_FALSE(run({publish(release, "escape" + std::to_string(i))}, callbacks)) << i;
    EXPECT_TRUE(has(kInvalid)) << i;
  }
  EXPECT_FALSE(tmp_.exists("outside/escaped"));
  EXPECT_FALSE(tmp_.exists("target"));
}

TEST_F(UpdateTaskTest, LinkPlantedDuringTheUpdateLeadsNoWriteOutside) {
  ReleaseFiles v1(base());
  v1.file("lib/old", "old");
  Callbacks install;
  ASSERT_TRUE(run({publish(v1, "v1")}, install));

  ReleaseFiles v2 = v1;
  v2.file("lib/new", "new");
  // Lies beside target in the same temporary folder and stays empty, so any file found there was
  // written through the link.
  tmp_.mkdir("outside");
  Callbacks callbacks;
  // After the inspection saw a folder, a link to outside takes its place.
  callbacks.onStatus = [this](const std::string& text) {
    if (text != kDownloading) return;
    // Moving the real folder away frees its name for the link. The inspection is over by now and
    // the operations have not begun, so only a check right before the operation can notice.
    std::rename(tmp_.text("target/lib").c_str(), tmp_.text("moved").c_str());
    tmp_.symlink("target/lib", tmp_.text("outside"));
  };
  EXPECT_FALSE(run({publish(v2, "v2")}, callbacks));
  EXPECT_FALSE(tmp_.exists("outside/new"));
  // A copy first writes a temporary beside its destination, so the path must be refused before
  // that file is made, not just before the final name is set.
  EXPECT_FALSE(tmp_.exists("outside/new.tmp"));
  EXPECT_TRUE(has("Update failed for: /.../new, Error: Too many levels of symbolic links"));
  EXPECT_EQ(stdout_, "");
}

}  // namespace
