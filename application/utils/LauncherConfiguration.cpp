/*
 * Decides at start-up which components should change to another release. The constructor sets the
 * host group, reads the preferences, fetches the launcher manifest they point to and then runs one
 * decision per component, comparing a version file's text with the release the manifest offers.
 * Preferences flow from one of two JSON files through a strict parse and guarded member reads into
 * strategy, seed and channel; the channel shapes the URL, the other two shape the selection.
 * Results land in the public entries and flags, which start empty and off, so an early return
 * simply leaves the remaining components without an update.
 */
#include "application/utils/LauncherConfiguration.h"

#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <source_location>
#include <sstream>
#include <system_error>

#include <json/reader.h>
#include <json/value.h>

#include "application/BuildConfig.h"
#include "application/utils/Settings.h"
#include "filesystem/posix_filesystem.h"
#include "logging/LogStream.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "platform/Platform.h"
#include "sentry/SentryStreams.h"
#include "vostek/ChannelManifestUrl.h"
#include "vostek/ManifestReaders.h"

namespace {

using logging::Severity;
using zelvik::filesystem::path;
using Report = sentry::details::Severity;

constexpr const char* kTreatmentTagsFile = "treatment_tags.json";
constexpr const char* kProfilesFile = "launcher_profiles.json";
constexpr const char* kSettingsFile = "launcher_settings.json";
constexpr const char* kOldHostsTag = "tcpab944cf";
constexpr const char* kReleaseChannel = "release";
// Stands for an installed version that could not be read. It differs from any release not itself
// named "unknown", so such a component normally counts as needing an update.
constexpr const char* kUnknownVersion = "unknown";
constexpr unsigned long kMaxVersionBytes = 128;

// A breadcrumb of category "update" that carries its log line:
// `updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << ...`.
sentry::SentryBreadCrumb updateBreadCrumb(
    Report severity, std::source_location where = std::source_location::current()) {
  // The default argument is evaluated where the function is called, so the breadcrumb carries the
  // caller's file and line, not this one's.
  return sentry::logBreadCrumb(severity, where.file_name(), where.line(),
                               sentry::details::Category::Update, "default");
}

// A crash-report event that carries its log line.
sentry::SentryLogger reportEvent(Report severity,
                                 std::source_location where = std::source_location::current()) {
  return sentry::logMessage(severity, where.file_name(), where.line());
}

void reportParseException(const char* kind, const std::exception& exception) {
  updateBreadCrumb(Report::Error) << logging::log(Severity::Error)
                                  << "Failed to parse configuration file (" << kind
                                  << "): " << exception.what();
}

// Reads and parses a configuration file strictly into document: kRead,
// kMissing, or kReadFailed after reporting why. quiet silences the size and
// open failures only.
int readJSONFromFile(const path& file, bool quiet, Json::Value& document) {
  const zelvik::filesystem::posix_filesystem filesystem;
  std::error_code error;
  if (!filesystem.exists(file, error)) {
    // Tells "no such file" from "could not find out". Callers treat the first as normal and the
    // second as a failure, so the two must not be merged.
    return error ? LauncherConfiguration::kReadFailed : LauncherConfiguration::kMissing;
  }
  const std::int64_t size = filesystem.file_size(file, error);
  // Anything but a regular file has no size and cannot be read as a document.
  if (!error && size < 0) error = std::make_error_code(std::errc::invalid_argument);
  if (error) {
    if (!quiet)
      updateBreadCrumb(Report::Warning)
          << logging::log(Severity::Error)
          << "Failed to determine configuration file size: " << error.message();
    return LauncherConfiguration::kReadFailed;
  }
  zelvik::filesystem::file_handle handle = filesystem.open_file(file, "rb", error);
  if (!handle) {
    if (!quiet)
      updateBreadCrumb(Report::Warning) << logging::log(Severity::Error)
                                        << "Failed to open configuration file: " << error.message();
    return LauncherConfiguration::kReadFailed;
  }
  std::string text;
  if (!filesystem.read_file(handle, text, static_cast<unsigned long>(size), error)) {
    // Not silenced by quiet: the file exists and was opened, so a failure from here on is worth a
    // trace even for an optional file.
    updateBreadCrumb(Report::Warning) << logging::log(Severity::Error)
                                      << "Failed to read configuration file: " << error.message();
    std::error_code ignored;
    filesystem.close_file(handle, ignored);
    return LauncherConfiguration::kReadFailed;
  }
  // A failed close is logged but does not stop the work, because the whole text is already in
  // memory by now.
  if (!filesystem.close_file(handle, error)) {
    updateBreadCrumb(Report::Warning) << logging::log(Severity::Error)
                                      << "Failed to close configuration file: " << error.message();
  }

  // Strict mode refuses comments, duplicate keys and text after the document, and wants an object
  // or array at the top. An array therefore still passes here and is caught only when readMembers
  // runs the member reads.
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::istringstream in(text);
  std::string errors;
  // Ordinary syntax errors come back as false with their text in errors; the library throws for
  // others, such as nesting beyond its stack limit. Both ways end in kReadFailed, so no JSON
  // exception leaves this function.
  try {
    if (!Json::parseFromStream(builder, in, &document, &errors)) {
      updateBreadCrumb(Report::Error)
          << logging::log(Severity::Error) << "Failed to parse configuration file: " << errors;
      return LauncherConfiguration::kReadFailed;
    }
  } catch (const Json::RuntimeError& exception) {
    reportParseException("RuntimeError", exception);
    return LauncherConfiguration::kReadFailed;
  } catch (const Json::LogicError& exception) {
    reportParseException("LogicError", exception);
    return LauncherConfiguration::kReadFailed;
  }
  return LauncherConfiguration::kRead;
}

// Runs the member reads of a parsed document. The JSON library throws for a
// member of an unexpected type (an object where text is wanted, a negative
// number where an unsigned one is, an array as the document); such a file is
// reported like one that does not parse and counts as unreadable. False then.
template <typename Read>
bool readMembers(Read&& read) {
  // The callable may have run halfway when it throws. Callers therefore let it write to locals and
  // copy these to their outputs only after true.
  try {
    read();
    return true;
  } catch (const Json::LogicError& exception) {
    reportParseException("LogicError", exception);
  } catch (const Json::RuntimeError& exception) {
    reportParseException("RuntimeError", exception);
  }
  return false;
}

// The XOR of the token's character pairs, each read by "%2hx" from the text
// starting at the pair. The launcher and the service derive the same seed from
// stored tokens this way, so the reading stays exactly this: a read may run on
// into the next pair, and a pair that reads nothing repeats the last value read.
std::optional<std::uint32_t> seedFromClientToken(const std::string& token) {
  // A missing "clientToken" arrives here as empty text too, so both cases mean "no seed". Any
  // other token yields a seed, even a single character, which has no pair and gives 0.
  if (token.empty()) return std::nullopt;
  // Declared outside the loop so that a pair that reads nothing finds the previous value still in
  // place. It is 16 bits wide because a pair may hold a sign: "-1" reads as 0xffff, not as one
  // byte.
  unsigned short value = 0;
  std::uint16_t seed = 0;
  // For "a1b2c3" the pairs are 0xa1, 0xb2 and 0xc3: 0xa1 ^ 0xb2 is 0x13, and 0x13 ^ 0xc3 gives the
  // seed 0xd0. With an odd length the last character starts no pair.
  for (size_t pair = 0; pair < token.size() / 2; ++pair) {
    const int read = std::sscanf(token.c_str() + 2 * pair, "%2hx", &value);
    static_cast<void>(read);
    seed = static_cast<std::uint16_t>(seed ^ value);
  }
  return seed;
}

std::optional<std::uint32_t> seedFromDeviceId(const Json::Value& deviceId) {
  if (deviceId.isNull()) return std::nullopt;
  // The library's range check lets a real of exactly 2^64 through to a
  // conversion that overflows; it is out of range like any larger id.
  if (!deviceId.isUInt64() && deviceId.isDouble() && deviceId.asDouble() >= 0x1p64)
    Json::throwLogicError("double out of UInt64 range");
  // Keeps the low 32 bits of the id: 4294967301, which is 2^32 + 5, gives the seed 5. A negative
  // number or a text makes the conversion throw, which readMembers turns into an unreadable file.
  return static_cast<std::uint32_t>(deviceId.asUInt64());
}

// An exact strategy word wins whether or not there is a seed. Any other word, a missing one
// included, selects the controlled experiment, but only with a seed to place the client in it;
// without one the choice is stable versions.
vostek::SelectionStrategy strategyFor(const std::string& word, bool hasSeed) {
  if (word == "stable_versions") return vostek::SelectionStrategy::StableVersions;
  if (word == "snapshots") return vostek::SelectionStrategy::Snapshots;
  return hasSeed ? vostek::SelectionStrategy::ControlledExperiment
                 : vostek::SelectionStrategy::StableVersions;
}

// The member initialisers are the preferences of a start without any usable file. Assigning a
// fresh object restores them all at once, which chooseUpdatePreferences relies on.
struct UpdatePreferences {
  vostek::SelectionStrategy strategy = vostek::SelectionStrategy::StableVersions;
  std::uint32_t clientSeed = 0;
  std::string channel = kReleaseChannel;
};

// The profiles file decides when it names a channel; otherwise the settings
// file alone, from the starting values.
UpdatePreferences chooseUpdatePreferences(const path& gameDataDirectory) {
  UpdatePreferences preferences;
  const path profiles = gameDataDirectory / kProfilesFile;
  updateBreadCrumb(Report::Info) << logging::log(Severity::Info)
                                 << "Using update preferences at path: " << profiles;
  const int result = LauncherConfiguration::readUpdatePreferences(
      profiles, true, preferences.strategy, preferences.clientSeed, preferences.channel);
  // The reader has already written into preferences. kMissing left them untouched, so that case
  // falls through to the settings file without a message or a reset.
  if (result == LauncherConfiguration::kRead) return preferences;
  if (result == LauncherConfiguration::kReadFailed) {
    updateBreadCrumb(Report::Info)
        << logging::log(Severity::Info) << "Failed to read update preferences from " << profiles;
    // The failed read may have set strategy and seed already, as it does when only the channel is
    // absent. Without this reset those values could survive beside what the settings file
    // provides.
    preferences = UpdatePreferences();
  }

  const path settingsFile = gameDataDirectory / kSettingsFile;
  updateBreadCrumb(Report::Info) << logging::log(Severity::Info)
                                 << "Using update preferences at path: " << settingsFile;
  // There is no reset after this read: a settings file that parses but names no channel still
  // supplies strategy and seed, used with the release channel. A missing file is not reported.
  if (LauncherConfiguration::readUpdatePreferences(settingsFile, false, preferences.strategy,
                                                   preferences.clientSeed, preferences.channel) ==
      LauncherConfiguration::kReadFailed) {
    reportEvent(Report::Error) << logging::log(Severity::Warning)
                               << "Failed to read update preferences.";
  }
  return preferences;
}

// Without the opt-out tag the process joins the group that puts the new
// service hosts first.
void joinTreatmentGroup(const path& gameDataDirectory) {
  // A missing or unreadable tags file gives an empty list, so such a start joins the group as
  // well; only a tag that was actually read opts out.
  const std::vector<std::string> tags =
      LauncherConfiguration::readTreatmentTags(gameDataDirectory, true);
  for (const std::string& tag : tags) {
    if (tag == kOldHostsTag) return;
  }
  // A static setting shared by the process, not tied to one queue object. The constructor gets
  // here before it requests the manifest, so the choice is already made for that request.
  zelvik::net::NetQueue::setInNewHostsTreatmentGroup(true);
}

// Fetches url through the queue into body, blocking; true when it succeeded.
bool fetchManifest(zelvik::net::NetQueue& queue, const std::string& url, std::string& body) {
  auto request = std::make_shared<zelvik::net::NetRequest>(url);
  // The handler is given the address of the caller's string, so body has to stay alive until the
  // request has completed. The wait below ensures that; it has no time limit, so the calling
  // thread is held for as long as the request takes.
  request->setHandler(std::make_shared<zelvik::net::SaveToString>(0, 0, &body));
  std::future<void> done = request->completion.get_future();
  queue.queue_action(request);
  done.wait();
  // Read only after the wait, when the request has signalled its completion.
  return request->status == zelvik::net::NetRequestStatus::Succeeded;
}

// Replaces installedVersion by the first 128 bytes of the file, exactly as
// they are; leaves it when the file is not a regular one or cannot be opened
// or read.
void readComponentVersionFile(const path& file, std::string& installedVersion) {
  const zelvik::filesystem::posix_filesystem filesystem;
  std::error_code error;
  // Opening a named pipe blocks until a writer comes, so anything but a
  // regular file (links followed) is not opened at all; a pipe swapped in
  // between this check and the open still blocks.
  const zelvik::filesystem::file_type type = filesystem.status(file, error).type;
  zelvik::filesystem::file_handle handle;
  // A missing file and a failed status query both go on to the open, whose own error then explains
  // the failure. Any other kind of file keeps the handle empty and so ends in the same log branch
  // with invalid_argument.
  if (!error && type != zelvik::filesystem::file_type::regular &&
      type != zelvik::filesystem::file_type::not_found) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else {
    handle = filesystem.open_file(file, "rb", error);
  }
  if (!handle) {
    updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << "Error opening: " << file
                                   << ", Error message: " << error.message();
    return;
  }
  std::string text;
  const bool read = filesystem.read_file(handle, text, kMaxVersionBytes, error);
  // The close gets its own error code so that the read's error is still intact for the message
  // below.
  std::error_code ignored;
  filesystem.close_file(handle, ignored);
  if (!read) {
    updateBreadCrumb(Report::Info)
        << logging::log(Severity::Info) << "Error reading component version from: " << file
        << ", Error message: " << error.message();
    return;
  }
  // Nothing is trimmed, and the later comparison is exact: a file holding "2.1" and a line break
  // does not match a release named "2.1".
  installedVersion = text;
}

// Makes the decision for one component. Without a component or a suitable release it returns with
// updateNeeded and entry untouched. Otherwise entry is filled whatever the behaviour, even for a
// current or skipped component, and only the flag depends on versions and behaviour. This order
// keeps the rule that a raised flag has an entry behind it, for Force too.
void determineUpdateFor(const vostek::ProductManifest& manifest, vostek::SelectionStrategy strategy,
                        const UpdateBehaviour& behaviour, std::uint32_t clientSeed,
                        const std::string& name, const std::string& installedVersion,
                        bool& updateNeeded, std::optional<UpdateEntry>& entry,
                        std::optional<path> versionFile) {
  const vostek::Release* release = nullptr;
  const auto component = manifest.find(name);
  if (component == manifest.end()) {
    updateBreadCrumb(Report::Warning)
        << logging::log(Severity::Warning) << "Remote manifest has no " << name << " component.";
  } else {
    updateBreadCrumb(Report::Info)
        << logging::log(Severity::Info) << "Deciding on update with strategy "
        << static_cast<int>(strategy) << " and clientID " << clientSeed;
    // Points at a release owned by the manifest, so the manifest must outlive its use here. The
    // entry built below holds its own strings and does not depend on it.
    release = vostek::selectSuitableRelease(component->second, strategy, clientSeed);
    if (!release)
      updateBreadCrumb(Report::Warning)
          << logging::log(Severity::Warning) << "There is no " << name << " release to change to.";
  }
  if (!release) {
    updateBreadCrumb(Report::Error) << logging::log(Severity::Error) << "We cannot update " << name
                                    << " because the manifest is not known.";
    return;
  }

  // These dereferences require that a selected release has a version name and a manifest with URL
  // and SHA-1.
  const std::string& releaseVersion = *release->version->name;
  entry = UpdateEntry{releaseVersion, *release->manifest->url, *release->manifest->sha1,
                      std::move(versionFile)};
  // A test for inequality, not for a newer version: with "2.5" installed and "2.4" selected the
  // component changes to "2.4". That lets a channel or strategy change, or a withdrawn release,
  // move a client back.
  const bool differs = releaseVersion != installedVersion;
  if (differs) {
    updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << "We should change " << name
                                   << " from " << installedVersion << " to " << releaseVersion;
  } else {
    updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << "Version of " << name
                                   << " is current, no action is necessary.";
  }
  // Force raises the flag even when the versions match, and Skip clears it even when they differ.
  // Only Normal goes on to the comparison's result.
  switch (behaviour) {
    case UpdateBehaviour::Force:
      updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << name << " update forced";
      updateNeeded = true;
      return;
    case UpdateBehaviour::Skip:
      updateBreadCrumb(Report::Info)
          << logging::log(Severity::Info) << name
          << " update ignored because of command line options or previous update failure.";
      updateNeeded = false;
      return;
    case UpdateBehaviour::Normal:
      break;
  }
  if (differs) {
    updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << name << " update is needed.";
  } else {
    updateBreadCrumb(Report::Info) << logging::log(Severity::Info) << name << " is current";
  }
  updateNeeded = differs;
}

// Failures are logged and not returned, so the caller can go on to the next directory regardless.
void invalidateVersionFile(const path& directory, const char* label) {
  const zelvik::filesystem::posix_filesystem filesystem;
  std::error_code error;
  const path absolute = filesystem.absolute_path(directory, error);
  if (error) {
    updateBreadCrumb(Report::Error)
        << logging::log(Severity::Error) << "Couldn't find absolute path to " << label
        << " component: " << error.message();
    return;
  }
  if (!filesystem.remove(absolute / ".version", error)) {
    updateBreadCrumb(Report::Error) << logging::log(Severity::Error) << "Couldn't remove " << label
                                    << " component .version: " << error.message();
  }
}

// Returns a reference to one of its arguments. Use the result within the same expression or copy
// it, since an argument may be a temporary.
const std::string& orDefault(const std::string& override, const std::string& name) {
  return override.empty() ? name : override;
}

}  // namespace

// The order matters: host group before any request, preferences before the URL, manifest before
// the decisions. Bootstrap and launcher are decided before the Java runtime, so trouble with the
// Java directory cannot cost them their result.
LauncherConfiguration::LauncherConfiguration(zelvik::net::NetQueue& queue, Settings& settings)
    : settings(settings) {
  joinTreatmentGroup(settings.gameDataDirectory);
  const UpdatePreferences preferences = chooseUpdatePreferences(settings.gameDataDirectory);

  std::string url = BootstrapBuildConfig.launcherManifestUrl;
  // The release channel uses the built-in URL as it stands; any other channel name has the URL
  // derived from it.
  if (preferences.channel != kReleaseChannel) {
    url = vostek::getManifestUrlForChannel("launcher", url, preferences.channel);
  }
  // Flushed at once so that the line is out before the fetch blocks.
  std::cout << url << '\n' << std::flush;

  std::string body;
  if (!fetchManifest(queue, url, body)) {
    reportEvent(Report::Error) << logging::log(Severity::Error)
                               << "Could not get manifest from vostek backend.";
    return;
  }
  const std::optional<vostek::ProductManifest> manifest =
      vostek::product::fromVostekManifestContents(body);
  if (!manifest) {
    reportEvent(Report::Error) << logging::log(Severity::Error)
                               << "Launcher manifest was not valid while checking for updates.";
    return;
  }

  const zelvik::filesystem::posix_filesystem filesystem;
  std::error_code error;
  path launcherDirectory = filesystem.absolute_path(settings.launcherComponentDirectory, error);
  if (error) {
    // Start-up created the directory, so it vanished or cannot be resolved:
    // its own path still names the right version files, where an empty one
    // would name files of the current directory.
    updateBreadCrumb(Report::Error)
        << logging::log(Severity::Error)
        << "Couldn't find absolute path to launcher component: " << error.message();
    launcherDirectory = settings.launcherComponentDirectory;
  }
  // Binds what is the same for all components, leaving each call to name its component, installed
  // version, outputs and version file. It dereferences the manifest, which was checked above.
  const auto decide = [&](const std::string& name, const std::string& installedVersion,
                          bool& updateNeeded, std::optional<UpdateEntry>& entry,
                          std::optional<path> versionFile) {
    determineUpdateFor(*manifest, preferences.strategy, settings.updateBehaviour,
                       preferences.clientSeed, name, installedVersion, updateNeeded, entry,
                       std::move(versionFile));
  };

  // The version built into the program is the starting value. On Linux the text of
  // "bootstrap.version" replaces it when that file can be read; elsewhere the path stays empty, so
  // the entry records no version file.
  std::string bootstrapVersion = BootstrapBuildConfig.version;
  std::optional<path> bootstrapVersionFile;
  if (zelvik::platform::isLinux()) {
    bootstrapVersionFile = launcherDirectory / "bootstrap.version";
    readComponentVersionFile(*bootstrapVersionFile, bootstrapVersion);
  }
  decide(orDefault(BootstrapBuildConfig.bootstrapComponentOverride,
                   BootstrapBuildConfig.bootstrapComponent),
         bootstrapVersion, bootstrapUpdateNeeded, bootstrapUpdate, bootstrapVersionFile);

  // The launcher core and the legacy Java launcher share this one file, so it is read once before
  // the platform decides which of them applies.
  const path launcherVersionFile = launcherDirectory / ".version";
  std::string launcherVersion = kUnknownVersion;
  readComponentVersionFile(launcherVersionFile, launcherVersion);
  if (!zelvik::platform::shouldUseJar()) {
    // With the original CEF the name is fixed and the configured override has no effect. The
    // conversion to std::string makes name a copy, independent of what orDefault refers to.
    const std::string name = zelvik::platform::shouldUseOriginalCEF()
                                 ? std::string("launcher-core")
                                 : orDefault(BootstrapBuildConfig.launcherComponentOverride,
                                             BootstrapBuildConfig.launcherComponent);
    decide(name, launcherVersion, launcherUpdateNeeded, launcherUpdate, launcherVersionFile);
    // Without the jar launcher no Java runtime is considered: its entry stays empty and its flag
    // off.
    return;
  }
  decide("launcher-java", launcherVersion, legacyLauncherUpdateNeeded, legacyLauncherUpdate,
         launcherVersionFile);

  const path javaDirectory = filesystem.absolute_path(settings.javaDirectory, error);
  // Leaves the Java runtime undecided, while the bootstrap and launcher results above stand.
  if (error) return;
  const path javaVersionFile = javaDirectory / ".version";
  std::string javaVersion = kUnknownVersion;
  readComponentVersionFile(javaVersionFile, javaVersion);
  decide(settings.javaRuntimeName, javaVersion, javaRuntimeUpdateNeeded, javaRuntimeUpdate,
         javaVersionFile);
}

bool LauncherConfiguration::shouldUpdateBootstrap() const { return bootstrapUpdateNeeded; }

bool LauncherConfiguration::shouldUpdateLauncher() const {
  // The constructor decides just one of the two launcher variants, by this same platform test; the
  // other's flag keeps its initial false.
  return zelvik::platform::shouldUseJar() ? legacyLauncherUpdateNeeded : launcherUpdateNeeded;
}

bool LauncherConfiguration::shouldUpdateJavaRuntime() const { return javaRuntimeUpdateNeeded; }

bool LauncherConfiguration::needsUpdate() const {
  if (bootstrapUpdateNeeded) return true;
  if (javaRuntimeUpdateNeeded) return true;
  return shouldUpdateLauncher();
}

bool LauncherConfiguration::canRunWithoutConfig() const { return true; }

// The two removals are independent, so a failure in the first does not prevent the second.
// "bootstrap.version" is left in place, and this object's flags do not change: the effect shows
// when the version files are next read.
void LauncherConfiguration::invalidateVersions() const {
  invalidateVersionFile(settings.launcherComponentDirectory, "launcher");
  invalidateVersionFile(settings.javaDirectory, "jre");
}

int LauncherConfiguration::readUpdatePreferences(const path& file, bool profilesFormat,
                                                 vostek::SelectionStrategy& strategy,
                                                 std::uint32_t& clientSeed, std::string& channel) {
  Json::Value parsed;
  // The format flag doubles as quiet: the profiles file has the settings file behind it, so its
  // size and open failures stay out of the log.
  const int result = readJSONFromFile(file, profilesFormat, parsed);
  if (result != kRead) return result;

  // Access through a const reference makes operator[] return a null value for a missing member
  // instead of inserting one.
  const Json::Value& document = parsed;
  std::optional<std::uint32_t> seed;
  std::string strategyWord;
  std::optional<std::string> fileChannel;
  // Everything is gathered in locals first, so a member of the wrong type leaves all the outputs
  // as they were.
  const bool readable = readMembers([&] {
    seed = profilesFormat ? seedFromClientToken(document["clientToken"].asString())
                          : seedFromDeviceId(document["deviceId"]);
    strategyWord = document["updateStrategy"].asString();
    const Json::Value& holder = profilesFormat ? document["settings"] : document;
    // These checks make an unexpected "settings" or "channel" count as no channel rather than
    // throw, so the seed and strategy read above are still delivered.
    if (holder.isObject() && holder["channel"].isString()) {
      fileChannel = holder["channel"].asString();
    }
  });
  if (!readable) return kReadFailed;

  if (seed) {
    clientSeed = *seed;
  } else {
    updateBreadCrumb(Report::Warning)
        << logging::log(Severity::Warning)
        << "Failed to get clientToken from configuration, launcher updater will fall back to "
           "using stable versions instead of controlled experiment versions.";
  }
  // Written before the channel is checked. A profiles file with only the clientToken "a1b2"
  // therefore sets the seed to 0x13 and the strategy to ControlledExperiment, yet returns
  // kReadFailed.
  strategy = strategyFor(strategyWord, seed.has_value());
  if (!fileChannel) return kReadFailed;
  channel = *fileChannel;
  return kRead;
}

std::vector<std::string> LauncherConfiguration::readTreatmentTags(const path& gameDataDirectory,
                                                                  bool quiet) {
  Json::Value parsed;
  if (readJSONFromFile(gameDataDirectory / kTreatmentTagsFile, quiet, parsed) != kRead) return {};
  const Json::Value& document = parsed;
  std::vector<std::string> tags;
  const bool readable = readMembers([&] {
    const Json::Value& list = document["tags"];
    // Leaves only the lambda, so a missing "tags" or one that is not an array gives an empty list
    // without a report.
    if (!list.isArray()) return;
    // Numbers and booleans are turned into text; an object or array among the tags throws and ends
    // the reading.
    for (const Json::Value& tag : list) tags.push_back(tag.asString());
  });
  // All or nothing: the tags collected before a bad one are dropped with it.
  if (!readable) return {};
  return tags;
}
