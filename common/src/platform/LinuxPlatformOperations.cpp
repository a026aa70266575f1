/*
 * Answers the program's questions about its system from environment variables, /proc and libc
 * calls. Most answers are worked out afresh on each call; the system version is instead stored by
 * setSystemVersion and read back under the same mutex. The free functions turn path and locale
 * texts into parts and touch no shared state. Callers reach an implementation through
 * operations(), which prefers an installed one over the native instance.
 */
#include "platform/LinuxPlatformOperations.h"

#include <ifaddrs.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace zelvik::platform {
namespace {

using zelvik::filesystem::path;

// A variable set to the empty string counts as unset, so callers never receive an empty value.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Accepts "US" or "419" but not a four-letter script such as "Hant".
bool isCountry(const std::string& part) {
  auto all = [&part](int (*test)(int)) {
    for (const char c : part) {
      // The cast matters: the ctype functions are undefined for negative values, which a plain
      // char above 127 can have.
      if (!test(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  return (part.size() == 2 && all(std::isalpha)) || (part.size() == 3 && all(std::isdigit));
}

// Constant-initialised, so static initialisers in other files can already use it.
constinit std::atomic<PlatformOperations*> installedOperations{nullptr};

}  // namespace

path bundlePathForExecutable(const path& executable) {
  const auto& names = executable.components;
  const std::size_t n = names.size();
  // The last component is the executable itself: "/A/Foo.app/Contents/MacOS/foo" gives
  // "/A/Foo.app", while "/usr/bin/foo" gives "/usr/bin".
  if (n >= 3 && names[n - 2] == "MacOS" && names[n - 3] == "Contents") {
    return executable.parent_path().parent_path().parent_path();
  }
  return executable.parent_path();
}

// "zh_Hant_TW.UTF-8" is cut to "zh_Hant_TW"; "zh" becomes the language, "Hant" is passed over and
// "TW" becomes the country. The first fitting part wins. "C", "POSIX" and an empty name leave both
// fields as they start.
LocaleComponents localeFromEnvironment(const std::string& entry) {
  const std::string name = entry.substr(0, entry.find_first_of(".@"));
  LocaleComponents result;
  if (name.empty() || name == "C" || name == "POSIX") return result;
  std::size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    // Without the min, a missing separator would give npos, `end + 1` would wrap to 0 and the loop
    // would never end. With it, "en" gives end 2 and start 3, which stops the loop.
    const std::size_t end = std::min(name.find_first_of("_-", start), name.size());
    const std::string part = name.substr(start, end - start);
    if (first) {
      result.language = part;
      first = false;
    } else if (result.country.empty() && isCountry(part)) {
      result.country = part;
    }
    start = end + 1;
  }
  return result;
}

std::optional<std::string> LinuxPlatformOperations::applicationSupportDirectory() {
  const auto home = environment("HOME");
  if (!home) return std::nullopt;
  return *home + "/Library/Application Support";
}

std::optional<std::string> LinuxPlatformOperations::homeDirectory() { return environment("HOME"); }

std::string LinuxPlatformOperations::mainBundlePath() {
  const auto executable = executablePath(4096);
  if (!executable) return {};
  return bundlePathForExecutable(path::fromUnixyPath(*executable)).toUnixyPath();
}

std::optional<std::string> LinuxPlatformOperations::executablePath(std::size_t bufferSize) {
  if (bufferSize == 0) return std::nullopt;
  std::vector<char> buffer(bufferSize);
  const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A result that fills the buffer may have been cut, and leaves no room for the NUL.
  if (size < 0 || static_cast<std::size_t>(size) >= buffer.size()) return std::nullopt;
  // readlink writes no terminating NUL, so the length must come from its result.
  std::string result(buffer.data(), static_cast<std::size_t>(size));
  // The path the program was started from, as the system answers, also once
  // an updater has put a new file there: the link then names the old one so.
  constexpr std::string_view kReplaced = " (deleted)";
  if (result.ends_with(kReplaced)) result.resize(result.size() - kReplaced.size());
  return result;
}

std::optional<std::string> LinuxPlatformOperations::realPath(const std::string& text,
                                                             std::size_t bufferSize) {
  // Given a null buffer, realpath allocates the result, which is freed here once copied.
  // `bufferSize` therefore only limits the answer: a path of 10 characters needs at least 11, for
  // the NUL.
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  if (result.size() >= bufferSize) return std::nullopt;
  return result;
}

void LinuxPlatformOperations::logDiagnostic(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string LinuxPlatformOperations::systemVersionText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return versionText_;
}

std::optional<SystemVersion> LinuxPlatformOperations::systemVersion() {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}

void LinuxPlatformOperations::setSystemVersion(std::string text,
                                               std::optional<SystemVersion> numbers) {
  // Text and numbers change together under the lock, but a reader asks for them in two calls and
  // may see a change in between.
  std::lock_guard<std::mutex> lock(mutex_);
  versionText_ = std::move(text);
  version_ = numbers;
}

// LANG is consulted only when LANGUAGE is unset or empty. Order is kept, and entries without a
// language are dropped: "de_DE::C" yields the single entry "de" with country "DE".
std::vector<LocaleComponents> LinuxPlatformOperations::preferredLanguages() {
  std::vector<std::string> entries;
  if (const auto list = environment("LANGUAGE")) {
    std::size_t start = 0;
    while (start <= list->size()) {
      const std::size_t end = std::min(list->find(':', start), list->size());
      entries.push_back(list->substr(start, end - start));
      start = end + 1;
    }
  } else if (const auto lang = environment("LANG")) {
    entries.push_back(*lang);
  }
  std::vector<LocaleComponents> result;
  for (const auto& entry : entries) {
    LocaleComponents components = localeFromEnvironment(entry);
    if (!components.language.empty()) result.push_back(std::move(components));
  }
  return result;
}

std::string LinuxPlatformOperations::machineName() {
  struct utsname names;
  std::memset(&names, 0, sizeof names);
  if (::uname(&names) != 0) return {};
  // The length is bounded by the field's size, so the read cannot run past it.
  return std::string(names.machine, strnlen(names.machine, sizeof names.machine));
}

std::optional<int> LinuxPlatformOperations::processTranslated() { return std::nullopt; }

std::optional<std::vector<InterfaceAddress>> LinuxPlatformOperations::interfaceAddresses() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<InterfaceAddress> result;
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    InterfaceAddress address;
    // getifaddrs may list an interface without an address. Such an entry is kept with its flags
    // and AF_UNSPEC, since reading its family would dereference null.
    address.hasAddress = entry->ifa_addr != nullptr;
    address.flags = entry->ifa_flags;
    address.family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
    result.push_back(address);
  }
  ::freeifaddrs(list);
  return result;
}

std::int64_t LinuxPlatformOperations::processId() { return ::getpid(); }

std::size_t LinuxPlatformOperations::runAlert(const Alert& alert) {
  // No display here: the alert is shown on standard error and answered with
  // its default button.
  std::fprintf(stderr, "%s\n%s\n", alert.heading.c_str(), alert.body.c_str());
  return 0;
}

// Never destroyed: threads still running at exit may ask.
PlatformOperations& nativeOperations() {
  static LinuxPlatformOperations* native = new LinuxPlatformOperations();
  return *native;
}

// The pointer is read on each call, so a replacement shows at the next call; a reference obtained
// earlier still leads to the previous operations.
PlatformOperations& operations() {
  PlatformOperations* installed = installedOperations.load();
  return installed != nullptr ? *installed : nativeOperations();
}

PlatformOperations* setOperations(PlatformOperations* installed) {
  // The exchange swaps and reads in one step. Passing the result back later restores the earlier
  // state, null meaning the native operations.
  PlatformOperations* previous = installedOperations.exchange(installed);
  return previous;
}

}  // namespace zelvik::platform
