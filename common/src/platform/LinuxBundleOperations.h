#pragma once

#include <memory>
#include <string>

#include "platform/BundleOperations.h"

namespace zelvik::platform {

// The stand-in for Core Foundation's bundles on this system:
// - a bundle exists where the path names a directory or a file (links
//   followed); a path text holding a NUL byte names nothing;
// - the code of a directory bundle is Contents/MacOS/<its name without a
//   ".bundle" suffix>; a plain file is its own code;
// - the code is opened with dlopen(RTLD_NOW | RTLD_LOCAL) on the first lookup
//   and never closed; a failed open makes every lookup null;
// - a name is found only among the code's own exports (dlsym), not in the
//   libraries that the code itself depends on.
class LinuxBundleOperations : public BundleOperations {
 public:
  std::unique_ptr<Bundle> createBundle(const std::string& unixPath) override;
};

// The file that holds the code of the bundle at unixPath, by the rule above.
std::string bundleCodePath(const std::string& unixPath, bool isDirectory);

}  // namespace zelvik::platform
