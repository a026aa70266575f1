/*
 * Runs the POSIX filesystem calls on real entries in a temporary directory and checks both the
 * result and the error code left behind. Calls report failure through an error_code argument,
 * which starts out holding an unrelated error, so a success that forgets to clear it is caught.
 * Failures that are hard to provoke come from FaultyFilesystem, which is told the operation, path
 * and error. File handles go through open, read or write, and close, with buffered write errors
 * showing up as late as the close. Tests that change the environment or the working directory put
 * it back, since the whole process shares them.
 */
#include "filesystem/posix_filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "support/FaultyFilesystem.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {
using namespace zelvik::filesystem;
using test_support::FaultyFilesystem;
using test_support::FsOp;
using test_support::ScopedEnv;
using test_support::TempDir;
using zelvik::filesystem::file_handle;  // <fcntl.h> has a struct of that name

// An error code that a call must overwrite.
std::error_code stale() { return std::make_error_code(std::errc::interrupted); }

// Googletest builds a new fixture object for every test, so each one starts with its own directory
// and a stale ec.
class PosixFilesystem : public ::testing::Test {
 protected:
  TempDir tmp;
  posix_filesystem fs;
  std::error_code ec = stale();
};

TEST_F(PosixFilesystem, StatusOfMissingPathsIsNotFoundWithoutError) {
  tmp.write("file", "x");
  // A component below a regular file fails with ENOTDIR and the others with ENOENT. Both count as
  // plain absence, so neither may surface as an error.
  for (const char* name : {"missing", "file/below", "missing/deeper"}) {
    ec = stale();
    EXPECT_FALSE(fs.exists(tmp / name, ec)) << name;
    EXPECT_FALSE(ec) << name;
    for (const file_status s : {fs.status(tmp / name, ec), fs.symlink_status(tmp / name, ec)}) {
      EXPECT_EQ(s.type, file_type::not_found) << name;
      EXPECT_EQ(s.permissions, no_permissions);
      EXPECT_FALSE(ec) << name;
    }
  }
}

TEST_F(PosixFilesystem, StatusReportsOtherFailures) {
  // A link cycle makes stat fail with ELOOP, which even root cannot pass.
  tmp.symlink("loop1", "loop2");
  tmp.symlink("loop2", "loop1");
  // False alone does not mean the entry is missing; a caller has to look at ec to tell absence
  // from a failed check.
  EXPECT_FALSE(fs.exists(tmp / "loop1", ec));
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  // Comparing with std::errc would also succeed for a system_category code, so the category is
  // checked by itself.
  EXPECT_EQ(ec.category(), std::generic_category());
  ec.clear();
  // The type is unknown, not not_found, because nothing was learned about the entry. The link
  // itself can still be read, so symlink_status succeeds and clears ec.
  EXPECT_EQ(fs.status(tmp / "loop1", ec).type, file_type::unknown);
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(fs.symlink_status(tmp / "loop1", ec).type, file_type::symlink);
  EXPECT_FALSE(ec);
}

TEST_F(PosixFilesystem, StatusKindsAndExecutableBit) {
  tmp.write("plain", "x");
  tmp.chmod("plain", 0644);
  tmp.write("tool", "x");
  tmp.chmod("tool", 0744);
  tmp.mkdir("dir");
  tmp.symlink("to_dir", "dir");
  tmp.symlink("dangling", "nowhere");
  ASSERT_EQ(::mkfifo(tmp.text("fifo").c_str(), 0600), 0);

  // followed is the type after resolving links, itself the type of the entry. They differ for
  // links only: a dangling one is not_found when followed but still a symlink.
  struct Case {
    const char* name;
    file_type followed, itself;
  };
  const Case cases[] = {
      {"plain", file_type::regular, file_type::regular},
      {"dir", file_type::directory, file_type::directory},
      {"to_dir", file_type::directory, file_type::symlink},
      {"dangling", file_type::not_found, file_type::symlink},
      {"fifo", file_type::fifo, file_type::fifo},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs.status(tmp / c.name, ec).type, c.followed) << c.name;
    EXPECT_EQ(fs.symlink_status(tmp / c.name, ec).type, c.itself) << c.name;
  }
  // The permissions of a status are boiled down from the mode: 0644 gives 0, and 0744, with just
  // the owner's execute bit, gives 1. permission_bits is the call that returns the full mode.
  EXPECT_EQ(fs.status(tmp / "plain", ec).permissions, 0u);
  EXPECT_EQ(fs.status(tmp / "tool", ec).permissions, 1u);
  EXPECT_EQ(fs.status(path::fromUnixyPath("/dev/null"), ec).type, file_type::character);
}

TEST_F(PosixFilesystem, FileSize) {
  tmp.write("f", "12345");
  tmp.mkdir("d");
  EXPECT_EQ(fs.file_size(tmp / "f", ec), 5);
  EXPECT_FALSE(ec);
  ec = stale();
  // A directory gives -1 without an error, a missing file gives -1 with one, so the size alone
  // does not tell the two apart.
  EXPECT_EQ(fs.file_size(tmp / "d", ec), -1);
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs.file_size(tmp / "missing", ec), -1);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, ReadSymlink) {
  // The target is 3005 characters long and must come back uncut. It is stored as mere text, so it
  // need not exist or have valid name lengths.
  const std::string longTarget = "/" + std::string(3000, 'x') + "/end";
  tmp.symlink("long", longTarget);
  tmp.symlink("rel", "../a/./b");
  EXPECT_EQ(fs.read_symlink(tmp / "long", ec), path::fromUnixyPath(longTarget));
  EXPECT_FALSE(ec);
  // The target goes through the Unix parser, which drops "." but keeps "..".
  EXPECT_EQ(fs.read_symlink(tmp / "rel", ec), path::fromUnixyPath("../a/b"));

  tmp.write("file", "x");
  // The empty path is the failure result; a regular file gives invalid_argument, as readlink does
  // for anything that is no link.
  EXPECT_EQ(fs.read_symlink(tmp / "file", ec), path());
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_EQ(fs.read_symlink(tmp / "missing", ec), path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, IsWritable) {
  tmp.write("f", "x");
  EXPECT_TRUE(fs.is_writable(tmp / "f", ec));
  EXPECT_FALSE(ec);
  // A false answer for a missing file carries an error.
  EXPECT_FALSE(fs.is_writable(tmp / "missing", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, ListsADirectoryWithoutDotEntries) {
  tmp.write("d/a", "");
  tmp.mkdir("d/b");
  auto listing = fs.open_directory(tmp / "d", ec);
  ASSERT_TRUE(listing);
  ASSERT_FALSE(ec);
  EXPECT_FALSE(listing->finished());
  // The system returns entries in no fixed order, so they are compared as a set.
  std::set<std::string> names;
  std::string name = "stale";
  while (listing->advance(ec, name)) names.insert(name);
  EXPECT_FALSE(ec);
  // The final advance empties the name, so the last entry cannot be mistaken for another one.
  // Reaching the end is not an error.
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(listing->finished());
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  EXPECT_FALSE(listing->advance(ec, name));  // stays finished
}

TEST_F(PosixFilesystem, ListingThatCannotBeOpenedIsFinished) {
  auto listing = fs.open_directory(tmp / "missing", ec);
  // A failed open still returns a listing object, one that is already finished. Callers can loop
  // on it without a null check, but must read ec right after opening, since advance then reports
  // invalid_argument instead.
  ASSERT_TRUE(listing);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(listing->finished());
  std::string name = "stale";
  EXPECT_FALSE(listing->advance(ec, name));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_TRUE(name.empty());

  tmp.write("file", "");
  fs.open_directory(tmp / "file", ec);
  EXPECT_EQ(ec, std::errc::not_a_directory);
}

TEST_F(PosixFilesystem, SpaceOfTheNearestExistingAncestor) {
  const space_info here = fs.space(tmp.dir(), ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(here.valid);
  EXPECT_GT(here.capacity, 0u);
  EXPECT_GE(here.capacity, here.free);
  ec = stale();
  // None of x, y and z exists, so the search climbs to the temporary directory and must report the
  // same capacity as asking for it directly.
  const space_info below = fs.space(tmp / "x/y/z", ec);
  EXPECT_FALSE(ec);
  EXPECT_TRUE(below.valid);
  EXPECT_EQ(below.capacity, here.capacity);

  FaultyFilesystem faulty;
  // This failure is not absence, so it must end the climb with its own error instead of moving on
  // to x, whose filesystem would give a plausible answer.
  faulty.failOn(FsOp::status, tmp / "x/y", std::errc::permission_denied);
  const space_info failed = faulty.space(tmp / "x/y/z", ec);
  EXPECT_FALSE(failed.valid);
  EXPECT_EQ(failed.capacity, 0u);
  EXPECT_EQ(ec, std::errc::permission_denied);
}

TEST_F(PosixFilesystem, ResizeLeavesExactlyThatManyZeroBytes) {
  // The old text must not survive under the new size: the 4096 bytes are all zero, not the old
  // content padded out.
  tmp.write("f", "earlier content that is gone");
  EXPECT_TRUE(fs.resize(tmp / "f", 4096, ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(tmp.read("f"), std::string(4096, '\0'));
  // A missing file is created, but its parent directory is not, as the failing case below shows.
  EXPECT_TRUE(fs.resize(tmp / "new", 3, ec));
  EXPECT_EQ(tmp.read("new"), std::string(3, '\0'));
  EXPECT_TRUE(fs.resize(tmp / "f", 0, ec));
  EXPECT_EQ(tmp.read("f"), "");
  EXPECT_FALSE(fs.resize(tmp / "missing/f", 1, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, ResizeReportsAFailedClose) {
  FaultyFilesystem faulty;
  // Buffered data may reach the device as late as the close, so a resize that ignored a failed
  // close would claim success for a short file.
  faulty.failOn(FsOp::close_file, tmp / "f", std::errc::no_space_on_device);
  EXPECT_FALSE(faulty.resize(tmp / "f", 10, ec));
  EXPECT_EQ(ec, std::errc::no_space_on_device);

  // Without this the close fault would stay armed next to the open fault.
  faulty.clearFaults();
  faulty.failOn(FsOp::open_file, tmp / "f", std::errc::permission_denied);
  EXPECT_FALSE(faulty.resize(tmp / "f", 10, ec));
  EXPECT_EQ(ec, std::errc::permission_denied);
}

TEST_F(PosixFilesystem, WriteErrorsSurfaceAtTheOneClose) {
  // /dev/full accepts buffered bytes and fails when they are flushed.
  file_handle h = fs.open_file(path::fromUnixyPath("/dev/full"), "wb", ec);
  if (!h) GTEST_SKIP() << "no /dev/full";
  // Three bytes fit in the stream's buffer, so the write reports success although nothing has
  // reached the device yet.
  EXPECT_TRUE(fs.write_file(h, "abc", 3, ec));
  EXPECT_FALSE(fs.close_file(h, ec));
  EXPECT_EQ(ec, std::errc::no_space_on_device);
  EXPECT_FALSE(h);  // closed all the same: never closed a second time
  // The failed close has already emptied the handle, so a second close finds nothing to do and
  // succeeds with a cleared ec.
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_FALSE(ec);
}

// The folder temp_directory_path answers when no variable is set; removed
// at the end when a test made it.
struct OwnTempFolder {
  // Must run before the call under test, or a folder made by that call would look as if it had
  // been there already. lstat makes even a dangling link under this name count as existing, so it
  // is left alone.
  OwnTempFolder() {
    struct stat st {};
    existed = lstat(text.c_str(), &st) == 0;
  }
  ~OwnTempFolder() {
    // rmdir removes an empty directory only, so a folder that has gained contents stays.
    if (!existed) rmdir(text.c_str());
  }
  // A copy's destructor could remove the folder while the first object is still in use.
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;

  // Members are initialized before the constructor body runs, so the text is ready for the lstat
  // there.
  const std::string text = "/tmp/zelvik-" + std::to_string(geteuid());
  bool existed = false;
};

TEST_F(PosixFilesystem, TempDirectoryFromTheFirstVariableSet) {
  // Listed in the order of lookup: with all four set, TMPDIR wins.
  const char* names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  // The values are copied because the pointers from getenv may become invalid once setenv or
  // unsetenv runs.
  std::optional<std::string> saved[4];
  for (int i = 0; i < 4; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;

  struct Case {
    std::optional<std::string> values[4];
    std::string expected;
  };
  const OwnTempFolder own;
  // A variable that is set but empty still wins over later ones. Its empty path prints as ".", so
  // that case does not yield "/b". "/d/" loses its trailing slash in parsing.
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, own.text},
      {{std::nullopt, "/from/tmp", "/from/temp", std::nullopt}, "/from/tmp"},
      {{"/a", "/b", "/c", "/d"}, "/a"},
      {{std::nullopt, std::nullopt, std::nullopt, "/d/"}, "/d"},
      {{"", "/b", std::nullopt, std::nullopt}, "."},  // set but empty: the empty path
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) {
      if (c.values[i])
        setenv(names[i], c.values[i]->c_str(), 1);
      else
        unsetenv(names[i]);
    }
    ec = stale();
    EXPECT_EQ(fs.temp_directory_path(ec).toUnixyPath(), c.expected);
    EXPECT_FALSE(ec);
  }
  // The checks in the loop are EXPECT, so a mismatch does not skip this restore and leak values
  // into later tests.
  for (int i = 0; i < 4; ++i) {
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

TEST_F(PosixFilesystem, TempDirectoryWithoutVariablesIsTheUsersOwn) {
  // These objects live until the end of the test, so the variables stay unset throughout the
  // checks.
  const ScopedEnv unset[] = {{"TMPDIR", std::nullopt},
                             {"TMP", std::nullopt},
                             {"TEMP", std::nullopt},
                             {"TEMPDIR", std::nullopt}};
  const OwnTempFolder own;
  EXPECT_EQ(fs.temp_directory_path(ec).toUnixyPath(), own.text);
  EXPECT_FALSE(ec);
  struct stat st {};
  ASSERT_EQ(lstat(own.text.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  // No bit for group or others may be set, whether the folder is new or old. The exact mode 0700
  // is demanded below just for a folder this call created.
  EXPECT_EQ(st.st_mode & 077, 0u);
  if (!own.existed) {
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(PosixFilesystem, UserTempDirectoryIsMadePrivateAndThenReused) {
  const std::string name = "zelvik-" + std::to_string(geteuid());
  EXPECT_EQ(user_temp_directory(tmp.dir(), ec), tmp / name);
  EXPECT_FALSE(ec);
  struct stat st {};
  ASSERT_EQ(lstat(tmp.text(name).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The file shows that the second call takes the folder as it is, instead of emptying or remaking
  // it.
  tmp.write(name + "/kept", "x");
  ec = stale();
  EXPECT_EQ(user_temp_directory(tmp.dir(), ec), tmp / name);
  EXPECT_FALSE(ec);
  EXPECT_EQ(tmp.read(name + "/kept"), "x");

  // The base directory itself is not created; its absence is passed on as the error with an empty
  // path.
  EXPECT_EQ(user_temp_directory(tmp / "missing", ec), path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, UserTempDirectoryRefusesWhatIsNotTheUsersAlone) {
  const std::string name = "zelvik-" + std::to_string(geteuid());
  // Each case has its own base directory, so the folder name, fixed by the user id, can be planted
  // anew. plant gets the folder's path relative to tmp.
  const struct {
    const char* base;
    std::function<void(const std::string& folder)> plant;
    bool needsRoot = false;
  } cases[] = {
      {"group",
       [&](const std::string& f) {
         tmp.mkdir(f);
         // 0750 lets the group read and enter; 0703 in the next case lets others write and enter.
         // Either is enough for a refusal, even though the owner is right.
         tmp.chmod(f, 0750);
       }},
      {"others",
       [&](const std::string& f) {
         tmp.mkdir(f);
         tmp.chmod(f, 0703);
       }},
      {"link",
       [&](const std::string& f) {
         tmp.mkdir("real");
         tmp.chmod("real", 0700);
         // The target is a private directory of the same user, so it would pass if the link were
         // followed. The entry itself has to be examined.
         tmp.symlink(f, tmp.text("real"));
       }},
      {"file",
       [&](const std::string& f) {
         tmp.write(f, "x");
         // Owner and mode are fine here; what must cause the refusal is that it is not a
         // directory.
         tmp.chmod(f, 0600);
       }},
      // Only root can give a folder away; CI runs as root.
      {"someone else's",
       [&](const std::string& f) {
         tmp.mkdir(f);
         tmp.chmod(f, 0700);
         // Mode 0700 does not help when the owner differs. The ASSERT leaves just this lambda, not
         // the test.
         ASSERT_EQ(lchown(tmp.text(f).c_str(), geteuid() + 1, getegid()), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    const std::string folder = std::string(c.base) + "/" + name;
    tmp.mkdir(c.base);
    c.plant(folder);
    // Refusal must not repair: a folder with wrong bits keeps them and is not quietly tightened.
    const unsigned before = tmp.mode(folder);
    ec = stale();
    EXPECT_EQ(user_temp_directory(tmp / c.base, ec), path()) << c.base;
    EXPECT_EQ(ec, std::errc::permission_denied) << c.base;
    EXPECT_EQ(tmp.mode(folder), before) << c.base;
  }
}

TEST_F(PosixFilesystem, ChdirGetcwdAndAbsolutePath) {
  // Kept so that the last line can go back; the working directory belongs to the process, and
  // later tests would otherwise start inside this test's directory.
  const path before = fs.getcwd(ec);
  ASSERT_FALSE(ec);
  tmp.mkdir("d/e");
  tmp.symlink("link", "d");
  ASSERT_TRUE(fs.chdir(tmp / "d", ec));
  // getcwd returns a path with links resolved, so this equality, like the absolute_path ones
  // below, needs tmp's own path to be free of links.
  EXPECT_EQ(fs.getcwd(ec), tmp / "d");
  EXPECT_FALSE(ec);
  // Relative input starts from the working directory: d, then e, then back up to d. The next check
  // resolves link to d.
  EXPECT_EQ(fs.absolute_path(path::fromUnixyPath("e/.."), ec), tmp / "d");
  EXPECT_EQ(fs.absolute_path(tmp / "link/e", ec), tmp / "d/e");
  EXPECT_FALSE(ec);
  // absolute_path needs an existing entry; otherwise it returns the empty path with the error.
  EXPECT_EQ(fs.absolute_path(path::fromUnixyPath("missing"), ec), path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs.chdir(tmp / "missing", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  ASSERT_TRUE(fs.chdir(before, ec));
}

TEST_F(PosixFilesystem, Mkdir) {
  tmp.mkdir("existing");
  tmp.write("existing/keep", "x");
  // An existing directory counts as success and keeps its contents, so callers need not check
  // first.
  EXPECT_TRUE(fs.mkdir(tmp / "existing", ec));
  EXPECT_FALSE(ec);
  EXPECT_TRUE(tmp.exists("existing/keep"));

  EXPECT_TRUE(fs.mkdir(tmp / "new", ec));
  EXPECT_EQ(fs.status(tmp / "new", ec).type, file_type::directory);

  // Just one level is made: a missing parent is an error.
  EXPECT_FALSE(fs.mkdir(tmp / "missing/child", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  tmp.write("file", "x");
  tmp.symlink("to_dir", "existing");
  // What is in the way is judged without following links, so even a link to a directory is refused
  // with file_exists.
  for (const char* inTheWay : {"file", "to_dir"}) {
    EXPECT_FALSE(fs.mkdir(tmp / inTheWay, ec)) << inTheWay;
    EXPECT_EQ(ec, std::errc::file_exists) << inTheWay;
  }
}

TEST_F(PosixFilesystem, Rmdir) {
  // A missing directory counts as removed. remove_impl is stricter and reports an error for a
  // missing entry.
  EXPECT_TRUE(fs.rmdir(tmp / "missing", ec));
  EXPECT_FALSE(ec);
  tmp.write("full/f", "x");
  EXPECT_FALSE(fs.rmdir(tmp / "full", ec));
  EXPECT_EQ(ec, std::errc::directory_not_empty);
  tmp.mkdir("empty");
  EXPECT_TRUE(fs.rmdir(tmp / "empty", ec));
  EXPECT_FALSE(tmp.exists("empty"));
}

TEST_F(PosixFilesystem, RenameReplacesAndRemoveImplRemovesOneEntry) {
  tmp.write("a", "new");
  tmp.write("b", "old");
  // An existing target is replaced, so b now holds a's content and a is gone.
  EXPECT_TRUE(fs.rename(tmp / "a", tmp / "b", ec));
  EXPECT_EQ(tmp.read("b"), "new");
  EXPECT_FALSE(tmp.exists("a"));
  EXPECT_FALSE(fs.rename(tmp / "a", tmp / "c", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  tmp.mkdir("d");
  tmp.symlink("link", "d");
  // The link goes and its target stays. The same call also removes an empty directory and a
  // regular file.
  EXPECT_TRUE(fs.remove_impl(tmp / "link", ec));
  EXPECT_TRUE(tmp.exists("d"));
  EXPECT_TRUE(fs.remove_impl(tmp / "d", ec));
  EXPECT_TRUE(fs.remove_impl(tmp / "b", ec));
  EXPECT_FALSE(tmp.exists("d") || tmp.exists("b"));
  EXPECT_FALSE(fs.remove_impl(tmp / "b", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, SymlinkAnnouncesEveryCallOnStandardError) {
  tmp.mkdir("target");
  ::testing::internal::CaptureStderr();
  // The new link comes first and its target second, while the message prints them the other way
  // round.
  EXPECT_TRUE(fs.symlink(tmp / "link", path::fromUnixyPath("target"), ec));
  // The message appears for the failing call too, and the existing link keeps its first target, as
  // the read at the end shows.
  EXPECT_FALSE(fs.symlink(tmp / "link", path::fromUnixyPath("other"), ec));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(
      err, "Symlink target : " + tmp.text("link") + "\nSymlink other : " + tmp.text("link") + "\n");
  EXPECT_EQ(fs.read_symlink(tmp / "link", ec), path::fromUnixyPath("target"));
}

TEST_F(PosixFilesystem, SetExecutableTogglesAllExecuteBits) {
  tmp.write("f", "x");
  tmp.chmod("f", 0644);
  // All three execute bits change together: 0644 plus 0111 is 0755, and taking 0111 away gives
  // 0644 again.
  EXPECT_TRUE(fs.set_executable(tmp / "f", true, ec));
  EXPECT_EQ(tmp.mode("f"), 0755u);
  EXPECT_TRUE(fs.set_executable(tmp / "f", false, ec));
  EXPECT_EQ(tmp.mode("f"), 0644u);
  EXPECT_FALSE(ec);

  tmp.mkdir("d");
  tmp.symlink("link", "f");
  // Only regular files are accepted. The link is refused rather than followed, so f keeps its
  // mode, which is checked after the loop.
  for (const char* name : {"d", "link"}) {
    EXPECT_FALSE(fs.set_executable(tmp / name, true, ec)) << name;
    EXPECT_EQ(ec, std::errc::invalid_argument) << name;
  }
  EXPECT_EQ(tmp.mode("f"), 0644u);
  EXPECT_FALSE(fs.set_executable(tmp / "missing", true, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, PermissionBitsAreReadThroughLinksAndSetOnAnOpenFile) {
  tmp.write("f", "x");
  // The leading 4 is the set-user-ID bit, which shows that the result covers more than the nine
  // rwx bits.
  tmp.chmod("f", 04751);
  tmp.symlink("link", "f");
  EXPECT_EQ(fs.permission_bits(tmp / "f", ec), 04751u);
  EXPECT_FALSE(ec);
  ec = stale();
  EXPECT_EQ(fs.permission_bits(tmp / "link", ec), 04751u);
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs.permission_bits(tmp / "missing", ec), no_permissions);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  file_handle handle = fs.open_file(tmp / "g", "wbx", ec);
  ASSERT_TRUE(handle);
  ec = stale();
  // The mode is set through the open handle, not by name, and comes out as exactly 0640, whatever
  // mode the file was created with.
  EXPECT_TRUE(fs.set_permission_bits(handle, 0640, ec));
  EXPECT_FALSE(ec);
  EXPECT_TRUE(fs.close_file(handle, ec));
  EXPECT_EQ(tmp.mode("g"), 0640u);
  file_handle none;
  EXPECT_FALSE(fs.set_permission_bits(none, 0640, ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST_F(PosixFilesystem, LastWriteTimeInMicrosecondsOfTheEntryItself) {
  tmp.write("f", "x");
  tmp.symlink("link", "f");
  // The first entry is the access time, left untouched by UTIME_OMIT; the second is the
  // modification time under test.
  const struct timespec fileTime[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  const struct timespec linkTime[2] = {{0, UTIME_OMIT}, {1500000000, 999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.text("f").c_str(), fileTime, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.text("link").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);
  // Nanoseconds are cut, not rounded: 123456789 ns becomes 123456 microseconds, and the link's 999
  // ns becomes 0. The link reports its own time, not that of f.
  EXPECT_EQ(fs.last_write_time(tmp / "f", ec).time_since_epoch().count(), 1600000000123456);
  EXPECT_EQ(fs.last_write_time(tmp / "link", ec).time_since_epoch().count(), 1500000000000000);
  EXPECT_FALSE(ec);
  // On failure the result is the default time value, so ec has to be checked before using it.
  EXPECT_EQ(fs.last_write_time(tmp / "missing", ec), file_time());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFilesystem, ReadsInPiecesUntilTheEnd) {
  tmp.write("f", "0123456789");
  file_handle h = fs.open_file(tmp / "f", "rb", ec);
  ASSERT_TRUE(h);
  EXPECT_EQ(fs.file_size(h, ec), 10);
  std::string out;
  // The text is replaced, not appended to: after "0123" the next read leaves just "456789".
  EXPECT_TRUE(fs.read_file(h, out, 4, ec));
  EXPECT_EQ(out, "0123");
  EXPECT_EQ(fs.file_size(h, ec), 10);  // keeps the position
  EXPECT_TRUE(fs.read_file(h, out, 100, ec));
  EXPECT_EQ(out, "456789");
  // The end of the file is a success with empty text, which is how a reading loop knows when to
  // stop.
  EXPECT_TRUE(fs.read_file(h, out, 100, ec));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(ec);
  // The offset counts from the start of the file: 8 of 10 bytes leaves "89". It also works after a
  // read has hit the end.
  EXPECT_TRUE(fs.set_file_pointer(h, 8, ec));
  EXPECT_TRUE(fs.read_file(h, out, 100, ec));
  EXPECT_EQ(out, "89");
  EXPECT_TRUE(fs.close_file(h, ec));
}

TEST_F(PosixFilesystem, ReadErrorIsEio) {
  tmp.write("f", "x");
  file_handle h = fs.open_file(tmp / "f", "wb", ec);  // write-only stream
  ASSERT_TRUE(h);
  std::string out;
  // The failed read must not pass for the end of the file, which would be true with empty text.
  EXPECT_FALSE(fs.read_file(h, out, 10, ec));
  EXPECT_EQ(ec, std::errc::io_error);
  fs.close_file(h, ec);
}

TEST_F(PosixFilesystem, OpenFileFailures) {
  // A failed open returns a handle that converts to false.
  EXPECT_FALSE(fs.open_file(tmp / "missing", "rb", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  tmp.mkdir("d");
  EXPECT_FALSE(fs.open_file(tmp / "d", "wb", ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
}

TEST_F(PosixFilesystem, ExclusiveCreateNeverOpensWhatExists) {
  file_handle h = fs.open_file(tmp / "new", "wbx", ec);
  ASSERT_TRUE(h);
  EXPECT_TRUE(fs.write_file(h, "mine", 4, ec));
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(tmp.read("new"), "mine");

  // Following this link would create "nowhere". An exclusive open has to treat the link itself as
  // an existing entry.
  tmp.symlink("dangling", "nowhere");
  for (const char* name : {"new", "dangling"}) {
    // The exclusive flag must work with and without the "b".
    for (const char* mode : {"wbx", "wx"}) {
      EXPECT_FALSE(fs.open_file(tmp / name, mode, ec)) << name << " " << mode;
      EXPECT_EQ(ec, std::errc::file_exists) << name << " " << mode;
    }
  }
  EXPECT_EQ(tmp.read("new"), "mine");
  EXPECT_FALSE(tmp.exists("nowhere"));
}

TEST_F(PosixFilesystem, NoFollowOpenRefusesALinkAndOtherwiseTruncates) {
  tmp.write("outside", "keep");
  tmp.symlink("link", tmp.text("outside"));
  tmp.symlink("dangling", tmp.text("nowhere"));
  // The "n" in the mode refuses a link as the last part of the path. The kernel's answer to a
  // no-follow open of a link is ELOOP, hence the error expected below.
  for (const char* mode : {"wbn", "wn"}) {
    for (const char* name : {"link", "dangling"}) {
      ec = stale();
      EXPECT_FALSE(fs.open_file(tmp / name, mode, ec)) << name << " " << mode;
      EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels) << name << " " << mode;
    }
  }
  // The refusal has to come before any truncation or creation through the link.
  EXPECT_EQ(tmp.read("outside"), "keep");
  EXPECT_FALSE(tmp.exists("nowhere"));

  // A regular file is created, or emptied when it exists, as with "wb".
  tmp.write("old", "old content");
  for (const char* name : {"old", "new"}) {
    ec = stale();
    file_handle h = fs.open_file(tmp / name, "wbn", ec);
    ASSERT_TRUE(h) << name;
    EXPECT_FALSE(ec);
    // The descriptor must be marked close-on-exec, so that programs started later do not inherit
    // it.
    EXPECT_NE(fcntl(fileno(h.file), F_GETFD) & FD_CLOEXEC, 0) << name;
    EXPECT_TRUE(fs.write_file(h, "ab", 2, ec));
    EXPECT_TRUE(fs.close_file(h, ec));
    EXPECT_EQ(tmp.read(name), "ab");
  }
  // A file from a plain "wb" serves as the yardstick, so the check holds under any umask.
  file_handle plain = fs.open_file(tmp / "plain", "wb", ec);
  ASSERT_TRUE(fs.close_file(plain, ec));
  EXPECT_EQ(tmp.mode("new"), tmp.mode("plain"));

  // "n" goes with plain writing only. Reading, appending, updating and exclusive modes are turned
  // down before anything is created.
  for (const char* mode : {"rn", "an", "w+n", "wbxn"}) {
    ec = stale();
    EXPECT_FALSE(fs.open_file(tmp / "other", mode, ec)) << mode;
    EXPECT_EQ(ec, std::errc::invalid_argument) << mode;
  }
  EXPECT_FALSE(tmp.exists("other"));
}

TEST_F(PosixFilesystem, SyncFileWritesTheBufferedBytesAndKeepsTheHandle) {
  file_handle h = fs.open_file(tmp / "f", "wb", ec);
  ASSERT_TRUE(h);
  EXPECT_TRUE(fs.write_file(h, "abc", 3, ec));
  // Reading through a separate open shows what has left the stream so far: nothing before
  // syncFile, all three bytes after it.
  EXPECT_EQ(tmp.read("f"), "");  // still in the stream's buffer
  ec = stale();
  EXPECT_TRUE(fs.syncFile(h, ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(tmp.read("f"), "abc");
  // The handle stays open at its position, so "d" lands after "abc".
  EXPECT_TRUE(fs.write_file(h, "d", 1, ec));
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(tmp.read("f"), "abcd");
}

TEST_F(PosixFilesystem, NullHandles) {
  file_handle none;
  std::string out = "x";
  EXPECT_EQ(fs.file_size(none, ec), -1);
  EXPECT_EQ(ec, std::errc::invalid_argument);
  // Clearing ec between the calls makes each one set the error itself; otherwise the previous
  // invalid_argument would satisfy the next check.
  ec.clear();
  EXPECT_FALSE(fs.read_file(none, out, 4, ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  ec.clear();
  EXPECT_FALSE(fs.write_file(none, "x", 1, ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  ec.clear();
  EXPECT_FALSE(fs.set_file_pointer(none, 0, ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  ec.clear();
  EXPECT_FALSE(fs.syncFile(none, ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  ec = stale();
  // With a length of zero the handle does not matter, so even a null one succeeds and ec is
  // cleared.
  EXPECT_TRUE(fs.write_file(none, "x", 0, ec));  // nothing to write
  EXPECT_FALSE(ec);
  ec = stale();
  EXPECT_TRUE(fs.close_file(none, ec));
  EXPECT_FALSE(ec);
}

}  // namespace
