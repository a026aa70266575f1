/*
 * Tests the cache of SHA-1 hashes through its file, its log lines and the calls it makes on a
 * fault-injecting filesystem. Most tests write a cache file, let a cacher load it, perhaps look up
 * hashes, and read the file again after the cacher is destroyed, since destruction is what saves a
 * persistent cache. The inner blocks around the cachers are there for that reason. Hashes are
 * looked up with two paths: the real file, which gives time and content, and the path used as the
 * key. A recording client shows which problems also leave breadcrumbs or events.
 */
#include "vostek/Sha1Cacher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "inspection/inspection_support.h"
#include "sentry/RecordingClient.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"
#include "utils/SHA1.h"

namespace {

using inspection_test::P;
using test_support::FsOp;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zelvik::filesystem::path;

// An error code streams as category and number, not as its message; permission_denied gives
// "generic:13" on Linux, for instance.
std::string streamed(std::errc e) {
  std::ostringstream out;
  out << std::make_error_code(e);
  return out.str();
}

class Sha1CacherTest : public inspection_test::LoggedTest {
 protected:
  path cacheFile() const { return tmp_ / "cache.txt"; }
  path file(const std::string& relative) const { return tmp_ / ("root/" + relative); }
  // The file's modification time in microseconds, as the cache stores it.
  std::string mtime(const std::string& relative) const {
    std::error_code error;
    const auto time = fs_.last_write_time(file(relative), error);
    EXPECT_FALSE(error);
    return std::to_string(time.time_since_epoch().count());
  }
  // Builds one line of the cache file: line("a", "A", "1") gives "a /#// A 1" and a line feed.
  std::string line(const std::string& key, const std::string& sha1, const std::string& time) const {
    return key + " /#// " + sha1 + " " + time + "\n";
  }
  // What a persistent cache loaded from text holds, as it writes it back.
  std::string reloaded(const std::string& text) {
    // The cacher lives just for the inner block: its constructor loads the text and its destructor
    // writes the file that is read next.
    tmp_.write("cache.txt", text);
    { Sha1Cacher cacher(fs_, cacheFile()); }
    return tmp_.read("cache.txt");
  }

  // The breadcrumbs' messages, each checked to be an error of category "file".
  void forget() {
    // Lets one test check several loads in turn, with counts that start from zero. The client's
    // lists are cleared under its own mutex.
    lines.clear();
    std::lock_guard<std::mutex> lock(client_.mutex);
    client_.breadcrumbs.clear();
    client_.events.clear();
  }
  std::vector<std::string> fileBreadCrumbs() {
    std::vector<std::string> messages;
    for (const auto& crumb : client_.capturedBreadCrumbs()) {
      EXPECT_EQ(*crumb.level, "error");
      EXPECT_EQ(*crumb.category, "file");
      EXPECT_EQ(*crumb.type, "default");
      messages.push_back(*crumb.message);
    }
    return messages;
  }

  test_support::TempDir tmp_;
  test_support::FaultyFilesystem fs_;
  sentry::testing::RecordingClient client_;
  // Declared after client_, so it is destroyed first and the client is still alive while it is
  // being uninstalled.
  sentry::testing::ScopedClient installed_{&client_};
};

TEST_F(Sha1CacherTest, StoredHashIsUsedWhileTheTimeIsUnchangedAndReplacedOtherwise) {
  tmp_.write("root/a/b", "one");
  tmp_.write("root/c", "two");
  // "stored-b" is no real hash, so getting it back proves that it came from the cache. The entry
  // for c has a time of 1, which does not match the file and forces a new hash.
  tmp_.write("cache.txt", line("a/b", "stored-b", mtime("a/b")) + line("c", "stored-c", "1"));
  {
    Sha1Cacher cacher(fs_, cacheFile());
    // Loading the cache has opened a file too, so the later counts are taken relative to this one.
    const int opened = fs_.calls(FsOp::open_file);
    EXPECT_EQ(cacher.getHash(file("a/b"), P("a/b")), "stored-b");
    EXPECT_EQ(fs_.calls(FsOp::open_file), opened) << "an unchanged file must not be read";
    EXPECT_EQ(cacher.getHash(file("c"), P("c")), SHA1::from_string("two"));
    EXPECT_EQ(fs_.calls(FsOp::open_file), opened + 1);
  }
  // c comes before a/b because paths with fewer components are saved first. Its line now has the
  // new hash and the file's present time.
  EXPECT_EQ(tmp_.read("cache.txt"), line("c", SHA1::from_string("two"), mtime("c")) +
                                        line("a/b", "stored-b", mtime("a/b")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("SHA1 cacher get ")));
}

TEST_F(Sha1CacherTest, SavedInPathOrderWithTheLaterOfTwoLinesAndNegativeTimes) {
  // The key b occurs twice and B2, the later one, must win. The time "+42" is read as a number and
  // therefore comes back as 42.
  const std::string text = line("b", "B1", "-5") + line("a/z", "AZ", "7") + line("a", "A", "0") +
                           line("z/a", "ZA", "3") + line("b", "B2", "-1234567") +
                           line("with blank/x", "WB", "+42");
  // Fewer components first, then by the last component: z/a, with blank/x, a/z.
  EXPECT_EQ(reloaded(text), line("a", "A", "0") + line("b", "B2", "-1234567") +
                                line("z/a", "ZA", "3") + line("with blank/x", "WB", "42") +
                                line("a/z", "AZ", "7"));
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(Sha1CacherTest, LastLineWithoutLineFeedCounts) {
  // Both entries survive, and the rewritten file ends its last line with a line feed.
  EXPECT_EQ(reloaded("a /#// A 1\nb /#// B 2"), line("a", "A", "1") + line("b", "B", "2"));
}

// The bad line stands between two good ones, so an empty result shows that entries read before it
// are dropped along with those after it. The number of twenty nines exceeds the 64-bit signed
// maximum of 9223372036854775807.
TEST_F(Sha1CacherTest, OneBadLineDiscardsTheWholeCache) {
  const struct {
    const char* what;
    std::string bad;
  } cases[] = {
      {"blank after the time", "a /#// X 12 "},
      {"carriage return (CR LF file)", "a /#// X 12\r"},
      {"no separator", "a X 12"},
      {"no number", "a /#// X"},
      {"not a number", "a /#// X twelve"},
      {"text after the number", "a /#// X 12x"},
      {"number out of range", "a /#// X 99999999999999999999"},
      {"empty line between good lines", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forget();
    EXPECT_EQ(reloaded(line("good", "G", "5") + c.bad + "\n" + line("later", "L", "6")), "");
    // Exactly one line is logged, so loading stops at the bad line and does not complain about
    // what follows.
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_THAT(errorLines()[0], EndsWith("Error reading cached SHA-1: " + c.bad));
    EXPECT_EQ(fileBreadCrumbs(), errorLines());
    // A malformed line leaves a breadcrumb but sends no event, unlike a cache file that cannot be
    // read.
    EXPECT_THAT(client_.capturedEvents(), IsEmpty());
  }
}

TEST_F(Sha1CacherTest, MissingOrEmptyCacheFileGivesAnEmptyCacheSilently) {
  { Sha1Cacher cacher(fs_, cacheFile()); }
  EXPECT_TRUE(tmp_.exists("cache.txt")) << "a persistent cache is written on every destruction";
  EXPECT_EQ(tmp_.read("cache.txt"), "");
  // The first cacher had no file to load; this one loads an existing file of zero bytes, with the
  // same result.
  EXPECT_EQ(reloaded(""), "");
  EXPECT_TRUE(errorLines().empty());
  EXPECT_THAT(client_.capturedBreadCrumbs(), IsEmpty());
  EXPECT_THAT(client_.capturedEvents(), IsEmpty());
}

TEST_F(Sha1CacherTest, InMemoryCacheWritesNothing) {
  tmp_.write("root/f", "content");
  {
    // Without a path for the cache file the hashes stay in memory. The one opening counted below
    // is the hashing of f; the second lookup is answered from memory.
    Sha1Cacher cacher(fs_);
    EXPECT_EQ(cacher.getHash(file("f"), P("f")), SHA1::from_string("content"));
    EXPECT_EQ(cacher.getHash(file("f"), P("f")), SHA1::from_string("content"));
    EXPECT_EQ(fs_.calls(FsOp::open_file), 1);
    cacher.saveNow();
  }
  // Checked after destruction, so that neither saveNow() nor the destructor can have opened or
  // renamed a file unnoticed.
  EXPECT_EQ(fs_.calls(FsOp::open_file), 1);
  EXPECT_EQ(fs_.calls(FsOp::rename), 0);
}

TEST_F(Sha1CacherTest, UnreadableCacheFileIsReportedAndGivesAnEmptyCache) {
  tmp_.write("cache.txt", line("a", "A", "1"));
  fs_.failOn(FsOp::read_file, cacheFile(), std::errc::io_error);
  {
    Sha1Cacher cacher(fs_, cacheFile());
    // Checked while the cacher is alive, so these messages come from loading and not from the save
    // at destruction.
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_THAT(errorLines()[0], HasSubstr("Error while reading file /.../cache.txt: " +
                                           std::make_error_code(std::errc::io_error).message()));
    EXPECT_EQ(fileBreadCrumbs(), errorLines());
    // The event has no log line of its own.
    const auto events = client_.capturedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].severity, sentry::details::Severity::Error);
    EXPECT_THAT(events[0].text, EndsWith(")] Failed to read sha1 cache file"));
  }
  // The entry that could not be read is gone: the save replaced the file with the empty cache.
  EXPECT_EQ(tmp_.read("cache.txt"), "");

  // Closing fails as well.
  forget();
  // The read fault from above is still set, so this load logs two lines, first for reading and
  // then for closing. The event count is 1 again because forget() dropped the earlier event.
  fs_.failOn(FsOp::close_file, cacheFile(), std::errc::io_error);
  tmp_.write("cache.txt", line("a", "A", "1"));
  { Sha1Cacher cacher(fs_, cacheFile()); }
  ASSERT_EQ(errorLines().size(), 2u);
  EXPECT_THAT(errorLines()[0], HasSubstr("Error while reading file /.../cache.txt: "));
  EXPECT_THAT(errorLines()[1], HasSubstr("Error while closing file /.../cache.txt: "));
  EXPECT_EQ(fileBreadCrumbs(), errorLines());
  EXPECT_EQ(client_.capturedEvents().size(), 1u);
}

TEST_F(Sha1CacherTest, CloseFailureBeforeABadLineIsReportedFirst) {
  fs_.failOn(FsOp::close_file, cacheFile(), std::errc::io_error);
  // The bad line is noticed while the file is still open, and the failure to close it is logged
  // before the complaint about the line.
  EXPECT_EQ(reloaded(line("a", "A", "1") + "broken\n"), "");
  ASSERT_EQ(errorLines().size(), 2u);
  EXPECT_THAT(errorLines()[0], HasSubstr("Error while closing file /.../cache.txt: "));
  EXPECT_THAT(errorLines()[1], EndsWith("Error reading cached SHA-1: broken"));
  EXPECT_EQ(fileBreadCrumbs(), errorLines());
}

TEST_F(Sha1CacherTest, CloseFailureAfterACompleteLoadKeepsTheCacheSilently) {
  fs_.failOn(FsOp::close_file, cacheFile(), std::errc::io_error, 0);
  tmp_.write("cache.txt", line("a", "A", "1"));
  {
    Sha1Cacher cacher(fs_, cacheFile());
    // The faults are lifted before the destructor runs, so that the save succeeds and shows the
    // entry that was loaded.
    fs_.clearFaults();
  }
  EXPECT_EQ(tmp_.read("cache.txt"), line("a", "A", "1"));
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(Sha1CacherTest, FailedSaveIsLoggedAndKeepsThePreviousFile) {
  tmp_.write("cache.txt", line("a", "A", "1"));
  tmp_.write("root/f", "x");
  {
    Sha1Cacher cacher(fs_, cacheFile());
    cacher.getHash(file("f"), P("f"));
    // Set after loading, and on the rename, the step that puts the new file in the place of the
    // old one. Its failure must leave the old content whole, without the hash of f.
    fs_.failOn(FsOp::rename, cacheFile(), std::errc::permission_denied);
  }
  EXPECT_EQ(tmp_.read("cache.txt"), line("a", "A", "1"));
  ASSERT_EQ(errorLines().size(), 1u);
  EXPECT_THAT(errorLines()[0], EndsWith("Could not write cache file: /.../cache.txt, error: " +
                                        streamed(std::errc::permission_denied)));
  EXPECT_THAT(client_.capturedBreadCrumbs(), IsEmpty()) << "only loading records breadcrumbs";
}

TEST_F(Sha1CacherTest, CacheFileThatIsADirectoryIsIgnoredAndCannotBeSaved) {
  tmp_.mkdir("cache.txt");
  { Sha1Cacher cacher(fs_, cacheFile()); }
  // The single line comes from the save, so loading has passed over the directory without a
  // message.
  ASSERT_EQ(errorLines().size(), 1u);
  EXPECT_THAT(errorLines()[0], EndsWith("Could not write cache file: /.../cache.txt, error: " +
                                        streamed(std::errc::is_a_directory)));
}

// Both getHash() and putHash() need the modification time, as an entry without it could not be
// checked later. Each logs its own line, and the count of 0 shows that the content is not read in
// vain.
TEST_F(Sha1CacherTest, UnreadableTimeGivesNoHashWithoutReadingTheFile) {
  tmp_.write("root/f", "x");
  fs_.failOn(FsOp::last_write_time, file("f"), std::errc::permission_denied);
  Sha1Cacher cacher(fs_);
  EXPECT_EQ(cacher.getHash(file("f"), P("f")), std::nullopt);
  EXPECT_FALSE(cacher.putHash(file("f"), P("f"), "sha"));
  EXPECT_EQ(fs_.calls(FsOp::open_file), 0);
  ASSERT_EQ(errorLines().size(), 2u);
  for (const std::string& logged : errorLines())
    EXPECT_THAT(logged, EndsWith("Error while caching hash for /.../f, error: " +
                                 streamed(std::errc::permission_denied)));
}

// f has an outdated entry and g has none, so both need hashing and both fail. The entry of f keeps
// its old time of 1, which still does not match the file, so a later lookup tries again; g gains
// no entry.
TEST_F(Sha1CacherTest, FileThatCannotBeHashedLeavesTheOlderEntry) {
  tmp_.write("root/f", "x");
  tmp_.write("root/g", "y");
  fs_.failOn(FsOp::open_file, file("f"), std::errc::permission_denied);
  fs_.failOn(FsOp::open_file, file("g"), std::errc::permission_denied);
  tmp_.write("cache.txt", line("f", "old", "1"));
  {
    Sha1Cacher cacher(fs_, cacheFile());
    EXPECT_EQ(cacher.getHash(file("f"), P("f")), std::nullopt);
    EXPECT_EQ(cacher.getHash(file("g"), P("g")), std::nullopt);
  }
  EXPECT_EQ(tmp_.read("cache.txt"), line("f", "old", "1"));
}

TEST_F(Sha1CacherTest, PutHashStoresWithTheCurrentTime) {
  tmp_.write("root/f", "x");
  {
    Sha1Cacher cacher(fs_, cacheFile());
    EXPECT_TRUE(cacher.putHash(file("f"), P("f"), "given"));
    // Taken after putHash(), so an unchanged count shows that the next lookup is answered from the
    // stored entry.
    const int opened = fs_.calls(FsOp::open_file);
    EXPECT_EQ(cacher.getHash(file("f"), P("f")), "given");
    EXPECT_EQ(fs_.calls(FsOp::open_file), opened);
  }
  EXPECT_EQ(tmp_.read("cache.txt"), line("f", "given", mtime("f")));
  EXPECT_THAT(lines, ::testing::Contains(
                         EndsWith("SHA1 cacher put /.../f, internal: /.../f, hash: given")));
}

// A name with a line feed, or a SHA-1 text with a blank, would make the whole
// file unreadable next time; such entries are left out and simply hashed again.
TEST_F(Sha1CacherTest, EntriesThatCannotBeReadBackAreNotWritten) {
  tmp_.write("root/f", "x");
  {
    Sha1Cacher cacher(fs_, cacheFile());
    // All four entries take their time from the same real file f; they differ in key and hash
    // alone. The first three break the line format by a line feed in the key, a blank in the hash
    // and an empty hash.
    cacher.putHash(file("f"), P("line\nfeed"), "A");
    cacher.putHash(file("f"), P("blank"), "B B");
    cacher.putHash(file("f"), P("empty"), "");
    cacher.putHash(file("f"), P("kept"), "K");
  }
  EXPECT_EQ(tmp_.read("cache.txt"), line("kept", "K", mtime("f")));
  // Loading the saved file and saving it again must change nothing, which proves that what was
  // written can be read back.
  EXPECT_EQ(reloaded(tmp_.read("cache.txt")), line("kept", "K", mtime("f")));
}

TEST_F(Sha1CacherTest, ConcurrentLookupsFromManyThreads) {
  constexpr int kThreads = 8, kPerThread = 8;
  for (int i = 0; i < kThreads * kPerThread; ++i)
    tmp_.write("root/" + std::to_string(i), "content " + std::to_string(i));
  {
    Sha1Cacher cacher(fs_, cacheFile());
    std::vector<std::thread> workers;
    // One counter per thread, so the threads write to separate elements and need no lock here.
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
      workers.emplace_back([&, t] {
        // Every thread asks for every file, so lookups of one key race too.
        for (int i = 0; i < kThreads * kPerThread; ++i) {
          // Each thread starts eight files further on and wraps around at 64: thread 1 begins with
          // 8 and ends with 7. Different files are thus asked for at the same time, while all
          // threads still cover all files.
          const int n = (i + t * kPerThread) % (kThreads * kPerThread);
          const std::string name = std::to_string(n);
          if (cacher.getHash(file(name), P(name)) != SHA1::from_string("content " + name))
            ++wrong[t];
        }
      });
    // The threads use the cacher and the counters by reference, so they must have ended before the
    // counters are read and the block destroys the cacher.
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  }
  std::istringstream saved(tmp_.read("cache.txt"));
  int count = 0;
  for (std::string l; std::getline(saved, l);) ++count;
  // 64 files give 64 lines although there were 512 lookups, so racing lookups of one key leave a
  // single entry.
  EXPECT_EQ(count, kThreads * kPerThread);
}

}  // namespace
