#pragma once

// Bundle operations answered from fields, tracing every step that plug-in
// loading takes (bundle created, lookups, calls of the fake exports, release)
// in one list, so that tests can check the order of the whole load.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/BundleOperations.h"

namespace fake {

// The steps taken, in order: "create <path>", "lookup <name>",
// "call <name>[ <argument>]", "release".
inline std::vector<std::string>& trace() {
  static std::vector<std::string> steps;
  return steps;
}

// Fake exports with the plug-in signatures; each traces its call.
inline int abiVersionAnswer = 1;
inline int GetABIVersion() {
  trace().push_back("call GetABIVersion");
  return abiVersionAnswer;
}
inline int RunLauncher(const char* a, const char* b, const char* c, int argc, char**) {
  trace().push_back("call RunLauncher " + std::string(a) + "|" + b + "|" + c + "|" +
                    std::to_string(argc));
  return 5;
}
inline void SetBootstrapVersionInfo(const char* a, const char* b, const char* c) {
  trace().push_back("call SetBootstrapVersionInfo " + std::string(a) + "|" + b + "|" + c);
}
inline void SetBootstrapLicenseInfo(const char* text) {
  trace().push_back("call SetBootstrapLicenseInfo " + std::string(text));
}
inline int SetLauncherType(const char* type) {
  trace().push_back("call SetLauncherType " + std::string(type));
  return -9;
}
inline void SetUpdateManifestURL(const char* url) {
  trace().push_back("call SetUpdateManifestURL " + std::string(url));
}

inline std::map<std::string, void*> allExports() {
  return {
      {"GetABIVersion", reinterpret_cast<void*>(&GetABIVersion)},
      {"RunLauncher", reinterpret_cast<void*>(&RunLauncher)},
      {"SetBootstrapVersionInfo", reinterpret_cast<void*>(&SetBootstrapVersionInfo)},
      {"SetBootstrapLicenseInfo", reinterpret_cast<void*>(&SetBootstrapLicenseInfo)},
      {"SetLauncherType", reinterpret_cast<void*>(&SetLauncherType)},
      {"SetUpdateManifestURL", reinterpret_cast<void*>(&SetUpdateManifestURL)},
  };
}

class FakeBundle : public zelvik::platform::Bundle {
 public:
  explicit FakeBundle(std::map<std::string, void*> exports) : exports_(std::move(exports)) {}
  ~FakeBundle() override { trace().push_back("release"); }

  void* functionPointerForName(const char* name) override {
    trace().push_back("lookup " + std::string(name));
    const auto found = exports_.find(name);
    return found == exports_.end() ? nullptr : found->second;
  }

 private:
  std::map<std::string, void*> exports_;
};

struct FakeBundleOperations : zelvik::platform::BundleOperations {
  // Whether a bundle exists at every path, and what each one exports.
  bool present = true;
  std::map<std::string, void*> exports = allExports();

  std::unique_ptr<zelvik::platform::Bundle> createBundle(const std::string& unixPath) override {
    trace().push_back("create " + unixPath);
    if (!present) return nullptr;
    return std::make_unique<FakeBundle>(exports);
  }
};

}  // namespace fake
