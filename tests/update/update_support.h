#pragma once

// A file manifest under construction and the objects its downloads name, as
// a content service would publish them.

#include <json/json.h>

#include <map>
#include <string>

namespace update_test {

enum class Encoding { Raw, Lzma, Both };

class ReleaseFiles {
 public:
  // Objects are named urlBase + "/objects/" + the SHA-1 of their bytes.
  explicit ReleaseFiles(std::string urlBase) : urlBase_(std::move(urlBase)) {}

  void dir(const std::string& p) { files_[p]["type"] = "directory"; }
  void link(const std::string& p, const std::string& target) {
    files_[p]["type"] = "link";
    files_[p]["target"] = target;
  }
  // A raw download always (the release model needs its SHA-1); with Lzma
  // the raw one's URL is empty, so that only the LZMA object is usable.
  void file(const std::string& p, const std::string& content, bool executable = false,
            Encoding encoding = Encoding::Raw);
  // Offered only as an object of the named encoding whose bytes are the
  // content itself (the raw download has no URL).
  void fileEncodedAs(const std::string& p, const std::string& content, const std::string& encoding);
  void remove(const std::string& p) { files_.removeMember(p); }

  std::string text() const;
  // SHA-1 of the bytes to the bytes, of every object named so far.
  const std::map<std::string, std::string>& objects() const { return objects_; }
  std::string objectUrl(const std::string& sha1) const { return urlBase_ + "/objects/" + sha1; }

 private:
  Json::Value object(const std::string& bytes, bool withUrl);

  std::string urlBase_;
  std::map<std::string, std::string> objects_;
  Json::Value files_{Json::objectValue};
};

}  // namespace update_test
