/*
 * Keeps one process-wide list of library credits and turns it into JSON text. Two embedded texts
 * seed the list on first use, and later merges go through the same routine, which drops entries
 * already known by name and version. Reading and writing both rely on the reflected description of
 * Credits, not on field code here.
 */
#include "application/Credits.h"

#include <cstring>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include <json/writer.h>

#include "embedded/credits.h"
#include "reflection/JsonParseContext.h"
#include "reflection/JsonReader.h"
#include "reflection/JsonWriter.h"
#include "reflection/Registration.h"

namespace {

// An embedded text; the empty text should the build lack it.
const char* embeddedText(std::string_view name) {
  const auto file = embedded::credits::get_filesystem().open(name);
  // The pointer outlives the File copy because it refers to static bytes; their trailing NUL lets
  // internalMergeCredits use strlen.
  return file ? file->begin() : "";
}

// The list, built on the first call (safe against concurrent first calls) and
// destroyed at exit.
Credits& internalGetCredits() {
  static Credits credits = [] {
    Credits built;
    internalMergeCredits(built, COMMON_LICENSES);
    internalMergeCredits(built, CURL_LICENSES);
    return built;
  }();
  return credits;
}

}  // namespace

// Both pointers are set while globals are initialized, so the list must not be requested from
// another file's global initializer, which may run earlier.
const char* const COMMON_LICENSES = embeddedText("common_licenses.json");
const char* const CURL_LICENSES = embeddedText("curl_licenses.json");

void registerLicenseTypes() { reflection::registerType<Credits>(); }

void internalMergeCredits(Credits& target, const char* json) {
  reflection::json::ParseRootContext context([] { return std::string("Ignored"); });
  Json::Value value =
      reflection::json::valueFromString(std::string_view(json, std::strlen(json)), context);
  Credits read;
  reflection::json::deserialize(reflection::TypeInfo::getMutable<Credits>(), &read, value, context);
  // Whatever was read is used; the text's problems are not reported.
  std::set<std::pair<std::string, std::string>> known;
  for (const LicenseInfo& entry : *target.libraries) known.emplace(*entry.name, *entry.version);
  for (const LicenseInfo& entry : *read.libraries) {
    // emplace also records the new pair, so repeats inside json are caught too: with (a, 1) in
    // target, the entries (a, 1), (a, 2), (a, 2) add just one, (a, 2).
    if (known.emplace(*entry.name, *entry.version).second) target.libraries->push_back(entry);
  }
}

Credits& getCredits() { return internalGetCredits(); }

void mergeCredits(const char* json) { internalMergeCredits(internalGetCredits(), json); }

std::string getSerializedCredits() {
  const Json::Value value = reflection::json::serialize(reflection::TypeInfo::getMutable<Credits>(),
                                                        &internalGetCredits());
  std::ostringstream text;
  text << value;
  return text.str();
}
