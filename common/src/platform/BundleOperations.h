#pragma once

#include <memory>
#include <string>

// The narrow seam under plug-in loading: opening a loadable bundle and finding
// its exported functions. The macOS build answers through Core Foundation's
// bundles; this tree has a stand-in over dlopen (LinuxBundleOperations) and
// tests install fakes.
namespace zelvik::platform {

// One opened bundle. Destroying it releases the bundle, never its code: code
// once loaded stays mapped until the process ends.
class Bundle {
 public:
  virtual ~Bundle() = default;

  // The address of the function exported under exactly this name; the
  // bundle's code is loaded on the first lookup. Null when the bundle exports
  // no such function or its code cannot be loaded (then for every name).
  virtual void* functionPointerForName(const char* name) = 0;
};

class BundleOperations {
 public:
  virtual ~BundleOperations() = default;

  // The bundle at the POSIX path text, taken as given (no quoting, no
  // resolution); null when nothing exists there. Loads no code yet.
  virtual std::unique_ptr<Bundle> createBundle(const std::string& unixPath) = 0;
};

// The operations in use: the native ones unless others are installed.
BundleOperations& bundleOperations();

// Installs operations (not owned; they must outlive their installation), or
// the native ones again for nullptr. Returns the previously installed ones
// (nullptr for the native ones).
BundleOperations* setBundleOperations(BundleOperations* installed);

// The build's own operations (on this tree the dlopen stand-in).
BundleOperations& nativeBundleOperations();

// Installs bundle operations for a scope, then restores the previous ones.
class ScopedBundleOperations {
 public:
  explicit ScopedBundleOperations(BundleOperations& installed)
      : previous_(setBundleOperations(&installed)) {}
  ~ScopedBundleOperations() { setBundleOperations(previous_); }
  ScopedBundleOperations(const ScopedBundleOperations&) = delete;
  ScopedBundleOperations& operator=(const ScopedBundleOperations&) = delete;

 private:
  BundleOperations* previous_;
};

}  // namespace zelvik::platform
