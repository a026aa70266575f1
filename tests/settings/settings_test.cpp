/*
 * Checks how the bootstrap's settings follow from the command line, the platform, the settings
 * file and the defaults. Most cases call make(), which builds a Settings object inside the
 * temporary directory, and then compare its members and the directories it created. The locale
 * cases go beneath that and call detectLocale() or loadSettings() directly, some with a filesystem
 * that fails on demand. Constructing Settings reads files, writes log lines and changes the
 * current directory, so files, platform values and log capture have to be in place beforehand.
 */
#include "application/utils/Settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/BuildConfig.h"
#include "settings_fixture.h"
#include "support/FaultyFilesystem.h"

namespace {

using settings_test::SettingsTest;
using test_support::FaultyFilesystem;
using test_support::FsOp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zelvik::filesystem::path;

// One row of the option table: the arguments after the program path and what they should lead to.
// A field left at its default means that the option under test must not disturb that setting.
struct OptionCase {
  const char* name;
  std::vector<std::string> options;
  // Unix texts, "@" for the temporary directory; nullptr for the default.
  const char* gameData = nullptr;
  const char* tmp = nullptr;
  const char* lock = nullptr;
  const char* launcherComponent = nullptr;
  UpdateBehaviour behaviour = UpdateBehaviour::Normal;
};

class OptionTable : public SettingsTest, public ::testing::WithParamInterface<OptionCase> {
 protected:
  // Replaces the first "@", whereas make() replaces all of them; no expected text here has more
  // than one. A text without "@", such as "--tmpDir" or ".", stays a relative path.
  path expanded(const char* text) const {
    std::string value = text;
    if (const auto at = value.find('@'); at != std::string::npos) value.replace(at, 1, temp.text());
    return path::fromUnixyPath(value);
  }
};

TEST_P(OptionTable, SetsWhatTheOptionsSay) {
  const OptionCase& c = GetParam();
  const Settings& s = make(c.options);
  EXPECT_EQ(s.gameDataDirectory, c.gameData ? expanded(c.gameData) : gameData());
  EXPECT_EQ(s.tmpDirectory, c.tmp ? expanded(c.tmp) : temp / "tmp/TalderconLauncher");
  // The lock directory has no default. An absent option leaves it without a value, while
  // "--lockDir=" gives it one, expected as ".".
  if (c.lock) {
    EXPECT_EQ(s.lockDirectory, expanded(c.lock));
  } else {
    EXPECT_FALSE(s.lockDirectory.has_value());
  }
  // The default follows the game data directory: with "--workDir=@/w" the component is expected in
  // "@/w/launcher".
  EXPECT_EQ(s.launcherComponentDirectory,
            c.launcherComponent ? expanded(c.launcherComponent) : s.gameDataDirectory / "launcher");
  EXPECT_EQ(s.updateBehaviour, c.behaviour);
}

// Positional rows stop at the last field they need; designated ones skip fields. The rows show
// that names match regardless of case and with further letters after them, and that Skip beats
// Force in either order. The name becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, OptionTable,
    ::testing::Values(
        OptionCase{"NoOptions", {}}, OptionCase{"CapitalsAndEquals", {"--WORKDIR=@/w"}, "@/w"},
        OptionCase{"FurtherLettersAfterTheName", {"--workDirectory=@/w"}, "@/w"},
        OptionCase{"ValueFromTheNextArgument", {"--workDir", "@/w"}, "@/w"},
        OptionCase{"LastArgumentHasNoValue", {"--workDir"}},
        OptionCase{"EmptyValueKeepsTheDefault", {"--workDir="}},
        OptionCase{"OnlyTheFirstEqualsSeparates", {"--tmpDir=@/a=b"}, nullptr, "@/a=b"},
        OptionCase{"LaterOccurrenceWins", {"--tmpDir=@/a", "--tmpdir", "@/b"}, nullptr, "@/b"},
        OptionCase{"LockDirectory", {"--lockDir=@/l"}, nullptr, nullptr, "@/l"},
        OptionCase{"EmptyLockValueIsPresent", {"--lockDir="}, nullptr, nullptr, "."},
        // The value "--tmpDir" is examined again and takes the path after it.
        OptionCase{"ValueIsExaminedAgain", {"--workDir", "--tmpDir", "@/t"}, "--tmpDir", "@/t"},
        OptionCase{.name = "Skip", .options = {"--skipUpdate"}, .behaviour = UpdateBehaviour::Skip},
        OptionCase{.name = "Repair", .options = {"--repair"}, .behaviour = UpdateBehaviour::Force},
        OptionCase{.name = "RepairAfterSkip",
                   .options = {"--skipUpdate", "--repair"},
                   .behaviour = UpdateBehaviour::Skip},
        OptionCase{.name = "RepairBeforeSkip",
                   .options = {"--Repair", "--skipupdate"},
                   .behaviour = UpdateBehaviour::Skip},
        OptionCase{.name = "ComponentDirectorySkips",
                   .options = {"--launcherComponentDir=@/c"},
                   .launcherComponent = "@/c",
                   .behaviour = UpdateBehaviour::Skip},
        OptionCase{.name = "ComponentDirectoryWithoutValue",
                   .options = {"--repair", "--launcherComponentDir"},
                   .behaviour = UpdateBehaviour::Force},
        // "--repair" serves as the directory, then is seen as an option too.
        OptionCase{.name = "RepairAsComponentValueCannotUndoTheSkip",
                   .options = {"--launcherComponentDir", "--repair"},
                   .launcherComponent = "--repair",
                   .behaviour = UpdateBehaviour::Skip},
        OptionCase{"UnknownArgumentsAreIgnored", {"--launcherui", "-workDir=@/x", "workDir=@/x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, TheProgramPathIsExaminedToo) {
  // Built without make(), which puts a program path first; here the option itself is element 0.
  arguments = {"--skipUpdate"};
  const Settings s(arguments);
  EXPECT_EQ(s.updateBehaviour, UpdateBehaviour::Skip);
}

TEST_F(SettingsTest, DefaultsOfARunWithoutOptions) {
  const Settings& s = make({});
  EXPECT_EQ(s.applicationDirectory, temp / "Taldercon.app/Contents");
  // Construction moves the whole process into the application directory. The fixture's destructor
  // moves it back, or later tests would start from a deleted directory.
  EXPECT_EQ(std::filesystem::current_path().string(), temp.text("Taldercon.app/Contents"));
  EXPECT_EQ(s.executablePath, temp / "Taldercon.app/Contents/MacOS/launcher");
  EXPECT_EQ(s.gameDataDirectory, gameData());
  EXPECT_EQ(s.launcherComponentDirectory, gameData() / "launcher");
  EXPECT_EQ(s.javaDirectory, gameData() / "runtime/jre-x64");
  EXPECT_EQ(s.tmpDirectory, temp / "tmp/TalderconLauncher");
  EXPECT_EQ(s.jarName, "launcher.jar");
  EXPECT_EQ(s.javaMainClass, "net.taldercon.launcher.Main");
  EXPECT_EQ(s.javaRuntimeName, "jre-x64");
  EXPECT_TRUE(s.is64Bit);
  EXPECT_TRUE(s.checkValidStartDirectory());
  EXPECT_TRUE(s.checkValidApplicationDirectory());
  // The same object, not an equal copy: the vector has to outlive the settings.
  EXPECT_EQ(&s.arguments, &arguments);
  // Created when missing; the Java runtime's directory is not.
  EXPECT_TRUE(temp.exists("tmp/TalderconLauncher"));
  EXPECT_TRUE(temp.exists("home/Library/Application Support/taldercon/launcher"));
  EXPECT_FALSE(temp.exists("home/Library/Application Support/taldercon/runtime"));
}

TEST_F(SettingsTest, RelativeDirectoriesResolveAgainstTheApplicationDirectory) {
  // Neither value contains "@", so both reach Settings as relative paths, and they end up under
  // Contents because that is the current directory by then.
  make({"--workDir=data", "--tmpDir", "scratch"});
  EXPECT_TRUE(temp.exists("Taldercon.app/Contents/data/launcher"));
  EXPECT_TRUE(temp.exists("Taldercon.app/Contents/scratch"));
}

TEST_F(SettingsTest, UnusableApplicationDirectoryIsRecorded) {
  // Nothing creates "missing", so entering it fails. Construction still completes and keeps the
  // message for the caller to ask about.
  const Settings& s = make({"--nativeStartupPath", "@/missing"});
  EXPECT_EQ(s.applicationDirectoryError, "Cannot access application directory \"" +
                                             temp.text("missing") +
                                             "\". Error message: No such file or directory");
  EXPECT_FALSE(s.checkValidApplicationDirectory());
  // The two checks are independent: the default game data directory is absolute and can be created
  // although the application directory is unusable.
  EXPECT_TRUE(s.checkValidStartDirectory());
}

TEST_F(SettingsTest, UnusableGameDataDirectoryIsRecorded) {
  // A regular file where a parent directory is needed makes creating "file/data" fail with "Not a
  // directory".
  temp.write("file", "not a directory");
  const Settings& s = make({"--workDir=@/file/data"});
  EXPECT_EQ(s.startDirectoryError, "Cannot start Taldercon in \"" + temp.text("file/data") +
                                       "\": the specified path is not a valid directory. Error "
                                       "message: \"Not a directory\"");
  EXPECT_FALSE(s.checkValidStartDirectory());
  // The requested path is kept after the failure; no default takes its place.
  EXPECT_EQ(s.gameDataDirectory, temp / "file/data");
}

TEST_F(SettingsTest, MessageTextsAreEnglishWithTheGameName) {
  const Settings& s = make({});
  EXPECT_EQ(s.windowTitle, "Taldercon Launcher");
  EXPECT_EQ(s.gameDownloadError, "Unable to download Taldercon. Please try again later.");
  EXPECT_EQ(s.gameLauncherUpdateError, s.legacyLauncherUpdateError);
  EXPECT_EQ(s.runtimeStartError,
            "Unable to start the Taldercon Runtime Environment. This is most likely caused by a "
            "corruption. Please try to reinstall Taldercon.");
  EXPECT_EQ(s.networkInitError, "Unable to initialize the network library.");
  EXPECT_EQ(s.bootstrapRelaunchError, "Unable to relaunch the Taldercon bootstrap.");
}

TEST_F(SettingsTest, EnglishCatalogueTranslatesEveryTextQuietly) {
  // Capture must start before make(), because the constructor does the logging. The match is for
  // exactly one line, so a text missing from the catalogue would show up as an extra one.
  captureLines();
  const Settings& s = make({});
  // Only the missing settings file is reported.
  EXPECT_THAT(lines, ElementsAre(HasSubstr("Failed to determine configuration file size: ")));
  EXPECT_EQ(s.windowTitle, "Taldercon Launcher");
}

TEST_F(SettingsTest, TextsFollowTheLocaleOfTheSettingsFile) {
  // Written before make(), since the locale is read during construction. The file belongs in the
  // game data directory, which "--workDir" moves to "@/data".
  temp.write("data/launcher_settings.json", R"({"locale": "fr-FR"})");
  const Settings& french = make({"--workDir=@/data"});
  EXPECT_EQ(french.windowTitle, "Lanceur Taldercon");
  EXPECT_EQ(french.gameLauncherUpdateError,
            "Impossible de mettre à jour le lanceur de jeu de Taldercon.");
  EXPECT_EQ(french.legacyLauncherUpdateError, french.gameLauncherUpdateError);

  // A locale without translations: twelve lookups, twelve Error lines.
  temp.write("data/launcher_settings.json", R"({"locale": "de-DE"})");
  captureLines();
  // This call replaces the object that french refers to, so french must not be used from here on.
  const Settings& german = make({"--workDir=@/data"});
  EXPECT_EQ(german.windowTitle, "Taldercon Launcher");
  EXPECT_EQ(german.gameLauncherUpdateError, "Unable to update the Taldercon Game Launcher.");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("No translation found for") != std::string::npos;
                          }),
            12);
}

TEST_F(SettingsTest, JavaArgumentsStartAtTheFirstOption) {
  arguments = {"--program", "plain",        "a--b",         "--x",       "--repair",
               "b",         "--skipUpdate", "--SKIPUPDATE", "--repair=1"};
  const Settings s(arguments);
  // Element 0 is passed over even though it starts with "--". "plain" and "a--b" come before the
  // first option, "--x", and are dropped; from there on everything is kept except the exact texts
  // "--repair" and "--skipUpdate". Other spellings, such as "--SKIPUPDATE" and "--repair=1", go
  // through to Java.
  EXPECT_THAT(s.getJavaArguments(), ElementsAre("--x", "b", "--SKIPUPDATE", "--repair=1"));
  // The settings see the new contents through their reference. No element begins with "--", since
  // "a--b" has its dashes inside, so there is nothing to pass on.
  arguments = {"/program", "plain", "a--b"};
  EXPECT_TRUE(s.getJavaArguments().empty());
}

TEST_F(SettingsTest, NamesAndUserAgent) {
  EXPECT_EQ(Settings::getApplicationName(), "Taldercon Launcher");
  EXPECT_EQ(Settings::getAppDataFolder(), gameData());
  // The folder is worked out at each call, so the change takes effect at once; without a support
  // directory the result is an empty path.
  platform.applicationSupport.reset();
  EXPECT_EQ(Settings::getAppDataFolder(), path());
  EXPECT_EQ(utils::getUserAgent(), "TalderconLauncherBootstrap/" + BootstrapBuildConfig.version +
                                       "(OSX Version 12.1 (Build 21C52); 12.1.0; x86_64)");
}

// The locale choice, and the settings-file reader beneath it.
class LocaleTest : public SettingsTest {
 protected:
  // Looks for launcher_settings.json directly in the temporary directory and builds no Settings
  // object.
  std::string locale() { return detectLocale(zelvik::filesystem::posix_filesystem(), temp.dir()); }
};

TEST_F(LocaleTest, LocaleMemberOfTheSettingsFileWins) {
  // The fallback differs from the file's "de-DE" and from the built-in "en-US", so each result
  // tells where it came from. A string member wins even when empty; a number, an object, a missing
  // member or a document that is no object gives way to "fr-FR".
  platform.languages = {{"fr", "FR"}};
  struct Case {
    const char* content;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"locale": "de-DE"})", "de-DE"},
           {R"({"locale": "", "deviceId": 4})", ""},
           {R"({"locale": 5})", "fr-FR"},
           {R"({"locale": {"tag": "de-DE"}})", "fr-FR"},
           {R"({"channel": "release"})", "fr-FR"},
           {R"(["de-DE"])", "fr-FR"},
           {R"("de-DE")", "fr-FR"},
       }) {
    temp.write("launcher_settings.json", c.content);
    EXPECT_EQ(locale(), c.expected) << c.content;
  }
}

TEST_F(LocaleTest, StrictReadingRejectsWhatTheLenientReaderTakes) {
  platform.languages = {{"fr", "FR"}, {"de", "DE"}};
  // In order: a trailing comma, a repeated member, a comment, text after the document, and an
  // empty file. Each is refused as a whole, so the "de-DE" in it is not used.
  for (const char* content : {
           R"({"locale": "de-DE",})",
           R"({"locale": "de-DE", "locale": "it-IT"})",
           "// comment\n{\"locale\": \"de-DE\"}",
           R"({"locale": "de-DE"} trailing)",
           "",
       }) {
    reset();
    // The first line and the count below must belong to this content alone.
    lines.clear();
    captureLines();
    temp.write("launcher_settings.json", content);
    EXPECT_EQ(locale(), "fr-FR") << content;
    // One statement, though the reader's text may span lines.
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines[0], HasSubstr("Failed to parse configuration file: ")) << content;
    // Continuation lines lack the "[Error: " prefix, so counting prefixes counts statements.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("[Error: "); }),
              1)
        << content;
  }
}

TEST_F(LocaleTest, OperatingSystemLanguagesThenEnglish) {
  captureLines();
  platform.languages = {{"pt", "BR"}, {"fr", "FR"}};
  // There is no settings file here, so the first language of the platform is taken, joined to its
  // country by a hyphen.
  EXPECT_EQ(locale(), "pt-BR");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[Error: "));
  EXPECT_THAT(lines[0], HasSubstr("Settings.cpp("));
  EXPECT_THAT(
      lines[0],
      HasSubstr("] Failed to determine configuration file size: No such file or directory"));
  // An entry without a country ends the list.
  platform.languages = {{"de", ""}, {"fr", "FR"}};
  // "fr-FR" stands behind the incomplete entry and is not reached.
  EXPECT_EQ(locale(), "en-US");
  platform.languages = {};
  EXPECT_EQ(locale(), "en-US");
}

// One step of reading the settings file made to fail, with the message that must be logged for it.
struct ReaderFault {
  const char* name;
  FsOp op;
  std::errc error;
  const char* line;
};

class SettingsReaderFaults : public LocaleTest,
                             public ::testing::WithParamInterface<ReaderFault> {};

TEST_P(SettingsReaderFaults, EveryFailureIsOneErrorLine) {
  const ReaderFault& c = GetParam();
  // The content is valid, leaving the injected fault as the one reason to fail.
  temp.write("launcher_settings.json", R"({"locale": "de-DE"})");
  FaultyFilesystem filesystem;
  filesystem.failOn(c.op, temp / "launcher_settings.json", c.error);
  captureLines();
  Json::Value document;
  // This holds for the "Close" row too: a document read in full is still refused when closing
  // fails.
  EXPECT_FALSE(settings::loadSettings(filesystem, temp.dir(), document));
  ASSERT_EQ(lines.size(), 1u);
  // "] " ends the log prefix, so the message must begin right after it.
  EXPECT_THAT(lines[0], HasSubstr(std::string("] ") + c.line));
  // The file is closed after a failed read.
  if (c.op == FsOp::read_file) {
    EXPECT_EQ(filesystem.calls(FsOp::close_file), 1);
  }
}

// The part after the last colon is the system's own text for the error code.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsReaderFaults,
    ::testing::Values(ReaderFault{"Size", FsOp::file_size, std::errc::permission_denied,
                                  "Failed to determine configuration file size: Permission denied"},
                      ReaderFault{"Open", FsOp::open_file, std::errc::permission_denied,
                                  "Failed to open configuration file: Permission denied"},
                      ReaderFault{"Read", FsOp::read_file, std::errc::io_error,
                                  "Failed to read configuration file: Input/output error"},
                      ReaderFault{"Close", FsOp::close_file, std::errc::io_error,
                                  "Failed to close configuration file: Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocaleTest, SettingsFileThatIsNoRegularFileIsUnreadable) {
  // A directory in the file's place is already refused when its size is asked for, the same step
  // that fails for a missing file.
  temp.mkdir("launcher_settings.json");
  captureLines();
  Json::Value document;
  EXPECT_FALSE(
      settings::loadSettings(zelvik::filesystem::posix_filesystem(), temp.dir(), document));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("Failed to determine configuration file size: "));
}

TEST_F(LocaleTest, ReaderExceptionsAreCaught) {
  // Deeper than the strict reader's stack limit, which it reports by throwing.
  temp.write("launcher_settings.json", std::string(5000, '['));
  captureLines();
  platform.languages = {{"it", "IT"}};
  // The exception does not leave detectLocale(); the choice goes on to the platform's languages as
  // after an ordinary parse error.
  EXPECT_EQ(locale(), "it-IT");
  ASSERT_EQ(lines.size(), 1u);
  // The exception's kind in parentheses sets this line apart from that of a plain syntax error,
  // which has the colon directly after "file".
  EXPECT_THAT(lines[0], HasSubstr("Failed to parse configuration file (RuntimeError): "));
}

TEST_F(LocaleTest, ParsedDocumentReachesTheCaller) {
  temp.write("launcher_settings.json", R"({"deviceId": 7, "channel": "beta"})");
  Json::Value document;
  // No "locale" member is needed for success; judging the members is left to the caller.
  ASSERT_TRUE(settings::loadSettings(zelvik::filesystem::posix_filesystem(), temp.dir(), document));
  EXPECT_EQ(document["deviceId"].asInt(), 7);
  EXPECT_EQ(document["channel"].asString(), "beta");
}

}  // namespace
