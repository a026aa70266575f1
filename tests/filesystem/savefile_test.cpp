/*
 * Takes savefile through its life: the constructor checks the target and opens a numbered
 * temporary beside it, write() fills that, and commit() renames it over the target. The tests make
 * each stage fail in turn and then look at the state, the error, the target's content and the
 * names left in the directory. Once a savefile has left the Open state, later writes and commits
 * return false and leave that state alone. Most tests use a fault-injecting filesystem; the
 * threaded one writes through the POSIX filesystem.
 */
#include "filesystem/savefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {
using namespace zelvik::filesystem;
using test_support::FaultyFilesystem;
using test_support::FsOp;
using test_support::TempDir;

class SaveFile : public ::testing::Test {
 protected:
  TempDir tmp;
  FaultyFilesystem fs;

  // Lists the temporary directory itself, not its subdirectories. Comparing the whole set shows a
  // leftover temporary as well as a missing target.
  std::set<std::string> names() {
    std::set<std::string> found;
    std::error_code ec;
    auto listing = fs.open_directory(tmp.dir(), ec);
    std::string name;
    while (listing->advance(ec, name)) found.insert(name);
    return found;
  }
};

TEST_F(SaveFile, CommitReplacesTheTargetThroughTheTemporary) {
  tmp.write("cache", "old");
  savefile file(fs, tmp / "cache", true);
  ASSERT_EQ(file.state, SaveFileState::Open);
  EXPECT_FALSE(file.error);
  // The temporary exists as soon as the constructor returns, before anything is written.
  EXPECT_EQ(names(), (std::set<std::string>{"cache", "cache.savefile0"}));
  EXPECT_TRUE(file.write("new ", 4));
  EXPECT_TRUE(file.write("content", 7));
  EXPECT_EQ(tmp.read("cache"), "old");  // untouched until the rename
  EXPECT_TRUE(file.commit());
  EXPECT_EQ(file.state, SaveFileState::Committed);
  EXPECT_EQ(fs.calls(FsOp::syncFile), 1);
  EXPECT_EQ(tmp.read("cache"), "new content");
  EXPECT_EQ(names(), std::set<std::string>{"cache"});

  EXPECT_FALSE(file.commit());  // a second commit changes nothing
  EXPECT_FALSE(file.write("x", 1));
  EXPECT_EQ(file.state, SaveFileState::Committed);
}

TEST_F(SaveFile, PermissionBitsGivenToTheTemporaryReachTheTarget) {
  tmp.write("f", "old");
  tmp.chmod("f", 0600);
  {
    savefile file(fs, tmp / "f", true);
    // The target starts with other bits (0600), so finding 0750 on it after the commit shows that
    // the rename brought them along.
    ASSERT_TRUE(file.setPermissionBits(0750));
    EXPECT_TRUE(file.write("new", 3));
    EXPECT_EQ(tmp.mode("f"), 0600u);  // untouched until the rename
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(tmp.read("f"), "new");
  EXPECT_EQ(tmp.mode("f"), 0750u);

  // Without an open temporary there is nothing to give them to.
  savefile refused(fs, tmp / "missing/f", true);
  EXPECT_FALSE(refused.setPermissionBits(0750));
  EXPECT_NE(refused.state, SaveFileState::Open);
}

TEST_F(SaveFile, TakesTheFirstFreeNumberUnpadded) {
  tmp.write("f.savefile0", "");
  tmp.write("f.savefile1", "");
  tmp.write("f.savefile3", "");
  {
    // Numbers 0, 1 and 3 are taken, so 2 is the first gap; the search does not go on from the
    // highest number. Leaving the block without a commit removes the temporary again.
    savefile file(fs, tmp / "f", false);
    EXPECT_TRUE(tmp.exists("f.savefile2"));
  }
  EXPECT_FALSE(tmp.exists("f.savefile2"));
  EXPECT_FALSE(tmp.exists("f"));
}

TEST_F(SaveFile, ANameTakenAfterTheCheckIsSkipped) {
  // No such file is on disk, so the check finds the name free and the open then fails, just as if
  // another writer had created it in between. This one error means "try the next number", so it
  // must not stay in file.error.
  fs.failOn(FsOp::open_file, tmp / "f.savefile0", std::errc::file_exists);
  savefile file(fs, tmp / "f", true);
  ASSERT_EQ(file.state, SaveFileState::Open);
  EXPECT_FALSE(file.error);
  EXPECT_EQ(names(), std::set<std::string>{"f.savefile1"});
  EXPECT_TRUE(file.commit());
  EXPECT_EQ(names(), std::set<std::string>{"f"});
}

TEST_F(SaveFile, GivesUpAfterNumber9999) {
  tmp.mkdir("d");
  // Takes numbers 0 to 9998, which leaves 9999 as the last one. The commit below renames that
  // temporary away and frees its number, so the test has to take it again before the second
  // attempt.
  for (int n = 0; n < 9999; ++n) tmp.write("d/f.savefile" + std::to_string(n), "");
  {
    savefile last(fs, tmp / "d/f", true);
    EXPECT_EQ(last.state, SaveFileState::Open);
    EXPECT_TRUE(tmp.exists("d/f.savefile9999"));
    EXPECT_TRUE(last.commit());
  }
  tmp.write("d/f.savefile9999", "");
  savefile none(fs, tmp / "d/f", true);
  EXPECT_EQ(none.state, SaveFileState::TempCreateFailed);
  // No filesystem call failed here, so the state is the one sign of what went wrong.
  EXPECT_FALSE(none.error);
  EXPECT_FALSE(tmp.exists("d/f.savefile10000"));
}

TEST_F(SaveFile, RefusesTargetsThatCannotBeReplaced) {
  tmp.write("file", "x");
  tmp.mkdir("dir");
  struct Case {
    path target;
    SaveFileState state;
    std::errc error;
  };
  const Case cases[] = {
      {path(), SaveFileState::EmptyPath, std::errc::no_such_file_or_directory},
      {path::fromUnixyPath("/"), SaveFileState::EmptyPath, std::errc::no_such_file_or_directory},
      {tmp / "missing/f", SaveFileState::ParentNotDirectory, std::errc::not_a_directory},
      {tmp / "file/f", SaveFileState::ParentNotDirectory, std::errc::not_a_directory},
      {tmp / "dir", SaveFileState::TargetNotRegular, std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    savefile file(fs, c.target, true);
    EXPECT_EQ(file.state, c.state) << c.target;
    EXPECT_EQ(file.error, c.error) << c.target;
    // A refused savefile can still be used without harm: both calls return false, and the state
    // keeps the first reason.
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.state, c.state);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"file", "dir"}));
}

TEST_F(SaveFile, FailuresWhileCreatingTheTemporary) {
  struct Case {
    FsOp op;
    path where;
    SaveFileState state;
  };
  // The cases follow the order of the constructor's steps: status of the parent, status of the
  // target, the check for a free name, the open. An open that fails with anything but file_exists
  // ends the search instead of moving to number 1.
  const Case cases[] = {
      {FsOp::status, tmp.dir(), SaveFileState::StatusFailed},
      {FsOp::status, tmp / "f", SaveFileState::StatusFailed},
      {FsOp::exists, tmp / "f.savefile0", SaveFileState::TempCreateFailed},
      {FsOp::open_file, tmp / "f.savefile0", SaveFileState::TempCreateFailed},
  };
  for (const auto& c : cases) {
    fs.clearFaults();
    fs.failOn(c.op, c.where, std::errc::permission_denied);
    savefile file(fs, tmp / "f", true);
    EXPECT_EQ(file.state, c.state) << c.where;
    EXPECT_EQ(file.error, std::errc::permission_denied) << c.where;
    EXPECT_FALSE(file.commit());
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(SaveFile, DestructionOrCancelLeavesTheTargetAndRemovesTheTemporary) {
  tmp.write("f", "old");
  {
    savefile file(fs, tmp / "f", true);
    file.write("new", 3);
  }
  EXPECT_EQ(names(), std::set<std::string>{"f"});
  savefile file(fs, tmp / "f", true);
  file.write("new", 3);
  file.cancelWriting();
  EXPECT_EQ(file.state, SaveFileState::Cancelled);
  // Cancelling is the caller's choice and so leaves no error.
  EXPECT_FALSE(file.error);
  EXPECT_EQ(names(), std::set<std::string>{"f"});
  EXPECT_EQ(tmp.read("f"), "old");
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(file.state, SaveFileState::Cancelled);
}

TEST_F(SaveFile, FailedWriteRemovesTheTemporaryAtOnce) {
  tmp.write("f", "old");
  // The 1 lets the first write through, so the failure meets a temporary that already has content.
  fs.failOn(FsOp::write_file, tmp / "f.savefile0", std::errc::no_space_on_device, 1);
  savefile file(fs, tmp / "f", true);
  EXPECT_TRUE(file.write("a", 1));
  EXPECT_FALSE(file.write("b", 1));
  EXPECT_EQ(file.state, SaveFileState::WriteFailed);
  EXPECT_EQ(file.error, std::errc::no_space_on_device);
  // The savefile is still alive, so the write itself removed the temporary, not the destructor.
  EXPECT_EQ(names(), std::set<std::string>{"f"});
  EXPECT_FALSE(file.commit());
  // The refused commit must not turn this into CommitFailed or replace the error, or the cause
  // would be lost.
  EXPECT_EQ(file.state, SaveFileState::WriteFailed);
  EXPECT_EQ(file.error, std::errc::no_space_on_device);
  EXPECT_EQ(tmp.read("f"), "old");
}

TEST_F(SaveFile, FailedSyncOrRenameRemovesTheTemporary) {
  struct Case {
    FsOp op;
    std::string where;
    std::errc error;
  };
  // The sync fault is tied to the temporary's name and the rename fault to the target's, the path
  // under which each call is matched.
  const Case cases[] = {
      {FsOp::syncFile, "f.savefile0", std::errc::no_space_on_device},
      {FsOp::rename, "f", std::errc::permission_denied},
  };
  for (const auto& c : cases) {
    tmp.write("f", "old");
    fs.clearFaults();
    fs.failOn(c.op, tmp / c.where, c.error);
    savefile file(fs, tmp / "f", true);
    file.write("new", 3);
    EXPECT_FALSE(file.commit()) << c.where;
    EXPECT_EQ(file.state, SaveFileState::CommitFailed) << c.where;
    EXPECT_EQ(file.error, c.error) << c.where;
    EXPECT_EQ(names(), std::set<std::string>{"f"}) << c.where;
    EXPECT_EQ(tmp.read("f"), "old") << c.where;
  }
  // A sync that fails without saying why fails all the same.
  fs.clearFaults();
  // The filesystem gives no error here, so commit supplies io_error itself. The caller then never
  // sees a failure with an empty error.
  fs.failSilentlyOn(FsOp::syncFile, tmp / "f.savefile0");
  savefile file(fs, tmp / "f", true);
  file.write("new", 3);
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(file.error, std::errc::io_error);
  EXPECT_EQ(tmp.read("f"), "old");
}

// Writers of one target in threads of their own: every commit succeeds and
// the target always holds one writer's whole content, never a mix.
TEST_F(SaveFile, ConcurrentWritersNeverMix) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 100;
  constexpr std::size_t kPiece = 512;
  constexpr std::size_t kPieces = 32;  // several stream buffers per writer
  std::vector<std::string> contents;
  // Each writer has one letter, A to D, repeated 512 * 32 = 16384 times. A file with bytes from
  // two writers, or a short one, equals none of the four strings.
  for (int w = 0; w < kWriters; ++w) contents.emplace_back(kPiece * kPieces, char('A' + w));
  const zelvik::filesystem::posix_filesystem posix;
  const path target = tmp / "shared";
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> committed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      // w is copied because the loop changes it while the threads run. The rest is held by
      // reference, which is valid because the threads are joined before the round ends.
      writers.emplace_back([&, w] {
        ready.fetch_add(1);
        while (ready.load() < kWriters) std::this_thread::yield();  // start together
        savefile file(posix, target, true);
        bool ok = file.state == SaveFileState::Open;
        for (std::size_t i = 0; ok && i < kPieces; ++i)
          ok = file.write(contents[w].data() + i * kPiece, kPiece);
        // Counting instead of asserting in the thread leaves the verdict to the main thread, after
        // the joins.
        if (ok && file.commit()) committed.fetch_add(1);
      });
    }
    for (auto& t : writers) t.join();
    ASSERT_EQ(committed.load(), kWriters) << "round " << round;
    const std::string result = tmp.read("shared");
    // Which writer renames last is open, so any one of the contents will do.
    ASSERT_NE(std::find(contents.begin(), contents.end(), result), contents.end())
        << "round " << round << ": a mix of writers, " << result.size() << " bytes";
    ASSERT_EQ(names(), std::set<std::string>{"shared"}) << "round " << round;
  }
}

TEST_F(SaveFile, FailedCloseLeavesTheTemporaryBehind) {
  tmp.write("f", "old");
  fs.failOn(FsOp::close_file, tmp / "f.savefile0", std::errc::io_error);
  {
    savefile file(fs, tmp / "f", true);
    file.write("new", 3);
    // The failed close stops the commit before the rename, so the target keeps its old content.
    // Unlike a failed sync, it leaves the temporary in place, even after the destructor.
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.state, SaveFileState::CommitFailed);
    EXPECT_EQ(file.error, std::errc::io_error);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"f", "f.savefile0"}));
  EXPECT_EQ(tmp.read("f"), "old");
  EXPECT_EQ(fs.calls(FsOp::close_file), 1);  // never closed a second time
}

TEST_F(SaveFile, EmptyContentReplacesTheTarget) {
  tmp.write("f", "old");
  savefile file(fs, tmp / "f", false);
  // A write of no bytes succeeds, and the commit still replaces the target instead of taking the
  // save for unused.
  EXPECT_TRUE(file.write("", 0));
  EXPECT_TRUE(file.commit());
  EXPECT_EQ(tmp.read("f"), "");
}

TEST_F(SaveFile, ALinkToARegularFileIsReplacedByAFile) {
  tmp.write("real", "old");
  tmp.symlink("link", "real");
  savefile file(fs, tmp / "link", true);
  ASSERT_EQ(file.state, SaveFileState::Open);
  // The temporary is named after the link, not after the file it leads to. The rename then
  // replaces the link itself, and "real" keeps its content.
  EXPECT_TRUE(tmp.exists("link.savefile0"));
  file.write("new", 3);
  EXPECT_TRUE(file.commit());
  std::error_code ec;
  // symlink_status does not follow links, so a link still in place would show as one here.
  EXPECT_EQ(fs.symlink_status(tmp / "link", ec).type, file_type::regular);
  EXPECT_EQ(tmp.read("link"), "new");
  EXPECT_EQ(tmp.read("real"), "old");
}

}  // namespace
