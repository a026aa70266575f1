/*
 * Replaces registered patterns in texts through one shared instance. tryFilter locks the weak
 * pointer from getInstance for the length of the call and falls back to the plain text once the
 * instance is gone. One mutex outside the object guards the pattern map for both addFilter and
 * filter.
 */
#include "utils/StringSanitizer.h"

#include <atomic>
#include <mutex>

namespace util {
namespace {

// Built by constant initialisation, so usable from any static initialiser.
constinit std::shared_ptr<StringSanitizer> sInstance;
constinit std::once_flag sFlag;
std::recursive_mutex instanceMutex;
// Set when the instance is destroyed at exit: sInstance must not be read then.
constinit std::atomic<bool> sDestroyed{false};

}  // namespace

bool longestStringFirst::operator()(const std::string& a, const std::string& b) const {
  // With "abc" and "abcdef" registered, the longer goes first; otherwise replacing "abc" would
  // break up "abcdef" and leave "def" behind.
  if (a.size() != b.size()) return a.size() > b.size();
  return a < b;
}

StringSanitizer::~StringSanitizer() { sDestroyed = true; }

std::weak_ptr<StringSanitizer> StringSanitizer::getInstance() {
  if (sDestroyed) return {};
  std::call_once(sFlag, [] { sInstance.reset(new StringSanitizer()); });
  return sInstance;
}

void StringSanitizer::addFilter(const std::string& pattern,
                                const std::optional<std::string>& replacement) {
  if (pattern.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(instanceMutex);
  patterns_[pattern] = replacement.value_or(DEFAULT_STRING_REPLACEMENT);
}

std::string StringSanitizer::filter(const std::string& text) {
  if (text.empty()) return {};
  std::lock_guard<std::recursive_mutex> lock(instanceMutex);
  std::string result = text;
  // Each pass works on the previous one's result, so a later pattern can also match inside an
  // earlier replacement.
  for (const auto& [pattern, replacement] : patterns_)
    replaceAllOfSubstringInplace(result, pattern, replacement);
  return result;
}

std::string StringSanitizer::tryFilter(const std::string& text) {
  if (auto instance = getInstance().lock()) return instance->filter(text);
  return text;
}

void replaceAllOfSubstringInplace(std::string& text, const std::string& pattern,
                                  const std::string& replacement) {
  if (pattern.empty()) return;
  std::size_t position = 0;
  while (position < text.size()) {
    position = text.find(pattern, position);
    if (position == std::string::npos) return;
    text.replace(position, pattern.size(), replacement);
    // Stepping over the replacement keeps "a" -> "aa" from looping forever. "aaa" with "aa" -> "b"
    // gives "ba".
    position += replacement.size();
  }
}

}  // namespace util
