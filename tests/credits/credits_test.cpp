/*
 * Tests the built-in licence texts, the rule for merging further texts into a credits list, and
 * the JSON written from it. Tests that need a known starting point merge into a local Credits
 * object, because getCredits returns a list shared by the whole process. The exact order and
 * number of entries are checked, so adding a library to the built-in texts means updating the
 * expectations here.
 */
#include "application/Credits.h"

#include <curl/curlver.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/version.h>
#include <json/writer.h>
#include <lzma/7zVersion.h>
#include <sodium.h>
#include <utf8proc.h>
#include <zlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reflection/JsonWriter.h"
#include "reflection/TypeInfo.h"
#include "support/CapturedLog.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Strict mode also refuses comments, duplicate keys and text after the document. A parse error is
// recorded as a test failure, but the caller carries on with whatever was read.
Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::istringstream stream(text);
  Json::Value document;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &document, &errors)) << errors;
  return document;
}

std::vector<std::string> names(const Credits& credits) {
  std::vector<std::string> result;
  for (const LicenseInfo& entry : *credits.libraries) result.push_back(*entry.name);
  return result;
}

// The list is process-wide and only grows: the built-in document is checked
// before this test merges into it, in the same test.
TEST(Credits, DocumentOfTheBuiltInTextsThenAMerge) {
  registerLicenseTypes();
  // The repeated call checks that registering twice does not disturb the output examined below.
  registerLicenseTypes();
  const std::string text = getSerializedCredits();
  EXPECT_EQ(getSerializedCredits(), text);
  const Json::Value document = parse(text);
  ASSERT_TRUE(document.isObject());
  EXPECT_THAT(document.getMemberNames(), ElementsAre("libraries"));
  const Json::Value& libraries = document["libraries"];
  ASSERT_TRUE(libraries.isArray());
  std::vector<std::string> listed;
  for (const Json::Value& entry : libraries) {
    listed.push_back(entry["name"].asString());
    // jsoncpp returns member names sorted, hence the alphabetical order; a missing or additional
    // member fails.
    EXPECT_THAT(entry.getMemberNames(), ElementsAre("license", "name", "url", "version"));
    EXPECT_EQ(entry["url"].asString().rfind("https://", 0), 0u) << entry["url"];
    // The minimum length tells a real licence text from a mere licence name.
    EXPECT_GT(entry["license"].asString().size(), 80u) << entry["name"];
  }
  // The curl text's two entries repeat pairs of the common text.
  EXPECT_THAT(listed, ElementsAre("libsodium", "Date", "UTF8-CPP", "zlib", "libcurl", "jsoncpp",
                                  "utf8proc", "lzma SDK"));
  // Written by the default stream writer: tabs, one member per line.
  std::ostringstream rewritten;
  rewritten << document;
  EXPECT_EQ(text, rewritten.str());
  EXPECT_EQ(text.rfind("{\n\t\"libraries\" : \n\t[\n\t\t{\n\t\t\t\"license\" : ", 0), 0u) << text;

  mergeCredits(R"({"libraries": [{"name": "zlib", "version": "1.2.13", "license": "other"},
                                 {"name": "extra", "version": "1"}]})");
  const Credits& merged = getCredits();
  // Eight built-in entries plus "extra" make nine; the zlib pair is already listed and must not
  // add a tenth.
  ASSERT_EQ(merged.libraries->size(), 9u);
  EXPECT_EQ(*merged.libraries->back().name, "extra");
  // Index 3 is zlib in the order checked above; its built-in licence must survive the merge.
  EXPECT_NE(*merged.libraries->at(3).license, "other");
  // Serialising again shows that the text follows the merge and is not kept from the first call.
  EXPECT_EQ(parse(getSerializedCredits())["libraries"].size(), 9u);
}

// The credits name the versions of the libraries the program is built with.
TEST(Credits, VersionsAreThoseOfTheBuild) {
  Credits builtIn;
  internalMergeCredits(builtIn, COMMON_LICENSES);
  std::map<std::string, std::string> versions;
  // A library absent from the texts yields an empty version in the lookups below, which then fail
  // to match.
  for (const LicenseInfo& entry : *builtIn.libraries) versions[*entry.name] = *entry.version;
  // libsodium and utf8proc report their version through a call into the library; the others are
  // compared with macros from their headers.
  EXPECT_EQ(versions["libsodium"], sodium_version_string());
  EXPECT_EQ(versions["zlib"], ZLIB_VERSION);
  EXPECT_EQ(versions["libcurl"], LIBCURL_VERSION);
  EXPECT_EQ(versions["jsoncpp"], JSONCPP_VERSION_STRING);
  EXPECT_EQ(versions["lzma SDK"], MY_VERSION);
  EXPECT_EQ(versions["utf8proc"], utf8proc_version());

  Credits curl;
  internalMergeCredits(curl, CURL_LICENSES);
  // Into an empty list both curl entries are taken, whereas in the full list they are dropped as
  // repeats.
  EXPECT_THAT(names(curl), ElementsAre("zlib", "libcurl"));
}

TEST(Credits, EmbeddedTextsAreOneLineOfAscii) {
  for (const char* text : {COMMON_LICENSES, CURL_LICENSES}) {
    const std::string value = text;
    ASSERT_FALSE(value.empty());
    EXPECT_EQ(value.find('\n'), std::string::npos);
    // Any part of a multi-byte UTF-8 character is 0x80 or above and fails here.
    for (const char c : value) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
    EXPECT_EQ(value.rfind("{\"libraries\": [{\"name\": ", 0), 0u);
  }
}

class MergeRule : public captured::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    captureLines();
    // Each test starts with this single entry, the pair "a" and "1", which the merged texts then
    // repeat or vary.
    target.libraries->push_back(LicenseInfo("a", "1", "https://a", "A"));
  }
  Credits target;
};

TEST_F(MergeRule, TheFirstEntryOfAPairWins) {
  internalMergeCredits(target, R"({"libraries": [
      {"name": "a", "version": "1", "url": "https://other", "license": "other"},
      {"name": "a", "version": "2", "license": "A2"},
      {"name": "A", "version": "1"},
      {"name": "b", "version": "1", "license": "B"},
      {"name": "b", "version": "1", "license": "B again"},
      {"name": "b", "version": "1 "}]})");
  // Six entries are offered and four added: the second "a" 1 and the second "b" 1 go, the latter
  // repeating a pair from the same text. Names are case-sensitive, and "1 " with its blank differs
  // from "1".
  ASSERT_THAT(names(target), ElementsAre("a", "a", "A", "b", "b"));
  const auto& libraries = *target.libraries;
  // A repeated pair is dropped whole; its url and licence do not replace the existing ones.
  EXPECT_EQ(*libraries[0].url, "https://a");
  EXPECT_EQ(*libraries[0].license, "A");
  EXPECT_EQ(*libraries[1].version, "2");
  // A member the text leaves out reads as an empty string, so dereferencing it is fine.
  EXPECT_EQ(*libraries[2].license, "");
  EXPECT_EQ(*libraries[3].license, "B");
  EXPECT_EQ(*libraries[4].version, "1 ");
  EXPECT_THAT(lines, IsEmpty());
}

TEST_F(MergeRule, ProblemsOfTheTextAreDroppedSilently) {
  // The last text is well formed but repeats the fixture's pair. The target is not reset between
  // texts, so a wrongly added entry would show in later rounds too.
  for (const char* text : {"", "not json", "[1, 2]", R"({"libraries": 5})", R"({"other": []})",
                           R"({"libraries": [{"name": "a", "version": "1"}]})"}) {
    internalMergeCredits(target, text);
    EXPECT_THAT(names(target), ElementsAre("a")) << text;
  }
  // Entries read before and around problems are still used; extra members
  // are not kept.
  internalMergeCredits(target, R"({"libraries": [{"name": "c", "version": 3},
                                                  {"name": "d", "version": "4", "extra": true}]})");
  EXPECT_THAT(names(target), ElementsAre("a", "c", "d"));
  // The number 3 is not accepted as a version, yet the entry stays with an empty one and "d" after
  // it is still read.
  EXPECT_EQ(*target.libraries->at(1).version, "");
  EXPECT_THAT(lines, IsEmpty());
}

TEST(Credits, EmptyListSerialisesAsAnEmptyArray) {
  const Credits empty;
  const Json::Value value =
      reflection::json::serialize(reflection::TypeInfo::getMutable<Credits>(), &empty);
  std::ostringstream text;
  text << value;
  // An empty list must appear as [], not as null or a missing member.
  EXPECT_EQ(text.str(), "{\n\t\"libraries\" : []\n}");
}

}  // namespace
