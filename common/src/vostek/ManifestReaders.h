#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "vostek/Manifests.h"

namespace vostek {

// Reads a content-service document strictly and all or nothing: any located
// error (syntax, unknown member, wrong type, out-of-range number, unknown enum
// name) gives an empty result, after each error has been logged and sent as
// the event "Error parsing manifest: " + location + ": " + message, locations
// starting with "ProductManifest.json". Instantiated for ProductManifest,
// ReleaseManifest and AllPlatformsProductManifest; registers the manifest
// types on its first call (vostek::init). Never throws on bad input.
template <typename T>
std::optional<T> readManifest(std::string const& text);

extern template std::optional<ProductManifest> readManifest<ProductManifest>(std::string const&);
extern template std::optional<ReleaseManifest> readManifest<ReleaseManifest>(std::string const&);
extern template std::optional<AllPlatformsProductManifest>
readManifest<AllPlatformsProductManifest>(std::string const&);

std::optional<ProductManifest> readProductManifest(std::string const& text);
std::optional<ReleaseManifest> readReleaseManifest(std::string const& text);
std::optional<AllPlatformsProductManifest> readAllPlatformsProductManifest(std::string const& text);

namespace product {

// An empty text gives an empty result without parsing or reporting;
// otherwise readProductManifest.
std::optional<ProductManifest> fromVostekManifestContents(std::string const& text);

// A copy of `manifest`; never empty.
std::optional<ProductManifest> fromVostekManifest(ProductManifest const& manifest);

// Reads the file through `fs`. A file that cannot be sized, opened or read, or
// that is not a regular file, gives an empty result with `ec` set; otherwise
// `ec` is cleared and the text is read as fromVostekManifestContents does.
std::optional<ProductManifest> fromVostekManifestFile(zelvik::filesystem::base_filesystem& fs,
                                                      zelvik::filesystem::path const& path,
                                                      std::error_code& ec);

}  // namespace product

namespace product_all_platforms {

// As in namespace product, for the document keyed by platform name.
std::optional<AllPlatformsProductManifest> fromVostekManifestContents(std::string const& text);
std::optional<AllPlatformsProductManifest> fromVostekManifest(
    AllPlatformsProductManifest const& manifest);
std::optional<AllPlatformsProductManifest> fromVostekManifestFile(
    zelvik::filesystem::base_filesystem& fs, zelvik::filesystem::path const& path,
    std::error_code& ec);

}  // namespace product_all_platforms

}  // namespace vostek
