/*
 * Checks how a manifest, given as a struct, as JSON text or as a file, becomes a release of
 * directories, files, links and download sources. Small builders assemble manifest entries in
 * memory, the fixture captures the log, and the tests compare the resulting release and the
 * warnings logged on the way. Accepted input comes first, then a table of inputs that must make
 * the release invalid, then the text and file entry points, which share one manifest text and one
 * set of expectations. Reading the warnings empties the captured lines, so a test that converts
 * several manifests has to read them after each conversion.
 */
#include "solution/solution_support.h"

#include "filesystem/posix_filesystem.h"
#include "support/CapturedLog.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"
#include "vostek/LinkResolution.h"
#include "vostek/Manifests.h"
#include "vostek/Release.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace solution_test;
using vostek::CompressionType;
using vostek::release;

// Forty hexadecimal digits made of one repeated digit.
std::string H(char digit) { return std::string(40, digit); }

// Captures the log; warnings() gives the Warning messages logged since the
// last call.
class ReleaseFromManifest : public captured::LogTest {
 protected:
  // Capturing is switched on for each test of the fixture, because warnings() can only report what
  // has been gathered in lines.
  void SetUp() override {
    LogTest::SetUp();
    captureLines();
  }

  // Keeps the lines that start with "[Warning: " and cuts each one behind the first ")] ", so
  // "[Warning: x(1)] text" gives "text". Lines of other levels are passed over, so a test that
  // expects no warnings says nothing about them.
  std::vector<std::string> warnings() {
    std::vector<std::string> messages;
    for (const std::string& line : lines)
      if (line.starts_with("[Warning: ")) messages.push_back(line.substr(line.find(")] ") + 3));
    // Lines of other levels go too. Without this the table test below would see the warnings of
    // earlier rows again in each later row.
    lines.clear();
    return messages;
  }
};

using ReleaseFromManifestFile = ReleaseFromManifest;

using Downloads = std::map<std::string, vostek::Downloadable>;
using Entry = std::pair<std::string, vostek::SourceEntry>;

// The hash is stored unchecked, so that tests can pass malformed ones such as "../z" or one with a
// NUL inside.
vostek::Downloadable dl(const std::string& sha1, std::uint64_t size, const std::string& url) {
  vostek::Downloadable d;
  d.sha1 = sha1;
  d.size = size;
  d.url = url;
  return d;
}

// The keys of downloads are variant names. The map is ordered, so "lzma" stands before "raw" and
// an upper-case name before both, whatever order a test writes them in.
Entry fileEntry(const std::string& key, const Downloads& downloads, bool executable = false) {
  vostek::SourceEntry e;
  e.type = vostek::SourceType::File;
  e.downloads = downloads;
  e.executable = executable;
  return {key, e};
}

// std::nullopt leaves the target out, while "" sets an empty one; the two are different inputs,
// and the table below has a row for each.
Entry linkEntry(const std::string& key, std::optional<std::string> target) {
  vostek::SourceEntry e;
  e.type = vostek::SourceType::Link;
  e.target = std::move(target);
  return {key, e};
}

// Downloads can be given to a directory too, so that a test can show they have no effect there.
Entry dirEntry(const std::string& key, const Downloads& downloads = {}) {
  vostek::SourceEntry e;
  e.type = vostek::SourceType::Directory;
  e.downloads = downloads;
  return {key, e};
}

// Keys go in untouched: "a/b" and "a/./b" stay two entries and are found to be the same path only
// when the manifest is converted.
vostek::ReleaseManifest manifest(const std::vector<Entry>& entries) {
  vostek::ReleaseManifest m;
  for (const auto& [key, entry] : entries) m.files->emplace(key, entry);
  return m;
}

using Sources = std::set<vostek::source_entry, vostek::source_entry_sorting>;
using Lines = std::vector<std::string>;

// No entries is a valid manifest, not a failure. The root, written "", is recorded although no
// entry names it.
TEST_F(ReleaseFromManifest, EmptyManifestIsTheOwnFolderOnly) {
  const release r = release::fromVostekManifest(manifest({}));

  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.directories, (decltype(r.directories){P("")}));
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.links.empty());
  EXPECT_TRUE(r.sources.empty());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ReleaseFromManifest, BuildsDirectoriesFilesLinksAndSources) {
  // a/b/c and x have the same raw hash, so their variants meet in one source set. The raw variant
  // of x, u4, is as large as u3 and does not enter it, while its two other variants do.
  const release r = release::fromVostekManifest(manifest({
      dirEntry("."),
      dirEntry("bin"),
      fileEntry("bin/tool", {{"raw", dl(H('1'), 900, "u1")}, {"lzma", dl(H('2'), 400, "u2")}},
                true),
      linkEntry("lib/current", "release-two"),
      dirEntry("d/e/f"),
      fileEntry("a/b/c", {{"raw", dl(H('3'), 5, "u3")}}),
      fileEntry("x", {{"raw", dl(H('3'), 5, "u4")},
                      {"LZMA", dl(H('4'), 3, "u5")},
                      {"zstd", dl(H('5'), 2, "u6")}}),
  }));

  EXPECT_TRUE(r.valid);
  // Parents are filled in: "lib" comes from lib/current, "a" and "a/b" from a/b/c, "d" and "d/e"
  // from d/e/f. The entry "." is the root and adds no second directory.
  EXPECT_EQ(r.directories, (decltype(r.directories){P(""), P("bin"), P("lib"), P("a"), P("a/b"),
                                                    P("d"), P("d/e"), P("d/e/f")}));
  // Hash and size of an installed file come from its raw variant: bin/tool has 900 bytes here, not
  // the 400 of its lzma download.
  EXPECT_EQ(r.files, (decltype(r.files){{P("bin/tool"), {H('1'), kExec, 900}},
                                        {P("a/b/c"), {H('3'), kPlain, 5}},
                                        {P("x"), {H('3'), kPlain, 5}}}));
  // The target is kept as the manifest writes it, relative to the link's own folder; it is not
  // turned into lib/release-two.
  EXPECT_EQ(r.links, (decltype(r.links){{P("lib/current"), P("release-two")}}));
  // Files of one content share its sources; names give the compression
  // without regard to case, any other name is Unknown.
  EXPECT_EQ(r.sources,
            (decltype(r.sources){
                {H('1'), Sources{download(CompressionType::Raw, H('1'), "u1", 900),
                                 download(CompressionType::Lzma, H('2'), "u2", 400)}},
                {H('3'), Sources{download(CompressionType::Raw, H('3'), "u3", 5),
                                 download(CompressionType::Lzma, H('4'), "u5", 3),
                                 download(CompressionType::Unknown, H('5'), "u6", 2)}}}));
  EXPECT_TRUE(warnings().empty());
}

// In these cases a flawed download costs the file only that one source: the release stays valid,
// because each file still has a well-formed raw hash and at least one source that can be fetched.
TEST_F(ReleaseFromManifest, DownloadVariants) {
  const release r = release::fromVostekManifest(manifest({
      fileEntry("no-raw-url", {{"raw", dl(H('1'), 10, "")}, {"lzma", dl(H('2'), 4, "u2")}}),
      fileEntry("same-size", {{"raw", dl(H('3'), 7, "u3")}, {"lzma", dl(H('4'), 7, "u4")}}),
      dirEntry("dir-with-downloads", {{"raw", dl(H('5'), 1, "u5")}}),
      fileEntry("a", {{"raw", dl(H('6'), 1, "u")}}),
      fileEntry("a/b", {{"raw", dl(H('7'), 1, "u")}}),
      fileEntry("odd-variants", {{"raw", dl(H('8'), 9, "u8")},
                                 {"lzma", dl(std::string(64, 'a'), 1, "u")},
                                 {"zstd", dl("x/" + H('2'), 2, "u")}}),
  }));

  EXPECT_TRUE(r.valid);
  // The raw variant names the content even when it cannot be fetched.
  EXPECT_EQ(r.files.at(P("no-raw-url")), (vostek::file_entry{H('1'), kPlain, 10}));
  // The set is found under the raw hash H('1'), although the one source left in it has the hash
  // H('2') of the compressed bytes.
  EXPECT_EQ(r.sources.at(H('1')), (Sources{download(CompressionType::Lzma, H('2'), "u2", 4)}));
  // Of two variants of equal size only the first by name is kept.
  EXPECT_EQ(r.sources.at(H('3')), (Sources{download(CompressionType::Lzma, H('4'), "u4", 7)}));
  // The entry's type decides: the path becomes a directory only, and its raw download creates
  // neither a file nor a source set.
  EXPECT_TRUE(r.directories.contains(P("dir-with-downloads")));
  EXPECT_FALSE(r.files.contains(P("dir-with-downloads")));
  EXPECT_FALSE(r.sources.contains(H('5')));
  // A file below a file leaves the first both a file and a directory.
  EXPECT_TRUE(r.files.contains(P("a")));
  EXPECT_TRUE(r.directories.contains(P("a")));
  // A variant whose hash is no SHA-1 is skipped; the file keeps its others.
  EXPECT_EQ(r.sources.at(H('8')), (Sources{download(CompressionType::Raw, H('8'), "u8", 9)}));
  // The two messages name the file differently: a missing URL is reported with the last path
  // component behind "/.../", a bad hash with the whole key in quotes. The ignored downloads of
  // the directory log nothing.
  EXPECT_EQ(warnings(),
            (Lines{"ignoring raw source of /.../no-raw-url without an URL...",
                   "ignoring lzma source of \"odd-variants\" with an invalid sha1 \"" +
                       std::string(64, 'a') + "\"...",
                   "ignoring zstd source of \"odd-variants\" with an invalid sha1 \"x/" + H('2') +
                       "\"..."}));
}

// Targets are followed from the folder that holds the link: a/b/up with "../../x" climbs from a/b
// to the root and ends at x. Ending at the root itself, as "here" does, is still inside, and two
// links that point at each other are accepted although they lead nowhere. The last entry lies
// below a link, which is allowed here because the key spells the link's name byte for byte.
TEST_F(ReleaseFromManifest, LinksThatStayInside) {
  const release r = release::fromVostekManifest(manifest({
      linkEntry("Versions/Current", "A"),
      linkEntry("a/b/up", "../../x"),
      linkEntry("here", "."),
      linkEntry("a/next", "../Versions/Current/y"),
      linkEntry("loop1", "loop2"),
      linkEntry("loop2", "loop1"),
      linkEntry("\xc3\x84/cur", "../Versions/Current"),
      fileEntry("\xc3\x84/cur/f", {{"raw", dl(H('1'), 1, "u")}}),
  }));

  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.links.size(), 7u);
  EXPECT_TRUE(warnings().empty());
}

// Every problem makes the release invalid, logs one line per problem and
// leaves the other entries in place.
TEST_F(ReleaseFromManifest, ProblemsMakeTheReleaseInvalid) {
  // A type that is none of file, link and directory needs a cast. Its row expects no warning, so
  // the valid flag alone tells of the problem.
  vostek::SourceEntry unknownType;
  unknownType.type = static_cast<vostek::SourceType>(7);
  // One row of the table; the loop below adds two good files to its entries before converting
  // them.
  struct Problem {
    // Printed by SCOPED_TRACE, so that a failure names its row.
    const char* what;
    // Strings with a NUL are built with an explicit length, since a plain literal would end at the
    // NUL and give a harmless value. The content hash with a NUL has 39 digits and the NUL, 40
    // characters in all, so a check of the length alone would let it pass.
    std::vector<Entry> entries;
    // The complete list in order, not a selection. Where both variants of a file lack a URL, the
    // lzma line precedes the raw one, as the variant names sort.
    Lines warnings;
  };
  // Paths are judged with links followed, not by their text. Read as text, "d/up/../.." ends at
  // the root; but d/up leads to the root, so the first ".." already leaves it. Likewise, d
  // pointing to "." puts d/l at the root, where ".." climbs out. Keys are held to more than
  // targets: "a/../b" is refused although it would stay inside, and "." is accepted for a
  // directory but not for a file. The name "raw" must match in case, so "RAW" does not supply the
  // content hash.
  const Problem problems[] = {
      {"same path twice",
       {fileEntry("a/b", {{"raw", dl(H('1'), 1, "u")}}),
        fileEntry("a/./b", {{"raw", dl(H('2'), 1, "u")}})},
       {"we already have this path... /.../b"}},
      {"link without target",
       {linkEntry("l", std::nullopt)},
       {"symlink /.../l target is empty..."}},
      {"link with empty target", {linkEntry("l", "")}, {"symlink /.../l target is empty..."}},
      {"file without raw download",
       {fileEntry("f", {{"RAW", dl(H('1'), 1, "u")}})},
       {"File /.../f has no raw download entry.\n"}},
      {"file without any URL",
       {fileEntry("f", {{"raw", dl(H('1'), 1, "")}, {"lzma", dl(H('2'), 1, "")}})},
       {"ignoring lzma source of /.../f without an URL...",
        "ignoring raw source of /.../f without an URL...", "file /.../f, has no downloads..."}},
      {"unknown type", {{"t", unknownType}}, {}},
      {"rooted key",
       {fileEntry("/etc/x", {{"raw", dl(H('1'), 1, "u")}})},
       {"path \"/etc/x\" leaves the release folder..."}},
      {"climbing key",
       {fileEntry("../../x", {{"raw", dl(H('1'), 1, "u")}})},
       {"path \"../../x\" leaves the release folder..."}},
      {"key climbing inside",
       {dirEntry("a/../b")},
       {"path \"a/../b\" leaves the release folder..."}},
      {"file at the folder itself",
       {fileEntry(".", {{"raw", dl(H('1'), 1, "u")}})},
       {"path \".\" leaves the release folder..."}},
      {"link at the folder itself",
       {linkEntry("", "x")},
       {"path \"\" leaves the release folder..."}},
      {"absolute link target",
       {linkEntry("l", "/etc")},
       {"symlink \"l\" target \"/etc\" leaves the release folder..."}},
      {"link target above the folder",
       {linkEntry("a/b/l", "../../../x")},
       {"symlink \"a/b/l\" target \"../../../x\" leaves the release folder..."}},
      {"link target passing above the folder",
       {linkEntry("l", "../top/x")},
       {"symlink \"l\" target \"../top/x\" leaves the release folder..."}},
      {"link climbing out through another link",
       {linkEntry("d/up", ".."), linkEntry("x", "d/up/../..")},
       {"symlink \"x\" target \"d/up/../..\" leaves the release folder..."}},
      {"link placed through another link",
       {linkEntry("d", "."), linkEntry("d/l", "..")},
       {"symlink \"d/l\" target \"..\" leaves the release folder..."}},
      // The system stops at a NUL: "..\0" is "..".
      {"NUL in a link target",
       {linkEntry("l", std::string("..\0", 3))},
       {"symlink /.../l target \"..\\0\" holds a NUL..."}},
      {"NUL in a file key",
       {fileEntry(std::string("..\0/x", 5), {{"raw", dl(H('1'), 1, "u")}})},
       {"path \"..\\0/x\" holds a NUL..."}},
      {"NUL in a directory key",
       {dirEntry(std::string("d\0", 2))},
       {"path \"d\\0\" holds a NUL..."}},
      {"NUL in a link key",
       {linkEntry(std::string("l\0", 2), "x")},
       {"path \"l\\0\" holds a NUL..."}},
      {"NUL in the content SHA-1",
       {fileEntry("f", {{"raw", dl(H('1').substr(1) + '\0', 1, "u")}})},
       {"File \"f\" has an invalid sha1 \"" + H('1').substr(1) + "\\0\"..."}},
      {"NUL in a download SHA-1",
       {fileEntry("f", {{"raw", dl(H('1'), 9, "u")}, {"lzma", dl(H('2') + '\0', 1, "u")}})},
       {"source lzma of \"f\" has a sha1 holding a NUL..."}},
      // Volumes that ignore case and normalisation follow a link named
      // otherwise: such a reference is refused whatever it reaches.
      {"link climbing out through another link named in another case",
       {linkEntry("a/up", ".."), linkEntry("x", "A/up/../..")},
       {"symlink \"x\" target \"A/up/../..\" leaves the release folder..."}},
      {"link climbing out through another link named in another normal form",
       {linkEntry("\xc3\xa9/up", ".."), linkEntry("x", "e\xcc\x81/up/../..")},
       {"symlink \"x\" target \"e\xcc\x81/up/../..\" leaves the release folder..."}},
      {"file reached through a link named in another case",
       {linkEntry("current", "v1"), fileEntry("CURRENT/x", {{"raw", dl(H('1'), 1, "u")}})},
       {"path \"CURRENT/x\" leaves the release folder..."}},
      {"file and directory placed through a link that leaves",
       {linkEntry("d", ".."), fileEntry("d/x", {{"raw", dl(H('1'), 1, "u")}}), dirEntry("d/e")},
       {"symlink \"d\" target \"..\" leaves the release folder...",
        "path \"d/x\" leaves the release folder...", "path \"d/e\" leaves the release folder..."}},
      {"keys one name apart in case",
       {fileEntry("README", {{"raw", dl(H('1'), 1, "u")}}), linkEntry("Readme", "..")},
       {"we already have this path... /.../Readme"}},
      {"keys one name apart in normal form",
       {dirEntry("e\xcc\x81"), fileEntry("\xc3\xa9", {{"raw", dl(H('1'), 1, "u")}})},
       {"we already have this path... /.../\xc3\xa9"}},
      {"key that a volume may read as a climb",
       {dirEntry("a/.\xc2\xad.")},
       {"path \"a/.\xc2\xad.\" leaves the release folder..."}},
      {"content SHA-1 naming another path",
       {fileEntry("f", {{"raw", dl("../z", 1, "u")}})},
       {"File \"f\" has an invalid sha1 \"../z\"..."}},
      {"content SHA-1 too short",
       {fileEntry("f", {{"raw", dl(H('1').substr(1), 1, "u")}})},
       {"File \"f\" has an invalid sha1 \"" + H('1').substr(1) + "\"..."}},
      {"content SHA-1 not hexadecimal",
       {fileEntry("f", {{"raw", dl(H('g'), 1, "u")}})},
       {"File \"f\" has an invalid sha1 \"" + H('g') + "\"..."}},
      {"only download with a usable SHA-1 has no URL",
       {fileEntry("f", {{"raw", dl(H('1'), 9, "")}, {"lzma", dl(H('2') + H('2'), 1, "u")}})},
       {"ignoring lzma source of \"f\" with an invalid sha1 \"" + H('2') + H('2') + "\"...",
        "ignoring raw source of /.../f without an URL...", "file /.../f, has no downloads..."}},
  };
  for (const Problem& problem : problems) {
    SCOPED_TRACE(problem.what);
    // The rows are const, so the good files are added to a copy.
    std::vector<Entry> entries = problem.entries;
    // One good file at the root and one in a folder of its own show that conversion goes on past
    // the bad entry and still fills in parents.
    entries.push_back(fileEntry("good", {{"raw", dl(H('9'), 1, "u")}}));
    entries.push_back(fileEntry("zz/top", {{"raw", dl(H('8'), 1, "u")}}));

    const release r = release::fromVostekManifest(manifest(entries));

    EXPECT_FALSE(r.valid);
    // This must run for each row, as it also empties the captured lines for the next one.
    EXPECT_EQ(warnings(), problem.warnings);
    EXPECT_TRUE(r.files.contains(P("good")));
    EXPECT_TRUE(r.files.contains(P("zz/top")));
    EXPECT_TRUE(r.directories.contains(P("zz")));
    // The root is recorded only for a valid release; the empty manifest above has it, an invalid
    // one with good files does not.
    EXPECT_FALSE(r.directories.contains(P("")));
  }
}

// One entry for each way to be refused: by its key, by its content hash and by its link target.
// None may leave a trace in the release.
TEST_F(ReleaseFromManifest, UnsafeEntriesAreNotRecorded) {
  const release r = release::fromVostekManifest(manifest({
      fileEntry("../x", {{"raw", dl(H('1'), 1, "u")}}),
      fileEntry("f", {{"raw", dl("../z", 1, "u")}}),
      linkEntry("l", "/etc"),
  }));

  EXPECT_FALSE(r.valid);
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.links.empty());
  // H('1') is a well-formed hash with a URL, so its source is absent only because the path "../x"
  // was refused.
  EXPECT_TRUE(r.sources.empty());
  EXPECT_EQ(warnings().size(), 3u);
}

TEST(FoldName, FoldsAsAVolumeThatIgnoresCaseAndNormalisationWould) {
  // Two literals are split because a hexadecimal escape takes in all hexadecimal digits that
  // follow: unsplit, the "e" after \x9f and the "b" after \xad would become part of the escape.
  const std::pair<std::string, std::string> same[] = {
      {"Versions", "VERSIONS"},
      {"\xc3\xa9", "e\xcc\x81"},  // NFC against NFD
      {"\xc3\x89", "e\xcc\x81"},  // and in another case
      {"Stra\xc3\x9f"
       "e",
       "STRASSE"},  // full folding
      {"a\xc2\xad"
       "b",
       "ab"},              // a soft hyphen is ignored
      {"X\xff", "x\xff"},  // not UTF-8: ASCII letters only
  };
  for (const auto& [a, b] : same) EXPECT_EQ(vostek::foldName(a), vostek::foldName(b)) << a;
  // Folding joins the two spellings of an accented letter but does not drop the accent.
  EXPECT_NE(vostek::foldName("\xc3\xa9"), vostek::foldName("e"));
  // The two bytes differ only in the bit 0x20, which also separates upper and lower case in ASCII.
  // Folding that flipped this bit without checking for a letter would make them equal.
  EXPECT_NE(vostek::foldName("\xff"), vostek::foldName("\xdf"));
}

// Asks for more than an invalid release: one built from a manifest with a bad entry is invalid
// too, yet keeps its good entries.
void expectEmpty(const release& r) {
  EXPECT_FALSE(r.valid);
  EXPECT_TRUE(r.directories.empty());
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.links.empty());
  EXPECT_TRUE(r.sources.empty());
}

// The two hashes are H('1') and H('2') written out. "lib" has no entry of its own, so the readers
// of this text must also fill in a parent.
const char kManifestText[] = R"({"files": {
    "bin": {"type": "directory"},
    "bin/tool": {"type": "file", "executable": true, "downloads": {
        "raw": {"sha1": "1111111111111111111111111111111111111111", "size": 900, "url": "u1"},
        "lzma": {"sha1": "2222222222222222222222222222222222222222", "size": 400, "url": "u2"}}},
    "lib/current": {"type": "link", "target": "release-two"}}})";

void expectManifestText(const release& r) {
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.directories, (decltype(r.directories){P(""), P("bin"), P("lib")}));
  EXPECT_EQ(r.files, (decltype(r.files){{P("bin/tool"), {H('1'), kExec, 900}}}));
  EXPECT_EQ(r.links, (decltype(r.links){{P("lib/current"), P("release-two")}}));
  // The raw and the lzma variant, both under the raw hash. If that key were missing, at() would
  // throw and fail the test.
  EXPECT_EQ(r.sources.at(H('1')).size(), 2u);
}

TEST_F(ReleaseFromManifest, ReadsTheManifestText) {
  expectManifestText(release::fromVostekManifestContents(kManifestText));
}

TEST_F(ReleaseFromManifest, NulInTheTextIsRefused) {
  const release r = release::fromVostekManifestContents(
      R"({"files": {"l": {"type": "link", "target": "..\u0000"}}})");
  EXPECT_FALSE(r.valid);
  EXPECT_TRUE(r.links.empty());
  EXPECT_EQ(warnings(), (Lines{"symlink /.../l target \"..\\0\" holds a NUL..."}));
}

// An unknown type name or an unknown member beside "files" rejects the whole text. This differs
// from a bad entry in a manifest that parses, where the other entries are kept.
TEST_F(ReleaseFromManifest, TextThatIsNoManifestGivesTheEmptyRelease) {
  for (const std::string text : {"", "not json", R"({"files": {"a": {"type": "symlink"}}})",
                                 R"({"files": {}, "extra": 1})"}) {
    SCOPED_TRACE(text);
    expectEmpty(release::fromVostekManifestContents(text));
  }
}

TEST_F(ReleaseFromManifestFile, ReadsTheFile) {
  test_support::TempDir dir;
  dir.write("m.json", kManifestText);
  zelvik::filesystem::posix_filesystem fs;
  // The error is set beforehand, so the check at the end proves that success clears it.
  std::error_code error = std::make_error_code(std::errc::interrupted);

  expectManifestText(release::fromVostekManifestFile(fs, dir / "m.json", error));
  EXPECT_FALSE(error);
}

// The error code speaks only of reading the file. Here reading succeeds and parsing fails, so the
// caller learns of it from the valid flag alone.
TEST_F(ReleaseFromManifestFile, UnreadableContentIsInvalidWithoutError) {
  test_support::TempDir dir;
  dir.write("m.json", "{");
  zelvik::filesystem::posix_filesystem fs;
  std::error_code error = std::make_error_code(std::errc::interrupted);

  expectEmpty(release::fromVostekManifestFile(fs, dir / "m.json", error));
  EXPECT_FALSE(error);
}

// The file is read by the filesystem's bounded whole-file read, whose faults
// are tested with it; here only that its error is handed back.
TEST_F(ReleaseFromManifestFile, FileFailuresLeaveTheirError) {
  test_support::TempDir dir;
  dir.write("m.json", kManifestText);
  test_support::FaultyFilesystem fs;
  // The file exists and its content is good, so the failure can come only from the injected fault.
  fs.failOn(test_support::FsOp::read_file, dir / "m.json", std::errc::io_error);
  std::error_code error;

  expectEmpty(release::fromVostekManifestFile(fs, dir / "m.json", error));
  EXPECT_EQ(error, std::errc::io_error);
  // error still holds io_error from the call before, so the next check also shows that a new
  // failure replaces an old code.
  EXPECT_FALSE(release::fromVostekManifestFile(fs, dir / "absent.json", error).valid);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
