/*
 * Checks which texts the manifest readers reject and what they report about them. The fixture
 * captures log lines and error events side by side; reported() pairs them, strips the line prefix
 * and empties both stores, so a test calls it after the reads it wants to judge. The largest test
 * is a table of documents with their expected locations and messages, where readAs() picks the
 * reader for each row. The others cover texts that do not parse and the difference between empty
 * and blank contents.
 */
#include "vostek/ManifestReaders.h"
#include "vostek/Manifests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sentry/RecordingClient.h"
#include "support/CapturedLog.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Every error is one Error log line and one Error event of the same text;
// reported texts are what follows the line prefix "[Error: time: file(line)] ".
class ManifestReaders : public captured::LogTest {
 protected:
  void SetUp() override {
    // gtest calls just the most derived SetUp(), so the base one has to be run by hand.
    LogTest::SetUp();
    vostek::init();
    captureLines();
  }

  // The texts reported since the last call.
  std::vector<std::string> reported() {
    std::vector<sentry::testing::CapturedEvent> const events = client_.capturedEvents();
    // The events were copied out first. Emptied here, and lines below, both stores start the next
    // call level, which the size check needs.
    client_.events.clear();
    EXPECT_EQ(events.size(), lines.size()) << "one event per log line";
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string const& line = lines[i];
      EXPECT_THAT(line, StartsWith("[Error: "));
      // The size check above does not stop the function, so a surplus line must not index past the
      // events.
      if (i < events.size()) {
        EXPECT_EQ(events[i].severity, sentry::details::Severity::Error);
        EXPECT_EQ(events[i].text, line);
      }
      // Skips the three characters of the marker: "[Error: t: f.cpp(8)] Bad" gives "Bad". A line
      // without the marker is kept whole, so it shows up in the comparison.
      auto const end = line.find(")] ");
      texts.push_back(end == std::string::npos ? line : line.substr(end + 3));
    }
    lines.clear();
    return texts;
  }

 private:
  sentry::testing::RecordingClient client_;
  // Declared after client_, so it is destroyed first and the client outlives the guard that was
  // given its address.
  sentry::testing::ScopedClient scoped_{&client_};
};

enum class Document { Product, Release, AllPlatforms };

// Reduces the readers' different result types to accepted or rejected, so that one table can hold
// rows for each document kind.
bool readAs(Document document, std::string const& text) {
  switch (document) {
    case Document::Product:
      return vostek::readProductManifest(text).has_value();
    case Document::Release:
      return vostek::readReleaseManifest(text).has_value();
    case Document::AllPlatforms:
      return vostek::readAllPlatformsProductManifest(text).has_value();
  }
  return false;
}

struct ErrorCase {
  Document document;
  std::string text;
  std::vector<std::string> expected;  // location + ": " + message, in reported order
};

// Builds one product with eleven releases: the first argument lands at index 2, the loop adds
// seven empty ones for 3 to 9, and the last argument takes index 10. A two-digit index is what
// makes text order differ from numeric order.
std::string eleven(std::string const& second, std::string const& eleventh) {
  std::string text = R"({"c": [{}, {}, )" + second;
  for (int i = 3; i < 10; ++i) text += ", {}";
  return text + ", " + eleventh + "]}";
}

TEST_F(ManifestReaders, TypedReadErrorsAreReportedWithTheirLocations) {
  auto const P = Document::Product;
  auto const R = Document::Release;
  // In a location, brackets hold a map key or an array index and a dot precedes a field name. A
  // wrong JSON type and a wrong value are told apart: "900" for size is a type error, -1 is out of
  // range. Some limits are tried one past the edge: 4294967296 is 2^32 for the unsigned 32-bit
  // group, 2147483648 is 2^31 for the signed 32-bit progress; 1.5e20 exceeds the 64-bit size.
  // "SHA1" and "sha1" name the same field, hence multiple values rather than an unknown key.
  ErrorCase const cases[] = {
      {P,
       R"({"launcher-core-ng": [{"availability": {"group": 12, "progress": "25"}}]})",
       {"ProductManifest.json[launcher-core-ng][0].availability.progress: Expected integer"}},
      {P,
       R"({"c": [{"manifest": {"sha1": "x", "sha256": "y"}}]})",
       {"ProductManifest.json[c][0].manifest.sha256: Unknown key"}},
      {P,
       R"({"c": [{"availability": {"group": -1}}]})",
       {"ProductManifest.json[c][0].availability.group: Value out of range"}},
      {P,
       R"({"c": [{"availability": {"group": 4294967296}}]})",
       {"ProductManifest.json[c][0].availability.group: Value out of range"}},
      {P,
       R"({"c": [{"availability": {"progress": 2147483648}}]})",
       {"ProductManifest.json[c][0].availability.progress: Value out of range"}},
      {P,
       R"({"c": [{"availability": {"progress": true}}]})",
       {"ProductManifest.json[c][0].availability.progress: Expected integer"}},
      {P,
       R"({"c": [{"manifest": {"size": "900"}}]})",
       {"ProductManifest.json[c][0].manifest.size: Expected non-negative integer"}},
      {P,
       R"({"c": [{"manifest": {"size": -1}}]})",
       {"ProductManifest.json[c][0].manifest.size: Value out of range"}},
      {P,
       R"({"c": [{"manifest": {"url": 5}}]})",
       {"ProductManifest.json[c][0].manifest.url: Expected string value"}},
      {P, R"({"c": [{"version": []}]})", {"ProductManifest.json[c][0].version: Expected object"}},
      {P, R"({"c": [5]})", {"ProductManifest.json[c][0]: Expected object"}},
      {P, R"({"c": {}})", {"ProductManifest.json[c]: Expected array"}},
      {P, R"([])", {"ProductManifest.json: Expected object"}},
      {P,
       R"({"c": [{"manifest": {"SHA1": "a", "sha1": "b"}}]})",
       {"ProductManifest.json[c][0].manifest.sha1: Field has multiple values"}},
      // Ordered by location text, not by document order: [10] before [2].
      {P,
       eleven(R"({"x": 1})", R"({"availability": {"y": 1}})"),
       {"ProductManifest.json[c][10].availability.y: Unknown key",
        "ProductManifest.json[c][2].x: Unknown key"}},
      {P,
       R"({"c": [{"extra": 1, "version": {"name": 2}}], "b": [{"availability": {"group": "g"}}]})",
       {"ProductManifest.json[b][0].availability.group: Expected non-negative integer",
        "ProductManifest.json[c][0].extra: Unknown key",
        "ProductManifest.json[c][0].version.name: Expected string value"}},
      {R,
       R"({"files": {"bin/tool": {"type": "symlink"}}})",
       {"ProductManifest.json.files[bin/tool].type: Invalid enum value"}},
      {R,
       R"({"files": {"bin/tool": {"type": 2}}})",
       {"ProductManifest.json.files[bin/tool].type: Expected enum name"}},
      {R,
       R"({"files": {"bin/tool": {"executable": 1}}})",
       {"ProductManifest.json.files[bin/tool].executable: Expected boolean value"}},
      {R,
       R"({"files": {"l": {"type": "link", "target": 5}}})",
       {"ProductManifest.json.files[l].target: Expected string value"}},
      {R,
       R"({"files": {"f": {"downloads": []}}})",
       {"ProductManifest.json.files[f].downloads: Expected object"}},
      {R,
       R"({"files": {"f": {"downloads": {"raw": {"sha1": "s", "sha256": "t"}}}}})",
       {"ProductManifest.json.files[f].downloads[raw].sha256: Unknown key"}},
      {R,
       R"({"files": {"f": {"downloads": {"raw": {"size": 1.5e20}}}}})",
       {"ProductManifest.json.files[f].downloads[raw].size: Value out of range"}},
      {R,
       R"({"files": [], "version": 1})",
       {"ProductManifest.json.files: Expected object",
        "ProductManifest.json.version: Unknown key"}},
      {Document::AllPlatforms,
       R"({"mac-os": {"c": [{"availability": {"group": -1}}]}, "linux": []})",
       {"ProductManifest.json[linux]: Expected object",
        "ProductManifest.json[mac-os][c][0].availability.group: Value out of range"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(readAs(c.document, c.text));
    std::vector<std::string> expected;
    for (auto const& e : c.expected) expected.push_back("Error parsing manifest: " + e);
    // Compares the whole list, so a further report, a lost one or another order fails the row.
    EXPECT_EQ(reported(), expected);
  }
}

TEST_F(ManifestReaders, SyntaxErrorsAreReportedAtTheDocument) {
  EXPECT_FALSE(vostek::readProductManifest(""));
  auto empty = reported();
  // The parser's complaint comes first, then the typed one, the same as for a document that is an
  // array.
  ASSERT_THAT(empty, SizeIs(2));
  EXPECT_THAT(empty[0], StartsWith("Error parsing manifest: ProductManifest.json: "));
  EXPECT_EQ(empty[1], "Error parsing manifest: ProductManifest.json: Expected object");

  // An exact repetition of a key is refused for the whole document, while two spellings of one
  // field get a typed error at that field.
  EXPECT_FALSE(vostek::readReleaseManifest(R"({"files": {}, "files": {}})"));
  auto duplicate = reported();
  ASSERT_THAT(duplicate, SizeIs(1));
  EXPECT_THAT(duplicate[0], StartsWith("Error parsing manifest: ProductManifest.json: "));
  EXPECT_THAT(duplicate[0], HasSubstr("files"));

  // A syntax error after a valid prefix still rejects the document.
  EXPECT_FALSE(vostek::readProductManifest(R"({"c": [{}], )"));
  auto truncated = reported();
  ASSERT_THAT(truncated, Not(IsEmpty()));
  EXPECT_THAT(truncated[0], StartsWith("Error parsing manifest: ProductManifest.json: "));
}

TEST_F(ManifestReaders, EmptyContentsAreNotParsedButBlankContentsAre) {
  EXPECT_FALSE(vostek::product::fromVostekManifestContents(""));
  EXPECT_FALSE(vostek::product_all_platforms::fromVostekManifestContents(""));
  // readProductManifest("") reports two errors; these functions return before parsing, so an empty
  // text leaves no trace in the log.
  EXPECT_THAT(reported(), IsEmpty());

  EXPECT_FALSE(vostek::product::fromVostekManifestContents("  \n"));
  EXPECT_THAT(reported(), Not(IsEmpty()));
  EXPECT_FALSE(vostek::product_all_platforms::fromVostekManifestContents("\t"));
  EXPECT_THAT(reported(), Not(IsEmpty()));

  auto const good =
      vostek::product::fromVostekManifestContents(R"({"c": [{"version": {"name": "1"}}]})");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good->at("c")[0].version->name, "1");
  auto const platforms =
      vostek::product_all_platforms::fromVostekManifestContents(R"({"mac-os": {"c": [{}]}})");
  ASSERT_TRUE(platforms);
  EXPECT_EQ(platforms->at("mac-os").at("c").size(), 1u);
  EXPECT_THAT(reported(), IsEmpty());
}

}  // namespace
