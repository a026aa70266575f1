#include "vostek/ManifestReaders.h"

#include <json/json.h>

#include <cstdint>

#include "logging/LogStream.h"
#include "reflection/JsonReader.h"
#include "reflection/TypeInfo.h"
#include "sentry/SentryStreams.h"

namespace vostek {

namespace {

// Every document type reports under this one name, release manifests too.
constexpr char kDocumentName[] = "ProductManifest.json";

template <typename T, typename Contents>
std::optional<T> fromFile(zelvik::filesystem::base_filesystem& fs,
                          zelvik::filesystem::path const& path, std::error_code& ec,
                          Contents contents) {
  std::int64_t const size = fs.file_size(path, ec);
  if (ec) {
    return std::nullopt;
  }
  // Something other than a regular file reports -1 without an error; that
  // must never become a read of 2^64 - 1 bytes.
  if (size < 0) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  zelvik::filesystem::file_handle handle = fs.open_file(path, "rb", ec);
  if (ec) {
    return std::nullopt;
  }
  std::string text;
  bool const read = fs.read_file(handle, text, static_cast<unsigned long>(size), ec);
  std::error_code closeError;
  fs.close_file(handle, closeError);
  if (!read) {
    if (!ec) {
      ec = std::make_error_code(std::errc::io_error);
    }
    return std::nullopt;
  }
  ec = std::error_code(0, std::system_category());
  return contents(text);
}

}  // namespace

template <typename T>
std::optional<T> readManifest(std::string const& text) {
  T document{};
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

template std::optional<ProductManifest> readManifest<ProductManifest>(std::string const&);
template std::optional<ReleaseManifest> readManifest<ReleaseManifest>(std::string const&);
template std::optional<AllPlatformsProductManifest> readManifest<AllPlatformsProductManifest>(
    std::string const&);

std::optional<ProductManifest> readProductManifest(std::string const& text) {
  return readManifest<ProductManifest>(text);
}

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
