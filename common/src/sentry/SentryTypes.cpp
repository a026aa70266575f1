/*
 * Turns enum values into text; the sent names come from the header's maps, looked up with find so
 * that an unlisted value gives "unknown" rather than an exception.
 */
#include "sentry/SentryTypes.h"

namespace sentry::details {

std::string severityToString(const Severity& severity) {
  const auto found = severityMapping.find(severity);
  return found == severityMapping.end() ? "unknown" : found->second;
}

std::string categoryToString(const Category& category) {
  const auto found = categoryMapping.find(category);
  return found == categoryMapping.end() ? "unknown" : found->second;
}

std::string severityDisplayName(const Severity& severity) {
  return std::string(reflection::toString(severity));
}

}  // namespace sentry::details
