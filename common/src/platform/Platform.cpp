/*
 * Turns the raw answers of the installed platform operations into paths, texts and yes/no values,
 * replacing an absent answer with a fixed result such as an empty path. The operations are looked
 * up again on every query and nothing is cached, so a newly installed set takes effect from the
 * next call. The system predicates such as isOSX bypass the operations and read a separately
 * installed set of answers through an atomic pointer. The string conversions at the end depend on
 * neither and only guard the unchecked UTF-8 library against reading past the end of its input.
 */
#include "platform/Platform.h"

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include <utf8.h>

#include "platform/PlatformOperations.h"

namespace zelvik::platform {
namespace {

using zelvik::filesystem::path;

// The buffer size of the executable-path queries; it also ends the
// diagnostic line.
constexpr std::size_t kPathBufferSize = 4096;

// The argument after the first one equal to option, when there is one.
const std::string* valueAfter(const std::vector<std::string>& arguments,
                              const std::string& option) {
  const auto found = std::find(arguments.begin(), arguments.end(), option);
  // An option in last place has no value and counts as absent. Whatever follows the option is
  // taken, even if it looks like an option itself.
  if (found == arguments.end() || std::next(found) == arguments.end()) return nullptr;
  // Points into the caller's vector, so it is valid only while that vector lives unchanged.
  return &*std::next(found);
}

bool isLeadSurrogate(std::uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }

// Bytes of the sequence a UTF-8 byte starts (1 for a byte that starts none).
std::size_t sequenceLength(unsigned char lead) {
  // The top bits give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is 0xe, so three. A
  // stray continuation byte such as 0x80 matches no pattern and counts as one, which keeps the
  // walk in widen moving.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xe) return 3;
  if ((lead >> 3) == 0x1e) return 4;
  return 1;
}

}  // namespace

path getAppDataRootPath() {
  const auto directory = operations().applicationSupportDirectory();
  if (!directory || directory->empty()) return {};
  return path::fromUnixyPath(*directory);
}

path getAppDataFolder(const std::string& folder) {
  const path root = getAppDataRootPath();
  // Without this check the join would yield folder alone, a relative path that depends on the
  // working directory.
  if (root.root.empty() && root.components.empty()) return {};
  return root / folder;
}

path getApplicationExecutableName(const std::vector<std::string>& arguments) {
  PlatformOperations& ops = operations();
  // An override from the command line wins before the system is asked, and is used as given,
  // without link resolution.
  if (const std::string* given = valueAfter(arguments, "--nativeExecutable")) {
    ops.logDiagnostic("Found executable path: " + *given);
    return path::fromUnixyPath(*given);
  }
  const auto executable = ops.executablePath(kPathBufferSize);
  if (!executable) return {};
  const auto resolved = ops.realPath(*executable, kPathBufferSize);
  // A failed resolution shows as empty parentheses in the line, while the returned path falls back
  // to the unresolved one.
  ops.logDiagnostic("Claimed it found a path: " + *executable + " (" + resolved.value_or("") +
                    ") " + std::to_string(kPathBufferSize));
  return path::fromUnixyPath(resolved.value_or(*executable));
}

path getApplicationDir(const std::vector<std::string>& arguments) {
  if (const std::string* given = valueAfter(arguments, "--nativeStartupPath"))
    return path::fromUnixyPath(*given);
  return path::fromUnixyPath(operations().mainBundlePath()) / "Contents";
}

std::string getUserProfileEnvName() { return "$HOME"; }

path getUserProfilePath() {
  const auto home = operations().homeDirectory();
  if (!home || home->empty()) return {};
  return path::fromUnixyPath(*home);
}

std::string getOSFriendlyName() { return "OSX " + operations().systemVersionText(); }

std::string getOSVersion() {
  const auto version = operations().systemVersion();
  if (!version) return "10.9.0";
  return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
         std::to_string(version->patch);
}

std::string getOSArchitecture() {
  PlatformOperations& ops = operations();
  std::string name = ops.machineName();
  if (name == "amd64") {
    name = "x86_64";
  } else if (name == "i386" || name == "i686") {
    name = "x86";
  } else if (name == "aarch64_be" || name == "aarch64" || name == "armv8b" || name == "armv8l") {
    name = "arm64";
  }
  // A translated process is told the emulated machine, so x86_64 with a translation answer of 1
  // becomes arm64. An unreadable answer leaves the name alone, as does any other value.
  if (name != "arm64") {
    const auto translated = ops.processTranslated();
    if (translated && *translated == 1) name = "arm64";
  }
  return name;
}

std::vector<std::string> getOSLanguages() {
  std::vector<std::string> languages;
  for (const auto& locale : operations().preferredLanguages()) {
    // Stops instead of skipping: fr-FR, en, de-DE gives only fr-FR.
    if (locale.language.empty() || locale.country.empty()) break;
    languages.push_back(locale.language + "-" + locale.country);
  }
  return languages;
}

bool hasNetworkAccess() {
  const auto interfaces = operations().interfaceAddresses();
  if (!interfaces) return false;
  return std::any_of(interfaces->begin(), interfaces->end(), [](const InterfaceAddress& entry) {
    const bool upAndRunning = (entry.flags & IFF_UP) != 0 && (entry.flags & IFF_RUNNING) != 0;
    return entry.hasAddress && upAndRunning && (entry.flags & IFF_LOOPBACK) == 0 &&
           (entry.family == AF_INET || entry.family == AF_INET6);
  });
}

path getJavaExecutablePath() { return path::fromAbstractPath("jre.bundle/Contents/Home/bin/java"); }

std::int64_t getPID() { return operations().processId(); }

namespace {

constexpr SystemAnswers kMacOS;
// Null means the built-in answers apply; otherwise the pointer refers to an object the installer
// keeps alive.
std::atomic<const SystemAnswers*> installedAnswers{nullptr};

const SystemAnswers& systemAnswers() {
  const SystemAnswers* installed = installedAnswers.load();
  return installed != nullptr ? *installed : kMacOS;
}

}  // namespace

const SystemAnswers* setSystemAnswers(const SystemAnswers* installed) {
  // The swap is one atomic step, and its result can be passed back to restore the earlier state,
  // null included. Nested installations must therefore be undone in reverse order.
  return installedAnswers.exchange(installed);
}

bool isWindows() { return systemAnswers().isWindows; }
bool isLinux() { return systemAnswers().isLinux; }
bool shouldUseJar() { return systemAnswers().shouldUseJar; }
bool isOSX() { return systemAnswers().isOSX; }
bool is64Compatible() { return systemAnswers().is64Compatible; }

bool shouldUseOriginalCEF() {
  const auto version = operations().systemVersion();
  if (!version) return true;
  // Both parts are needed: 10.9 gives true, 10.15 fails on minor, and 12.1 has a small minor but
  // fails on major.
  return version->minor < 10 && version->major < 11;
}

std::string getUserAgent(const std::string& product, const std::string& version) {
  // For example, product App and version 1.2 on 12.1.0 give "App/1.2(OSX Version 12.1 (Build
  // 21C52); 12.1.0; arm64)".
  return product + "/" + version + "(" + getOSFriendlyName() + "; " + getOSVersion() + "; " +
         getOSArchitecture() + ")";
}

void showMessageBox(std::string body, std::string heading) {
  // Alert takes the heading first, the reverse of this function's parameters. With a single button
  // the returned index carries no information.
  operations().runAlert(Alert{std::move(heading), std::move(body), {"OK"}});
}

std::vector<std::string> getProcessArguments() { return operations().processArguments(); }

std::string getMainBundlePath() { return operations().mainBundlePath(); }

ChildOutcome runChildProcess(const ChildLaunch& launch) { return operations().runChild(launch); }

bool launchNewInstance(const std::string& bundlePath, const std::vector<std::string>& arguments) {
  return operations().openNewInstance(bundlePath, arguments);
}

bool showConfirmationBox(std::string body, std::string heading) {
  // Index 1 is "Yes" because of its place in the list; reordering the buttons would change both
  // the default and the meaning of the result.
  return operations().runAlert(Alert{std::move(heading), std::move(body), {"No", "Yes"}}) == 1;
}

std::string narrow(const std::wstring& text) {
  std::u16string units;
  units.reserve(text.size());
  for (const wchar_t c : text)
    units.push_back(static_cast<char16_t>(static_cast<std::uint32_t>(c) & 0xffff));
  // The unchecked conversion reads the unit after a lead surrogate: a final
  // one is converted on its own.
  const bool loneLead = !units.empty() && isLeadSurrogate(units.back());
  std::string result;
  utf8::unchecked::utf16to8(units.begin(), loneLead ? std::prev(units.end()) : units.end(),
                            std::back_inserter(result));
  // Encodes the held-back surrogate as a three-byte sequence, so the output is not valid UTF-8 in
  // that case.
  if (loneLead) utf8::unchecked::append(units.back(), std::back_inserter(result));
  return result;
}

std::wstring widen(const std::string& text) {
  // The unchecked conversion reads as many bytes as a lead byte announces: a
  // sequence cut off by the end is left out and its bytes stand alone.
  std::size_t complete = 0;
  while (complete < text.size()) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[complete]));
    // With "a" followed by a lone 0xC3, complete stops at 1, since 1 + 2 exceeds the size of 2;
    // the 0xC3 is then added below as the unit 0x00C3.
    if (complete + length > text.size()) break;
    complete += length;
  }
  std::u16string units;
  utf8::unchecked::utf8to16(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(complete),
                            std::back_inserter(units));
  for (std::size_t i = complete; i < text.size(); ++i)
    units.push_back(static_cast<unsigned char>(text[i]));
  return std::wstring(units.begin(), units.end());
}

}  // namespace zelvik::platform
