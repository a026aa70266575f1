/*
 * Builds a release manifest as JSON, entry by entry, and keeps the bytes its downloads name. Both
 * ways of adding a file pass content through object(), which hashes it and stores the bytes under
 * that SHA-1 if they get a URL; text() wraps the entries in one document.
 */
#include "update/update_support.h"

#include "lzma/lzma_fixtures.h"
#include "utils/SHA1.h"

namespace update_test {

void ReleaseFiles::file(const std::string& p, const std::string& content, bool executable,
                        Encoding encoding) {
  Json::Value& entry = files_[p];
  // Starts the entry afresh, so a path that was a link before keeps no target.
  entry = Json::Value(Json::objectValue);
  entry["type"] = "file";
  entry["executable"] = executable;
  entry["downloads"]["raw"] = object(content, encoding != Encoding::Lzma);
  if (encoding != Encoding::Raw)
    entry["downloads"]["lzma"] = object(lzma_fixtures::encode(content), true);
}

void ReleaseFiles::fileEncodedAs(const std::string& p, const std::string& content,
                                 const std::string& encoding) {
  file(p, content, false, Encoding::Raw);
  files_[p]["downloads"]["raw"]["url"] = "";
  files_[p]["downloads"][encoding] = object(content, true);
}

std::string ReleaseFiles::text() const {
  Json::Value document;
  document["files"] = files_;
  return Json::writeString(Json::StreamWriterBuilder(), document);
}

Json::Value ReleaseFiles::object(const std::string& bytes, bool withUrl) {
  const std::string sha1 = SHA1::from_string(bytes);
  Json::Value download;
  download["sha1"] = sha1;
  download["size"] = Json::UInt64(bytes.size());
  download["url"] = withUrl ? objectUrl(sha1) : "";
  // Bytes without a URL are not offered. Stored ones stay when their file is replaced or removed,
  // so a copied release still holds its old objects.
  if (withUrl) objects_[sha1] = bytes;
  return download;
}

}  // namespace update_test
