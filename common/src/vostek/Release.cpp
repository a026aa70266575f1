#include "vostek/Release.h"

#include "filesystem/base_filesystem.h"
#include "filesystem/read_whole_file.h"
#include "logging/LogStream.h"
#include "utils/StringUtils.h"
#include "vostek/LinkResolution.h"
#include "vostek/ManifestReaders.h"
#include "vostek/Manifests.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostek {

using zelvik::filesystem::path;

const std::string hash_of_empty_string = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

bool source_entry_sorting::operator()(const source_entry& a, const source_entry& b) const {
  if (a.size != b.size) return a.size < b.size;
  return a.kind < b.kind;
}

namespace {

// Every proper ancestor of `p`; once one is known, so are the ones above it.
void addAncestors(release& r, const path& p) {
  for (path a = p.parent_path(); !a.root.empty() || !a.components.empty(); a = a.parent_path()) {
    if (!r.directories.insert(a).second || a.components.empty()) break;
  }
}

// A manifest key must name something inside the release's folder; only a
// directory entry may name the folder itself. A name that a volume may read
// as "." or ".." once folded is refused as well.
bool staysInside(const path& p, const FoldedPath& folded, SourceType type) {
  if (!p.root.empty() || (p.components.empty() && type != SourceType::Directory)) return false;
  for (const std::string& c : p.components)
    if (c == "..") return false;
  for (const std::string& c : folded)
    if (c == "." || c == "..") return false;
  return true;
}

bool isSha1(const std::string& text) {
  if (text.size() != 40) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The system stops reading a name at a NUL, so a text holding one means
// something other than what is checked here.
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The text with each NUL written as \0, for a log line.
std::string visible(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
  return shown;
}

using Downloads = std::map<std::string, Downloadable>;

// One build of a release from a file manifest: each entry is judged and
// recorded on its own, then the links are checked against each other.
class ManifestBuilder {
 public:
  release build(const ReleaseManifest& manifest) {
    result_.valid = true;
    for (const auto& [key, entry] : *manifest.files) addEntry(key, entry);
    dropWhatLeaves();
    if (result_.valid) result_.directories.insert(path::fromAbstractPath("."));
    return std::move(result_);
  }

 private:
  void invalid() { result_.valid = false; }

  void addEntry(const std::string& key, const SourceEntry& entry) {
    const path p = path::fromUnixyPath(key);
    if (!acceptKey(key, p, *entry.type)) return invalid();
    switch (*entry.type) {
      case SourceType::Link:
        return addLink(p, entry);
      case SourceType::Directory:
        return addDirectory(p);
      case SourceType::File:
        return addFile(key, p, entry);
      default:
        return invalid();
    }
  }

  // Whether the key names a path of its own inside the release's folder.
  bool acceptKey(const std::string& key, const path& p, SourceType type) {
    if (holdsNul(key)) {
      logging::log(logging::Severity::Warning) << "path \"" << visible(key) << "\" holds a NUL...";
      return false;
    }
    FoldedPath folded = foldPath(p.components);
    if (!staysInside(p, folded, type)) {
      logging::log(logging::Severity::Warning)
          << "path \"" << key << "\" leaves the release folder...";
      return false;
    }
    // Two keys that a volume may take for one name are one path.
    if (!seen_.insert(std::move(folded)).second) {
      logging::log(logging::Severity::Warning) << "we already have this path... " << p;
      return false;
    }
    return true;
  }

  void addLink(const path& p, const SourceEntry& entry) {
    const std::optional<std::string>& target = *entry.target;
    if (!target || target->empty()) {
      logging::log(logging::Severity::Warning) << "symlink " << p << " target is empty...";
      return invalid();
    }
    if (holdsNul(*target)) {
      logging::log(logging::Severity::Warning)
          << "symlink " << p << " target \"" << visible(*target) << "\" holds a NUL...";
      return invalid();
    }
    addAncestors(result_, p);
    result_.links[p] = path::fromUnixyPath(*target);
  }

  void addDirectory(const path& p) {
    result_.directories.insert(p);
    addAncestors(result_, p);
  }

  void addFile(const std::string& key, const path& p, const SourceEntry& entry) {
    const Downloads& downloads = *entry.downloads;
    const auto raw = downloads.find("raw");
    if (raw == downloads.end()) {
      logging::log(logging::Severity::Warning) << "File " << p << " has no raw download entry.\n";
      return invalid();
    }
    // The content SHA-1 names the file's staging object.
    const std::string& sha1 = *raw->second.sha1;
    if (!isSha1(sha1)) {
      logging::log(logging::Severity::Warning)
          << "File \"" << key << "\" has an invalid sha1 \"" << visible(sha1) << "\"...";
      return invalid();
    }
    const file_entry file{sha1,
                          *entry.executable ? permissions::executable : permissions::not_executable,
                          *raw->second.size};
    if (!addSources(key, p, file, downloads)) {
      logging::log(logging::Severity::Warning) << "file " << p << ", has no downloads...";
      return invalid();
    }
    addAncestors(result_, p);
    result_.files[p] = file;
  }

  // Adds the file's downloads to the sources of its content; false when none
  // of them can be fetched and checked.
  bool addSources(const std::string& key, const path& p, const file_entry& file,
                  const Downloads& downloads) {
    bool counted = false;
    for (const auto& [name, download] : downloads) {
      const std::string& url = *download.url;
      if (url.empty()) {
        logging::log(logging::Severity::Warning)
            << "ignoring " << name << " source of " << p << " without an URL...";
        continue;
      }
      if (holdsNul(*download.sha1)) {
        logging::log(logging::Severity::Warning)
            << "source " << visible(name) << " of \"" << key << "\" has a sha1 holding a NUL...";
        invalid();
        continue;
      }
      // A variant whose hash is of another kind cannot be checked once
      // fetched: it is skipped like one without a URL, the others still serve.
      if (!isSha1(*download.sha1)) {
        logging::log(logging::Severity::Warning)
            << "ignoring " << name << " source of \"" << key << "\" with an invalid sha1 \""
            << *download.sha1 << "\"...";
        continue;
      }
      CompressionType compression = CompressionType::Unknown;
      reflection::fromString<CompressionType, util::CaseInsensitiveCompare>(name, compression);
      result_.sources[file.sha1].insert(
          {source_kind::download, compression, *download.sha1, url, *download.size});
      counted = true;
    }
    return counted;
  }

  // Links are judged once all are known, since one link can climb out
  // through another, and so is every path that passes through a link; each
  // against all the links, as the system would meet them.
  void dropWhatLeaves() {
    if (result_.links.empty()) return;
    std::vector<path> leaving;
    {
      const LinkResolver resolver(result_.links);
      for (const auto& [link, target] : result_.links) {
        if (resolver.linkStaysInside(link, target)) continue;
        logging::log(logging::Severity::Warning)
            << "symlink \"" << link.toUnixyPath() << "\" target \"" << target.toUnixyPath()
            << "\" leaves the release folder...";
        leaving.push_back(link);
      }
      const auto passesOut = [&resolver](const path& p) {
        if (resolver.staysInside(p.components, false)) return false;
        logging::log(logging::Severity::Warning)
            << "path \"" << p.toUnixyPath() << "\" leaves the release folder...";
        return true;
      };
      for (const auto& [file, entry] : result_.files)
        if (passesOut(file)) leaving.push_back(file);
      for (const path& directory : result_.directories)
        if (passesOut(directory)) leaving.push_back(directory);
    }
    if (!leaving.empty()) invalid();
    for (const path& p : leaving) {
      result_.links.erase(p);
      result_.files.erase(p);
      result_.directories.erase(p);
    }
  }

  release result_;
  std::set<FoldedPath> seen_;
};

}  // namespace

release release::fromVostekManifest(const ReleaseManifest& manifest) {
  return ManifestBuilder().build(manifest);
}

release release::fromVostekManifestContents(const std::string& text) {
  const std::optional<ReleaseManifest> manifest = readReleaseManifest(text);
  if (!manifest) return {};
  return fromVostekManifest(*manifest);
}

release release::fromVostekManifestFile(zelvik::filesystem::base_filesystem& fs, const path& file,
                                        std::error_code& error) {
  std::string text;
  if (!zelvik::filesystem::readWholeFile(fs, file, text, error)) return {};
  return fromVostekManifestContents(text);
}

}  // namespace vostek
