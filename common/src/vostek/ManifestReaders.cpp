/*
 * Turns JSON text into typed manifest records. The text readers all end in readManifest, which
 * fills a record through reflection and hands it out only if no error was collected on the way.
 * The functions in the two nested namespaces put an empty-text check in front of that, and their
 * file variants load the text through fromFile before passing it to the same check.
 */
#include "vostek/ManifestReaders.h"

#include <json/json.h>

#include "filesystem/read_whole_file.h"
#include "logging/LogStream.h"
#include "reflection/JsonReader.h"
#include "reflection/TypeInfo.h"
#include "sentry/SentryStreams.h"

namespace vostek {

namespace {

// Every document type reports under this one name, release manifests too.
constexpr char kDocumentName[] = "ProductManifest.json";

// `contents` is the callable that turns the loaded text into a document. It runs only after a
// successful read, so an empty result with `ec` clear means the text was turned down, not that the
// file was unreadable.
template <typename T, typename Contents>
std::optional<T> fromFile(zelvik::filesystem::base_filesystem& fs,
                          zelvik::filesystem::path const& path, std::error_code& ec,
                          Contents contents) {
  std::string text;
  if (!zelvik::filesystem::readWholeFile(fs, path, text, ec)) return std::nullopt;
  return contents(text);
}

}  // namespace

// The static flag exists once per T, so each instantiation calls init() on its own first use; this
// relies on init() tolerating repeated calls.
template <typename T>
std::optional<T> readManifest(std::string const& text) {
  // The map documents register nowhere else; without this a product
  // manifest would read as an empty map without any error.
  static bool const registered = (init(), true);
  (void)registered;
  T document{};
  // Parsing and deserialising share this context, and deserialize runs even when parsing failed.
  // The single check after both therefore covers either kind of error, and a partly filled
  // document is dropped.
  reflection::json::ParseRootContext context([] { return std::string(kDocumentName); });
  Json::Value value = reflection::json::valueFromString(text, context);
  reflection::json::deserialize(reflection::TypeInfo::getMutable<T>(), &document, value, context);
  if (!context.hasErrors()) {
    return document;
  }
  for (auto const& [location, message] : context.getErrors()) {
    // One statement: the log line and an event with the same text.
    sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
        << logging::log(logging::Severity::Error) << "Error parsing manifest: " << location << ": "
        << message;
  }
  return std::nullopt;
}

// The template's body is visible only in this source file, so a further document type needs its
// instantiation here and a matching extern declaration in the header.
template std::optional<ProductManifest> readManifest<ProductManifest>(std::string const&);
template std::optional<ReleaseManifest> readManifest<ReleaseManifest>(std::string const&);
template std::optional<AllPlatformsProductManifest> readManifest<AllPlatformsProductManifest>(
    std::string const&);

std::optional<ProductManifest> readProductManifest(std::string const& text) {
  return readManifest<ProductManifest>(text);
}

// Unlike the fromVostekManifestContents functions, this has no check for empty text, which goes to
// the parser like any other.
std::optional<ReleaseManifest> readReleaseManifest(std::string const& text) {
  return readManifest<ReleaseManifest>(text);
}

std::optional<AllPlatformsProductManifest> readAllPlatformsProductManifest(
    std::string const& text) {
  return readManifest<AllPlatformsProductManifest>(text);
}

namespace product {

std::optional<ProductManifest> fromVostekManifestContents(std::string const& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return readProductManifest(text);
}

std::optional<ProductManifest> fromVostekManifest(ProductManifest const& manifest) {
  return manifest;
}

std::optional<ProductManifest> fromVostekManifestFile(zelvik::filesystem::base_filesystem& fs,
                                                      zelvik::filesystem::path const& path,
                                                      std::error_code& ec) {
  // An empty file gives an empty result with `ec` clear and nothing logged, since the contents
  // function returns before parsing.
  return fromFile<ProductManifest>(fs, path, ec, fromVostekManifestContents);
}

}  // namespace product

namespace product_all_platforms {

std::optional<AllPlatformsProductManifest> fromVostekManifestContents(std::string const& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return readAllPlatformsProductManifest(text);
}

std::optional<AllPlatformsProductManifest> fromVostekManifest(
    AllPlatformsProductManifest const& manifest) {
  return manifest;
}

std::optional<AllPlatformsProductManifest> fromVostekManifestFile(
    zelvik::filesystem::base_filesystem& fs, zelvik::filesystem::path const& path,
    std::error_code& ec) {
  return fromFile<AllPlatformsProductManifest>(fs, path, ec, fromVostekManifestContents);
}

}  // namespace product_all_platforms

}  // namespace vostek
