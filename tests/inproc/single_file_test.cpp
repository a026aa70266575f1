// The single-file fetch against the content service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "application/tasks/VostekUpdate.h"
#include "inproc/inproc_fixture.h"
#include "lzma/lzma_fixtures.h"
#include "net/NetQueue.h"
#include "support/CapturedLog.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using update_test::Encoding;
using zelvik::filesystem::path;

// Each test runs one or more fetches of a small release into out/result, then compares the file
// written, the requests the service saw and what the three callbacks recorded. The release, the
// entry and the recordings last for the whole test, so a test that fetches in a loop has to reset
// or subtract what earlier rounds left behind.
class SingleFileTest : public inproc_test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    temp.mkdir("out");
    content = lzma_fixtures::makeData(200000);
    files.dir("bin");
    rawContent = lzma_fixtures::makeData(150000, 3);
    files.file("bin/tool", rawContent, true, Encoding::Raw);
    // This file and the next hold the same content, so their objects are the same too; the next
    // one is also offered raw.
    files.file("data/packed.bin", content, false, Encoding::Lzma);
    files.file("data/either.bin", content, false, Encoding::Both);
  }

  // Publishes the release unless the test has set entry, then runs the fetch on a queue of its
  // own. Without callbacks all three are passed as null, and progress, statuses and abortQuestions
  // stay as they were.
  bool fetch(const std::string& file, bool withCallbacks = true) {
    // A test's own entry is used as it stands, without publishing again.
    const UpdateEntry used = entry.url.empty() ? publish(files, "/manifest.json", "1.0") : entry;
    zelvik::net::NetQueue queue(userAgent);
    if (!withCallbacks)
      return vostekGetSingleFile(queue, used, path::fromUnixyPath(file), destination(), nullptr,
                                 nullptr, nullptr);
    return vostekGetSingleFile(
        queue, used, path::fromUnixyPath(file), destination(),
        [this](double value) {
          // The lock lets this callback run on another thread. The tests read progress without it,
          // but only after the fetch has returned.
          std::lock_guard<std::mutex> lock(mutex);
          progress.push_back(value);
        },
        [this](const std::string& text) { statuses.push_back(text); },
        [this] { return ++abortQuestions == abortAt; });
  }

  path destination() const { return temp / "out/result"; }
  // The names in the destination's folder. A match with "result" alone also proves that no
  // temporary file was left beside it. The iterator gives no fixed order, so a test expecting
  // several names would have to sort them.
  std::vector<std::string> outFolder() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(temp.text("out")))
      names.push_back(item.path().filename().string());
    return names;
  }
  // Paths of the object requests since the test began, in order; the manifest's own request is
  // left out.
  std::vector<std::string> objectRequests() {
    std::vector<std::string> found;
    for (const auto& request : service->requests())
      if (request.path.find("/objects/") != std::string::npos) found.push_back(request.path);
    return found;
  }

  // Built while the fixture is constructed, so the content service must already exist before SetUp
  // runs.
  update_test::ReleaseFiles files = releaseFiles("release");
  std::string content;
  std::string rawContent;
  // An empty url makes fetch publish the release itself. Once set, the entry serves every later
  // fetch of the test.
  UpdateEntry entry;
  std::mutex mutex;
  std::vector<double> progress;
  std::vector<std::string> statuses;
  int abortQuestions = 0;
  // The number of the abort question that gets a yes, counted from 1. The count is raised before
  // it is compared, so 0 never matches and nothing is aborted.
  int abortAt = 0;
};

TEST_F(SingleFileTest, FetchesARawFileWithoutItsPermissions) {
  ASSERT_TRUE(fetch("bin/tool"));
  EXPECT_TRUE(temp.read("out/result") == rawContent);
  EXPECT_THAT(objectRequests(), ElementsAre("/release/objects/" + SHA1::from_string(rawContent)));
  // 0111 covers the execute bits of owner, group and others; none of them may be set on the
  // fetched copy.
  EXPECT_EQ(temp.mode("out/result") & 0111, 0u);
  EXPECT_THAT(outFolder(), ElementsAre("result"));
  EXPECT_THAT(statuses, ElementsAre("Downloading manifest", "Downloading bin/tool"));
  // One question for each checkpoint: before the start, after the manifest and before the target
  // file.
  EXPECT_EQ(abortQuestions, 3);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 100.0);
  // The value 10 must be reported exactly, as find compares for equality. The order of the values
  // between the first and the last is not checked.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 10.0), progress.end());
  for (double value : progress) EXPECT_TRUE(value >= 0 && value <= 100) << value;
}

TEST_F(SingleFileTest, LzmaObjectsAreWrittenDecodedAndTheSmallerSourceIsChosen) {
  for (const char* file : {"data/packed.bin", "data/either.bin"}) {
    SCOPED_TRACE(file);
    // Requests pile up over both rounds, so each round checks that it added exactly one.
    const size_t before = objectRequests().size();
    ASSERT_TRUE(fetch(file, false));
    EXPECT_TRUE(temp.read("out/result") == content);
    EXPECT_THAT(outFolder(), ElementsAre("result"));
    const std::vector<std::string> requested = objectRequests();
    ASSERT_EQ(requested.size(), before + 1);
    const std::string compressed = lzma_fixtures::encode(content);
    // An object is named by the SHA-1 of its stored bytes, here the compressed ones, so the path
    // shows which source was chosen.
    EXPECT_EQ(requested.back(), "/release/objects/" + SHA1::from_string(compressed));
  }
}

TEST_F(SingleFileTest, AnObjectCutHalfWayLeavesTheDestinationUntouched) {
  for (Encoding encoding : {Encoding::Raw, Encoding::Lzma}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    temp.write("out/result", "the previous file");
    // Content of its own, so that no other file offers it through another source.
    const std::string cutContent = lzma_fixtures::makeData(100000, 7 + static_cast<int>(encoding));
    const std::string object =
        encoding == Encoding::Raw ? cutContent : lzma_fixtures::encode(cutContent);
    files.file("cut.bin", cutContent, false, encoding);
    // Setting entry keeps fetch from publishing again, which would put the whole object back over
    // the cut one.
    entry = publish(files, "/manifest.json", "1.0");
    const std::string objectUrl = files.objectUrl(SHA1::from_string(object));
    // Must follow publish, which stores the full object at this URL. The raw case then serves
    // 50000 of its 100000 bytes, while the manifest still describes all of them.
    service->put(objectUrl, object.substr(0, object.size() / 2));

    EXPECT_FALSE(fetch("cut.bin"));
    EXPECT_TRUE(temp.read("out/result") == "the previous file");
    EXPECT_THAT(outFolder(), ElementsAre("result"));
    // The first attempt and its three counted retries.
    EXPECT_EQ(service->requests(objectUrl).size(), 4u);
    EXPECT_THAT(crumbsWith(") has failed to download to "), SizeIs(1));
    // Otherwise the second round would find two reports where it expects one.
    recorder.breadcrumbs.clear();
  }
}

TEST_F(SingleFileTest, FailuresBeforeTheTransferSendNoFileRequest) {
  struct Case {
    const char* name;
    std::string file;
    bool wrongManifestSha1;
    std::string report;
  };
  // The folder bin is part of the release, but not as a file, so it gets the same report as a name
  // that is not listed.
  const std::vector<Case> cases = {
      {"manifest never matches", "bin/tool", true,
       "error: Could not get manifest from vostek backend.\n"},
      {"file not listed", "bin/other", false,
       "error update: The manifest does not contain the requested file (/.../other).\n"},
      {"a folder", "bin", false,
       "error update: The manifest does not contain the requested file (/.../bin).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry = publish(files, "/manifest.json", "1.0");
    // It has the length of a SHA-1 in hex but does not match the manifest's text.
    if (c.wrongManifestSha1) entry.sha1 = std::string(40, 'a');
    EXPECT_FALSE(fetch(c.file));
    // The manifest failure is looked up among the events, the other two among the breadcrumbs.
    std::vector<std::string> reports = c.wrongManifestSha1 ? events() : breadcrumbs();
    EXPECT_THAT(reports, ::testing::Contains(c.report));
    EXPECT_THAT(objectRequests(), IsEmpty());
    EXPECT_FALSE(temp.exists("out/result"));
  }
}

TEST_F(SingleFileTest, EachAbortCheckpointEndsTheFetch) {
  struct Case {
    int abortAt;
    // Requests the round may add: none before the start, then just the manifest's.
    size_t requests;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {1, 0, "User requested to abort vostek single file update before it started"},
      {2, 1, "User requested to abort vostek single file update after downloading manifest"},
      {3, 1, "User requested to abort vostek single file update before downloading target file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortAt);
    const size_t before = service->requests().size();
    lines.clear();
    // Without the reset the second round's first question would be number 2 and would stop the
    // fetch before the manifest.
    abortQuestions = 0;
    abortAt = c.abortAt;
    EXPECT_FALSE(fetch("bin/tool"));
    EXPECT_EQ(service->requests().size(), before + c.requests);
    EXPECT_FALSE(temp.exists("out/result"));
    bool warned = false;
    for (const std::string& line : lines)
      warned |= line.starts_with("[Warning") && line.ends_with(c.warning);
    EXPECT_TRUE(warned) << c.warning;
  }
}

// Every name the atomic save could take beside the destination is taken: the
// save never starts, and the fetch must not report success.
TEST_F(SingleFileTest, ASaveThatCannotStartFailsTheFetch) {
  temp.write("out/result", "the previous file");
  // Takes all 10000 names from result.savefile0 to result.savefile9999.
  for (int n = 0; n <= 9999; ++n) temp.write("out/result.savefile" + std::to_string(n), "");
  EXPECT_FALSE(fetch("bin/tool"));
  EXPECT_TRUE(temp.read("out/result") == "the previous file");
  EXPECT_THAT(crumbsWith("(/.../tool) could not be saved to /.../result, Error: File exists"),
              SizeIs(1));
  // The object did arrive, and the failed save does not cause a second download.
  EXPECT_EQ(objectRequests().size(), 1u);
}

// A destination that is a link is written at the file it names; the link
// stays.
TEST_F(SingleFileTest, ADestinationLinkIsSavedAtTheFileItNames) {
  temp.mkdir("elsewhere");
  temp.write("elsewhere/real", "old");
  temp.symlink("out/result", temp.text("elsewhere/real"));
  ASSERT_TRUE(fetch("bin/tool"));
  EXPECT_TRUE(temp.read("elsewhere/real") == rawContent);
  char buffer[4096];
  const ssize_t n = ::readlink(temp.text("out/result").c_str(), buffer, sizeof buffer);
  // readlink returns -1 on failure, which the cast below would turn into a huge length. It also
  // adds no terminating null, so the string is built from n.
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), temp.text("elsewhere/real"));
}

// Replacing the destination keeps its permission bits, as writing it in
// place did.
TEST_F(SingleFileTest, AnExistingDestinationKeepsItsPermissionBits) {
  // Set-id bits go, as a write to the file would clear them.
  const struct {
    mode_t before;
    unsigned after;
  } cases[] = {{0640, 0640}, {0755, 0755}, {0600, 0600}, {06755, 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    temp.write("out/result", "the previous file");
    ASSERT_EQ(::chmod(temp.text("out/result").c_str(), c.before), 0);
    ASSERT_TRUE(fetch("bin/tool"));
    EXPECT_TRUE(temp.read("out/result") == rawContent);
    // 07777 includes the set-id and sticky bits, so 06755 left unchanged would fail here, where
    // 0755 is expected.
    EXPECT_EQ(temp.mode("out/result") & 07777, c.after);
  }
}

// Each event names its own statement, so that the two failures have
// culprits of their own.
TEST_F(SingleFileTest, EachEventNamesItsOwnStatement) {
  entry = publish(files, "/manifest.json", "1.0");
  entry.sha1 = std::string(40, 'a');
  EXPECT_FALSE(fetch("bin/tool"));
  service->put(service->url("/broken.json"), "not a manifest");
  entry.url = service->url("/broken.json");
  // The hash fits the broken text, so this fetch gets past the hash check and fails on reading the
  // manifest instead.
  entry.sha1 = SHA1::from_string("not a manifest");
  EXPECT_FALSE(fetch("bin/tool"));

  // The manifest readers' own events come between the two.
  std::string first;
  std::string second;
  for (const auto& event : recorder.capturedEvents()) {
    if (event.text.ends_with("] Could not get manifest from vostek backend.\n"))
      first = captured::statementOrigin(event.text);
    if (event.text.ends_with("] Specified file is not a valid manifest or there was an error "
                             "while reading the file.\n"))
      second = captured::statementOrigin(event.text);
  }
  EXPECT_TRUE(first.starts_with("VostekSingleFile.cpp(")) << first;
  EXPECT_TRUE(second.starts_with("VostekSingleFile.cpp(")) << second;
  // Both origins lie in the same source file, so they can differ only in what follows the file's
  // name.
  EXPECT_NE(first, second);
}

TEST_F(SingleFileTest, AMissingDestinationFolderFailsWithTheDownloadReport) {
  const UpdateEntry published = publish(files, "/manifest.json", "1.0");
  zelvik::net::NetQueue queue(userAgent);
  // Called directly, as fetch can only write to out/result, whose folder SetUp creates.
  EXPECT_FALSE(vostekGetSingleFile(queue, published, path::fromUnixyPath("bin/tool"),
                                   temp / "missing/result", nullptr, nullptr, nullptr));
  EXPECT_THAT(crumbsWith("(/.../tool) has failed to download to /.../result\n"), SizeIs(1));
  EXPECT_FALSE(temp.exists("missing"));
}

}  // namespace
