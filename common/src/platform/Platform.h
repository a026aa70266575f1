#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filesystem/path.h"
#include "platform/PlatformOperations.h"

// Operating-system facts, answered as the macOS build answers them. Every
// function works through the platform operations (PlatformOperations.h) and
// has a fallback result instead of a failure; none throws on a platform
// failure.
namespace zelvik::platform {

// The user's application-support directory; the empty path when none.
zelvik::filesystem::path getAppDataRootPath();
// The application-support directory joined with folder; the empty path,
// without the folder, when there is no such directory.
zelvik::filesystem::path getAppDataFolder(const std::string& folder);

// The running executable: the argument after the first "--nativeExecutable"
// (exact, whole argument) when one follows it, else the system's executable
// path resolved by realpath (unresolved when realpath fails); the empty path
// when the system cannot tell. Writes one diagnostic line when a path is found.
// arguments: the whole argument list, program path first.
zelvik::filesystem::path getApplicationExecutableName(const std::vector<std::string>& arguments);

// The argument after the first "--nativeStartupPath" when one follows it,
// else the main bundle's path joined with "Contents".
zelvik::filesystem::path getApplicationDir(const std::vector<std::string>& arguments);

// "$HOME".
std::string getUserProfileEnvName();
// The user's home directory; the empty path when none.
zelvik::filesystem::path getUserProfilePath();

// "OSX " + the system's human-readable version text.
std::string getOSFriendlyName();
// "major.minor.patch" of the system version; "10.9.0" when the numeric query
// is not offered.
std::string getOSVersion();
// The machine name with amd64 -> x86_64, i386/i686 -> x86 and
// aarch64/aarch64_be/armv8b/armv8l -> arm64; "arm64" for a translated
// process; the empty text when the machine name is unknown.
std::string getOSArchitecture();
// The preferred languages as language + "-" + country, in order, up to the
// first entry without a language or a country.
std::vector<std::string> getOSLanguages();
// Whether some interface with an IPv4 or IPv6 address is up and running and
// not a loopback; false when the list cannot be read.
bool hasNetworkAccess();

// The relative path jre.bundle/Contents/Home/bin/java inside a Java runtime.
zelvik::filesystem::path getJavaExecutablePath();
std::int64_t getPID();

// The macOS build: only isOSX and is64Compatible hold (unless a test has
// installed other SystemAnswers).
bool isWindows();
bool isLinux();
bool shouldUseJar();
bool isOSX();
bool is64Compatible();

// Whether the launcher core's build for older systems is chosen: when the
// numeric version query is not offered, or minor < 10 and major < 11.
bool shouldUseOriginalCEF();

// product + "/" + version + "(" + friendly name + "; " + OS version + "; " +
// architecture + ")", with no blank before the parenthesis.
std::string getUserAgent(const std::string& product, const std::string& version);

// A modal warning alert with heading and body and one "OK" button; returns
// when it is closed. Main thread only.
void showMessageBox(std::string body, std::string heading);
// A modal warning alert with the buttons "No" (the default) and "Yes";
// true exactly when the user chose "Yes". Main thread only.
bool showConfirmationBox(std::string body, std::string heading);

// The process's arguments in order, the program path first, as UTF-8 texts.
std::vector<std::string> getProcessArguments();
// The path of the running application bundle.
std::string getMainBundlePath();
// Runs a child process, to its end unless launch.wait is false (see
// ChildLaunch, ChildOutcome).
ChildOutcome runChildProcess(const ChildLaunch& launch);
// Asks the system to open the bundle as a new instance with the arguments,
// not waiting for it; false when the request failed.
bool launchNewInstance(const std::string& bundlePath, const std::vector<std::string>& arguments);

// Each element taken as a UTF-16 code unit (its low 16 bits) and converted
// to UTF-8 without validation; a high surrogate combines with the next
// element (a final one stands alone).
std::string narrow(const std::wstring& text);
// UTF-8 to UTF-16 code units, one per element, without validation;
// characters above U+FFFF become surrogate pairs and a byte that cannot start
// a sequence (or starts one cut off by the end) becomes an element of its own.
std::wstring widen(const std::string& text);

// The answers of isWindows, isLinux, shouldUseJar, isOSX and is64Compatible.
// The build's own are macOS's; tests of the flows written for other systems
// install others for a scope.
struct SystemAnswers {
  bool isWindows = false;
  bool isLinux = false;
  bool shouldUseJar = false;
  bool isOSX = true;
  bool is64Compatible = true;
};

// Installs answers (not owned; they must outlive their installation), or the
// build's own again for nullptr. Returns the previously installed ones.
const SystemAnswers* setSystemAnswers(const SystemAnswers* installed);

class ScopedSystemAnswers {
 public:
  explicit ScopedSystemAnswers(const SystemAnswers& installed)
      : previous_(setSystemAnswers(&installed)) {}
  ~ScopedSystemAnswers() { setSystemAnswers(previous_); }
  ScopedSystemAnswers(const ScopedSystemAnswers&) = delete;
  ScopedSystemAnswers& operator=(const ScopedSystemAnswers&) = delete;

 private:
  const SystemAnswers* previous_;
};

}  // namespace zelvik::platform
