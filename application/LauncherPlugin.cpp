/*
 * Binds a launcher core, loaded at run time, to typed callables. The constructor installs
 * defaults, then load opens the library, checks its interface version and replaces the defaults
 * with the exports it finds; status records the outcome. The forwarding methods turn strings into
 * C texts and call through the stored entries. The version is checked before other exports are
 * used, and the launcher type is passed on before a caller can reach RunLauncher.
 */
#include "application/LauncherPlugin.h"

namespace {

// The launcher type's text for the core.
constexpr char kDefaultLauncherTypeName[] = "taldercon";

using GetABIVersionFunction = int();
using RunLauncherFunction = int(const char*, const char*, const char*, int, char**);
using SetBootstrapVersionInfoFunction = void(const char*, const char*, const char*);
using TextFunction = void(const char*);
using SetLoggerFunction = void(logging::LogHandle*);
using SetLauncherTypeFunction = int(const char*);

// The cast cannot check the signature: a wrong alias above would still compile and misbehave at
// the call, so the aliases must match the core's exports exactly.
template <typename Function>
Function* entry(void* symbol) {
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace

std::string_view loadStatusName(LoadStatus status) { return reflection::toString(status); }

// The defaults turn absent optional exports into no-ops. Required entries get neutral ones too:
// running returns 1, and the version reads -1, which differs from the accepted 1. The entry for
// the update manifest URL is filled near the end of load instead.
LauncherPlugin::LauncherPlugin(zelvik::filesystem::path const& libraryPath, LauncherType type)
    : type_(type),
      runLauncher_([](const char*, const char*, const char*, int, char**) { return 1; }),
      setBootstrapVersionInfo_([](const char*, const char*, const char*) {}),
      setBootstrapLicenseInfo_([](const char*) {}),
      getABIVersion_([] { return -1; }),
      setLogger_([](logging::LogHandle*) {}) {
  load(libraryPath);
}

LauncherPlugin::~LauncherPlugin() { library_.reset(); }

void LauncherPlugin::load(zelvik::filesystem::path const& libraryPath) {
  library_.emplace(libraryPath);
  if (!library_->loaded()) return fail(LoadStatus::LoadErrorNotPresent);

  void* symbol = library_->getSymbol("GetABIVersion");
  if (symbol == nullptr) return fail(LoadStatus::LoadErrorABIMismatch);
  getABIVersion_ = entry<GetABIVersionFunction>(symbol);
  // Anything but 1 is refused, higher numbers included: a core answering 2 is released with no
  // further export called.
  if (getABIVersion_() != 1) return fail(LoadStatus::LoadErrorABIMismatch);

  symbol = library_->getSymbol("RunLauncher");
  if (symbol == nullptr) return fail(LoadStatus::LoadErrorABIMismatch);
  runLauncher_ = entry<RunLauncherFunction>(symbol);

  symbol = library_->getSymbol("SetBootstrapVersionInfo");
  if (symbol == nullptr) return fail(LoadStatus::LoadErrorABIMismatch);
  setBootstrapVersionInfo_ = entry<SetBootstrapVersionInfoFunction>(symbol);

  // A missing optional export is no failure: the entry keeps its default and the forwarding method
  // does nothing.
  if ((symbol = library_->getSymbol("SetBootstrapLicenseInfo")) != nullptr) {
    setBootstrapLicenseInfo_ = entry<TextFunction>(symbol);
  }
  if ((symbol = library_->getSymbol("SetLogger")) != nullptr) {
    setLogger_ = entry<SetLoggerFunction>(symbol);
  }

  symbol = library_->getSymbol("SetLauncherType");
  // The type goes to the core while status is still NotLoaded. A core without this export is
  // accepted too; the local function then takes the call.
  if (type_ == LauncherType::Default) {
    std::function<int(const char*)> setLauncherType = [](const char*) { return 0; };
    if (symbol != nullptr) setLauncherType = entry<SetLauncherTypeFunction>(symbol);
    setLauncherType(kDefaultLauncherTypeName);
  }

  symbol = library_->getSymbol("SetUpdateManifestURL");
  if (symbol != nullptr) {
    setUpdateManifestURL_ = entry<TextFunction>(symbol);
  } else {
    setUpdateManifestURL_ = [](const char*) {};
  }
  // Set last, so Loaded implies that the required exports were found and each entry can be called.
  status_ = LoadStatus::Loaded;
}

void LauncherPlugin::fail(LoadStatus status) {
  library_.reset();
  status_ = status;
}

int LauncherPlugin::GetABIVersion() const { return getABIVersion_(); }

int LauncherPlugin::RunLauncher(std::string const& gameDataDirectory, std::string const& second,
                                std::string const& lockDirectory, int argc, char** argv) const {
  return runLauncher_(gameDataDirectory.c_str(), second.c_str(), lockDirectory.c_str(), argc, argv);
}

void LauncherPlugin::SetBootstrapVersionInfo(std::string const& version,
                                             std::string const& commitId,
                                             std::string const& buildTime) const {
  setBootstrapVersionInfo_(version.c_str(), commitId.c_str(), buildTime.c_str());
}

void LauncherPlugin::SetBootstrapLicenseInfo(std::string const& credits) const {
  setBootstrapLicenseInfo_(credits.c_str());
}

void LauncherPlugin::SetUpdateManifestURL(std::string const& url) const {
  setUpdateManifestURL_(url.c_str());
}

void LauncherPlugin::SetLogger(logging::LogHandle* handle) const { setLogger_(handle); }

int RunLauncherAdaptor(int (*run)(char const*, char const*, char const*, int, char**),
                       char const* gameDataDirectory, char const* second, char const* lockDirectory,
                       int argc, char** argv) {
  return run(gameDataDirectory, second, lockDirectory, argc, argv);
}
