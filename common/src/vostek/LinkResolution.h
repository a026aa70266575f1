#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/path.h"

namespace vostek {

// A name as a volume that ignores case and Unicode normalisation compares it:
// canonical decomposition, full case folding, default-ignorable code points
// dropped. A name that is not UTF-8 (such a volume refuses it) has only its
// ASCII letters folded. Folding more than any volume does only makes more
// names meet, so the checks built on it err on the side of refusing.
std::string foldName(std::string_view name);

// The components of a path, each folded.
using FoldedPath = std::vector<std::string>;
FoldedPath foldPath(const std::vector<std::string>& components);

// Follows relative paths through one release's own links as the system
// would, on a volume that compares names byte for byte and on one that folds
// them alike: a component that names a link only once folded (so whether it
// is followed depends on the volume), or that folds to "." or "..", never
// stays inside. The links must hold no two keys that fold alike, and must
// outlive the resolver unchanged.
class LinkResolver {
 public:
  using Links = std::map<zelvik::filesystem::path, zelvik::filesystem::path,
                         zelvik::filesystem::fast_path_compare>;

  explicit LinkResolver(const Links& links);

  // Whether `components`, taken from the release's folder with every link on
  // the way followed (the last component too when `followLast`), stay inside
  // the folder. ".." above the folder, or a link to a rooted target, leaves it.
  bool staysInside(const std::vector<std::string>& components, bool followLast) const;
  // Whether the link's target, followed from the link's own folder, stays
  // inside; a rooted target never does.
  bool linkStaysInside(const zelvik::filesystem::path& link,
                       const zelvik::filesystem::path& target) const;
  // Whether there is any link to follow.
  bool empty() const { return folded_.empty(); }

 private:
  std::map<FoldedPath, const Links::value_type*> folded_;
};

}  // namespace vostek
