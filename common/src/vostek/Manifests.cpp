/*
 * Registers the manifest types with the reflection registry, nested records ahead of those that
 * hold them, such as Downloadable before SourceEntry before ReleaseManifest.
 */
#include "vostek/Manifests.h"

#include "reflection/Registration.h"

namespace vostek {

void init() {
  reflection::registerType<Downloadable>();
  reflection::registerType<SourceEntry>();
  reflection::registerType<ReleaseManifest>();
  reflection::registerType<Availability>();
  reflection::registerType<ReleaseVersion>();
  reflection::registerType<Release>();
  reflection::registerType<ProductManifest>();
  reflection::registerType<AllPlatformsProductManifest>();
}

}  // namespace vostek
