#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filesystem/posix_filesystem.h"
#include "inspection/inspection_support.h"
#include "inspection/test_applier.h"
#include "solution/solution_support.h"
#include "support/TempDir.h"
#include "utils/SHA1.h"
#include "vostek/Release.h"
#include "vostek/UpdateSolution.h"

namespace {

using inspection_test::P;
using vostek::CompressionType;
using vostek::operation_type;
using vostek::permissions;
using vostek::release;
using zelvik::filesystem::path;

// A target release as a file manifest gives it, and the objects its sources
// name: large contents also as LZMA objects, which are smaller and so chosen.
class Target {
 public:
  Target() {
    r.valid = true;
    r.directories.insert(path());
  }
  void dir(const std::string& p) { r.directories.insert(P(p)); }
  void link(const std::string& p, const std::string& target) { r.links[P(p)] = P(target); }
  void file(const std::string& p, const std::string& content, permissions perms = permissions::not_executable) {
    const std::string sha1 = SHA1::from_string(content);
    r.files[P(p)] = {sha1, perms, content.size()};
    add(sha1, CompressionType::Raw, content);
    if (content.size() > 1000) add(sha1, CompressionType::Lzma, inspection_test::lzmaAlone(content));
  }

  release r;
  inspection_test::ObjectStore objects;

 private:
  void add(const std::string& sha1, CompressionType compression, const std::string& bytes) {
    const std::string objectSha1 = SHA1::from_string(bytes);
    r.sources[sha1].insert(solution_test::download(compression, objectSha1, "https://objects.invalid/" + objectSha1,
                                                   bytes.size()));
    objects[objectSha1] = bytes;
  }
};

std::string bigText(const std::string& seed) {
  std::string text;
  for (int i = 0; text.size() < 30000; ++i) text += seed + " line " + std::to_string(i % 977) + "\n";
  return text;
}

class RoundTripTest : public inspection_test::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    tmp.mkdir("staging");
    tmp.mkdir("install");
    target.dir("bin");
    target.dir("lib");
    target.dir("share");
    target.dir("share/icons");
    target.file("bin/run", "#!/bin/sh\necho run\n", permissions::executable);
    target.file("lib/x.dat", bigText("x.dat"));
    target.file("share/icons/z", bigText("x.dat"));  // the same content: one download, two decodes
    target.file("new", "new file", permissions::executable);
    target.file("readme", "read me");
    target.file("empty", "");
    target.link("lib/current", "x.dat");
    target.link("top", "lib");
  }

  // Inspects, solves, applies; then the folder must inspect back to a
  // release with nothing left to do.
  std::set<operation_type> update() {
    std::error_code error;
    const release installed = release::fromInspectedFolder(fs, tmp / "install", error);
    EXPECT_TRUE(installed.valid);
    const vostek::update_solution solution = vostek::computeUpdateSolution(tmp / "staging", installed, target.r);
    EXPECT_TRUE(solution.valid);
    EXPECT_EQ(inspection_test::applySolution(fs, solution, tmp / "install", target.objects), "");

    const release after = release::fromInspectedFolder(fs, tmp / "install", error);
    EXPECT_TRUE(after.valid);
    EXPECT_FALSE(error);
    const vostek::update_solution rest = vostek::computeUpdateSolution(tmp / "staging", after, target.r);
    EXPECT_TRUE(rest.valid);
    EXPECT_THAT(rest.operations, ::testing::IsEmpty());
    EXPECT_THAT(rest.downloads, ::testing::IsEmpty());
    EXPECT_EQ(after.files, target.r.files);
    EXPECT_EQ(after.links, target.r.links);
    EXPECT_EQ(std::vector<path>(after.directories.begin(), after.directories.end()),
              std::vector<path>(target.r.directories.begin(), target.r.directories.end()));

    std::set<operation_type> kinds;
    for (const auto& op : solution.operations) kinds.insert(op.type);
    return kinds;
  }

  test_support::TempDir tmp;
  zelvik::filesystem::posix_filesystem fs;
  Target target;
};

TEST_F(RoundTripTest, FreshInstallInspectsBackToTheTarget) {
  EXPECT_EQ(update(), (std::set<operation_type>{operation_type::Mkdir, operation_type::CopyFile,
                                                  operation_type::Decompress, operation_type::Mklink}));
}

TEST_F(RoundTripTest, UpdateOfAnOlderInstallationInspectsBackToTheTarget) {
  tmp.write("install/bin/run", "#!/bin/sh\necho run\n");  // same content, not executable
  tmp.write("install/lib/x.dat", "old data");
  tmp.write("install/old/sub/y", "gone soon");
  tmp.write("install/readme", "read me");
  tmp.write("install/share", "a file where a directory goes");
  tmp.symlink("install/lib/current", "old.dat");
  tmp.chmod("install/readme", 0755);  // loses its execute bit with SetPermissions

  EXPECT_EQ(update(), (std::set<operation_type>{operation_type::DeleteFile, operation_type::Rmdir,
                                                  operation_type::Mkdir, operation_type::CopyFile,
                                                  operation_type::Decompress, operation_type::Mklink,
                                                  operation_type::SetPermissions}));
}

}  // namespace
