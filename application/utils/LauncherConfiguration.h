#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/path.h"
#include "vostek/SuitableRelease.h"

class Settings;

namespace zelvik::net {
class NetQueue;
}

// One component release to install: what the manifest selected and where its
// version goes once it is installed. Plain and copyable.
struct UpdateEntry {
  // The release's version name; compared with the installed version.
  std::string version;
  // URL of the release's file manifest.
  std::string url;
  // Expected SHA-1 of the file manifest's body, as the launcher manifest gives it.
  std::string sha1;
  // Receives `version` after a successful install; empty for the bootstrap
  // everywhere but Linux.
  std::optional<zelvik::filesystem::path> versionFile;
};

// The update decision of one start. The constructor does all the work on the
// calling thread: it reads the treatment tags and the update preferences in
// Settings::gameDataDirectory, prints the launcher manifest URL on standard
// output, fetches that manifest through the queue (blocking) and decides per
// component. Afterwards the object is read-only. Failures (network, files,
// manifest) are logged and reported, and only leave flags off.
class LauncherConfiguration {
 public:
  // Results of the configuration-file readers.
  static constexpr int kReadFailed = 0;  // unreadable, unparsable, or no channel
  static constexpr int kRead = 1;
  static constexpr int kMissing = 2;

  // `settings` must outlive the object; the queue must be running.
  LauncherConfiguration(zelvik::net::NetQueue& queue, Settings& settings);
  LauncherConfiguration(const LauncherConfiguration&) = delete;
  LauncherConfiguration& operator=(const LauncherConfiguration&) = delete;

  bool shouldUpdateBootstrap() const;
  // The legacy Java launcher's flag where the platform uses it, else the
  // launcher core's.
  bool shouldUpdateLauncher() const;
  bool shouldUpdateJavaRuntime() const;
  // The bootstrap's flag, else the Java runtime's, else shouldUpdateLauncher().
  bool needsUpdate() const;
  // Always true.
  bool canRunWithoutConfig() const;
  // Removes the ".version" files of the launcher component and of the Java
  // runtime, so that the next start reads their versions as "unknown". A
  // file already gone counts as removed; failures are logged.
  void invalidateVersions() const;

  // Reads one preferences file: with profilesFormat "launcher_profiles.json"
  // (seed from "clientToken", channel from "settings"."channel", read
  // quietly), else "launcher_settings.json" (seed from "deviceId", channel
  // from "channel"). kMissing when the file does not exist; kReadFailed when
  // it cannot be read or parsed, holds a member of the wrong type, or yields
  // no channel; kRead when it yielded a channel. The outputs change only when
  // the file was read and parsed; the channel only with kRead.
  static int readUpdatePreferences(const zelvik::filesystem::path& path, bool profilesFormat,
                                   vostek::SelectionStrategy& strategy, std::uint32_t& clientSeed,
                                   std::string& channel);
  // The texts of "tags" in gameDataDirectory/"treatment_tags.json", in file
  // order; empty when the file is absent, unreadable, unparsable or holds a
  // tag that is not a plain value. quiet silences the size and open failures.
  static std::vector<std::string> readTreatmentTags(
      const zelvik::filesystem::path& gameDataDirectory, bool quiet);

  // A flag is true only when its entry is filled; an entry is filled whenever
  // a release was selected for its component.
  std::optional<UpdateEntry> bootstrapUpdate;
  bool bootstrapUpdateNeeded = false;
  std::optional<UpdateEntry> launcherUpdate;
  bool launcherUpdateNeeded = false;
  std::optional<UpdateEntry> legacyLauncherUpdate;
  bool legacyLauncherUpdateNeeded = false;
  std::optional<UpdateEntry> javaRuntimeUpdate;
  bool javaRuntimeUpdateNeeded = false;
  Settings& settings;
};
