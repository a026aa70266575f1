#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace util {

// Replacement used by StringSanitizer::addFilter when none is given.
inline constexpr const char* DEFAULT_STRING_REPLACEMENT = "...";

// Longer texts first; equal lengths in byte-wise order, so two different
// patterns never share an entry.
struct longestStringFirst {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Process-wide filter for every text written to the log or to breadcrumbs:
// registered patterns are replaced, longest first. Safe for concurrent use.
class StringSanitizer : public std::enable_shared_from_this<StringSanitizer> {
 public:
  ~StringSanitizer();
  StringSanitizer(const StringSanitizer&) = delete;
  StringSanitizer& operator=(const StringSanitizer&) = delete;

  // The one instance, created on the first call; empty once it has been
  // destroyed at exit.
  static std::weak_ptr<StringSanitizer> getInstance();

  // Registers a pattern with its replacement ("..." when none is given); a
  // pattern registered before gets the new replacement. An empty pattern is
  // ignored.
  void addFilter(const std::string& pattern,
                 const std::optional<std::string>& replacement = std::nullopt);

  // The text with every occurrence of every pattern replaced, one pass per
  // pattern, longest pattern first.
  std::string filter(const std::string& text);

  // filter() of the instance while it exists, else an unchanged copy.
  static std::string tryFilter(const std::string& text);

 private:
  StringSanitizer() = default;

  std::map<std::string, std::string, longestStringFirst> patterns_;
};

// Replaces every non-overlapping occurrence of pattern (not empty) in text,
// left to right; a replacement is never searched again.
void replaceAllOfSubstringInplace(std::string& text, const std::string& pattern,
                                  const std::string& replacement);

}  // namespace util
