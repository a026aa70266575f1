#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The narrow seam under zelvik::platform: every question the platform layer
// puts to the operating system, and nothing of the logic above it. The macOS
// build answers through Foundation, AppKit and Darwin; this tree has a Linux
// stand-in (LinuxPlatformOperations) and tests install fakes.
namespace zelvik::platform {

struct SystemVersion {
  long major = 0;
  long minor = 0;
  long patch = 0;
};

// One preferred language split into its parts; a part the identifier does not
// name is empty.
struct LocaleComponents {
  std::string language;
  std::string country;
};

// One entry of the interface list: whether it has an address, its IFF_*
// flags and the address family (AF_*; AF_UNSPEC without an address).
struct InterfaceAddress {
  bool hasAddress = false;
  unsigned int flags = 0;
  int family = 0;
};

// A modal alert of warning style; buttons in the order they are added, the
// first being the default.
struct Alert {
  std::string heading;
  std::string body;
  std::vector<std::string> buttons;
};

// A child process to run: the executable's path, its arguments (the
// executable is not repeated at their head), the directory it starts in
// (the caller's own when empty) and whether the caller waits for its end.
// No shell is involved.
struct ChildLaunch {
  std::string executable;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  bool wait = true;
};

// How a child run ended. When the system refused to start the child, started
// is false and errorName and errorReason say why, as the system's exception
// would. Otherwise terminationStatus is the child's exit status, or the
// number of the signal that ended it (never 0 then).
struct ChildOutcome {
  bool started = false;
  int terminationStatus = 0;
  std::string errorName;
  std::string errorReason;
};

class PlatformOperations {
 public:
  virtual ~PlatformOperations() = default;

  // The user's application-support directory; nothing when none is named.
  virtual std::optional<std::string> applicationSupportDirectory() = 0;
  // The user's home directory; nothing when none is named.
  virtual std::optional<std::string> homeDirectory() = 0;
  // The path of the running application bundle.
  virtual std::string mainBundlePath() = 0;
  // The executable's path as the system gives it; nothing when it does not
  // fit a buffer of bufferSize bytes (terminating NUL included).
  virtual std::optional<std::string> executablePath(std::size_t bufferSize) = 0;
  // The path with every link, "." and ".." resolved; nothing on failure or
  // when the result does not fit bufferSize bytes.
  virtual std::optional<std::string> realPath(const std::string& path, std::size_t bufferSize) = 0;
  // One finished diagnostic line for the system log (never a format).
  virtual void logDiagnostic(const std::string& line) = 0;
  // The human-readable system version, e.g. "Version 12.1 (Build 21C52)".
  virtual std::string systemVersionText() = 0;
  // The numeric system version; nothing when the query is not offered.
  virtual std::optional<SystemVersion> systemVersion() = 0;
  // The user's preferred languages in order, each split into its parts.
  virtual std::vector<LocaleComponents> preferredLanguages() = 0;
  // The machine name of uname; empty when the call fails.
  virtual std::string machineName() = 0;
  // "sysctl.proc_translated"; nothing when it cannot be read.
  virtual std::optional<int> processTranslated() = 0;
  // The interface list; nothing when it cannot be read.
  virtual std::optional<std::vector<InterfaceAddress>> interfaceAddresses() = 0;
  virtual std::int64_t processId() = 0;
  // Shows the alert and returns when it is closed, with the index of the
  // button chosen. Main thread only.
  virtual std::size_t runAlert(const Alert& alert) = 0;
  // The process's arguments in order, the program path first.
  virtual std::vector<std::string> processArguments() = 0;
  // Starts the child and, when launch.wait holds, waits until it has exited,
  // without a time limit; otherwise returns once it has started (its
  // terminationStatus is then 0).
  virtual ChildOutcome runChild(const ChildLaunch& launch) = 0;
  // Asks the system to open the application bundle as a new instance with
  // these arguments, and does not wait for it; false when the request failed.
  virtual bool openNewInstance(const std::string& bundlePath,
                               const std::vector<std::string>& arguments) = 0;
};

// The operations in use: the native ones unless others are installed.
PlatformOperations& operations();

// Installs operations (not owned; they must outlive their installation), or
// the native ones again for nullptr. Returns the previously installed ones
// (nullptr for the native ones).
PlatformOperations* setOperations(PlatformOperations* installed);

// The build's own operations (on this tree the Linux stand-in).
PlatformOperations& nativeOperations();

// Installs operations for a scope, then restores the previous ones.
class ScopedOperations {
 public:
  explicit ScopedOperations(PlatformOperations& installed) : previous_(setOperations(&installed)) {}
  ~ScopedOperations() { setOperations(previous_); }
  ScopedOperations(const ScopedOperations&) = delete;
  ScopedOperations& operator=(const ScopedOperations&) = delete;

 private:
  PlatformOperations* previous_;
};

}  // namespace zelvik::platform
