#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sentry {

// The text with every occurrence of pattern replaced, left to right; the
// search goes on after each inserted replacement, so it is never searched
// again. An empty pattern leaves the text unchanged.
std::string replaceAll(std::string text, const std::string& pattern,
                       const std::string& replacement);

// replaceAll of every entry in list order, each applied to the output of the
// ones before.
std::string filterBlacklistedString(const std::string& text, const std::vector<std::string>& list,
                                    const std::string& replacement);

namespace details {

// The strings that must never leave the machine. Only grows; safe for
// concurrent use.
class ScrubList {
 public:
  // Registers text (at least 4 bytes, once) and, when it holds a backslash,
  // its form with every backslash doubled. Returns text.
  std::string add(const std::string& text);
  // The text with every registered string replaced by "...", in insertion order.
  std::string filter(const std::string& text) const;
  // The registered strings in insertion order.
  std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> list_;
};

}  // namespace details
}  // namespace sentry
