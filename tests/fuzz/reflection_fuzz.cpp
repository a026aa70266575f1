// Fuzz target: arbitrary text through valueFromString and deserialize into a
// struct with a field of every kind. Besides the sanitizers it checks that
// the reader stores only its own messages (no library exception swallowed
// on the way), that every location starts at the root, and that what the
// reader filled in writes and reads back to the same JSON.

#include "reflection/Reflection.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Auto leaves a gap after On = 1, so the numbers 2 to 6 lie within the range but name no
// enumerator.
REFLECTED_ENUM_CLASS(Mode, int, Off, On, Auto = 7);
// The outer values are the limits of signed char, so one step further no longer fits the type.
REFLECTED_ENUM_CLASS(Tiny, signed char, Negative = -128, Zero = 0, Positive = 127);
// Top is the largest 64-bit unsigned value. Passing it through a signed 64-bit integer or a double
// would not keep it.
REFLECTED_ENUM_CLASS(Huge, std::uint64_t, None = 0, Top = 0xFFFFFFFFFFFFFFFF);

struct Point : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Point);
  REFLECTED_FIELD(x, int);
  REFLECTED_FIELD(label, std::string);
  REFLECTED_FIELD(mode, Mode);
  // std::set<Point> in Document needs this ordering.
  auto operator<=>(Point const&) const = default;
  bool operator==(Point const&) const = default;
};

struct Shape : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Shape);
  REFLECTED_FIELD(points, std::vector<Point>);
  REFLECTED_FIELD(center, std::optional<Point>);
  REFLECTED_FIELD(attributes, std::map<std::string, std::string>);
};

struct Header : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Header);
  REFLECTED_FIELD(version, unsigned int);
  REFLECTED_FIELD_ALIAS(name, "title", std::string);
};

struct Document : Header {
  REFLECTED_STRUCT(Document);
  REFLECTED_FIELD(flag, bool);
  // char, signed char and unsigned char are three distinct types in C++, so each needs a field of
  // its own.
  REFLECTED_FIELD(c, char);
  REFLECTED_FIELD(sc, signed char);
  REFLECTED_FIELD(uc, unsigned char);
  REFLECTED_FIELD(s, short);
  REFLECTED_FIELD(us, unsigned short);
  REFLECTED_FIELD(i, int);
  REFLECTED_FIELD(ui, unsigned int);
  REFLECTED_FIELD(ll, long long);
  REFLECTED_FIELD(ull, unsigned long long);
  // On some platforms std::int64_t is long, a different type from long long even at the same size,
  // so both are covered.
  REFLECTED_FIELD(i64, std::int64_t);
  REFLECTED_FIELD(u64, std::uint64_t);
  REFLECTED_FIELD(f, float);
  REFLECTED_FIELD(d, double);
  REFLECTED_FIELD(text, std::string);
  REFLECTED_FIELD(mode, Mode);
  REFLECTED_FIELD(tiny, Tiny);
  REFLECTED_FIELD(huge, Huge);
  REFLECTED_FIELD(maybe, std::optional<long long>);
  REFLECTED_FIELD(maybeShape, std::optional<Shape>);
  REFLECTED_FIELD(maybeMap, std::optional<std::map<std::string, int>>);
  REFLECTED_FIELD(numbers, std::vector<int>);
  // std::vector<bool> gives out proxies instead of bool references, so its elements cannot be
  // filled in place like those of the other vectors.
  REFLECTED_FIELD(bits, std::vector<bool>);
  REFLECTED_FIELD(names, std::vector<std::optional<std::string>>);
  REFLECTED_FIELD(grid, std::vector<std::vector<std::uint8_t>>);
  REFLECTED_FIELD(modes, std::vector<Mode>);
  REFLECTED_FIELD(dictionary, std::map<std::string, std::string>);
  REFLECTED_FIELD(shapes, std::map<std::string, std::vector<Shape>>);
  REFLECTED_FIELD(nested, std::map<std::string, std::map<std::string, double>>);
  REFLECTED_FIELD(shape, Shape);
  // Elements of a set are const and ordered: a value has to be complete before it is inserted, and
  // equal ones collapse into one. The input array may thus be longer than what is written back.
  REFLECTED_FIELD(numberSet, std::set<int>);
  REFLECTED_FIELD(textSet, std::set<std::string>);
  REFLECTED_FIELD(pointSet, std::set<Point>);
};

void check(bool condition, char const* what, std::string const& detail = std::string()) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
  // Aborting makes the fuzzer record the input as a crash.
  std::abort();
}

reflection::TypeInfo const& documentType() {
  // The static makes registration run once, on the first input; later inputs reuse the same type.
  static reflection::TypeInfo const& type = [&]() -> reflection::TypeInfo const& {
    reflection::registerType<Document>();
    // Links Header to Document as its base, so that the inherited fields belong to the type too.
    // Both sides must be the mutable infos, as the link is stored in them.
    reflection::_registerSuperclass(reflection::StructInfo::getMutable<Document>(),
                                    reflection::StructInfo::getMutable<Header>());
    return reflection::TypeInfo::getMutable<Document>();
  }();
  return type;
}

bool isReaderMessage(std::string const& message) {
  using reflection::json::ParseContext;
  // A message missing from this set counts as foreign text, so a new reader message has to be
  // added here too.
  static std::set<std::string> const messages = {
      ParseContext::UNKNOWN_KEY,           ParseContext::MULTIPLE_VALUES,
      ParseContext::EXPECTED_STRING_KEY,   ParseContext::EXPECTED_UINT_VALUE,
      ParseContext::EXPECTED_INT_VALUE,    ParseContext::EXPECTED_FLOAT_VALUE,
      ParseContext::EXPECTED_DOUBLE_VALUE, ParseContext::EXPECTED_STRING_VALUE,
      ParseContext::EXPECTED_BOOL_VALUE,   ParseContext::EXPECTED_ENUM_VALUE,
      ParseContext::VALUE_OUT_OF_RANGE,    ParseContext::EXPECTED_OBJECT,
      ParseContext::EXPECTED_ARRAY,        ParseContext::INVALID_ENUM_VALUE,
  };
  return messages.count(message) > 0;
}

}  // namespace fuzz

// Each input goes through two stages: parse and read with loose demands, as the text may be
// anything, then write and read back with strict ones, as the text now comes from the serializer.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  using namespace reflection::json;
  reflection::TypeInfo const& type = fuzz::documentType();
  // The input has no terminating zero and may contain zero bytes, so the size goes with it.
  std::string_view const text(reinterpret_cast<char const*>(data), size);

  ParseRootContext parseContext([] { return std::string("doc"); });
  Json::Value value = valueFromString(text, parseContext);
  fuzz::check(parseContext.getErrors().size() <= 1, "more than one syntax error");
  for (auto const& [location, message] : parseContext.getErrors()) {
    fuzz::check(location == "doc", "syntax error away from the root", location);
  }

  ParseRootContext readContext([] { return std::string("doc"); });
  fuzz::Document document;
  // This runs after a syntax error too, so the reader also meets whatever value a failed parse
  // returns.
  deserialize(type, &document, value, readContext);
  for (auto const& [location, message] : readContext.getErrors()) {
    // rfind from position 0 is a test for a prefix: a location "xdoc" gives npos and fails.
    fuzz::check(location.rfind("doc", 0) == 0, "location outside the document", location);
    fuzz::check(fuzz::isReaderMessage(message), "unexpected message", location + ": " + message);
  }

  Json::Value written = serialize(type, &document);
  // Copied before written goes into deserialize, so the comparison below uses the serializer's own
  // output.
  Json::Value const firstForm = written;
  ParseRootContext backContext([] { return std::string("back"); });
  fuzz::Document back;
  deserialize(type, &back, written, backContext);
  // The detail argument is built even when the check passes, so begin() may be read only if there
  // are errors.
  fuzz::check(!backContext.hasErrors(), "written form does not read back",
              backContext.hasErrors() ? backContext.getErrors().begin()->first + ": " +
                                            backContext.getErrors().begin()->second
                                      : std::string());
  // The JSON forms are compared, as Document declares no comparison of its own.
  fuzz::check(serialize(type, &back) == firstForm, "round trip changed the document",
              firstForm.toStyledString());
  return 0;
}
