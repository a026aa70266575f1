/*
 * Decides whether relative paths, followed through a release's links, leave its folder. The
 * constructor indexes the links by folded path; staysInside walks a path one component at a time
 * against that index, splicing in link targets as it meets them, and linkStaysInside reduces a
 * link to such a walk. The index points into the caller's map instead of copying it.
 */
#include "vostek/LinkResolution.h"

#include <utf8proc.h>

#include <cstdlib>
#include <deque>

namespace vostek {

using zelvik::filesystem::path;

namespace {

// More than any system follows before giving up on a chain of links.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::string foldName(std::string_view name) {
  utf8proc_uint8_t* folded = nullptr;
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                                      UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
  // Without the NULLTERM option the given length counts, so the view needs no terminator. The
  // result is malloc'ed and must be freed here.
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &folded, options);
  if (size >= 0) {
    std::string text(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(size));
    std::free(folded);
    return text;
  }
  std::string text(name);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

FoldedPath foldPath(const std::vector<std::string>& components) {
  FoldedPath folded;
  folded.reserve(components.size());
  for (const std::string& c : components) folded.push_back(foldName(c));
  return folded;
}

LinkResolver::LinkResolver(const Links& links) {
  for (const auto& link : links) folded_.emplace(foldPath(link.first.components), &link);
}

// With a link a/b to ../c, the path a/b/d becomes ../c/d seen from a, and ends inside at c/d. A
// target of ../../c would meet its second ".." with nothing left to pop and fail.
bool LinkResolver::staysInside(const std::vector<std::string>& components, bool followLast) const {
  std::deque<std::string> pending(components.begin(), components.end());
  std::vector<std::string> at;
  FoldedPath atFolded;
  int hops = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == "..") {
      if (at.empty()) return false;
      at.pop_back();
      atFolded.pop_back();
      continue;
    }
    std::string folded = foldName(component);
    if (folded == "." || folded == "..") return false;
    at.push_back(std::move(component));
    atFolded.push_back(std::move(folded));
    if (pending.empty() && !followLast) break;
    const auto link = folded_.find(atFolded);
    if (link == folded_.end()) continue;
    if (link->second->first.components != at) return false;
    // A chain this long cannot be followed at all, so it reaches nothing.
    if (++hops > kMaxLinkHops) return true;
    const path& target = link->second->second;
    if (!target.root.empty()) return false;
    // A target counts from the link's own folder, so the link's name goes before the target's
    // components are queued ahead of the rest.
    at.pop_back();
    atFolded.pop_back();
    pending.insert(pending.begin(), target.components.begin(), target.components.end());
  }
  return true;
}

bool LinkResolver::linkStaysInside(const path& link, const path& target) const {
  if (!target.root.empty()) return false;
  // Dropping the last component needs a link path that has at least one.
  std::vector<std::string> components(link.components.begin(), link.components.end() - 1);
  components.insert(components.end(), target.components.begin(), target.components.end());
  return staysInside(components, true);
}

}  // namespace vostek
