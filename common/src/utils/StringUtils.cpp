/*
 * Byte-wise text helpers and random hexadecimal ids. Two kinds of case mapping live side by side:
 * toLower, toUpper and the hash go through a locale's ctype facet, while compareNoCase and
 * CaseInsensitiveLess use upperByte and lowerByte, which change bytes below 0x80 only. The id
 * functions build on each other, from randomByte through generateHex to createHexId.
 */
#include "utils/StringUtils.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <locale>
#include <random>
#include <stdexcept>

namespace util {
namespace {

// std::locale's constructor throws for a name the system doesn't know, so each attempt has its own
// try; the classic locale needs no lookup and ends the chain.
std::locale caseLocale() {
  try {
    return std::locale("en_US.UTF8");
  } catch (const std::exception&) {
  }
  // The environment may name a locale that is not installed.
  try {
    return std::locale("");
  } catch (const std::exception&) {
  }
  return std::locale::classic();
}

template <typename Map>
std::string mapBytes(std::string_view text, Map map) {
  std::string result(text);
  // The facet belongs to the locale, so this local copy must outlive the loop that uses the
  // reference.
  const std::locale locale = caseLocale();
  const auto& facet = std::use_facet<std::ctype<char>>(locale);
  for (char& c : result) c = map(facet, c);
  return result;
}

// toupper/tolower take an int that must be EOF or an unsigned char value;
// bytes from 0x80 up are left as they are, as a signed char would leave them.
int upperByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 ? std::toupper(u) : static_cast<signed char>(c);
}

int lowerByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 ? std::tolower(u) : static_cast<signed char>(c);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string toLower(std::string_view text) {
  return mapBytes(text, [](const std::ctype<char>& f, char c) { return f.tolower(c); });
}

std::string toUpper(std::string_view text) {
  return mapBytes(text, [](const std::ctype<char>& f, char c) { return f.toupper(c); });
}

bool compareNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperByte(a[i]) != upperByte(b[i])) return false;
  }
  return true;
}

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes from 0x80 up come back negative, for example 0xC3 as -61, and so sort before ASCII.
    const int x = lowerByte(a[i]);
    const int y = lowerByte(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::size_t CaseInsensitiveHash::operator()(std::string_view text) const {
  return std::hash<std::string>{}(toLower(text));
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  // For text of white space only, begin has met end, and the result is empty.
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitQuotedStrings(std::string_view text) {
  std::vector<std::string> result;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    // The text a "b c" d gives the pieces a, "b c" and d. Two blanks in a row give an empty piece
    // between them, and after an unclosed quote the rest stays in one piece.
    if (!quoted && c == ' ') {
      result.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before the next piece is
      // collected.
      current.clear();
      continue;
    }
    if (c == '"') quoted = !quoted;
    current.push_back(c);
  }
  result.push_back(std::move(current));
  return result;
}

// Device and engine are local to the call, so there is no generator state to share between
// threads; the price is a new device and a new seeding for every byte.
unsigned char randomByte() {
  unsigned int seed = 0;
  try {
    std::random_device device("/dev/urandom");
    seed = device();
  } catch (const std::exception&) {
    // No random device: the clock is a weaker seed, but nothing may throw.
    seed = static_cast<unsigned int>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> distribution(0, 255);
  return static_cast<unsigned char>(distribution(engine));
}

std::string generateHex(unsigned int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  // Widened before doubling, so that a large count does not wrap in unsigned int where size_t is
  // wider.
  result.reserve(2 * static_cast<std::size_t>(count));
  for (unsigned int i = 0; i < count; ++i) {
    const unsigned char byte = randomByte();
    // High half first: 0x3f gives "3f".
    result.push_back(kDigits[byte >> 4]);
    result.push_back(kDigits[byte & 0x0f]);
  }
  return result;
}

std::string createHexId() { return generateHex(16); }

}  // namespace util
