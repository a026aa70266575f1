/*
 * Keeps the list of strings to scrub and replaces them in report texts. ScrubList::add fills the
 * list and ScrubList::filter runs a text through it entry by entry, both under the same mutex. The
 * free functions above them hold no state and take no lock.
 */
#include "sentry/SentryScrubList.h"

#include <algorithm>

#include "logging/LogStream.h"
#include "utils/StringSanitizer.h"

namespace sentry {

namespace {
// Shorter strings would scrub ordinary words out of every report.
constexpr std::size_t kMinimumLength = 4;
}  // namespace

std::string replaceAll(std::string text, const std::string& pattern,
                       const std::string& replacement) {
  util::replaceAllOfSubstringInplace(text, pattern, replacement);
  return text;
}

std::string filterBlacklistedString(const std::string& text, const std::vector<std::string>& list,
                                    const std::string& replacement) {
  // One copy is made, and every entry then works on it in place.
  std::string result = text;
  for (const auto& entry : list) util::replaceAllOfSubstringInplace(result, entry, replacement);
  return result;
}

namespace details {

std::string ScrubList::add(const std::string& text) {
  // The length counts bytes, so "abc" is handed back without being registered, and the caller gets
  // the same return value either way.
  if (text.size() < kMinimumLength) return text;
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated text leaves before the list grows or a log line is written.
  if (std::find(list_.begin(), list_.end(), text) != list_.end()) return text;
  list_.push_back(text);
  // Texts that were escaped for JSON or C carry each backslash doubled.
  std::string doubled = replaceAll(text, "\\", "\\\\");
  // A text without a backslash comes out of the doubling unchanged and is stored once; one with a
  // backslash takes two entries, the plain form first.
  if (doubled != text) list_.push_back(std::move(doubled));
  logging::log(logging::Severity::Debug, __FILE__, __LINE__)
      << "The string '" << text << "' was added to the logging blacklist";
  return text;
}

std::string ScrubList::filter(const std::string& text) const {
  // Held for the whole replacement, because an add in between could reallocate the list while it
  // is being walked.
  std::lock_guard<std::mutex> lock(mutex_);
  return filterBlacklistedString(text, list_, "...");
}

std::vector<std::string> ScrubList::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return list_;
}

}  // namespace details
}  // namespace sentry
