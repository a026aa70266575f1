// A stand-in launcher core for the tests and the demonstration run. It
// exports the plug-in entry points (some variants leave some out, see
// CMakeLists.txt), records every call with its arguments and returns what the
// environment asks for:
//   SAMPLE_CORE_RECORD       file to which each call is appended as one JSON
//                            line {"call": name, "args": [...]}; nothing is
//                            recorded without it
//   SAMPLE_CORE_RESULT       RunLauncher's result (decimal; 0 by default)
//   SAMPLE_CORE_ABI_VERSION  GetABIVersion's result (decimal; by default the
//                            variant's SAMPLE_CORE_DEFAULT_ABI_VERSION)
// Texts are recorded as JSON strings, null pointers as null, the log handle
// as its address (an unsigned number), argv as an array of strings.
//
// SetLogger keeps its own copy of the handle it is given, so that the log
// system stays alive while the core holds it, and RunLauncher writes one line
// through it. Each load starts with GetABIVersion, which drops a handle kept
// from an earlier load.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logging/LogSystem.h"

#ifndef SAMPLE_CORE_DEFAULT_ABI_VERSION
#define SAMPLE_CORE_DEFAULT_ABI_VERSION 1
#endif

namespace {

logging::LogHandle* keptLog = nullptr;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string text(const char* value) { return value == nullptr ? "null" : quoted(value); }

void record(const char* call, const std::string& arguments) {
  const char* file = std::getenv("SAMPLE_CORE_RECORD");
  if (file == nullptr || *file == '\0') return;
  std::FILE* out = std::fopen(file, "ab");
  if (out == nullptr) return;
  const std::string line = "{\"call\":" + quoted(call) + ",\"args\":[" + arguments + "]}\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
}

int fromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return static_cast<int>(std::strtol(value, nullptr, 10));
}

}  // namespace

extern "C" {

#ifndef SAMPLE_CORE_WITHOUT_GET_ABI_VERSION
int GetABIVersion() {
  delete keptLog;
  keptLog = nullptr;
  record("GetABIVersion", "");
  return fromEnvironment("SAMPLE_CORE_ABI_VERSION", SAMPLE_CORE_DEFAULT_ABI_VERSION);
}
#endif

#ifndef SAMPLE_CORE_WITHOUT_RUN_LAUNCHER
int RunLauncher(const char* gameDataDirectory, const char* second, const char* lockDirectory,
                int argc, char** argv) {
  std::string vector = "null";
  if (argv != nullptr) {
    vector = "[";
    for (int i = 0; i < argc; ++i) vector += (i > 0 ? "," : "") + text(argv[i]);
    vector += "]";
  }
  record("RunLauncher", text(gameDataDirectory) + "," + text(second) + "," + text(lockDirectory) +
                            "," + std::to_string(argc) + "," + vector);
  if (keptLog != nullptr) {
    (*keptLog)->output(std::string("[Info: sample launcher core] Running in ") +
                       (gameDataDirectory != nullptr ? gameDataDirectory : ""));
  }
  return fromEnvironment("SAMPLE_CORE_RESULT", 0);
}
#endif

#ifndef SAMPLE_CORE_WITHOUT_VERSION_INFO
void SetBootstrapVersionInfo(const char* version, const char* commitId, const char* buildTime) {
  record("SetBootstrapVersionInfo", text(version) + "," + text(commitId) + "," + text(buildTime));
}
#endif

#ifndef SAMPLE_CORE_REQUIRED_ONLY
void SetBootstrapLicenseInfo(const char* credits) {
  record("SetBootstrapLicenseInfo", text(credits));
}

void SetLogger(logging::LogHandle* handle) {
  record("SetLogger", std::to_string(reinterpret_cast<std::uintptr_t>(handle)));
  delete keptLog;
  keptLog = handle != nullptr ? new logging::LogHandle(*handle) : nullptr;
}

int SetLauncherType(const char* type) {
  record("SetLauncherType", text(type));
  // Whatever the core answers, the bootstrap ignores it.
  return 7;
}

void SetUpdateManifestURL(const char* url) { record("SetUpdateManifestURL", text(url)); }
#endif

}  // extern "C"
