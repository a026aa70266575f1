// The update decision of a start against the content service on the test port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decision/decision_fixture.h"
#include "net/HostMigration.h"
#include "platform/Platform.h"
#include "vostek/ChannelManifestUrl.h"

namespace decision_test {
namespace {

using test_support::manifestRelease;

// The address used when the preferences name no channel, and also for the channel "release"; tests
// without preference files expect this one.
const std::string& releaseUrl() { return BootstrapBuildConfig.launcherManifestUrl; }

// The expected address comes from vostek's own function, so a case checks which channel was chosen
// and not how the address is spelled.
std::string channelUrl(const std::string& channel) {
  return vostek::getManifestUrlForChannel("launcher", releaseUrl(), channel);
}

using zelvik::platform::ScopedSystemAnswers;
using zelvik::platform::SystemAnswers;

// A constexpr object without an initializer needs a default for each field of SystemAnswers, so
// the struct's defaults are the macOS answers here.
constexpr SystemAnswers kMacOS;
// The values go by position, and all are plain booleans: if the fields of SystemAnswers change
// order, this line and the next still compile but mean something else.
constexpr SystemAnswers kLinux{false, true, false, false, true};
constexpr SystemAnswers kWindowsJar{true, false, true, false, true};

// Waits to write to a FIFO until its destructor, so that a decision that opens
// the FIFO for reading gets the end of the file instead of blocking for ever.
class FifoWriter {
 public:
  // The thread starts inside the initializer list and reads fifo_ at once, so the string has to be
  // in place before it. The constructor itself returns without waiting for a reader.
  explicit FifoWriter(std::string fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          // Opening a FIFO for writing blocks until someone opens it for reading. Nothing is
          // written; closing the end is what gives the reader its end of file.
          const int end = ::open(fifo_.c_str(), O_WRONLY);
          if (end >= 0) ::close(end);
        }) {}
  // Opens the reading end itself, in case no one else did, so the writer's
  // open returns.
  ~FifoWriter() {
    // With O_NONBLOCK the reading end opens at once even if there is no writer. It stays open
    // until the join: closed earlier, it could be gone before the thread reaches its own open,
    // which would then wait for ever.
    const int end = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    thread_.join();
    if (end >= 0) ::close(end);
  }
  // The thread's lambda holds this, so a copy or move would leave it pointing at the wrong object.
  // Deleting the copies also keeps the compiler from adding moves.
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  // Must stay declared before thread_: members are initialized in the order of declaration, not in
  // that of the initializer list.
  std::string fifo_;
  std::thread thread_;
};

// Both components are served in exactly the version that is installed. The update entries are
// filled all the same; what stays false is the need for an update.
TEST_F(DecisionTest, CurrentVersionsNeedNoUpdate) {
  // The bootstrap's installed version is the built-in one here, so serving that same version makes
  // it current whatever number the build carries.
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  gameDataFile("launcher/.version", "1.2.0");
  const LauncherConfiguration& decision = decide();

  // Compares the whole output, so a second line or any other text on it would fail as well.
  EXPECT_EQ(printed, releaseUrl() + "\n");
  const auto seen = service->requests();
  // Stops the test here if the count is wrong, since the lines below index seen[0].
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, test_support::ContentService::pathOf(releaseUrl()));
  EXPECT_EQ(seen[0].header("User-Agent"), userAgent);

  EXPECT_FALSE(decision.needsUpdate());
  EXPECT_FALSE(decision.shouldUpdateBootstrap());
  EXPECT_FALSE(decision.shouldUpdateLauncher());
  ASSERT_TRUE(decision.bootstrapUpdate);
  EXPECT_EQ(decision.bootstrapUpdate->version, BootstrapBuildConfig.version);
  // An entry without a version file: outside Linux the bootstrap's installed version is not kept
  // in a file of the launcher directory.
  EXPECT_FALSE(decision.bootstrapUpdate->versionFile);
  ASSERT_TRUE(decision.launcherUpdate);
  EXPECT_FALSE(decision.legacyLauncherUpdate);
  EXPECT_FALSE(decision.javaRuntimeUpdate);
  EXPECT_TRUE(logged({"Info", "Version of launcher-core-ng is current, no action is necessary."}));
  EXPECT_TRUE(logged({"Info", "launcher-core-ng is current"}));
  EXPECT_TRUE(logged({"Info", "launcher-bootstrap-ng is current"}));
  EXPECT_TRUE(events().empty());
}

// Here only the launcher core differs, 1.1.0 against 1.2.0. One outdated component is enough for
// needsUpdate().
TEST_F(DecisionTest, OutdatedLauncherCoreIsUpdated) {
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  gameDataFile("launcher/.version", "1.1.0");
  const LauncherConfiguration& decision = decide();

  EXPECT_TRUE(decision.needsUpdate());
  EXPECT_TRUE(decision.shouldUpdateLauncher());
  EXPECT_FALSE(decision.shouldUpdateBootstrap());
  ASSERT_TRUE(decision.launcherUpdate);
  EXPECT_EQ(decision.launcherUpdate->version, "1.2.0");
  EXPECT_EQ(decision.launcherUpdate->url, service->url("/c.json"));
  EXPECT_EQ(decision.launcherUpdate->sha1, kSha1);
  // The entry names the same file that the installed version was read from.
  EXPECT_EQ(decision.launcherUpdate->versionFile, gameData() / "launcher/.version");
  // Compares the full log in order, which pins that the bootstrap is decided before the launcher
  // core. The strategy line comes twice because it is logged for each of the two components. The
  // changing directory part of a path shows as "/...".
  EXPECT_EQ(messages(),
            std::vector<Message>({
                {"Info", "Using update preferences at path: /.../launcher_profiles.json"},
                {"Info", "Using update preferences at path: /.../launcher_settings.json"},
                {"Info", "Deciding on update with strategy 0 and clientID 0"},
                {"Info",
                 "Version of launcher-bootstrap-ng is current, no action is "
                 "necessary."},
                {"Info", "launcher-bootstrap-ng is current"},
                {"Info", "Deciding on update with strategy 0 and clientID 0"},
                {"Info", "We should change launcher-core-ng from 1.1.0 to 1.2.0"},
                {"Info", "launcher-core-ng update is needed."},
            }))
      << "with no configuration files, only the two preference paths are reported";
  // Each line is also a breadcrumb of category "update".
  EXPECT_EQ(breadcrumbs().back(), "info update: launcher-core-ng update is needed.");
  // Being outdated is a normal outcome: it is logged but sends no event.
  EXPECT_TRUE(events().empty());
}

// The reverse of the previous test: the launcher core is current and the bootstrap's built-in
// version differs from the served 1.1.27.
TEST_F(DecisionTest, OutdatedBootstrapIsUpdated) {
  serveVersions("1.1.27", "1.2.0");
  gameDataFile("launcher/.version", "1.2.0");
  const LauncherConfiguration& decision = decide();
  EXPECT_TRUE(decision.shouldUpdateBootstrap());
  EXPECT_TRUE(decision.needsUpdate());
  EXPECT_FALSE(decision.shouldUpdateLauncher());
  EXPECT_EQ(decision.bootstrapUpdate->version, "1.1.27");
  EXPECT_EQ(decision.bootstrapUpdate->url, service->url("/b.json"));
  EXPECT_TRUE(logged({"Info", "We should change launcher-bootstrap-ng from " +
                                  BootstrapBuildConfig.version + " to 1.1.27"}));
}

// The installed version is the file's first 128 bytes as they stand.
TEST_F(DecisionTest, VersionFileIsTakenAsItStands) {
  // Each case pairs the content of the version file with a served release. The two are compared as
  // text for equality, so a stray blank or line feed makes a current version count as outdated.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::string release;
    bool updated;
    // Not looked at when updated is false, as no "We should change" line is expected then.
    std::string installedInLog;
  };
  // The file holds 128 times "v" plus "tail", 132 bytes in all. Only the first 128 are taken,
  // which equal the release, so no update follows; reading the whole file would give a different
  // version.
  const std::string long128(128, 'v');
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "1.2.0", true, "unknown"},
      {"trailing_line_feed", "1.2.0\n", "1.2.0", true, "1.2.0\n"},
      {"leading_blank", " 1.2.0", "1.2.0", true, " 1.2.0"},
      {"longer_than_128", long128 + "tail", long128, false, ""},
      {"empty", "", "1.2.0", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder lives as long as the test, so what it gathered in one case is dropped before
    // the next.
    recorder.breadcrumbs.clear();
    serveVersions(BootstrapBuildConfig.version, c.release);
    // Removing a file that does not exist is no error for std::filesystem, so this also works in
    // the first case.
    std::filesystem::remove(gameDataText("launcher/.version"));
    if (c.file) gameDataFile("launcher/.version", *c.file);
    const LauncherConfiguration& decision = decide();
    EXPECT_EQ(decision.launcherUpdateNeeded, c.updated);
    if (c.updated) {
      EXPECT_TRUE(logged({"Info", "We should change launcher-core-ng from " + c.installedInLog +
                                      " to " + c.release}));
    }
    // Only the missing file is an open error. An empty file opens well and gives the installed
    // version "", which the log shows as such and not as "unknown".
    EXPECT_EQ(loggedStartingWith("Error opening: ").size(), c.file ? 0u : 1u);
  }
}

TEST_F(DecisionTest, UnreadableVersionFilesCountAsUnknown) {
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  // A directory takes the place of the version file. The path exists, so the message differs from
  // the one for a missing file.
  temp.mkdir("home/Library/Application Support/taldercon/launcher/.version");
  const LauncherConfiguration& decision = decide();
  EXPECT_TRUE(decision.launcherUpdateNeeded);
  // "Invalid argument" is the system's text for EINVAL; a FIFO in this place is reported with the
  // same words.
  EXPECT_EQ(
      loggedStartingWith("Error opening: "),
      std::vector<std::string>{"Error opening: /.../.version, Error message: Invalid argument"});
  EXPECT_TRUE(logged({"Info", "We should change launcher-core-ng from unknown to 1.2.0"}));
}

// A .version that is not a regular file cannot be read (a FIFO would block the
// open until a writer came); one that links to a regular file is read.
TEST_F(DecisionTest, VersionFileMustBeARegularFile) {
  // Two kinds that must be refused, and a link that must be followed to its target.
  enum class Kind { Fifo, Directory, LinkToRegular };
  struct Case {
    const char* name;
    SystemAnswers system;
    std::string file;  // relative to the temporary directory
    Kind kind;
    std::string component;
    std::string release;
    // Stands for both results: the version is logged as unknown, and an update is needed. They
    // coincide because the linked file holds exactly the release.
    bool unknown;
  };
  const std::string launcherFile = "home/Library/Application Support/taldercon/launcher/.version";
  // With the jar answers the Java runtime has a version file of its own, inside the application
  // bundle and not in the game data directory.
  const std::string javaFile = "Taldercon.app/Contents/runtime/jre-x64/.version";
  const std::vector<Case> cases = {
      {"launcher_fifo", kMacOS, launcherFile, Kind::Fifo, "launcher-core-ng", "1.2.0", true},
      {"launcher_link", kMacOS, launcherFile, Kind::LinkToRegular, "launcher-core-ng", "1.2.0",
       false},
      {"java_fifo", kWindowsJar, javaFile, Kind::Fifo, "jre-x64", "8u51", true},
      {"java_directory", kWindowsJar, javaFile, Kind::Directory, "jre-x64", "8u51", true},
      {"java_link", kWindowsJar, javaFile, Kind::LinkToRegular, "jre-x64", "8u51", false},
  };
  // One manifest does for all cases: it has the components of the native launcher as well as those
  // of the jar, and each case looks at the one it names.
  serveManifest({{"launcher-bootstrap-ng",
                  {manifestRelease(BootstrapBuildConfig.version, service->url("/b.json"), kSha1)}},
                 {"launcher-core-ng", {manifestRelease("1.2.0", service->url("/c.json"), kSha1)}},
                 {"launcher-java", {manifestRelease("3.0", service->url("/j.json"), kSha1)}},
                 {"jre-x64", {manifestRelease("8u51", service->url("/r.json"), kSha1)}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so the answers of a case are set before its decide() asks for
    // them.
    const ScopedSystemAnswers system(c.system);
    const std::string file = temp.text(c.file);
    // The path may still hold a FIFO, a link or a directory from an earlier case, and mkfifo fails
    // if it exists. For a link, remove_all takes away the link and not its target.
    std::filesystem::remove_all(file);
    temp.mkdir(std::filesystem::path(c.file).parent_path().string());
    switch (c.kind) {
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
      case Kind::Directory:
        temp.mkdir(c.file);
        break;
      // The target holds the release itself, so a link that is followed makes the component
      // current and one that is refused makes it unknown.
      case Kind::LinkToRegular:
        temp.write("installed-version", c.release);
        temp.symlink(c.file, temp.text("installed-version"));
        break;
    }
    // Optional, because a writer for a path that is no FIFO has nothing to wait for. It is built
    // in place, as the class can be neither copied nor moved.
    std::optional<FifoWriter> writer;
    if (c.kind == Kind::Fifo) writer.emplace(file);
    const LauncherConfiguration& decision = decide();
    // Ends the thread while the FIFO is still there. The destructor opens it by its path; if the
    // path were gone, a thread still waiting in its open would never be joined.
    writer.reset();

    // Selects which flag and which entry to check: those of the Java runtime in the jar cases,
    // those of the launcher core in the others.
    const bool jar = c.system.shouldUseJar;
    EXPECT_EQ(jar ? decision.javaRuntimeUpdateNeeded : decision.launcherUpdateNeeded, c.unknown);
    EXPECT_EQ(logged({"Info", "We should change " + c.component + " from unknown to " + c.release}),
              c.unknown)
        << ::testing::PrintToString(messages());
    EXPECT_EQ(logged({"Info", "Error opening: /.../.version, Error message: Invalid argument"}),
              c.unknown);
    const std::optional<UpdateEntry>& entry =
        jar ? decision.javaRuntimeUpdate : decision.launcherUpdate;
    ASSERT_TRUE(entry);
    // For the link case this is the path of the link, not that of the file it leads to.
    EXPECT_EQ(entry->versionFile, temp / c.file);
  }
}

// Exactly one open error is expected: the launcher core's file is missing, and the bootstrap's is
// not looked for on this system.
TEST_F(DecisionTest, MissingVersionFileIsReported) {
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  decide();
  EXPECT_EQ(loggedStartingWith("Error opening: "),
            std::vector<std::string>{
                "Error opening: /.../.version, Error message: No such file or directory"});
  EXPECT_TRUE(logged({"Info", "We should change launcher-core-ng from unknown to 1.2.0"}));
}

// The flags outrank the comparison of versions. With --repair the installed 1.2.0 equals the
// served one, so nothing but the force can turn the update on; with both options given,
// --skipUpdate wins in spite of its place after --repair.
TEST_F(DecisionTest, CommandLineDecidesWhatIsUpdated) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string installed;
    bool updated;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"skip_outdated",
       {"--skipUpdate"},
       "1.1.0",
       false,
       "launcher-core-ng update ignored because of command line options or previous update "
       "failure."},
      {"repair_current", {"--repair"}, "1.2.0", true, "launcher-core-ng update forced"},
      {"skip_wins_over_repair",
       {"--repair", "--skipUpdate"},
       "1.1.0",
       false,
       "launcher-core-ng update ignored because of command line options or previous update "
       "failure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No build is expected to carry 9.9.9, so the bootstrap is outdated in each case and its flag
    // stays false only where the update is skipped.
    serveVersions("9.9.9", "1.2.0");
    gameDataFile("launcher/.version", c.installed);
    const LauncherConfiguration& decision = decide(c.options);
    EXPECT_EQ(decision.launcherUpdateNeeded, c.updated);
    EXPECT_EQ(decision.bootstrapUpdateNeeded, c.updated);
    EXPECT_EQ(decision.needsUpdate(), c.updated);
    // The entries are filled whatever the flags say.
    ASSERT_TRUE(decision.launcherUpdate);
    EXPECT_EQ(decision.launcherUpdate->version, "1.2.0");
    EXPECT_TRUE(logged({"Info", c.line}));
  }
}

// A manifest that cannot be fetched or parsed leaves the entries empty and the flags false; the
// start gets a usable decision and not an exception.
TEST_F(DecisionTest, ManifestFailuresLeaveEverythingOff) {
  struct Case {
    const char* name;
    std::optional<std::string> body;  // none: 404
    bool network;
    std::vector<std::string> events;
    // Tells the first two cases apart, which send the same event: a 404 costs one request, a
    // missing network none.
    size_t requests;
  };
  // The parser refuses keys it does not know, and the message gives the path to the key: the
  // component, the index of the release and then "colour".
  const std::string unknownKey =
      R"({"launcher-core-ng": [{"version": {"name": "1.2.0"}, "colour": "blue"}]})";
  const std::vector<Case> cases = {
      {"not_found", std::nullopt, true, {"error: Could not get manifest from vostek backend."}, 1},
      {"no_network", "{}", false, {"error: Could not get manifest from vostek backend."}, 0},
      {"empty_body",
       "",
       true,
       {"error: Launcher manifest was not valid while checking for updates."},
       1},
      {"unknown_key",
       unknownKey,
       true,
       {"error: Error parsing manifest: ProductManifest.json[launcher-core-ng][0].colour: Unknown "
        "key",
        "error: Launcher manifest was not valid while checking for updates."},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Destroys the old service first. In the single assignment below, the new one would be built
    // while the old one still held the fixed test port.
    service = nullptr;
    service = std::make_unique<test_support::ContentService>();
    recorder.events.clear();
    if (c.body) service->put(releaseUrl(), *c.body);
    // An empty list is a machine without any interface. The network cases replace it with one that
    // is up, running and has an IPv4 address.
    platform.interfaces = std::vector<fake::InterfaceAddress>{};
    if (c.network) {
      platform.interfaces =
          std::vector<fake::InterfaceAddress>{{true, IFF_UP | IFF_RUNNING, AF_INET}};
    }
    const LauncherConfiguration& decision = decide();
    EXPECT_FALSE(decision.needsUpdate());
    EXPECT_FALSE(decision.bootstrapUpdate);
    EXPECT_FALSE(decision.launcherUpdate);
    // The address is printed even if no request goes out, so it cannot serve as proof of a
    // download.
    EXPECT_EQ(printed, releaseUrl() + "\n");
    EXPECT_EQ(service->requests().size(), c.requests);
    const std::vector<std::string> sent = events();
    // The check after this one looks up the last event in the log; substr(7) cuts off "error: ",
    // which is seven characters long.
    EXPECT_EQ(sent, c.events);
    // Events are also Error log lines.
    EXPECT_TRUE(logged({"Error", withoutPrefix(c.events.back().substr(7))}));
    // No component gets as far as choosing a release.
    EXPECT_TRUE(loggedStartingWith("Deciding on update").empty());
  }
}

// A gap in one component must not affect the other: the bootstrap still gets its entry and its
// update.
TEST_F(DecisionTest, ComponentMissingFromManifest) {
  struct Case {
    const char* name;
    vostek::ProductManifest manifest;
    std::vector<Message> coreLines;
  };
  const auto bootstrap = manifestRelease("1.1.27", "https://c/b.json", kSha1);
  // A component that is absent is reported before any strategy is applied. One with an empty list
  // gets as far as the strategy line and then finds no release. Both end with the same error.
  const std::vector<Case> cases = {
      {"no_component",
       {{"launcher-bootstrap-ng", {bootstrap}}},
       {{"Warning", "Remote manifest has no launcher-core-ng component."},
        {"Error", "We cannot update launcher-core-ng because the manifest is not known."}}},
      {"no_release",
       {{"launcher-bootstrap-ng", {bootstrap}}, {"launcher-core-ng", {}}},
       {{"Info", "Deciding on update with strategy 0 and clientID 0"},
        {"Warning", "There is no launcher-core-ng release to change to."},
        {"Error", "We cannot update launcher-core-ng because the manifest is not known."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serveManifest(c.manifest);
    const LauncherConfiguration& decision = decide();
    EXPECT_FALSE(decision.launcherUpdate);
    EXPECT_FALSE(decision.launcherUpdateNeeded);
    // The bootstrap is still decided.
    EXPECT_TRUE(decision.bootstrapUpdateNeeded);
    EXPECT_TRUE(decision.needsUpdate());
    std::vector<Message> all = messages();
    // Keeps end() minus the count below from reaching in front of the first message.
    ASSERT_GE(all.size(), c.coreLines.size());
    // Compares just the tail of the log. The launcher core is decided last, so the bootstrap's
    // lines before it do not matter here.
    EXPECT_EQ(std::vector<Message>(all.end() - c.coreLines.size(), all.end()), c.coreLines);
  }
}

// On Linux the launcher directory's "bootstrap.version" is the bootstrap's
// installed version and the file its entry writes; elsewhere neither.
TEST_F(DecisionTest, BootstrapVersionFileOnLinux) {
  struct Case {
    const char* name;
    SystemAnswers system;
    std::optional<std::string> file;  // none: no file
    std::string release;
    std::string installedInLog;  // "": the versions are equal
  };
  // Used both as a served release and as an expected installed version, so the cases hold for any
  // build version other than the fixed numbers below.
  const std::string& builtIn = BootstrapBuildConfig.version;
  // The first case serves 1.1.27 and has it in the file, so no update follows although the
  // built-in version differs. The second serves the built-in version, yet the 1.1.25 in the file
  // still calls for an update: on Linux the file wins over the running program's own version.
  const std::vector<Case> cases = {
      {"linux_file_is_current", kLinux, "1.1.27", "1.1.27", ""},
      {"linux_file_replaces_built_in", kLinux, "1.1.25", builtIn, "1.1.25"},
      {"linux_without_file_keeps_built_in", kLinux, std::nullopt, builtIn, ""},
      {"linux_without_file_outdated", kLinux, std::nullopt, "1.1.27", builtIn},
      {"macos_file_not_read", kMacOS, "1.1.25", builtIn, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedSystemAnswers system(c.system);
    std::filesystem::remove(gameDataText("launcher/bootstrap.version"));
    if (c.file) gameDataFile("launcher/bootstrap.version", *c.file);
    serveVersions(c.release, "1.2.0");
    const LauncherConfiguration& decision = decide();

    ASSERT_TRUE(decision.bootstrapUpdate);
    EXPECT_EQ(decision.bootstrapUpdate->version, c.release);
    // An installed version to look for in the log means that an update is expected, so the string
    // doubles as the flag.
    EXPECT_EQ(decision.bootstrapUpdateNeeded, !c.installedInLog.empty());
    if (c.installedInLog.empty()) {
      EXPECT_TRUE(
          logged({"Info", "Version of launcher-bootstrap-ng is current, no action is necessary."}));
    } else {
      EXPECT_TRUE(logged({"Info", "We should change launcher-bootstrap-ng from " +
                                      c.installedInLog + " to " + c.release}));
    }
    const bool onLinux = c.system.isLinux;
    EXPECT_EQ(
        decision.bootstrapUpdate->versionFile,
        onLinux ? std::optional<zelvik::filesystem::path>(gameData() / "launcher/bootstrap.version")
                : std::nullopt);
    // Expected only on Linux without the file. The macOS case has a file, and its content of
    // 1.1.25 must not show up as the installed version.
    EXPECT_EQ(logged({"Info",
                      "Error opening: /.../bootstrap.version, Error message: No such file or "
                      "directory"}),
              onLinux && !c.file);
  }
}

// The component of the launcher core follows the system version.
TEST_F(DecisionTest, LauncherCoreComponentFollowsSystemVersion) {
  // The change comes with 10.10: 10.9.5 still gets launcher-core, 10.10.0 gets launcher-core-ng.
  // An unknown system version counts as an old one.
  struct Case {
    std::optional<zelvik::platform::SystemVersion> version;
    std::string component;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "launcher-core"},
      {zelvik::platform::SystemVersion{10, 9, 5}, "launcher-core"},
      {zelvik::platform::SystemVersion{10, 10, 0}, "launcher-core-ng"},
      {zelvik::platform::SystemVersion{11, 0, 0}, "launcher-core-ng"},
  };
  // The two releases have different names, so the version in the entry shows which component was
  // read. There is no installed version file, so an update is needed in each case.
  serveManifest({{"launcher-core", {manifestRelease("old-1", "https://c/old.json", kSha1)}},
                 {"launcher-core-ng", {manifestRelease("ng-1", "https://c/ng.json", kSha1)}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    platform.version = c.version;
    const LauncherConfiguration& decision = decide();
    ASSERT_TRUE(decision.launcherUpdate);
    EXPECT_EQ(decision.launcherUpdate->version, c.component == "launcher-core" ? "old-1" : "ng-1");
    EXPECT_TRUE(logged({"Info", c.component + " update is needed."}));
  }
}

// Channel, strategy and seed from the configuration files choose the URL and
// the release.
TEST_F(DecisionTest, PreferencesChooseManifestAndRelease) {
  struct Case {
    const char* name;
    std::string profiles;  // "" : no file
    std::string settingsFile;
    std::string url;
    // Strategy 1 comes from "snapshots" and takes the first release whatever its rollout, as seed
    // 99 shows. Strategy 2 comes from a seed without "snapshots" and applies the rollout. Strategy
    // 0 has neither and passes over the release at 50 percent for the one at 100.
    std::string strategyLine;
    std::string version;
  };
  // Rollout of the first release: seeds whose (group ^ seed) % 100 is below 50.
  const vostek::ProductManifest manifest = {
      {"launcher-core-ng",
       {manifestRelease("2.0-rollout", "https://c/20.json", kSha1, 0, 50),
        manifestRelease("1.9", "https://c/19.json", kSha1, 0, 100)}}};
  // The clientToken is read as hexadecimal: "30" is 48 and "40" is 64. With group 0, (0 ^ 48) %
  // 100 is 48, below 50, and gives 2.0-rollout; 64 is not below 50 and gives 1.9. The deviceId is
  // a decimal number cut to 32 bits: 4294967338 is 2^32 + 42, so the seed is 42.
  const std::vector<Case> cases = {
      {"profiles_token_in_rollout", R"({"clientToken": "30", "settings": {"channel": "beta"}})",
       R"({"channel": "ignored"})", channelUrl("beta"),
       "Deciding on update with strategy 2 and clientID 48", "2.0-rollout"},
      {"profiles_token_outside_rollout",
       R"({"clientToken": "40", "settings": {"channel": "beta"}})", "", channelUrl("beta"),
       "Deciding on update with strategy 2 and clientID 64", "1.9"},
      {"profiles_snapshots", R"({"updateStrategy": "snapshots", "settings": {"channel": "beta"}})",
       "", channelUrl("beta"), "Deciding on update with strategy 1 and clientID 0", "2.0-rollout"},
      {"release_channel_unchanged", R"({"settings": {"channel": "release"}})", "", releaseUrl(),
       "Deciding on update with strategy 0 and clientID 0", "1.9"},
      {"empty_channel_derived", R"({"settings": {"channel": ""}})", "", channelUrl(""),
       "Deciding on update with strategy 0 and clientID 0", "1.9"},
      {"channel_case_matters", R"({"settings": {"channel": "Release"}})", "", channelUrl("Release"),
       "Deciding on update with strategy 0 and clientID 0", "1.9"},
      // A profiles file without a channel gives nothing: its token is dropped.
      {"profiles_without_channel", R"({"clientToken": "30"})",
       R"({"deviceId": 4294967338, "channel": "snap"})", channelUrl("snap"),
       "Deciding on update with strategy 2 and clientID 42", "2.0-rollout"},
      {"settings_only_without_channel", "", R"({"deviceId": 99, "updateStrategy": "snapshots"})",
       releaseUrl(), "Deciding on update with strategy 1 and clientID 99", "2.0-rollout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(gameDataText("launcher_profiles.json"));
    std::filesystem::remove(gameDataText("launcher_settings.json"));
    if (!c.profiles.empty()) gameDataFile("launcher_profiles.json", c.profiles);
    if (!c.settingsFile.empty()) gameDataFile("launcher_settings.json", c.settingsFile);
    // The manifest is put at the expected address alone, so a decision that picks another channel
    // finds none and has no launcher entry.
    service->put(c.url, test_support::launcherManifestText(manifest));
    const LauncherConfiguration& decision = decide();
    EXPECT_EQ(printed, c.url + "\n");
    EXPECT_EQ(service->requests(c.url).size(), 1u);
    EXPECT_TRUE(logged({"Info", c.strategyLine}));
    ASSERT_TRUE(decision.launcherUpdate);
    EXPECT_EQ(decision.launcherUpdate->version, c.version);
    service->remove(c.url);
    // Frees the port before the next service is built, as the old object lives until the
    // assignment is done. A new service per case also starts with no recorded requests, which the
    // count of one needs, since two cases share the release address.
    service->server().stop();
    service = std::make_unique<test_support::ContentService>();
  }
}

TEST_F(DecisionTest, ProfilesWithChannelAreTheOnlyFileRead) {
  gameDataFile("launcher_profiles.json", R"({"clientToken": "01", "settings": {"channel": "b"}})");
  // Text as a deviceId is a parse failure when the file is read, so the lack of any "Failed" line
  // shows that the file was left alone.
  gameDataFile("launcher_settings.json", R"({"deviceId": "not read"})");
  decide();
  EXPECT_EQ(
      loggedStartingWith("Using update preferences at path: "),
      std::vector<std::string>{"Using update preferences at path: /.../launcher_profiles.json"});
  EXPECT_TRUE(loggedStartingWith("Failed").empty());
}

// A broken or unsuitable profiles file is reported and replaced by the
// settings file; a settings file without a channel sends the event.
TEST_F(DecisionTest, UnusableConfigurationFilesDoNotStopTheStart) {
  // A file with a value of the wrong type is dropped as a whole: the channel "b" beside the bad
  // token or deviceId is not used, and the release address is printed.
  struct Case {
    const char* name;
    std::string profiles;
    std::string settingsFile;
    std::string firstReport;  // a log line that starts so
    // True where a settings file exists but gives no preferences. A missing settings file is no
    // failure and sends nothing, as the cases with only a broken profiles file show.
    bool settingsEvent;
  };
  const std::vector<Case> cases = {
      {"profiles_syntax", "{", R"({"channel": "release"})",
       "Failed to parse configuration file: ", false},
      {"profiles_token_object", R"({"clientToken": {}, "settings": {"channel": "b"}})", "",
       "Failed to parse configuration file (LogicError): ", false},
      {"profiles_array", R"([1])", "", "Failed to parse configuration file (LogicError): ", false},
      {"profiles_settings_number", R"({"clientToken": "01", "settings": 3})", "",
       "Failed to read update preferences from /.../launcher_profiles.json", false},
      {"settings_device_id_negative", "", R"({"deviceId": -1, "channel": "b"})",
       "Failed to parse configuration file (LogicError): ", true},
      {"settings_device_id_text", "", R"({"deviceId": "x", "channel": "b"})",
       "Failed to parse configuration file (LogicError): ", true},
      {"settings_without_channel", "", R"({"deviceId": 5})", "Failed to read update preferences.",
       true},
  };
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.events.clear();
    std::filesystem::remove(gameDataText("launcher_profiles.json"));
    std::filesystem::remove(gameDataText("launcher_settings.json"));
    if (!c.profiles.empty()) gameDataFile("launcher_profiles.json", c.profiles);
    if (!c.settingsFile.empty()) gameDataFile("launcher_settings.json", c.settingsFile);
    const LauncherConfiguration& decision = decide();
    EXPECT_FALSE(loggedStartingWith(c.firstReport).empty()) << ::testing::PrintToString(messages());
    if (!c.profiles.empty()) {
      EXPECT_TRUE(
          logged({"Info", "Failed to read update preferences from /.../launcher_profiles.json"}));
    }
    // Both paths are reported even if one of the files does not exist; the line tells where the
    // decision looks, not what it found.
    EXPECT_EQ(loggedStartingWith("Using update preferences at path: ").size(), 2u);
    EXPECT_EQ(events(), c.settingsEvent
                            ? std::vector<std::string>{"error: Failed to read update preferences."}
                            : std::vector<std::string>{});
    if (c.settingsEvent) {
      EXPECT_TRUE(logged({"Warning", "Failed to read update preferences."}));
    }
    // The start goes on with the release channel.
    EXPECT_EQ(printed, releaseUrl() + "\n");
    // No version file was written, so the launcher core is outdated; this shows that the decision
    // went on to the end.
    EXPECT_TRUE(decision.launcherUpdateNeeded);
  }
}

// The seed and strategy of a settings file without a channel stay in force.
TEST_F(DecisionTest, SettingsWithoutChannelStillDecideStrategy) {
  // This token would give clientID 48 if it were kept. The 7 in the log comes from the settings
  // file, whose seed also brings strategy 2 although the file names no channel.
  gameDataFile("launcher_profiles.json", R"({"clientToken": "30"})");
  gameDataFile("launcher_settings.json", R"({"deviceId": 7})");
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  decide();
  EXPECT_TRUE(logged({"Info", "Deciding on update with strategy 2 and clientID 7"}));
}

// The flag goes to false just for the exact tag in a list that can be read. In "tag_object" the
// tag is there, but the object beside it spoils the whole list, so the default of true stays.
TEST_F(DecisionTest, TreatmentTagDecidesTheHostGroup) {
  struct Case {
    const char* name;
    std::optional<std::string> tags;
    bool newHostsFirst;
  };
  const std::vector<Case> cases = {
      {"no_file", std::nullopt, true},
      {"tag_present", R"({"version": 1, "tags": ["x", "tcpab944cf"]})", false},
      {"tag_other_case", R"({"tags": ["TCPAB944CF"]})", true},
      {"empty_tags", R"({"tags": []})", true},
      {"not_json", R"({"tags": )", true},
      {"tag_object", R"({"tags": ["tcpab944cf", {}]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag belongs to the process and outlives a decision. Starting from false, a true after
    // decide() must have been set by that call.
    zelvik::net::NetQueue::setInNewHostsTreatmentGroup(false);
    std::filesystem::remove(gameDataText("treatment_tags.json"));
    if (c.tags) gameDataFile("treatment_tags.json", *c.tags);
    // No manifest is served, so the download fails; the group is set regardless of that.
    decide();
    EXPECT_EQ(zelvik::net::inNewHostsFirstTreatmentGroup.load(), c.newHostsFirst);
  }
}

// The manifest request gets one more attempt only on the fallback host of
// its migration pair, and what the failed attempt received is not kept.
TEST_F(DecisionTest, FailedManifestIsTriedOnceOnTheFallbackHost) {
  // The pairs are shared by the whole process, so they are kept here and put back right after the
  // decision, before an assertion can leave the test early.
  const auto previous = zelvik::net::migrationHostPairs();
  const std::string host = "127.0.0.1:" + std::to_string(test_support::kTestContentPort);
  // Both names lead to the same service on the test port, so it sees both attempts: first the
  // second name of the pair, then the first. No manifest was put there, so each gets a 404.
  zelvik::net::setMigrationHostPairs(
      {{{"localhost:" + std::to_string(test_support::kTestContentPort), host}, {"", ""}}});
  decide();
  zelvik::net::setMigrationHostPairs(previous);
  const auto seen = service->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Host"), host);
  EXPECT_EQ(seen[1].header("Host"), "localhost:" + std::to_string(test_support::kTestContentPort));
  // Two failed attempts still make one event.
  EXPECT_EQ(events(),
            std::vector<std::string>{"error: Could not get manifest from vostek backend."});
}

TEST_F(DecisionTest, LauncherDirectoryThatVanished) {
  serveVersions(BootstrapBuildConfig.version, "1.2.0");
  // The settings are made apart from the decision here, because the directory has to vanish after
  // they are built and before the configuration looks at it.
  Settings& built = make({});
  std::filesystem::remove_all(built.launcherComponentDirectory.toUnixyPath());
  {
    // The queue lives just for the decision, while the configuration is a member of the fixture
    // and is examined after the block.
    zelvik::net::NetQueue queue(userAgent);
    ::testing::internal::CaptureStdout();
    // The constructor makes the whole decision and prints the manifest address; the output is
    // captured only to keep it out of the test's own.
    configuration = std::make_unique<LauncherConfiguration>(queue, built);
    ::testing::internal::GetCapturedStdout();
  }
  EXPECT_TRUE(logged(
      {"Error", "Couldn't find absolute path to launcher component: No such file or directory"}));
  ASSERT_TRUE(configuration->launcherUpdate);
  // With no absolute path to be had, the entry keeps the path from the settings with ".version"
  // added. The installed version cannot be read, so an update is needed.
  EXPECT_EQ(configuration->launcherUpdate->versionFile,
            built.launcherComponentDirectory / ".version");
  EXPECT_TRUE(configuration->launcherUpdateNeeded);
}

TEST_F(DecisionTest, InvalidateVersionsRemovesVersionFiles) {
  gameDataFile("launcher/.version", "1.2.0");
  gameDataFile("runtime/jre-x64/.version", "8");
  const LauncherConfiguration& decision = decide();
  // Drops the messages of decide(), so that the checks below see those of invalidateVersions()
  // alone.
  lines.clear();
  decision.invalidateVersions();
  EXPECT_FALSE(temp.exists("home/Library/Application Support/taldercon/launcher/.version"));
  EXPECT_FALSE(temp.exists("home/Library/Application Support/taldercon/runtime/jre-x64/.version"));
  EXPECT_TRUE(lines.empty());

  // Already gone: no message.
  decision.invalidateVersions();
  EXPECT_TRUE(lines.empty());

  // No Java directory (as on macOS), and a .version that cannot be removed.
  std::filesystem::remove_all(gameDataText("runtime"));
  // Writing a file below ".version" makes that a directory with content, which cannot be removed
  // like a file.
  gameDataFile("launcher/.version/keep", "x");
  decision.invalidateVersions();
  // The two components are handled independently: the failure at the launcher does not keep the
  // Java runtime from being tried. A missing version file is silent, but a missing component
  // directory is an error.
  EXPECT_EQ(messages(), std::vector<Message>({
                            {"Error",
                             "Couldn't remove launcher component .version: Directory not "
                             "empty"},
                            {"Error",
                             "Couldn't find absolute path to jre component: No such file "
                             "or directory"},
                        }));
  EXPECT_EQ(
      breadcrumbs().back(),
      "error update: Couldn't find absolute path to jre component: No such file or directory");
}

}  // namespace
}  // namespace decision_test
