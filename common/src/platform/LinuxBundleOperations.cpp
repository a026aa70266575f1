/*
 * Opens loadable bundles through the dynamic loader. createBundle only checks that the path exists
 * and works out which file holds the code; the first function lookup opens that file, and later
 * lookups on the same bundle reuse the outcome. One atomic pointer holds the installed operations,
 * with null standing for the native ones.
 */
#include "platform/LinuxBundleOperations.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <atomic>

namespace zelvik::platform {
namespace {

constexpr char kBundleSuffix[] = ".bundle";

class LinuxBundle : public Bundle {
 public:
  explicit LinuxBundle(std::string codePath) : codePath_(std::move(codePath)) {}

  void* functionPointerForName(const char* name) override {
    // Marked before the open, so a failure is remembered as well: one bundle object tries its file
    // once.
    if (!tried_) {
      tried_ = true;
      // A name without a slash would be searched for on the library path.
      const std::string file =
          codePath_.find('/') == std::string::npos ? "./" + codePath_ : codePath_;
      code_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      // From here on a null `image_` means failure of either call; the owner test below cannot
      // work without the link map.
      if (code_ == nullptr || dlinfo(code_, RTLD_DI_LINKMAP, &image_) != 0) image_ = nullptr;
    }
    if (image_ == nullptr || name == nullptr) return nullptr;
    void* address = dlsym(code_, name);
    if (address == nullptr) return nullptr;
    // dlsym also searches the code's dependencies; only its own exports count.
    Dl_info info;
    void* owner = nullptr;
    if (dladdr1(address, &info, &owner, RTLD_DL_LINKMAP) == 0 || owner != image_) return nullptr;
    return address;
  }

 private:
  std::string codePath_;
  bool tried_ = false;
  void* code_ = nullptr;
  link_map* image_ = nullptr;
};

constinit std::atomic<BundleOperations*> installedOperations{nullptr};

}  // namespace

// For the directory "/p/Foo.bundle/" the trailing slash goes, the name becomes "Foo" and the
// answer is "/p/Foo.bundle/Contents/MacOS/Foo".
std::string bundleCodePath(const std::string& unixPath, bool isDirectory) {
  if (!isDirectory) return unixPath;
  std::string directory = unixPath;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  std::string name = directory.substr(directory.find_last_of('/') + 1);
  const std::string suffix = kBundleSuffix;
  // The strict comparison keeps a directory named just ".bundle" from ending up with an empty
  // name.
  if (name.size() > suffix.size() && name.ends_with(suffix)) {
    name.resize(name.size() - suffix.size());
  }
  if (directory != "/") directory += '/';
  return directory + "Contents/MacOS/" + name;
}

std::unique_ptr<Bundle> LinuxBundleOperations::createBundle(const std::string& unixPath) {
  // stat stops at the first NUL and would test a shorter path than the one given.
  if (unixPath.empty() || unixPath.find('\0') != std::string::npos) return nullptr;
  struct stat status {};
  if (stat(unixPath.c_str(), &status) != 0) return nullptr;
  return std::make_unique<LinuxBundle>(bundleCodePath(unixPath, S_ISDIR(status.st_mode)));
}

BundleOperations& nativeBundleOperations() {
  static LinuxBundleOperations* const native = new LinuxBundleOperations();
  return *native;
}

BundleOperations& bundleOperations() {
  BundleOperations* installed = installedOperations.load();
  return installed != nullptr ? *installed : nativeBundleOperations();
}

BundleOperations* setBundleOperations(BundleOperations* installed) {
  return installedOperations.exchange(installed);
}

}  // namespace zelvik::platform
