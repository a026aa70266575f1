#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Byte-string helpers. Arguments are read, never kept.
namespace util {

// Every byte mapped on its own through the ctype facet of "en_US.UTF8", or of
// the user's environment locale, or of the classic locale when neither can be
// made. Never throws.
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Same length and equal bytes after ASCII upper-casing; bytes from 0x80 up
// must match exactly.
bool compareNoCase(std::string_view a, std::string_view b);

struct CaseInsensitiveCompare {
  bool operator()(std::string_view a, std::string_view b) const { return compareNoCase(a, b); }
};

// Strict ordering on lower-cased signed bytes (bytes from 0x80 up sort first);
// a proper prefix is the lesser.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// std::hash<std::string> of toLower(text).
struct CaseInsensitiveHash {
  std::size_t operator()(std::string_view text) const;
};

// Byte-for-byte, case-sensitive; an empty prefix begins every text.
bool startsWith(std::string_view text, std::string_view prefix);

// Strips the six ASCII white-space bytes from both ends.
std::string trim(std::string_view text);

// Splits on blanks outside double quotes; the quotes stay in the pieces and
// empty pieces are kept, so the empty text gives one empty piece.
std::vector<std::string> splitQuotedStrings(std::string_view text);

// One random byte from a fresh device-seeded engine (clock-seeded when no
// random device can be opened). Never throws.
unsigned char randomByte();

// count random bytes as 2 * count lowercase hexadecimal digits.
std::string generateHex(unsigned int count);

// generateHex(16).
std::string createHexId();

}  // namespace util
