#pragma once

#include <map>
#include <string>

namespace embedded {
class Filesystem;
}  // namespace embedded

// The translations of one locale's embedded catalogue.
class Localization {
 public:
  // Reads the catalogue "<locale>.json" (the tag exactly as given). A missing
  // catalogue logs an Error line; one with any parse error contributes
  // nothing. Never fails or throws: without translations every text stays
  // English.
  explicit Localization(const std::string& locale);
  // The same, from another library of catalogues.
  Localization(const std::string& locale, const embedded::Filesystem& catalogues);

  // The translation of text (looked up with each line feed read as a blank),
  // else text itself with an Error line; in either case with every "<game>"
  // replaced by the game's name.
  std::string localize(const std::string& text) const;

 private:
  // English text in its lookup form to its non-empty translation.
  std::map<std::string, std::string> translations;
};
