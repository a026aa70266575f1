/*
 * Wraps a platform bundle in a movable owner whose single pointer doubles as the loaded flag, so a
 * failed or moved-from object answers symbol lookups with null.
 */
#include "application/PluginLibrary.h"

#include <utility>

#include "platform/BundleOperations.h"

// Exists only while its bundle is non-null.
struct PluginLibrary::Data {
  std::unique_ptr<zelvik::platform::Bundle> bundle;
};

PluginLibrary::PluginLibrary(zelvik::filesystem::path const& path) {
  auto data = std::make_unique<Data>();
  data->bundle = zelvik::platform::bundleOperations().createBundle(path.toUnixyPath());
  // A null bundle leaves data_ null, which keeps loaded() down to one pointer test.
  if (data->bundle) data_ = std::move(data);
}

PluginLibrary::~PluginLibrary() { release(); }

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept : data_(std::move(other.data_)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  // Without this test a self-move would release the bundle before taking it over.
  if (this != &other) {
    release();
    data_ = std::move(other.data_);
  }
  return *this;
}

bool PluginLibrary::loaded() const { return data_ != nullptr; }

void* PluginLibrary::getSymbol(char const* name) {
  if (!data_) return nullptr;
  return data_->bundle->functionPointerForName(name);
}

void PluginLibrary::release() {
  if (!data_) return;
  data_->bundle.reset();
  data_.reset();
}
