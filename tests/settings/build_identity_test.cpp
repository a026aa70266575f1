/*
 * Runs the CMake script that fills in the build time and commit id, and checks the text it writes.
 * Each case gives stamp() a source directory and a git command; stamp() writes a template into the
 * temporary directory, runs the script and returns the result without its newline. The cases then
 * cut that text at fixed positions.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// The script that stamps the shipped program's build time and commit id.
std::string stamp(const test_support::TempDir& temp, const std::string& sourceDir,
                  const std::string& git) {
  temp.write("in.txt", "@ZBC_BUILD_TIME@ @ZBC_COMMIT_ID@\n");
  std::string output;
  const int status = test_support::runProgram(
      {ZELVIK_CMAKE_COMMAND, "-DIN=" + temp.text("in.txt"), "-DOUT=" + temp.text("out.txt"),
       "-DSOURCE_DIR=" + sourceDir, "-DGIT=" + git, "-P", ZELVIK_BUILD_IDENTITY_SCRIPT},
      &output);
  EXPECT_EQ(status, 0) << output;
  std::string stamped = temp.read("out.txt");
  if (!stamped.empty() && stamped.back() == '\n') stamped.pop_back();
  return stamped;
}

bool isBuildTime(std::string_view text) {
  if (text.size() != 20) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char expected = "9999-99-99T99:99:99Z"[i];
    if (expected == '9' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != expected) return false;
  }
  return true;
}

TEST(BuildIdentity, TimeInUtcAndTheCommitOfTheTree) {
  test_support::TempDir temp;
  std::string head;
  const bool inGit =
      test_support::runProgram({"git", "-C", ZELVIK_TEST_DIR, "rev-parse", "HEAD"}, &head) == 0;
  const std::string stamped = stamp(temp, ZELVIK_TEST_DIR, "git");
  // 20 characters of time, a space and 40 of commit id make 61. Fatal, since substr(21) below
  // throws on a text shorter than 21.
  ASSERT_EQ(stamped.size(), 61u) << stamped;
  EXPECT_TRUE(isBuildTime(stamped.substr(0, 20))) << stamped;
  EXPECT_EQ(stamped.substr(21),
            inGit ? head.substr(0, 40) : "0000000000000000000000000000000000000000");
}

TEST(BuildIdentity, ZerosWithoutGit) {
  test_support::TempDir temp;
  temp.mkdir("tree");
  const std::string zeros(40, '0');
  // Position 20 is the space after the time, so the separator is compared as well.
  EXPECT_EQ(stamp(temp, temp.text("tree"), "git").substr(20), " " + zeros);
  EXPECT_EQ(stamp(temp, ZELVIK_TEST_DIR, "").substr(20), " " + zeros);
}

}  // namespace
