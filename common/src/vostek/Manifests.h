#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reflection/EnumInfo.h"
#include "reflection/StructField.h"

// The documents of the content service, as typed records. Member names are
// the JSON member names (matched without regard to case); map keys are
// compared byte by byte. A default record holds empty texts, zeros, false,
// File and empty containers.
namespace vostek {

// One object that can be fetched.
struct Downloadable : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Downloadable);
  REFLECTED_FIELD(sha1, std::string);  // as served; its form is not checked here
  REFLECTED_FIELD(size, unsigned long long);
  REFLECTED_FIELD(url, std::string);
};

REFLECTED_ENUM_CLASS(SourceType, int, File = 0, Directory = 1, Link = 2);

// One path of a release's file manifest.
struct SourceEntry : reflection::ReflectedStruct {
  REFLECTED_STRUCT(SourceEntry);
  // Variant name (such as "raw" or "lzma") to the object holding that variant.
  REFLECTED_FIELD(downloads, std::map<std::string, Downloadable>);
  REFLECTED_FIELD(target, std::optional<std::string>);  // links only
  REFLECTED_FIELD(executable, bool);
  REFLECTED_FIELD(type, SourceType);
};

// The file manifest of one release.
struct ReleaseManifest : reflection::ReflectedStruct {
  REFLECTED_STRUCT(ReleaseManifest);
  // Keyed by the "/"-separated path relative to the installation folder.
  REFLECTED_FIELD(files, std::map<std::string, SourceEntry>);
};

// Who is offered a release.
struct Availability : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Availability);
  REFLECTED_FIELD(group, unsigned int);  // rollout group, combined with the client seed
  REFLECTED_FIELD(progress, int);        // rollout percentage
};

struct ReleaseVersion : reflection::ReflectedStruct {
  REFLECTED_STRUCT(ReleaseVersion);
  REFLECTED_FIELD(name, std::string);
  REFLECTED_FIELD(released, std::string);  // not interpreted
};

// One release of a component in a product manifest.
struct Release : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Release);
  REFLECTED_FIELD(availability, Availability);
  REFLECTED_FIELD(manifest, Downloadable);  // the release's file manifest
  REFLECTED_FIELD(version, ReleaseVersion);
};

// Component name to its releases, in the document's order.
using ProductManifest = std::map<std::string, std::vector<Release>>;

// Platform name (such as "mac-os") to that platform's product manifest.
using AllPlatformsProductManifest = std::map<std::string, ProductManifest>;

// Registers every manifest type with the reflection registry; the manifest
// readers call it themselves. Later calls, from any thread, register nothing
// again.
void init();

}  // namespace vostek
