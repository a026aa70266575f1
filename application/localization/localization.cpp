#include "application/localization/localization.h"

#include <string_view>

namespace {

constexpr std::string_view kPlaceholder = "<game>";
constexpr std::string_view kGameName = "Taldercon";

std::string replacePlaceholders(std::string text) {
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + kGameName.size())) {
    text.replace(at, kPlaceholder.size(), kGameName);
  }
  return text;
}

}  // namespace

Localization::Localization(const std::string&) {}

std::string Localization::localize(const std::string& text) const {
  std::string key = text;
  for (char& c : key) {
    if (c == '\n') c = ' ';
  }
  const auto found = translations.find(key);
  return replacePlaceholders(found != translations.end() ? found->second : text);
}
