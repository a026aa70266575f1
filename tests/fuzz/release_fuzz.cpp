// Fuzz target of the release model built from a file manifest's text. Besides
// the sanitizers it checks that a valid release names nothing outside its
// folder as the system would see it: each path as the C string the system is
// handed (cut at a NUL), split at "/", with the release's own links followed
// on a volume that compares names byte for byte and on one that ignores case
// and Unicode normalisation; and that every staging name is one SHA-1. The
// model below is written apart from the release's own checks on purpose.

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LogSystem.h"
#include "vostek/Release.h"

namespace {

using zelvik::filesystem::path;
using Names = std::vector<std::string>;

void check(bool condition, const char* what, const std::string& detail = std::string()) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

// What the system reads of a path text: up to a NUL, "/"-separated, with
// empty and "." names dropped.
Names systemNames(const std::string& text) {
  const std::string cString = text.substr(0, text.find('\0'));
  Names names;
  std::size_t begin = 0;
  while (begin <= cString.size()) {
    std::size_t end = cString.find('/', begin);
    if (end == std::string::npos) end = cString.size();
    const std::string name = cString.substr(begin, end - begin);
    if (!name.empty() && name != ".") names.push_back(name);
    begin = end + 1;
  }
  return names;
}

std::string joined(const path& p) {
  std::string text;
  for (const std::string& c : p.components) text += (text.empty() ? "" : "/") + c;
  return text;
}

// Composed rather than decomposed: the same classes as the release's own
// folding, reached another way.
std::string caseless(const std::string& name) {
  utf8proc_uint8_t* out = nullptr;
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                                      UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &out, options);
  if (size < 0) {
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
  }
  std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
  std::free(out);
  return text;
}

// A volume holding the release's links, comparing names exactly or caselessly.
class Volume {
 public:
  Volume(const vostek::release& r, bool folds) : folds_(folds) {
    for (const auto& [link, target] : r.links) {
      const bool added =
          links_.emplace(key(systemNames(joined(link))), target.toUnixyPath()).second;
      check(added, "two links that the volume takes for one", joined(link));
    }
  }

  Names key(const Names& names) const {
    if (!folds_) return names;
    Names folded;
    for (const std::string& n : names) folded.push_back(caseless(n));
    return folded;
  }

  bool isLink(const Names& at) const { return links_.count(key(at)) > 0; }

  enum class End { Inside, Outside, Loop };

  // Walks `names` from the folder `at` (updated) as the system does.
  End walk(Names& at, const Names& names, bool followLast, int& hops) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "..") {
        if (at.empty()) return End::Outside;
        at.pop_back();
        continue;
      }
      at.push_back(names[i]);
      if (i + 1 == names.size() && !followLast) return End::Inside;
      const auto link = links_.find(key(at));
      if (link == links_.end()) continue;
      if (++hops > 40) return End::Loop;  // the system gives up: nothing is reached
      at.pop_back();
      if (!link->second.empty() && link->second[0] == '/') return End::Outside;
      const End end = walk(at, systemNames(link->second), true, hops);
      if (end != End::Inside) return end;
    }
    return End::Inside;
  }

  // Whether the entry at `p` is made inside the folder.
  bool placesInside(const path& p) const {
    Names at;
    int hops = 0;
    return walk(at, systemNames(joined(p)), false, hops) != End::Outside;
  }

  // Whether what the link at `p` points to is inside the folder.
  bool pointsInside(const path& p, const path& target) const {
    Names at;
    int hops = 0;
    Names parent = systemNames(joined(p));
    if (!parent.empty()) parent.pop_back();
    const End placed = walk(at, parent, true, hops);
    if (placed != End::Inside) return placed == End::Loop;
    const std::string text = target.toUnixyPath();
    if (!text.empty() && text[0] == '/') return false;
    return walk(at, systemNames(text), true, hops) != End::Outside;
  }

 private:
  bool folds_;
  std::map<Names, std::string> links_;
};

bool isSha1(const std::string& text) {
  if (text.size() != 40) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

void checkConfined(const vostek::release& r) {
  for (const bool folds : {false, true}) {
    const Volume volume(r, folds);
    const char* const mode = folds ? " (caseless)" : "";
    for (const auto& [file, entry] : r.files) {
      check(file.root.empty() && volume.placesInside(file), "file outside the folder",
            joined(file) + mode);
      check(!volume.isLink(systemNames(joined(file))), "file where a link is", joined(file) + mode);
      check(isSha1(entry.sha1), "staging name that is no SHA-1", entry.sha1);
    }
    for (const path& directory : r.directories)
      check(directory.root.empty() && volume.placesInside(directory),
            "directory outside the folder", joined(directory) + mode);
    for (const auto& [link, target] : r.links) {
      check(link.root.empty() && !link.components.empty() && volume.placesInside(link),
            "link outside the folder", joined(link) + mode);
      check(volume.pointsInside(link, target), "link pointing outside the folder",
            joined(link) + " -> " + target.toUnixyPath() + mode);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Lines go nowhere rather than into the in-memory buffer, which would grow.
  static const bool quiet = (logging::setLogHandler([](std::string_view) {}), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vostek::release r = vostek::release::fromVostekManifestContents(text);
  if (r.valid) {
    check(r.directories.count(path()) == 1, "valid release without its own folder");
    checkConfined(r);
  }
  return 0;
}
