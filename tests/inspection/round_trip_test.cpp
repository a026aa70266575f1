/*
 * Checks that inspecting a folder, solving against a manifest and applying the solution leads to a
 * folder that needs no further work. The fixture builds one target manifest together with the
 * objects its downloads name, and update() runs the whole cycle on whatever the test has put into
 * the install folder. It then inspects the result again and compares it with the manifest. What it
 * returns is the set of operation types used, by which the tests show that the intended kinds of
 * work took place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <string>

#include "filesystem/posix_filesystem.h"
#include "inspection/inspection_support.h"
#include "inspection/test_applier.h"
#include "solution/solution_support.h"
#include "support/TempDir.h"
#include "utils/SHA1.h"
#include "vostek/Manifests.h"
#include "vostek/Release.h"
#include "vostek/UpdateSolution.h"

namespace {

using inspection_test::P;
using vostek::operation_type;
using vostek::release;
using zelvik::filesystem::path;

// A file manifest, and the objects its downloads name: large contents also as
// LZMA objects, which are smaller and so chosen.
class Manifest {
 public:
  void dir(const std::string& p) { files_[p]["type"] = "directory"; }
  void link(const std::string& p, const std::string& target) {
    files_[p]["type"] = "link";
    files_[p]["target"] = target;
  }
  // Small contents get a raw download alone. Contents above 1000 bytes get both forms, so a test
  // picks copying or decoding by the size it passes.
  void file(const std::string& p, const std::string& content, bool executable = false) {
    Json::Value& entry = files_[p];
    entry["type"] = "file";
    entry["executable"] = executable;
    entry["downloads"]["raw"] = object(content);
    if (content.size() > 1000)
      entry["downloads"]["lzma"] = object(inspection_test::lzmaAlone(content));
  }
  std::string text() const {
    Json::Value document;
    document["files"] = files_;
    return Json::writeString(Json::StreamWriterBuilder(), document);
  }

  const inspection_test::ObjectStore& objects() const { return objects_; }

 private:
  // Keyed by the SHA-1 of the bytes, so adding the same content twice leaves one object, and the
  // URL is derived from that hash as well.
  Json::Value object(const std::string& bytes) {
    const std::string sha1 = SHA1::from_string(bytes);
    objects_[sha1] = bytes;
    Json::Value download;
    download["sha1"] = sha1;
    download["size"] = Json::UInt64(bytes.size());
    download["url"] = "https://objects.invalid/" + sha1;
    return download;
  }

  inspection_test::ObjectStore objects_;
  // Starts as an object rather than null, so a manifest without entries still writes "files" as
  // {}.
  Json::Value files_{Json::objectValue};
};

std::string bigText(const std::string& seed) {
  std::string text;
  for (int i = 0; text.size() < 30000; ++i)
    text += seed + " line " + std::to_string(i % 977) + "\n";
  return text;
}

class RoundTripTest : public inspection_test::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    vostek::init();
    tmp_.mkdir("staging");
    tmp_.mkdir("install");
    // The target mixes nested directories, executable and plain files, an empty file, a link to a
    // file and a link to a directory, so the inspection has to tell all of these apart.
    target_.dir("bin");
    target_.dir("lib");
    target_.dir("share");
    target_.dir("share/icons");
    target_.file("bin/run", "#!/bin/sh\necho run\n", true);
    target_.file("lib/x.dat", bigText("x.dat"));
    target_.file("share/icons/z", bigText("x.dat"));  // the same content: one download, two decodes
    target_.file("new", "new file", true);
    target_.file("readme", "read me");
    target_.file("empty", "");
    target_.link("lib/current", "x.dat");
    target_.link("top", "lib");
  }

  // Inspects, solves against the manifest, applies; then the folder must
  // inspect back to a release with nothing left to do against the same
  // manifest.
  std::set<operation_type> update() {
    const release manifest = release::fromVostekManifestContents(target_.text());
    EXPECT_TRUE(manifest.valid);
    std::error_code error;
    const release installed = release::fromInspectedFolder(fs_, tmp_ / "install", error);
    EXPECT_TRUE(installed.valid);
    // Solving takes the staging folder, while applying takes the install folder; both were created
    // in SetUp().
    const vostek::update_solution solution =
        vostek::computeUpdateSolution(tmp_ / "staging", installed, manifest);
    EXPECT_TRUE(solution.valid);
    EXPECT_EQ(inspection_test::applySolution(fs_, solution, tmp_ / "install", target_.objects()),
              "");

    const release after = release::fromInspectedFolder(fs_, tmp_ / "install", error);
    EXPECT_TRUE(after.valid);
    EXPECT_FALSE(error);
    // A second solution from the new state must be empty, which catches an operation that claims
    // success but leaves a difference.
    const vostek::update_solution rest =
        vostek::computeUpdateSolution(tmp_ / "staging", after, manifest);
    EXPECT_TRUE(rest.valid);
    EXPECT_THAT(rest.operations, ::testing::IsEmpty());
    EXPECT_THAT(rest.downloads, ::testing::IsEmpty());
    EXPECT_EQ(after.files, manifest.files);
    EXPECT_EQ(after.links, manifest.links);
    // Copied into vectors so that the two are compared element by element in their iteration
    // order.
    EXPECT_EQ(std::vector<path>(after.directories.begin(), after.directories.end()),
              std::vector<path>(manifest.directories.begin(), manifest.directories.end()));

    // A set drops the number and order of the operations; the comparisons above already cover
    // their outcome.
    std::set<operation_type> kinds;
    for (const auto& op : solution.operations) kinds.insert(op.type);
    return kinds;
  }

  test_support::TempDir tmp_;
  zelvik::filesystem::posix_filesystem fs_;
  Manifest target_;
};

// With an empty install folder there is nothing to delete and no permission to correct, because
// copying and decoding set the execute bit themselves.
TEST_F(RoundTripTest, FreshInstallInspectsBackToTheTarget) {
  EXPECT_EQ(update(),
            (std::set<operation_type>{operation_type::Mkdir, operation_type::CopyFile,
                                      operation_type::Decompress, operation_type::Mklink}));
}

// The old state differs from the target in a different way per entry: a missing execute bit,
// changed content, a tree the target lacks, a surplus execute bit, a file in the place of a
// directory and a link with another target. Together they call for deletions before creations, as
// share must vanish as a file before it can become a directory.
TEST_F(RoundTripTest, UpdateOfAnOlderInstallationInspectsBackToTheTarget) {
  tmp_.write("install/bin/run", "#!/bin/sh\necho run\n");  // same content, not executable
  tmp_.write("install/lib/x.dat", "old data");
  tmp_.write("install/old/sub/y", "gone soon");
  tmp_.write("install/readme", "read me");
  tmp_.write("install/share", "a file where a directory goes");
  tmp_.symlink("install/lib/current", "old.dat");
  tmp_.chmod("install/readme", 0755);  // loses its execute bit with SetPermissions

  EXPECT_EQ(update(), (std::set<operation_type>{operation_type::DeleteFile, operation_type::Rmdir,
                                                operation_type::Mkdir, operation_type::CopyFile,
                                                operation_type::Decompress, operation_type::Mklink,
                                                operation_type::SetPermissions}));
}

}  // namespace
