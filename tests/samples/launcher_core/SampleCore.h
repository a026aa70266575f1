#pragma once

// The sample launcher core (tests/samples/launcher_core) for test programs.
// A program that links the CMake target sample_launcher_core_paths has the
// built variants first and gets their absolute paths as compile definitions:
//   ZELVIK_SAMPLE_CORE_FULL             all seven entry points
//   ZELVIK_SAMPLE_CORE_ABI2             GetABIVersion returns 2
//   ZELVIK_SAMPLE_CORE_REQUIRED_ONLY    GetABIVersion, RunLauncher and
//                                       SetBootstrapVersionInfo only
//   ZELVIK_SAMPLE_CORE_NO_VERSION_INFO  all but SetBootstrapVersionInfo
//   ZELVIK_SAMPLE_CORE_NO_ABI_VERSION   all but GetABIVersion
//   ZELVIK_SAMPLE_CORE_NO_RUN_LAUNCHER  all but RunLauncher
//   ZELVIK_SAMPLE_CORE_NOT_A_LIBRARY    a text file, no loadable code
// The core is driven by the environment (SAMPLE_CORE_RECORD,
// SAMPLE_CORE_RESULT, SAMPLE_CORE_ABI_VERSION; see sample_core.cpp), which a
// child process inherits too.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sample_core {

enum class Variant {
  Full,
  Abi2,
  RequiredOnly,
  NoVersionInfo,
  NoAbiVersion,
  NoRunLauncher,
  NotALibrary
};

inline std::string libraryFile(Variant variant) {
  switch (variant) {
    case Variant::Full:
      return ZELVIK_SAMPLE_CORE_FULL;
    case Variant::Abi2:
      return ZELVIK_SAMPLE_CORE_ABI2;
    case Variant::RequiredOnly:
      return ZELVIK_SAMPLE_CORE_REQUIRED_ONLY;
    case Variant::NoVersionInfo:
      return ZELVIK_SAMPLE_CORE_NO_VERSION_INFO;
    case Variant::NoAbiVersion:
      return ZELVIK_SAMPLE_CORE_NO_ABI_VERSION;
    case Variant::NoRunLauncher:
      return ZELVIK_SAMPLE_CORE_NO_RUN_LAUNCHER;
    case Variant::NotALibrary:
      return ZELVIK_SAMPLE_CORE_NOT_A_LIBRARY;
  }
  return {};
}

// Makes <directory>/<name> a bundle whose code, Contents/MacOS/<name without
// ".bundle">, is a link to the variant's file (the directories are created
// when missing); returns the bundle's path. A link, not a copy: the loader
// knows a file it has loaded by its identity, and a copy deleted after one
// test could hand its reused identity to another test's different copy.
inline std::string installBundle(const std::string& directory, Variant variant,
                                 const std::string& name = "launcher.bundle") {
  namespace fs = std::filesystem;
  const fs::path bundle = fs::path(directory) / name;
  std::string codeName = name;
  if (codeName.ends_with(".bundle")) codeName.resize(codeName.size() - 7);
  std::error_code error;
  fs::create_directories(bundle / "Contents" / "MacOS", error);
  EXPECT_FALSE(error) << error.message();
  fs::create_symlink(libraryFile(variant), bundle / "Contents" / "MacOS" / codeName, error);
  EXPECT_FALSE(error) << error.message();
  return bundle.string();
}

// The calls recorded in the file, in order, one JSON object per line; none
// when the file does not exist. A line that does not parse fails the test.
inline std::vector<Json::Value> readCalls(const std::string& file) {
  std::vector<Json::Value> calls;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(in, line)) {
    Json::Value call;
    std::string errors;
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &call, &errors))
        << errors << " in " << line;
    calls.push_back(call);
  }
  return calls;
}

// The "call" names of recorded calls, in order.
inline std::vector<std::string> callNames(const std::vector<Json::Value>& calls) {
  std::vector<std::string> names;
  for (const Json::Value& call : calls) names.push_back(call["call"].asString());
  return names;
}

// Sets (or, for nothing, unsets) an environment variable for a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnvironment() { set(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

// The core's environment for a scope: calls recorded to recordFile, RunLauncher
// returning result and GetABIVersion returning abiVersion when given (else the
// variant's own version).
class ScopedCore {
 public:
  explicit ScopedCore(const std::string& recordFile, int result = 0,
                      std::optional<int> abiVersion = std::nullopt)
      : record_("SAMPLE_CORE_RECORD", recordFile),
        result_("SAMPLE_CORE_RESULT", std::to_string(result)),
        abiVersion_(
            "SAMPLE_CORE_ABI_VERSION",
            abiVersion ? std::optional<std::string>(std::to_string(*abiVersion)) : std::nullopt),
        file_(recordFile) {}

  std::vector<Json::Value> calls() const { return readCalls(file_); }
  std::vector<std::string> names() const { return callNames(calls()); }

 private:
  ScopedEnvironment record_;
  ScopedEnvironment result_;
  ScopedEnvironment abiVersion_;
  std::string file_;
};

}  // namespace sample_core
