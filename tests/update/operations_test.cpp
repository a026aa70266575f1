// The pieces of the update task that need no network: decoding a staged
// object, the path checks before each operation, and the manifest merge.
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "application/tasks/OperationPaths.h"
#include "application/tasks/VostekUpdate.h"
#include "filesystem/posix_filesystem.h"
#include "lzma/lzma_fixtures.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"
#include "update/update_support.h"
#include "utils/SHA1.h"
#include "vostek/Manifests.h"
#include "vostek/Release.h"

namespace {

using vostek::operation_type;
using zelvik::filesystem::path;

// The one error expected of an empty, truncated, foreign or unmarked stream alike. It says that no
// complete content came out, not why.
constexpr std::errc kNoData = std::errc::no_message_available;

// Each case starts in a fresh folder whose out already holds text, so a success has to replace the
// old bytes and a failure must not leave them there as if they were the result.
TEST(DecompressFile, DecodesOrFailsLeavingTheOutputInPlace) {
  const std::string content = lzma_fixtures::makeData(300000, 3);
  const std::string stream = lzma_fixtures::encode(content);
  // With neither a size in the header nor an end mark, nothing in the stream says where the
  // content stops. It cannot be told from a stream cut short, so it has to fail even if every byte
  // decodes.
  lzma_fixtures::EncodeOptions noMark;
  noMark.endMark = false;
  noMark.header = lzma_fixtures::Header::UnknownSize;
  const struct {
    const char* name;
    const char* object;  // staged file, nullptr: none
    std::string bytes;
    const char* output;
    std::error_code error;
  } cases[] = {
      {"whole stream", "obj", stream, "out", {}},
      {"empty object", "obj", "", "out", std::make_error_code(kNoData)},
      {"truncated", "obj", stream.substr(0, stream.size() / 2), "out",
       std::make_error_code(kNoData)},
      {"not LZMA-alone", "obj", std::string(64, '\xff'), "out", std::make_error_code(kNoData)},
      {"no end mark", "obj", lzma_fixtures::encode(content, noMark), "out",
       std::make_error_code(kNoData)},
      {"missing object", nullptr, "", "out",
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"output folder missing", "obj", stream, "missing/out",
       std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  zelvik::filesystem::posix_filesystem fs;
  for (const auto& c : cases) {
    test_support::TempDir tmp;
    // A null object writes nothing, so the path handed to decompressFile names a file that is not
    // there.
    if (c.object) tmp.write(c.object, c.bytes);
    tmp.write("out", "earlier content");
    EXPECT_EQ(decompressFile(fs, tmp / "obj", tmp / c.output), c.error) << c.name;
    // The case with the missing folder never had out as its output, so there is nothing to
    // compare.
    if (std::string(c.output) != "out") continue;
    const std::string written = tmp.read("out");
    if (!c.error) {
      EXPECT_EQ(written, content) << c.name;
    } else {
      // Emptied, then left as far as decoding got.
      EXPECT_LE(written.size(), content.size()) << c.name;
      // An empty file passes as the prefix of length 0; bytes that differ from the content fail,
      // however few they are.
      EXPECT_EQ(written, content.substr(0, written.size())) << c.name;
    }
  }
}

// from is taken as given, while to is written with slashes and counts from the target folder. An
// empty to therefore stands for the target itself, which a delete must refuse.
vostek::update_operation op(operation_type type, const path& from, const std::string& to) {
  vostek::update_operation result;
  result.type = type;
  result.from = from;
  result.to = path::fromUnixyPath(to);
  return result;
}

TEST(OperationPaths, RefusePathsThatLeaveOrPassThroughLinks) {
  test_support::TempDir tmp;
  tmp.mkdir("target/lib");
  tmp.mkdir("outside");
  tmp.write("target/a", "a");
  tmp.symlink("target/evil", tmp.text("outside"));
  // Neither outside/file nor outside/y is ever created, so these links dangle. The check has to
  // look at the link itself; following it would find nothing there.
  tmp.symlink("target/lib/linked", tmp.text("outside/file"));
  tmp.symlink("target/lib/y.tmp", tmp.text("outside/y"));
  tmp.write("staging/obj", "object");
  tmp.symlink("staging/objlink", tmp.text("outside/file"));
  const path target = tmp / "target";
  const path staging = tmp / "staging";
  const path obj = staging / "obj";

  const auto ok = std::error_code();
  // Two refusals are kept apart: this one for a path that by its text lies outside its folder, the
  // next for a path that looks inside but meets a symbolic link.
  const auto leaves = std::make_error_code(std::errc::invalid_argument);
  const auto link = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  // Mklink uses the two paths the other way round: from is the place of the new link and to is the
  // text it will hold. That text is set after op() because it is not a place below the target.
  const auto mklink = [](const std::string& at, const std::string& content) {
    vostek::update_operation result = op(operation_type::Mklink, path::fromUnixyPath(at), "");
    result.to = path::fromUnixyPath(content);
    return result;
  };
  // Copy and decompress differ on lib/linked. A copy puts a new file in the link's place, so the
  // link is no danger; decompressing writes into the output where it stands and would follow the
  // link.
  const struct {
    const char* name;
    // A link's content counts from the folder that holds the link: ../a at lib/l is target/a and
    // passes, while ../../x lands beside target and is refused.
    vostek::update_operation operation;
    std::error_code error;
  } cases[] = {
      {"copy into a folder", op(operation_type::CopyFile, obj, "lib/x"), ok},
      {"copy into a new folder", op(operation_type::CopyFile, obj, "new/x"), ok},
      {"copy through a link", op(operation_type::CopyFile, obj, "evil/x"), link},
      {"copy whose temporary is a link", op(operation_type::CopyFile, obj, "lib/y"), link},
      {"copy over a link (replaced)", op(operation_type::CopyFile, obj, "lib/linked"), ok},
      {"copy climbing out", op(operation_type::CopyFile, obj, "../x"), leaves},
      {"copy from outside the staging folder",
       op(operation_type::CopyFile, tmp / "outside/obj", "lib/x"), leaves},
      {"copy from a staged link", op(operation_type::CopyFile, staging / "objlink", "lib/x"), link},
      {"decompress into a link", op(operation_type::Decompress, obj, "lib/linked"), link},
      {"decompress through a link", op(operation_type::Decompress, obj, "evil/x"), link},
      {"delete a link itself", op(operation_type::DeleteFile, {}, "evil"), ok},
      {"delete through a link", op(operation_type::DeleteFile, {}, "evil/file"), link},
      {"delete the folder itself", op(operation_type::DeleteFile, {}, ""), leaves},
      {"delete a rooted path", op(operation_type::DeleteFile, {}, tmp.text("outside/file")),
       leaves},
      {"mkdir below a new folder", op(operation_type::Mkdir, {}, "new/sub"), ok},
      {"mkdir through a link", op(operation_type::Mkdir, {}, "evil/sub"), link},
      {"rmdir through a link", op(operation_type::Rmdir, {}, "evil/sub"), link},
      {"permissions", op(operation_type::SetPermissions, {}, "a"), ok},
      {"permissions through a link", op(operation_type::SetPermissions, {}, "evil/file"), link},
      {"link to a sibling", mklink("lib/l", "../a"), ok},
      {"link climbing out", mklink("lib/l", "../../x"), leaves},
      {"link to a rooted path", mklink("lib/l", "/etc"), leaves},
      {"link placed through a link", mklink("evil/l", "a"), link},
      {"link placed outside", mklink("../l", "a"), leaves},
  };
  zelvik::filesystem::posix_filesystem fs;
  // The cases can share one tree because only the check is called; no operation is carried out.
  for (const auto& c : cases)
    EXPECT_EQ(checkOperationPaths(fs, c.operation, target, staging), c.error) << c.name;

  EXPECT_EQ(checkStagingObject(fs, staging, obj), ok);
  // A name that does not exist yet passes, as an object still to be staged has no file.
  EXPECT_EQ(checkStagingObject(fs, staging, staging / "new"), ok);
  EXPECT_EQ(checkStagingObject(fs, staging, staging / "objlink"), link);
  EXPECT_EQ(checkStagingObject(fs, staging, tmp / "outside/obj"), leaves);
}

class MergeTest : public captured::LogTest {
 protected:
  // Capturing starts after vostek::init(), so that the single line InvalidReleaseIsIgnored counts
  // comes from the merge.
  void SetUp() override {
    LogTest::SetUp();
    vostek::init();
    captureLines();
  }
  // Cuts each line down to the message, so that the comparison does not depend on what the log
  // puts before it; the order of the lines is kept.
  std::vector<std::string> warnings() const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      const auto at = line.find("Manifest merge contains duplicate entry for ");
      if (at != std::string::npos) found.push_back(line.substr(at));
    }
    return found;
  }
};

TEST_F(MergeTest, FirstReleaseWinsAndEachDuplicateIsReported) {
  // The two hosts differ because a source is keyed by its SHA-1: for content both releases hold,
  // only the URL tells whose entry was kept.
  update_test::ReleaseFiles first("http://first.test");
  first.file("bin/tool", "shared content");
  first.file("same", "first");
  first.link("l", "bin/tool");
  update_test::ReleaseFiles second("http://second.test");
  // Equal content under another path clashes as a source but not as a file. Neither release lists
  // bin, so the folder warning stems from the paths of the files in it.
  second.file("bin/other", "shared content");
  second.file("same", "second");
  second.link("l", "same");
  second.dir("extra");

  const vostek::release a = vostek::release::fromVostekManifestContents(first.text());
  const vostek::release b = vostek::release::fromVostekManifestContents(second.text());
  ASSERT_TRUE(a.valid && b.valid);
  vostek::release merged;
  mergeManifests(merged, a);
  mergeManifests(merged, b);

  EXPECT_TRUE(merged.valid);
  const std::string shared = SHA1::from_string("shared content");
  // The folder itself is in both, and is never reported.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "Manifest merge contains duplicate entry for source: " + shared,
                            "Manifest merge contains duplicate entry for folder: /.../bin",
                            "Manifest merge contains duplicate entry for file: /.../same",
                            "Manifest merge contains duplicate entry for link: /.../l",
                        }));
  // A size of 1 shows that the second URL was dropped, not added as another place to fetch from.
  ASSERT_EQ(merged.sources[shared].size(), 1u);
  EXPECT_EQ(merged.sources[shared].begin()->url, first.objectUrl(shared));
  EXPECT_EQ(merged.files[path::fromUnixyPath("same")].sha1, SHA1::from_string("first"));
  EXPECT_EQ(merged.links[path::fromUnixyPath("l")], path::fromUnixyPath("bin/tool"));
  // bin/tool, bin/other and one same: paths found in a single release are all kept.
  EXPECT_EQ(merged.files.size(), 3u);
  EXPECT_TRUE(merged.directories.contains(path::fromUnixyPath("extra")));
}

TEST_F(MergeTest, InvalidReleaseIsIgnored) {
  vostek::release into;
  vostek::release invalid;
  // Gives the merge something to copy by mistake; valid is left at its default, which is false.
  invalid.files[path::fromUnixyPath("x")] = {};
  mergeManifests(into, invalid);
  EXPECT_FALSE(into.valid);
  EXPECT_TRUE(into.files.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Ignoring invalid manifest"), std::string::npos);
}

}  // namespace
