/*
 * Translates the program's English texts with an embedded catalogue chosen by locale. The
 * constructor parses the catalogue once into a flat map from text to first translation; localize
 * then reads that map and fills in the game's name. A catalogue that cannot be used leaves the map
 * empty, so lookups fall back to English.
 */
#include "application/localization/localization.h"

#include <map>
#include <string_view>
#include <vector>

#include "embedded/locale.h"
#include "logging/LogStream.h"
#include "reflection/JsonParseContext.h"
#include "reflection/JsonReader.h"
#include "reflection/StructField.h"

namespace {

constexpr std::string_view kPlaceholder = "<game>";
constexpr std::string_view kGameName = "Taldercon";

struct LocaleData : reflection::ReflectedStruct {
  REFLECTED_STRUCT(LocaleData);
  // English text to its translations; only the first is used.
  REFLECTED_FIELD(messages, std::map<std::string, std::vector<std::string>>);
};

// The shape read is {"domain": ..., "locale_data": {"messages": {"text": ["translation", ...]}}}.
struct LocalizationFile : reflection::ReflectedStruct {
  REFLECTED_STRUCT(LocalizationFile);
  REFLECTED_FIELD(domain, std::string);
  REFLECTED_FIELD(locale_data, LocaleData);
};

// Reads the catalogue of locale into file; false when there is none or it
// has any error.
bool loadLocale(const std::string& locale, const embedded::Filesystem& catalogues,
                LocalizationFile& file) {
  const std::string name = locale + ".json";
  const auto bytes = catalogues.open(name);
  if (!bytes) {
    logging::log(logging::Severity::Error) << "No locale matching [" << name << "] found.";
    return false;
  }
  reflection::json::ParseRootContext context([] { return std::string("test"); });
  Json::Value value = reflection::json::valueFromString(bytes->view(), context);
  reflection::json::deserialize(reflection::TypeInfo::getMutable<LocalizationFile>(), &file, value,
                                context);
  // Parsing and deserializing report into the same context, so this one test covers both steps.
  if (!context.hasErrors()) return true;
  for (const auto& [location, message] : context.getErrors())
    logging::log(logging::Severity::Debug) << location << ": " << message;
  return false;
}

std::string replacePlaceholders(std::string text) {
  // The search resumes behind the inserted name: in "<game> and <game>" the match at 0 becomes
  // nine characters, and the next one is found at 14.
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + kGameName.size())) {
    text.replace(at, kPlaceholder.size(), kGameName);
  }
  return text;
}

}  // namespace

Localization::Localization(const std::string& locale)
    : Localization(locale, embedded::locale::get_filesystem()) {}

Localization::Localization(const std::string& locale, const embedded::Filesystem& catalogues) {
  LocalizationFile file;
  if (!loadLocale(locale, catalogues, file)) return;
  for (const auto& [text, list] : file.locale_data->messages.value) {
    // Entries without a usable first translation are left out, so localize treats them as missing
    // and does not return an empty text.
    if (!list.empty() && !list.front().empty()) translations.emplace(text, list.front());
  }
}

std::string Localization::localize(const std::string& text) const {
  // Works on a copy: a line feed between two words is looked up as a blank, while the English
  // fallback keeps the line break of text.
  std::string key = text;
  for (char& c : key) {
    if (c == '\n') c = ' ';
  }
  const auto found = translations.find(key);
  if (found != translations.end()) return replacePlaceholders(found->second);
  logging::log(logging::Severity::Error) << "No translation found for \"" << key << "\"";
  return replacePlaceholders(text);
}
