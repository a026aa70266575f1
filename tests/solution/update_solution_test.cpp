/*
 * Checks that computeUpdateSolution turns a current and a target release into the exact list of
 * operations and downloads. The releases are written by hand with short made-up hashes, and small
 * builders write the expected operations in the same brief form. The expected order is: delete
 * files, delete links, remove directories, make directories, write files, make links, set
 * permissions. That order matters, because a path may change its type and a directory must be
 * empty before it goes. Files are written from a staging folder, where each download is placed
 * under the hash of its content.
 */
#include "solution/solution_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace {

using namespace solution_test;
using vostek::CompressionType;
using vostek::computeUpdateSolution;
using vostek::download_operation;
using vostek::file_entry;
using vostek::operation_type;
using vostek::release;
using vostek::update_operation;

using Ops = std::vector<update_operation>;
using Downloads = std::vector<download_operation>;

// Only a prefix for expected paths; the tests create nothing there.
const zelvik::filesystem::path kStaging = P("/staging");

// A deleted file carries the size it had in the current release; for a deleted link the tests pass
// 4096.
update_operation del(const char* p, std::uint64_t size) {
  return {operation_type::DeleteFile, {}, P(p), "", kPlain, size};
}
// Operations on directories are expected with the fixed size 4096, as are those on links and
// permissions.
update_operation dir(operation_type t, const char* p) { return {t, {}, P(p), "", kPlain, 4096}; }
// The file is read from staging under its content hash, the same path that fetch() expects as a
// download's destination.
update_operation copy(const char* sha1, const char* p, vostek::permissions perm,
                      std::uint64_t size) {
  return update_operation::CopyFile(kStaging / sha1, P(p), perm, sha1, size);
}
// Differs from copy() only in the operation. The hash is again that of the finished content, so a
// file E fetched as E2 is unpacked from /staging/E.
update_operation unpack(const char* sha1, const char* p, vostek::permissions perm,
                        std::uint64_t size) {
  return update_operation::Decompress(kStaging / sha1, P(p), perm, sha1, size);
}
// The link's own path is in from and its target in to, whereas the other operations built here
// hold the path they change in to.
update_operation link(const char* l, const char* target) {
  return {operation_type::Mklink, P(l), P(target), "", kPlain, 4096};
}
// perm is the permission to be set, not the one the file has now.
update_operation chmod(const char* p, vostek::permissions perm) {
  return {operation_type::SetPermissions, {}, P(p), "", perm, 4096};
}
// The destination is named after the file's content, not after the hash of the source, so writing
// a file needs no knowledge of which source was chosen.
download_operation fetch(const file_entry& f, const vostek::source_entry& s) {
  return download_operation(f, s, kStaging / f.sha1);
}

// One update that goes through each kind of operation: bin/run only loses its executable flag,
// lib/x.dat gets new content, old disappears, share and new appear, and the link gets another
// target. readme is the same on both sides and must appear nowhere in the result.
TEST(UpdateSolution, WorkedExample) {
  const release current = makeRelease({"", "bin", "lib", "old", "old/sub"},
                                      {{"bin/run", {"A", kExec, 100}},
                                       {"lib/x.dat", {"B", kPlain, 2000}},
                                       {"old/sub/y", {"C", kPlain, 50}},
                                       {"readme", {"D", kPlain, 10}}},
                                      {{"lib/current", "x.dat"}});
  release target = makeRelease({"", "bin", "lib", "share", "share/icons"},
                               {{"bin/run", {"A", kPlain, 100}},
                                {"lib/x.dat", {"E", kPlain, 2100}},
                                {"new", {"F", kExec, 30}},
                                {"readme", {"D", kPlain, 10}},
                                {"share/icons/z", {"E", kPlain, 2100}}},
                               {{"lib/current", "x2.dat"}});
  // The content E can be had as 700 compressed bytes or 2100 raw ones. The smaller is expected,
  // which is why both files with this content are unpacked and not copied.
  const auto e2 = download(CompressionType::Lzma, "E2", "u1", 700);
  const auto e = download(CompressionType::Raw, "E", "u2", 2100);
  const auto f = download(CompressionType::Raw, "F", "u3", 30);
  // The key is the hash of the finished content; the hashes inside the entries are those of the
  // bytes fetched.
  target.sources["E"] = {e2, e};
  target.sources["F"] = {f};

  const auto solution = computeUpdateSolution(kStaging, current, target);

  EXPECT_TRUE(solution.valid);
  // Each group is sorted by itself: lib/current comes after old/sub/y because links are deleted
  // after files. old/sub goes before old, and share is made before share/icons.
  EXPECT_EQ(solution.operations, (Ops{
                                     del("lib/x.dat", 2000),
                                     del("old/sub/y", 50),
                                     del("lib/current", 4096),
                                     dir(operation_type::Rmdir, "old/sub"),
                                     dir(operation_type::Rmdir, "old"),
                                     dir(operation_type::Mkdir, "share"),
                                     dir(operation_type::Mkdir, "share/icons"),
                                     unpack("E", "lib/x.dat", kPlain, 2100),
                                     copy("F", "new", kExec, 30),
                                     unpack("E", "share/icons/z", kPlain, 2100),
                                     link("lib/current", "x2.dat"),
                                     chmod("bin/run", kPlain),
                                 }));
  // Three files are written but only two contents fetched, since lib/x.dat and share/icons/z have
  // the same one.
  EXPECT_EQ(solution.downloads,
            (Downloads{fetch({"E", kPlain, 2100}, e2), fetch({"F", kExec, 30}, f)}));
  // Stops the test here if the count is wrong, as the next lines index into the list.
  ASSERT_EQ(solution.downloads.size(), 2u);
  // The hash of the fetched bytes and the name in staging differ for a compressed source: E2 is
  // stored as E.
  EXPECT_EQ(solution.downloads[0].download_sha1, "E2");
  EXPECT_EQ(solution.downloads[0].destination, kStaging / "E");
}

TEST(UpdateSolution, UnchangedReleaseNeedsNothing) {
  const release installed = makeRelease({"", "a"}, {{"a/f", {"A", kExec, 10}}}, {{"l", "a/f"}});
  release published = installed;
  // The hash stays the same, so the file counts as unchanged whatever its size says.
  published.files[P("a/f")].size = 99;  // sizes are not compared
  // A source on offer is not fetched by itself; a download needs a file that has to be written.
  published.sources["A"] = {download(CompressionType::Raw, "A", "u", 10)};

  const auto solution = computeUpdateSolution(kStaging, installed, published);

  EXPECT_TRUE(solution.valid);
  EXPECT_TRUE(solution.operations.empty());
  EXPECT_TRUE(solution.downloads.empty());
}

// The names are chosen so that path::compare and fast_path_compare disagree:
// every group must come out in compare order.
TEST(UpdateSolution, FreshInstallCreatesEverythingInPathOrder) {
  // The root is on both sides, so no Mkdir is expected for it.
  const release empty = makeRelease({""}, {});
  release target = makeRelease({"", "b", "a", "a/z"},
                               {{"c", {"C", kPlain, 1}},
                                {"b/y", {"B", kExec, 2}},
                                {"a/z/x", {"A", kPlain, 3}},
                                {"a/w", {"C", kPlain, 1}}},
                               {{"b/l", "y"}, {"a/l", "../c"}});
  const auto a = download(CompressionType::Raw, "A", "ua", 3);
  const auto b = download(CompressionType::Lzma, "B2", "ub", 1);
  const auto c = download(CompressionType::Raw, "C", "uc", 1);
  target.sources["A"] = {a};
  // The compressed source has 1 byte against 2 raw ones, so b/y is unpacked.
  target.sources["B"] = {b, download(CompressionType::Raw, "B", "ub-raw", 2)};
  target.sources["C"] = {c};

  const auto solution = computeUpdateSolution(kStaging, empty, target);

  EXPECT_TRUE(solution.valid);
  // Directories go by depth first and by path within a depth, so b precedes a/z. Files and links
  // are in plain path order, so a/z/x precedes b/y.
  EXPECT_EQ(solution.operations, (Ops{
                                     dir(operation_type::Mkdir, "a"),
                                     dir(operation_type::Mkdir, "b"),
                                     dir(operation_type::Mkdir, "a/z"),
                                     copy("C", "a/w", kPlain, 1),
                                     copy("A", "a/z/x", kPlain, 3),
                                     unpack("B", "b/y", kExec, 2),
                                     copy("C", "c", kPlain, 1),
                                     link("a/l", "../c"),
                                     link("b/l", "y"),
                                 }));
  // Downloads follow the order in which files first need them: a/w asks for C, a/z/x for A and b/y
  // for B. The file c then needs C again and adds nothing.
  EXPECT_EQ(solution.downloads, (Downloads{fetch({"C", kPlain, 1}, c), fetch({"A", kPlain, 3}, a),
                                           fetch({"B", kExec, 2}, b)}));
}

// Names that differ in prefixes, separators, NULs and bytes above 0x7f.
TEST(UpdateSolution, PathOrderHoldsForAnyBytes) {
  // The length is given because the literal would otherwise be cut at the NUL and name the same
  // file as "a".
  const std::string nul("a\0", 2);
  release current = makeRelease({""}, {{"a", {"A", kPlain, 1}},
                                       {"a-b/x", {"A", kPlain, 2}},
                                       {"a/b", {"A", kPlain, 3}},
                                       {"ab", {"A", kPlain, 4}},
                                       {"\xc3\xa9", {"A", kPlain, 5}},
                                       {"b\x7f", {"A", kPlain, 6}},
                                       {"b", {"A", kPlain, 7}}});
  // makeRelease() takes C strings, which cannot hold this name, so the file is added afterwards.
  current.files[P(nul)] = {"A", kPlain, 8};

  const auto solution = computeUpdateSolution(kStaging, current, makeRelease({""}, {}));

  // Paths are compared component by component, so a/b follows directly after a, ahead of the NUL
  // name and a-b/x, although "/" is a larger byte than either NUL or "-". Bytes count as unsigned:
  // 0xc3 comes after 0x7f. The sizes 1 to 8 tell the files apart, since all have the same content.
  Ops expected{del("a", 1), del("a/b", 3)};
  expected.push_back({operation_type::DeleteFile, {}, P(nul), "", kPlain, 8});
  for (auto op : {del("a-b/x", 2), del("ab", 4), del("b", 7), del("b\x7f", 6), del("\xc3\xa9", 5)})
    expected.push_back(op);
  EXPECT_EQ(solution.operations, expected);
}

TEST(UpdateSolution, TypeFlipsWorkInOnePass) {
  // x: file -> directory; d: directory -> file; l: link -> file;
  // f: file -> link; k: link -> directory.
  const release current =
      makeRelease({"", "d", "d/e"},
                  {{"x", {"X", kPlain, 5}}, {"d/e/g", {"G", kPlain, 6}}, {"f", {"F", kExec, 7}}},
                  {{"l", "x"}, {"k", "d"}});
  release target = makeRelease(
      {"", "x", "k"}, {{"x/y", {"Y", kPlain, 8}}, {"d", {"D", kPlain, 9}}, {"l", {"L", kExec, 10}}},
      {{"f", "l"}});
  for (const char* sha1 : {"Y", "D", "L"})
    target.sources[sha1] = {download(CompressionType::Raw, sha1, "u", 1)};

  const auto solution = computeUpdateSolution(kStaging, current, target);

  // Each old object is gone before the new one takes its name. File x is deleted before directory
  // x is made; d/e/g, d/e and d go in turn before file d is written; link k goes before directory
  // k is made, and link l before file l is written. The new link f comes last, when the file it
  // points to exists.
  EXPECT_EQ(solution.operations, (Ops{
                                     del("d/e/g", 6),
                                     del("f", 7),
                                     del("x", 5),
                                     del("k", 4096),
                                     del("l", 4096),
                                     dir(operation_type::Rmdir, "d/e"),
                                     dir(operation_type::Rmdir, "d"),
                                     dir(operation_type::Mkdir, "k"),
                                     dir(operation_type::Mkdir, "x"),
                                     copy("D", "d", kPlain, 9),
                                     copy("L", "l", kExec, 10),
                                     copy("Y", "x/y", kPlain, 8),
                                     link("f", "l"),
                                 }));
  // One each for Y, D and L; the link and the directories need no content.
  EXPECT_EQ(solution.downloads.size(), 3u);
}

TEST(UpdateSolution, NestedDirectoriesRemovedDeepestFirstCreatedShallowestFirst) {
  const release current = makeRelease({"", "a", "a/b", "a/b/c", "z", "z/y", "m"}, {});
  // q/s/t is listed ahead of its parent q/s, yet the parent must still be made first. m is on both
  // sides and needs no operation.
  const release target = makeRelease({"", "m", "q", "p", "p/r", "q/s/t", "q/s"}, {});

  const auto solution = computeUpdateSolution(kStaging, current, target);

  // Removal is not the creation order reversed: depth falls, from a/b/c to a, but within one depth
  // paths still ascend, so a/b precedes z/y and a precedes z.
  EXPECT_EQ(solution.operations, (Ops{
                                     dir(operation_type::Rmdir, "a/b/c"),
                                     dir(operation_type::Rmdir, "a/b"),
                                     dir(operation_type::Rmdir, "z/y"),
                                     dir(operation_type::Rmdir, "a"),
                                     dir(operation_type::Rmdir, "z"),
                                     dir(operation_type::Mkdir, "p"),
                                     dir(operation_type::Mkdir, "q"),
                                     dir(operation_type::Mkdir, "p/r"),
                                     dir(operation_type::Mkdir, "q/s"),
                                     dir(operation_type::Mkdir, "q/s/t"),
                                 }));
}

TEST(UpdateSolution, ContentAndPermissionChanges) {
  // Sizes match on both sides, so only hashes and flags can reveal a change. The hashes "abc" and
  // "ABC" must count as different, and so must "abc" and its extension "abcd".
  const release current = makeRelease({""}, {{"case", {"abc", kPlain, 1}},
                                             {"flag", {"F", kExec, 2}},
                                             {"both", {"B", kPlain, 3}},
                                             {"longer", {"abc", kPlain, 4}}});
  release target = makeRelease({""}, {{"case", {"ABC", kPlain, 1}},
                                      {"flag", {"F", kPlain, 2}},
                                      {"both", {"B2", kExec, 3}},
                                      {"longer", {"abcd", kPlain, 4}}});
  for (const char* sha1 : {"ABC", "B2", "abcd"})
    target.sources[sha1] = {download(CompressionType::Raw, sha1, "u", 1)};

  const auto solution = computeUpdateSolution(kStaging, current, target);

  // A changed file is deleted and written again with its new flag; only an
  // unchanged content gets SetPermissions, after everything else.
  EXPECT_EQ(solution.operations, (Ops{
                                     del("both", 3),
                                     del("case", 1),
                                     del("longer", 4),
                                     copy("B2", "both", kExec, 3),
                                     copy("ABC", "case", kPlain, 1),
                                     copy("abcd", "longer", kPlain, 4),
                                     chmod("flag", kPlain),
                                 }));
}

TEST(UpdateSolution, ChangedLinkTargetIsRemovedAndMadeAgain) {
  // "a/../t" and "t" may lead to the same place, but targets are compared as written, so the link
  // is made anew. The link named same is left alone.
  const release current = makeRelease({""}, {}, {{"same", "t"}, {"moved", "a/../t"}});
  const release target = makeRelease({""}, {}, {{"same", "t"}, {"moved", "t"}});

  const auto solution = computeUpdateSolution(kStaging, current, target);

  EXPECT_EQ(solution.operations, (Ops{del("moved", 4096), link("moved", "t")}));
}

TEST(UpdateSolution, SharedContentIsDownloadedOnce) {
  // The two files differ in their executable flag only. What is shared goes by the content hash,
  // so one download serves both, and both are unpacked from the same file in staging.
  release target = makeRelease({""}, {{"one", {"A", kPlain, 9}}, {"two", {"A", kExec, 9}}});
  const auto lzma = download(CompressionType::Lzma, "A2", "u", 4);
  target.sources["A"] = {lzma, download(CompressionType::Raw, "A", "u2", 9)};

  const auto solution = computeUpdateSolution(kStaging, makeRelease({""}, {}), target);

  EXPECT_EQ(solution.operations,
            (Ops{unpack("A", "one", kPlain, 9), unpack("A", "two", kExec, 9)}));
  EXPECT_EQ(solution.downloads, (Downloads{fetch({"A", kPlain, 9}, lzma)}));
}

TEST(UpdateSolution, ContentWithoutSourceIsCopiedWithoutDownload) {
  // As when the target was inspected rather than published.
  const release target = makeRelease({""}, {{"one", {"A", kPlain, 9}}, {"two", {"A", kPlain, 9}}});

  // Without a source the solution is still valid and plans to copy from staging. A caller
  // therefore cannot take an empty download list as a sign that nothing has to be there.
  const auto solution = computeUpdateSolution(kStaging, makeRelease({""}, {}), target);

  EXPECT_TRUE(solution.valid);
  EXPECT_EQ(solution.operations, (Ops{copy("A", "one", kPlain, 9), copy("A", "two", kPlain, 9)}));
  EXPECT_TRUE(solution.downloads.empty());
}

TEST(UpdateSolution, ChoosesTheSmallestSourceThatYieldsTheFile) {
  const auto raw = download(CompressionType::Raw, "F", "raw", 100);
  const auto lzma = download(CompressionType::Lzma, "F2", "lzma", 60);
  // The smallest of the real downloads, but of no use: its encoding is unknown and its hash is not
  // F, so nothing says how to get F from it.
  const auto zstdOfOther = download(CompressionType::Unknown, "F3", "zstd", 40);
  // Also of unknown encoding, but its hash is that of the file, so the fetched bytes are the file
  // and can simply be copied.
  const auto verbatim = download(CompressionType::Unknown, "F", "plain", 50);
  // With 10 bytes it would win by size, so the test shows that the kind is checked before sizes
  // matter.
  auto notDownload = download(CompressionType::Raw, "F", "other", 10);
  notDownload.kind = static_cast<vostek::source_kind>(1);

  struct Case {
    const char* what;
    std::set<vostek::source_entry, vostek::source_entry_sorting> sources;
    // No value means that no download is expected; a CopyFile operation is planned even then.
    std::optional<vostek::source_entry> chosen;
    operation_type op;
  };
  // With raw, lzma and zstdOfOther the sizes are 100, 60 and 40. The 40 cannot yield the file, so
  // the 60 is taken and unpacked. With raw and verbatim, 50 beats 100 and the file is copied.
  const Case cases[] = {
      {"raw and lzma", {raw, lzma}, lzma, operation_type::Decompress},
      {"unknown encoding smaller than raw", {raw, zstdOfOther}, raw, operation_type::CopyFile},
      {"unknown encoding smaller than lzma",
       {raw, lzma, zstdOfOther},
       lzma,
       operation_type::Decompress},
      {"unknown encoding of the file's own bytes",
       {raw, verbatim},
       verbatim,
       operation_type::CopyFile},
      {"only an unknown encoding", {zstdOfOther}, std::nullopt, operation_type::CopyFile},
      {"a source of another kind", {notDownload, raw}, raw, operation_type::CopyFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release target = makeRelease({""}, {{"f", {"F", kPlain, 100}}});
    target.sources["F"] = c.sources;

    const auto solution = computeUpdateSolution(kStaging, makeRelease({""}, {}), target);

    // The target has one file and the current release none, so one operation is due; the next line
    // reads it by index.
    ASSERT_EQ(solution.operations.size(), 1u);
    EXPECT_EQ(solution.operations[0].type, c.op);
    if (c.chosen)
      EXPECT_EQ(solution.downloads, (Downloads{fetch({"F", kPlain, 100}, *c.chosen)}));
    else
      EXPECT_TRUE(solution.downloads.empty());
  }
}

TEST(UpdateSolution, InvalidReleaseOnEitherSideGivesInvalidEmptySolution) {
  const release good = makeRelease({""}, {});
  // Holds a directory and a file, so if the flag were ignored there would be operations to delete
  // them on one side or create them on the other.
  release invalid = makeRelease({"", "x"}, {{"x/f", {"A", kPlain, 1}}});
  invalid.valid = false;
  // Through the const reference both addresses have the type pointer to const release, so the two
  // pairs below have one type, as the braced list in the loop requires.
  const release& bad = invalid;

  for (const auto& [current, target] : {std::pair{&bad, &good}, std::pair{&good, &bad}}) {
    const auto solution = computeUpdateSolution(kStaging, *current, *target);
    EXPECT_FALSE(solution.valid);
    EXPECT_TRUE(solution.operations.empty());
    EXPECT_TRUE(solution.downloads.empty());
  }
}

}  // namespace
