/*
 * Gives tests an HTTP service whose content is a folder on disk. Both constructors start an
 * HttpTestServer without TLS on that folder; put() and remove() then change files directly in the
 * folder, and requests() asks the server what it has recorded. URLs are cut down in two steps:
 * pathOf() keeps the query, as the request record needs it, and fileOf() goes on to drop the query
 * and leading slashes to get a file name.
 */
#include "support/ContentService.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>

#include "reflection/JsonWriter.h"
#include "reflection/TypeInfo.h"

namespace test_support {

// Relies on the member order: ownFolder_ is declared before folder_, which is initialised from it,
// and server_ comes last, so it is destroyed before the folder it serves.
ContentService::ContentService(int port)
    : ownFolder_(std::make_unique<TempDir>()), folder_(ownFolder_->dir()) {
  server_ = std::make_unique<HttpTestServer>(
      HttpTestServer::Options{std::nullopt, port, folder_.toUnixyPath()});
}

ContentService::ContentService(const zelvik::filesystem::path& folder, int port) : folder_(folder) {
  server_ = std::make_unique<HttpTestServer>(
      HttpTestServer::Options{std::nullopt, port, folder_.toUnixyPath()});
}

std::string ContentService::pathOf(const std::string& urlOrPath) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (urlOrPath.starts_with(scheme)) {
      // The search starts behind the scheme, or the slashes of "://" would be found first. A URL
      // that ends after its host gives "/".
      const auto slash = urlOrPath.find('/', scheme.size());
      return slash == std::string::npos ? "/" : urlOrPath.substr(slash);
    }
  }
  return urlOrPath;
}

std::string ContentService::fileOf(const std::string& urlOrPath) const {
  std::string path = pathOf(urlOrPath);
  // For example, "/a/b.json?x=1" becomes "a/b.json". The slashes have to go because joining
  // std::filesystem paths with an absolute right side discards the folder on the left.
  path = path.substr(0, path.find('?'));
  while (path.starts_with("/")) path.erase(0, 1);
  if (path.empty()) ADD_FAILURE() << "no file to serve for " << urlOrPath;
  return path;
}

void ContentService::put(const std::string& urlOrPath, std::string_view content) const {
  const std::filesystem::path file =
      std::filesystem::path(folder_.toUnixyPath()) / fileOf(urlOrPath);
  std::error_code error;
  // A failure here is not reported by itself; fopen() then fails on the absent folder and that
  // fails the test.
  std::filesystem::create_directories(file.parent_path(), error);
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(content.data(), 1, content.size(), out) != content.size()) {
    ADD_FAILURE() << "cannot write " << file;
  }
  if (out) std::fclose(out);
}

void ContentService::remove(const std::string& urlOrPath) const {
  std::error_code error;
  // The error_code overload keeps an absent file from being an exception or a test failure.
  std::filesystem::remove(std::filesystem::path(folder_.toUnixyPath()) / fileOf(urlOrPath), error);
}

std::vector<RecordedRequest> ContentService::requests(const std::string& urlOrPath) {
  return server_->requests(urlOrPath.empty() ? std::string() : pathOf(urlOrPath));
}

vostek::Release manifestRelease(const std::string& version, const std::string& manifestUrl,
                                const std::string& manifestSha1, unsigned int group, int progress,
                                unsigned long long size) {
  vostek::Release release;
  release.availability->group = group;
  release.availability->progress = progress;
  release.manifest->sha1 = manifestSha1;
  release.manifest->size = size;
  release.manifest->url = manifestUrl;
  release.version->name = version;
  return release;
}

std::string launcherManifestText(const vostek::ProductManifest& manifest) {
  vostek::init();
  const Json::Value value = reflection::json::serialize(
      reflection::TypeInfo::getMutable<vostek::ProductManifest>(), &manifest);
  Json::StreamWriterBuilder writer;
  // An empty indentation makes JsonCpp write the whole document on one line.
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

}  // namespace test_support
