#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "application/PluginLibrary.h"
#include "filesystem/path.h"
#include "reflection/EnumInfo.h"

namespace logging {
class LogHandle;
}

// The outcome of loading the launcher core. A constructed LauncherPlugin ends
// in LoadErrorNotPresent, LoadErrorABIMismatch or Loaded; LoadErrorBadType is
// never set.
REFLECTED_ENUM_CLASS(LoadStatus, std::int32_t, NotLoaded, LoadErrorNotPresent, LoadErrorABIMismatch,
                     LoadErrorBadType, Loaded);

// The status's name ("NotLoaded" ... "Loaded"); "INVALID" for any other value.
std::string_view loadStatusName(LoadStatus status);

// The launcher core, loaded from its library and reached through its plain
// exported entry points:
//   int  GetABIVersion()                         required, must return 1
//   int  RunLauncher(const char*, const char*, const char*, int, char**)
//                                                required
//   void SetBootstrapVersionInfo(const char*, const char*, const char*)
//                                                required
//   void SetBootstrapLicenseInfo(const char*)    optional
//   void SetLogger(logging::LogHandle*)          optional
//   int  SetLauncherType(const char*)            optional, called while loading
//   void SetUpdateManifestURL(const char*)       optional
// Texts handed to the core are valid only for the duration of each call.
// Loading reports nothing (no log line, no event): its outcome is status().
// Main thread only.
class LauncherPlugin {
 public:
  enum class LauncherType : std::int32_t { Default = 0 };

  // Loads the library at the path: checks the interface version (calling
  // GetABIVersion once), resolves the entry points and, for the Default type,
  // hands the core the type "taldercon" through SetLauncherType (result
  // ignored). A failed step releases the library and records its status;
  // nothing is thrown.
  LauncherPlugin(zelvik::filesystem::path const& libraryPath, LauncherType type);
  // Releases the library, then the entry points.
  ~LauncherPlugin();
  LauncherPlugin(const LauncherPlugin&) = delete;
  LauncherPlugin& operator=(const LauncherPlugin&) = delete;

  LoadStatus status() const { return status_; }
  LauncherType GetLauncherType() const { return type_; }

  // The forwarding members below are for a Loaded plug-in only: after a failed
  // load some entries may still point into the released library.
  int GetABIVersion() const;
  // Runs the launcher; returns the core's result once the launcher has
  // closed. argc and argv are handed over unchanged.
  int RunLauncher(std::string const& gameDataDirectory, std::string const& second,
                  std::string const& lockDirectory, int argc, char** argv) const;
  void SetBootstrapVersionInfo(std::string const& version, std::string const& commitId,
                               std::string const& buildTime) const;
  void SetBootstrapLicenseInfo(std::string const& credits) const;
  void SetUpdateManifestURL(std::string const& url) const;
  void SetLogger(logging::LogHandle* handle) const;

 private:
  void load(zelvik::filesystem::path const& libraryPath);
  // Releases the library and records the failure.
  void fail(LoadStatus status);

  LauncherType type_ = LauncherType::Default;
  std::function<int(const char*, const char*, const char*, int, char**)> runLauncher_;
  std::function<void(const char*, const char*, const char*)> setBootstrapVersionInfo_;
  std::function<void(const char*)> setBootstrapLicenseInfo_;
  std::function<void(const char*)> setUpdateManifestURL_;
  std::function<int()> getABIVersion_;
  std::function<void(logging::LogHandle*)> setLogger_;
  LoadStatus status_ = LoadStatus::NotLoaded;
  // Declared last, so destroyed first: the library goes before the entries.
  std::optional<PluginLibrary> library_;
};

// Calls run with the other arguments unchanged and returns its result.
int RunLauncherAdaptor(int (*run)(char const*, char const*, char const*, int, char**),
                       char const* gameDataDirectory, char const* second, char const* lockDirectory,
                       int argc, char** argv);
