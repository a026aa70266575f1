/*
 * Checks the embedded translation catalogues and the Localization class that reads them.
 * expectedTranslated turns the tables at the top into the set of texts a locale must translate,
 * and two tests walk every locale with it, one reading the JSON directly and one going through
 * Localization. The rest use chosen tags, texts and small libraries of their own. A missing
 * catalogue or text still yields English and shows up only in the log, so the tests compare the
 * captured lines as well as the results.
 */
#include "application/localization/localization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application/EmbeddedFiles.h"
#include "embedded/locale.h"
#include "support/CapturedLog.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The order matters: a text's number in the tables below is its index here plus one, so
// kMessages[7] is text 8, and the catalogues must hold the texts in this order. Inserting one
// shifts the numbers in kPartlyTranslated.
const std::vector<std::string> kMessages = {
    "Unable to download <game>. Please try again later.",
    "Unable to download the <game> Native Launcher.",
    "Unable to update the <game> Game Launcher.",
    "Unable to download the <game> Runtime Environment.",
    "Unable to update the <game> Runtime Environment.",
    "Unable to update the <game> Native Launcher.",
    "Unable to relaunch the Taldercon bootstrap.",
    "Unable to start the <game> Runtime Environment. This is most likely caused by a corruption. "
    "Please try to reinstall <game>.",
    "Unable to start <game>, if you are running from a dmg, please drag to Applications and try "
    "again.",
    "Unable to initialize the network library.",
    "You are about to uninstall the Taldercon Skelmoor Launcher. Would you like to uninstall the "
    "game too? Your saved game data will not be removed.",
    "<game> Launcher Uninstaller",
    "<game> Launcher",
};

// Sorted like the file names with .json added, because the first test compares this list with
// names() element by element. A hyphen sorts before a letter, so ba-RU comes before bar and es-VE
// before esan.
const std::vector<std::string> kLocales = {
    "af-ZA",   "ar-SA",  "ast-ES", "az-AZ",  "ba-RU",   "bar",    "be-BY",  "bg-BG",  "br-FR",
    "brb",     "bs-BA",  "ca-ES",  "cs-CZ",  "cy-GB",   "da-DK",  "de-AT",  "de-CH",  "de-DE",
    "el-GR",   "en-AU",  "en-CA",  "en-GB",  "en-NZ",   "en-PT",  "en-UD",  "en-US",  "enp",
    "enws",    "eo-UY",  "es-AR",  "es-CL",  "es-EC",   "es-ES",  "es-MX",  "es-UY",  "es-VE",
    "esan",    "et-EE",  "eu-ES",  "fa-IR",  "fi-FI",   "fil-PH", "fo-FO",  "fr-CA",  "fr-FR",
    "fra-DE",  "fy-NL",  "ga-IE",  "gd-GB",  "gl-ES",   "got-DE", "gv-IM",  "haw-US", "he-IL",
    "hi-IN",   "hr-HR",  "hu-HU",  "hy-AM",  "id-ID",   "ig-NG",  "io-EN",  "is-IS",  "isv",
    "it-IT",   "ja-JP",  "jbo-EN", "ka-GE",  "kab-KAB", "kk-KZ",  "kn-IN",  "ko-KR",  "ksh",
    "kw-GB",   "la-LA",  "lb-LU",  "li-LI",  "lol-US",  "lt-LT",  "lv-LV",  "mi-NZ",  "mk-MK",
    "mn-MN",   "moh-CA", "ms-MY",  "mt-MT",  "nds-DE",  "nl-BE",  "nl-NL",  "nn-NO",  "no-NO",
    "nuk",     "oc-FR",  "oj-CA",  "ovd",    "pl-PL",   "pt-BR",  "pt-PT",  "qya-AA", "ro-RO",
    "ru-RU",   "scn",    "se-NO",  "sk-SK",  "sl-SI",   "so-SO",  "sq-AL",  "sr-SP",  "sv-SE",
    "swg",     "sxu",    "szl",    "ta-IN",  "th-TH",   "tl-PH",  "tlh-AA", "tr-TR",  "tt-RU",
    "tzl-TZL", "uk-UA",  "val-ES", "vec-IT", "vi-VN",   "yi-DE",  "yo-NG",  "zh-CN",  "zh-TW",
};

const std::set<std::string> kFullyTranslated = {
    "ast-ES", "be-BY", "cs-CZ", "cy-GB", "el-GR",  "en-CA", "en-GB",  "en-US",  "eo-UY", "es-AR",
    "es-CL",  "es-EC", "es-ES", "esan",  "et-EE",  "fr-CA", "fr-FR",  "gl-ES",  "hi-IN", "hr-HR",
    "it-IT",  "ja-JP", "kk-KZ", "kw-GB", "lol-US", "mn-MN", "nds-DE", "nl-NL",  "nn-NO", "ovd",
    "pl-PL",  "pt-BR", "pt-PT", "ru-RU", "sk-SK",  "sv-SE", "uk-UA",  "val-ES", "zh-CN",
};

// The numbers (1 to 13) of the texts translated in the partly translated
// catalogues.
const std::map<std::string, std::set<int>> kPartlyTranslated = {
    {"ba-RU", {12, 13}},
    {"da-DK", {6, 11, 12, 13}},
    {"fil-PH", {1, 2, 4, 5, 6, 9, 13}},
    {"he-IL", {12, 13}},
    {"ms-MY", {11}},
    {"sr-SP", {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13}},
    {"tt-RU", {1, 12, 13}},
    {"zh-TW", {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13}},
};

// Looks in the full set, then in the partial map, and otherwise returns an empty set. So cs-CZ
// gives 1 to 13, da-DK gives 6, 11, 12 and 13, and de-DE, listed in neither, must have a catalogue
// of empty strings.
std::set<int> expectedTranslated(const std::string& locale) {
  if (kFullyTranslated.count(locale)) return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const auto partly = kPartlyTranslated.find(locale);
  return partly == kPartlyTranslated.end() ? std::set<int>{} : partly->second;
}

class LocalizationTest : public captured::LogTest {
 protected:
  // The capture starts here, before a test constructs a Localization, so that the lines logged by
  // its constructor are seen too.
  void SetUp() override {
    LogTest::SetUp();
    captureLines();
  }
};

TEST_F(LocalizationTest, TheLibraryHoldsOneCatalogueForEachLocale) {
  std::vector<std::string> names;
  for (const std::string& locale : kLocales) names.push_back(locale + ".json");
  EXPECT_EQ(embedded::locale::get_filesystem().names(), names);
  EXPECT_EQ(kLocales.size(), 126u);
}

// Each catalogue read as its own document: the format, the 13 texts in
// order, one string each, and which of them are translated.
TEST_F(LocalizationTest, EveryCatalogueHasTheThirteenTextsAndItsTranslations) {
  for (const std::string& locale : kLocales) {
    SCOPED_TRACE(locale);
    const auto file = embedded::locale::get_filesystem().open(locale + ".json");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->begin()[0], '{');
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, repeated keys and anything after the document, which the
    // default settings would let through.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::istringstream stream{std::string(file->view())};
    Json::Value document;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, stream, &document, &errors)) << errors;
    EXPECT_THAT(document.getMemberNames(), ElementsAre("domain", "locale_data"));
    EXPECT_EQ(document["domain"], "messages");
    EXPECT_THAT(document["locale_data"].getMemberNames(), ElementsAre("messages"));
    // The reference is const, so looking up a missing text yields a null value instead of adding a
    // member, and the isArray check then fails.
    const Json::Value& messages = document["locale_data"]["messages"];
    EXPECT_EQ(messages.size(), kMessages.size());
    std::set<int> translated;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < kMessages.size(); ++i) {
      const Json::Value& list = messages[kMessages[i]];
      ASSERT_TRUE(list.isArray()) << kMessages[i];
      ASSERT_EQ(list.size(), 1u);
      ASSERT_TRUE(list[0].isString());
      if (!list[0].asString().empty()) translated.insert(static_cast<int>(i + 1));
      // Order is checked in the raw bytes, as the parsed object doesn't keep it. The quotes belong
      // to the search, so that text 13 isn't found at the start of text 12, which begins with the
      // same words.
      const std::size_t at = file->view().find("\"" + kMessages[i] + "\"");
      EXPECT_GT(at, previous) << "text " << i + 1 << " out of order";
      previous = at;
    }
    EXPECT_EQ(translated, expectedTranslated(locale));
  }
}

// The same through Localization: every translated text is found and nothing
// else is, so no catalogue fails to load.
TEST_F(LocalizationTest, EveryCatalogueLoadsItsTranslations) {
  for (const std::string& locale : kLocales) {
    SCOPED_TRACE(locale);
    const std::set<int> expected = expectedTranslated(locale);
    lines.clear();
    const Localization localization(locale);
    // Silence here shows that the file was found, not that it parsed, because parse errors are
    // Debug lines. A catalogue with translations that failed to parse is caught below, where its
    // texts would log a missing translation.
    EXPECT_THAT(lines, IsEmpty());
    for (std::size_t i = 0; i < kMessages.size(); ++i) {
      lines.clear();
      const std::string result = localization.localize(kMessages[i]);
      EXPECT_EQ(result.find("<game>"), std::string::npos) << result;
      if (expected.count(static_cast<int>(i + 1))) {
        EXPECT_THAT(lines, IsEmpty()) << kMessages[i];
      } else {
        EXPECT_THAT(lines,
                    ElementsAre(HasSubstr("] No translation found for \"" + kMessages[i] + "\"")));
      }
    }
  }
}

// The English entries mostly repeat the text, so the results would look much the same without a
// catalogue. The empty log and the line break in text 11 are what show that the lookups succeeded.
TEST_F(LocalizationTest, EnglishTranslatesEveryTextAsItIs) {
  const Localization english("en-US");
  EXPECT_EQ(english.localize("<game> Launcher"), "Taldercon Launcher");
  EXPECT_EQ(english.localize(kMessages[7]),
            "Unable to start the Taldercon Runtime Environment. This is most likely caused by a "
            "corruption. Please try to reinstall Taldercon.");
  // Text 11 has a line break where the English text has a blank.
  EXPECT_EQ(english.localize(kMessages[10]),
            "You are about to uninstall the Taldercon Skelmoor Launcher. Would you like to "
            "uninstall the game too?\nYour saved game data will not be removed.");
  EXPECT_THAT(lines, IsEmpty());
}

TEST_F(LocalizationTest, TranslationsHaveTheGameNameFilledIn) {
  EXPECT_EQ(Localization("fr-FR").localize("Unable to update the <game> Game Launcher."),
            "Impossible de mettre à jour le lanceur de jeu de Taldercon.");
  EXPECT_EQ(Localization("nl-NL").localize(kMessages[0]),
            "Taldercon downloaden mislukt. Probeer het later opnieuw.");
  EXPECT_THAT(lines, IsEmpty());
}

TEST_F(LocalizationTest, CatalogueWithoutTranslationsKeepsEnglish) {
  const Localization german("de-DE");
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_EQ(german.localize("<game> Launcher"), "Taldercon Launcher");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[Error: "));
  EXPECT_THAT(lines[0], HasSubstr("localization.cpp("));
  EXPECT_THAT(lines[0], HasSubstr("] No translation found for \"<game> Launcher\""));
}

TEST_F(LocalizationTest, TagsAreLookedUpExactly) {
  // No tag is mended or shortened: case, underscores and blanks count, and de doesn't fall back to
  // de-DE although that catalogue exists. The object stays usable and gives English.
  for (const std::string tag : {"de-de", "en_US", "de", "zh-Hans-CN", "", "EN-US", " en-US"}) {
    lines.clear();
    const Localization localization(tag);
    EXPECT_THAT(lines, ElementsAre(HasSubstr("] No locale matching [" + tag + ".json] found.")));
    EXPECT_EQ(localization.localize("<game> Launcher"), "Taldercon Launcher");
  }
}

// The library ignores leading slashes in a name, so these tags reach the usual files. Both locales
// translate text 1, so a silent lookup proves that a catalogue was loaded.
TEST_F(LocalizationTest, LeadingSlashesOfTheTagAreDropped) {
  for (const std::string tag : {"/en-US", "///fr-FR"}) {
    lines.clear();
    const Localization localization(tag);
    EXPECT_THAT(lines, IsEmpty()) << tag;
    localization.localize(kMessages[0]);
    EXPECT_THAT(lines, IsEmpty()) << tag;
  }
}

// The line feed becomes a blank only in the key for the lookup, and a carriage return stays even
// there. An untranslated text comes back with its own line breaks, as the second half shows.
TEST_F(LocalizationTest, LineFeedsAreLookedUpAsBlanks) {
  const Localization english("en-US");
  EXPECT_EQ(english.localize("<game>\nLauncher"), "Taldercon Launcher");
  EXPECT_THAT(lines, IsEmpty());
  const Localization none("xx");
  lines.clear();
  EXPECT_EQ(none.localize("Some\ntext\r\n<game>"), "Some\ntext\r\nTaldercon");
  EXPECT_THAT(lines, ElementsAre(HasSubstr("No translation found for \"Some text\r <game>\"")));
}

// Without a catalogue the text itself goes through the replacement, which fills each exact
// occurrence. Case counts, and an unfinished placeholder stays as it is.
TEST_F(LocalizationTest, PlaceholderReplacement) {
  const Localization none("xx");
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {"<game><game>", "TalderconTaldercon"},
           {"<GAME> and <Game>", "<GAME> and <Game>"},
           {"<game", "<game"},
           {"<<game>>", "<Taldercon>"},
           {"<game>game>", "Taldercongame>"},
           {"", ""},
       }) {
    lines.clear();
    EXPECT_EQ(none.localize(c.text), c.expected);
    EXPECT_THAT(lines,
                ElementsAre(HasSubstr("No translation found for \"" + std::string(c.text) + "\"")));
  }
}

// Catalogues of a library of the test's own: any error drops the whole
// catalogue, and only first strings that are not empty count.
struct CatalogueCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* content;
  std::map<std::string, std::string> expected;  // text to its localized form
};

class CatalogueContent : public LocalizationTest,
                         public ::testing::WithParamInterface<CatalogueCase> {};

// Runs one catalogue through three fixed texts. A text absent from expected must come back in
// English, so an empty map means that the catalogue yielded nothing.
TEST_P(CatalogueContent, YieldsOnlyWhatItTranslates) {
  const CatalogueCase& c = GetParam();
  // The entry below is built from this string's pointer and length, so the string has to outlive
  // the library and the Localization.
  const std::string content = c.content;
  const embedded::Filesystem::Entry entries[] = {{"xx-XX.json", content.data(), content.size()}};
  const embedded::Filesystem library(entries);
  const Localization localization("xx-XX", library);
  // Parse errors are Debug lines, which the log drops.
  EXPECT_THAT(lines, IsEmpty());
  const std::map<std::string, std::string> english = {
      {"a <game>", "a Taldercon"}, {"b", "b"}, {"c", "c"}};
  for (const auto& [text, untranslated] : english) {
    const auto expected = c.expected.find(text);
    EXPECT_EQ(localization.localize(text),
              expected != c.expected.end() ? expected->second : untranslated)
        << text;
  }
}

// In OnlyTheFirstStringCounts, b has an empty string before x and stays untranslated, while an
// empty list is no error. The domain may be missing or hold another value. One bad entry costs the
// good ones too: DuplicateText loses even the first value of b, and the plain string for c in
// WrongType also takes away b. SyntaxError lacks the last closing brace.
INSTANTIATE_TEST_SUITE_P(
    Localization, CatalogueContent,
    ::testing::Values(
        CatalogueCase{"Translated",
                      R"({"domain": "messages", "locale_data": {"messages": {
                          "a <game>": ["A <game>!"], "b": ["B"], "c": [""]}}})",
                      {{"a <game>", "A Taldercon!"}, {"b", "B"}}},
        CatalogueCase{"MemberNamesIgnoreCase",
                      R"({"DOMAIN": "x", "Locale_Data": {"Messages": {"b": ["B"]}}})",
                      {{"b", "B"}}},
        CatalogueCase{
            "OnlyTheFirstStringCounts",
            R"({"locale_data": {"messages": {"b": ["", "x"], "c": [], "a <game>": ["A", "x"]}}})",
            {{"a <game>", "A"}}},
        CatalogueCase{"SyntaxError", R"({"locale_data": {"messages": {"b": ["B"]}})", {}},
        CatalogueCase{
            "DuplicateText", R"({"locale_data": {"messages": {"b": ["B"], "b": ["B2"]}}})", {}},
        CatalogueCase{
            "ExtraMember",
            R"({"domain": "messages", "extra": 1, "locale_data": {"messages": {"b": ["B"]}}})",
            {}},
        CatalogueCase{"WrongType", R"({"locale_data": {"messages": {"b": ["B"], "c": "C"}}})", {}},
        CatalogueCase{"NotAnObject", R"(["b"])", {}}, CatalogueCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries are given out of order to show that names() sorts them. The size 5 leaves out the
// NUL that ends the array, so reading *end() stays inside the array and gives that NUL.
TEST(EmbeddedFiles, LooksUpByNameWithoutLeadingSlashes) {
  static constexpr char kA[] = "alpha";
  static constexpr char kB[] = "";
  const embedded::Filesystem::Entry entries[] = {{"dir/a.txt", kA, 5}, {"b", kB, 0}};
  const embedded::Filesystem library(entries);
  EXPECT_THAT(library.names(), ElementsAre("b", "dir/a.txt"));
  for (const char* name : {"dir/a.txt", "/dir/a.txt", "//dir/a.txt"}) {
    ASSERT_TRUE(library.exists(name)) << name;
    const auto file = library.open(name);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->view(), "alpha");
    EXPECT_EQ(*file->end(), '\0');
  }
  EXPECT_TRUE(library.open("b").has_value());
  EXPECT_EQ(library.open("b")->size(), 0u);
  // Slashes are dropped only in front: one doubled inside or left at the end breaks the match. A
  // folder isn't an entry, and a lone slash leaves an empty name.
  for (const char* name : {"a.txt", "dir", "DIR/a.txt", "dir//a.txt", "dir/a.txt/", "", "/"}) {
    EXPECT_FALSE(library.exists(name)) << name;
    EXPECT_FALSE(library.open(name).has_value()) << name;
  }
}

TEST(EmbeddedFiles, GeneratedLibraryKeepsTheBytesAndEndsThemWithNul) {
  const auto file = embedded::locale::get_filesystem().open("en-US.json");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->view().front(), '{');
  EXPECT_EQ(file->view().back(), '\n');
  EXPECT_EQ(*file->end(), '\0');
  EXPECT_EQ(&embedded::locale::get_filesystem(), &embedded::locale::get_filesystem());
}

}  // namespace
