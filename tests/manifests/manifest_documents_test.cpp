/*
 * Feeds JSON texts to the manifest readers and checks the C++ documents that come back. The
 * parsing tests share one path: text goes in, the optional-like result is asserted, then nested
 * members are read through field wrappers that need * or -> to reach the value. Besides plain
 * reading, the tests pin letter case, defaults for members left out and empty containers. The last
 * one builds a document in memory and checks that copying keeps its nested values.
 */
#include "vostek/ManifestReaders.h"
#include "vostek/Manifests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kSha[] = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";

class ManifestDocuments : public ::testing::Test {
 protected:
  void SetUp() override { vostek::init(); }
};

TEST_F(ManifestDocuments, ReadsAProductManifest) {
  auto const manifest = vostek::readProductManifest(
      std::string(R"({"launcher-core-ng": [
    {"availability": {"group": 12, "progress": 25},
     "manifest": {"sha1": ")") +
      kSha + R"(", "size": 912, "url": "https://content.example.net/a.json"},
     "version": {"name": "1.0.8", "released": "2024-05-01T12:00:00+00:00"}},
    {"availability": {"group": 77, "progress": 100},
     "manifest": {"sha1": ")" +
      kSha + R"(", "size": 18446744073709551615, "url": "https://content.example.net/b.json"},
     "version": {"name": "1.0.7"}}]})");
  // ASSERT stops the test here; going on would dereference a result that holds nothing.
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->size(), 1u);
  auto const& releases = manifest->at("launcher-core-ng");
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(*releases[0].availability->group, 12u);
  EXPECT_EQ(*releases[0].availability->progress, 25);
  EXPECT_EQ(*releases[0].manifest->sha1, kSha);
  EXPECT_EQ(*releases[0].manifest->size, 912u);
  EXPECT_EQ(*releases[0].manifest->url, "https://content.example.net/a.json");
  EXPECT_EQ(*releases[0].version->name, "1.0.8");
  EXPECT_EQ(*releases[0].version->released, "2024-05-01T12:00:00+00:00");
  EXPECT_EQ(*releases[1].availability->group, 77u);
  EXPECT_EQ(*releases[1].availability->progress, 100);
  // 2^64 - 1, the largest unsigned 64-bit value: reading through a signed integer or a double
  // would not give it back exactly.
  EXPECT_EQ(*releases[1].manifest->size, 18446744073709551615ull);
  EXPECT_EQ(*releases[1].version->name, "1.0.7");
  // The second release has no "released" member, so the string stays empty instead of failing the
  // document.
  EXPECT_EQ(*releases[1].version->released, "");
}

TEST_F(ManifestDocuments, ReadsAFileManifest) {
  auto const manifest = vostek::readReleaseManifest(R"({"files": {
    "bin": {"type": "directory"},
    "bin/tool": {"type": "file", "executable": true, "downloads": {
      "raw": {"sha1": "1111111111111111111111111111111111111111", "size": 900, "url": "https://c/raw"},
      "lzma": {"sha1": "2222222222222222222222222222222222222222", "size": 400, "url": "https://c/lzma"}}},
    "lib/current": {"type": "link", "target": "lib/release-two"}}})");
  ASSERT_TRUE(manifest);
  auto const& files = *manifest->files;
  ASSERT_EQ(files.size(), 3u);

  auto const& bin = files.at("bin");
  EXPECT_EQ(*bin.type, vostek::SourceType::Directory);
  EXPECT_FALSE(*bin.executable);
  // The field wraps an optional, so -> reaches the optional itself and has_value() can tell no
  // target from an empty one.
  EXPECT_FALSE(bin.target->has_value());
  EXPECT_TRUE(bin.downloads->empty());

  auto const& tool = files.at("bin/tool");
  EXPECT_EQ(*tool.type, vostek::SourceType::File);
  EXPECT_TRUE(*tool.executable);
  ASSERT_EQ(tool.downloads->size(), 2u);
  EXPECT_EQ(*tool.downloads->at("raw").sha1, "1111111111111111111111111111111111111111");
  EXPECT_EQ(*tool.downloads->at("raw").size, 900u);
  EXPECT_EQ(*tool.downloads->at("raw").url, "https://c/raw");
  EXPECT_EQ(*tool.downloads->at("lzma").size, 400u);

  auto const& link = files.at("lib/current");
  EXPECT_EQ(*link.type, vostek::SourceType::Link);
  EXPECT_EQ(link.target->value_or(""), "lib/release-two");
}

TEST_F(ManifestDocuments, MemberNamesIgnoreCaseAndKeysDoNot) {
  auto const release = vostek::readReleaseManifest(R"({"FILES": {
    "Bin/Tool": {"TYPE": "LINK", "Executable": true, "Target": "x",
                 "Downloads": {"RAW": {"SHA1": "s", "Size": 3, "URL": "u"}}},
    "bin/tool": {"type": "fILe"}}})");
  ASSERT_TRUE(release);
  // Member names and enum names match in any case, but these are map keys: "Bin/Tool" and
  // "bin/tool" stay two entries.
  ASSERT_EQ(release->files->size(), 2u);
  auto const& upper = release->files->at("Bin/Tool");
  EXPECT_EQ(*upper.type, vostek::SourceType::Link);
  EXPECT_TRUE(*upper.executable);
  EXPECT_EQ(upper.target->value_or(""), "x");
  // "RAW" is a key of the downloads map, so it is kept as written, unlike "SHA1" inside it, which
  // names a field.
  ASSERT_EQ(upper.downloads->count("RAW"), 1u);
  EXPECT_EQ(upper.downloads->count("raw"), 0u);
  EXPECT_EQ(*upper.downloads->at("RAW").sha1, "s");
  EXPECT_EQ(*upper.downloads->at("RAW").size, 3u);
  EXPECT_EQ(*release->files->at("bin/tool").type, vostek::SourceType::File);

  // The lists differ in length, one and two, so that merged or swapped keys would show in the
  // sizes.
  auto const product =
      vostek::readProductManifest(R"({"launcher-core-ng": [{}], "Launcher-Core-NG": [{}, {}]})");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->at("launcher-core-ng").size(), 1u);
  EXPECT_EQ(product->at("Launcher-Core-NG").size(), 2u);
}

TEST_F(ManifestDocuments, LeftOutMembersKeepTheirDefaults) {
  // Entry a leaves every member out and entry b gives an explicit null; for the optional target
  // both end without a value.
  auto const release =
      vostek::readReleaseManifest(R"({"files": {"a": {}, "b": {"target": null}}})");
  ASSERT_TRUE(release);
  for (char const* key : {"a", "b"}) {
    auto const& entry = release->files->at(key);
    EXPECT_EQ(*entry.type, vostek::SourceType::File) << key;
    EXPECT_FALSE(*entry.executable) << key;
    EXPECT_FALSE(entry.target->has_value()) << key;
  }

  auto const product =
      vostek::readProductManifest(R"({"c": [{"availability": {"progress": -5}}, {}]})");
  ASSERT_TRUE(product);
  auto const& releases = product->at("c");
  // A negative progress fits the signed type and is kept as it is, not clamped to 0.
  EXPECT_EQ(*releases[0].availability->progress, -5);
  EXPECT_EQ(*releases[1].availability->group, 0u);
  EXPECT_EQ(*releases[1].availability->progress, 0);
  EXPECT_EQ(*releases[1].manifest->size, 0u);
}

TEST_F(ManifestDocuments, EmptyObjectsAreValidDocuments) {
  auto const product = vostek::readProductManifest("{}");
  ASSERT_TRUE(product);
  EXPECT_TRUE(product->empty());

  auto const release = vostek::readReleaseManifest(R"({"files": {}})");
  ASSERT_TRUE(release);
  EXPECT_TRUE(release->files->empty());

  auto const platforms =
      vostek::readAllPlatformsProductManifest(R"({"mac-os": {}, "windows": {"c": []}})");
  ASSERT_TRUE(platforms);
  // at() throws for an absent key, so this also shows that a platform with no products keeps its
  // entry.
  EXPECT_TRUE(platforms->at("mac-os").empty());
  EXPECT_TRUE(platforms->at("windows").at("c").empty());
}

TEST_F(ManifestDocuments, CopiesAreWholeDocuments) {
  vostek::ProductManifest original;
  original["c"].resize(1);
  original["c"][0].version->name = "2.0";
  original["c"][0].availability->group = 9u;

  auto const copy = vostek::product::fromVostekManifest(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->at("c")[0].version->name, "2.0");
  EXPECT_EQ(*copy->at("c")[0].availability->group, 9u);

  // Copying a single release must carry the values inside its wrapped members, not just the outer
  // struct.
  vostek::Release const release = original["c"][0];
  EXPECT_EQ(*release.version->name, "2.0");

  // An empty map is a document too, so the result holds a value even though there is nothing in
  // it.
  EXPECT_TRUE(vostek::product::fromVostekManifest({}).has_value());
  EXPECT_TRUE(vostek::product_all_platforms::fromVostekManifest({}).has_value());
}

}  // namespace
