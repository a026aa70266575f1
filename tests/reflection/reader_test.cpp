/*
 * Checks reading JSON into reflected objects: which values are accepted, what stays in the object
 * after a failure, and which errors are stored at which location. Most tests go through the read
 * helper, which parses text and deserializes the result under one root context named "doc", so
 * syntax and type errors share a set. Reading goes on after an error, so the tests compare the
 * whole error set and often the object as well. Some tests also edit the shared StructInfo of
 * their own small structs, and must do so before reading.
 */
#include "reflection/Reflection.h"
#include "reflection/test_types.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using reflection::TypeInfo;
using reflection::json::ParseContext;
using reflection::json::ParseErrors;
using reflection::json::ParseRootContext;
using namespace testtypes;

// Returns the errors by value because the context holding them ends with the call. The object is
// deserialized into as it stands, so its earlier contents can show through in the result.
template <typename T>
ParseErrors read(T& object, std::string_view text) {
  reflection::registerType<T>();
  ParseRootContext context([] { return std::string("doc"); });
  Json::Value value = reflection::json::valueFromString(text, context);
  // Runs even when parsing failed, so a syntax error can be joined by a type error at the same
  // location.
  reflection::json::deserialize(TypeInfo::getMutable<T>(), &object, value, context);
  return context.getErrors();
}

std::string compact(Json::Value const& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer put everything on one line, which lets the result be
  // compared with a short literal.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

ParseErrors errorAt(std::string location, std::string message) {
  return {{std::move(location), std::move(message)}};
}

// The field y can also be read under the name "x", so two different member names can address the
// same field.
struct Aliased : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Aliased);
  REFLECTED_FIELD_ALIAS(y, "x", int);
};

// Has an ordinary field, and is given a text form by the test that installs fromString in its
// StructInfo.
struct StringForm : reflection::ReflectedStruct {
  REFLECTED_STRUCT(StringForm);
  REFLECTED_FIELD(major, int);
};

struct Renamed : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Renamed);
  REFLECTED_FIELD(name, std::string);
};

struct Base : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Base);
  REFLECTED_FIELD(inherited, int);
};

// The macros here name only Derived; the link to Base is made in the test with
// _registerSuperclass.
struct Derived : Base {
  REFLECTED_STRUCT(Derived);
  REFLECTED_FIELD(own, std::string);
};

struct Unknown {
  int x = 0;
};

// Both fields have types the reader does not handle: a plain struct, and a map whose comparator is
// not the default one.
struct WithUnknown : reflection::ReflectedStruct {
  REFLECTED_STRUCT(WithUnknown);
  REFLECTED_FIELD(opaque, Unknown);
  REFLECTED_FIELD(cased, std::map<std::string, int, util::CaseInsensitiveLess>);
};

// Reads {"<field>": <json>} into a fresh AllKinds and reports the field as
// written back, or the errors.
struct NumberCase {
  char const* field;
  char const* json;
  char const* expected;  // the field's JSON form after reading, when no error
  // Null when the value must be accepted; otherwise the message expected at the field's location.
  std::string const* error;
};

TEST(JsonReader, PrimitiveConversionsAndRanges) {
  auto const& range = ParseContext::VALUE_OUT_OF_RANGE;
  auto const& uintExpected = ParseContext::EXPECTED_UINT_VALUE;
  auto const& intExpected = ParseContext::EXPECTED_INT_VALUE;
  // Integers accept fractions by cutting them toward zero, so 3.7 gives 3 and -2.9 gives -2, but
  // an unsigned field refuses -0.5 although cutting it would give 0. At 64 bits the limits also
  // hold for numbers written as doubles: -9223372036854775808.0 fits long long, while the same
  // number without its sign is one too large. Booleans, null and strings are type errors for a
  // number, not range errors. Enum names match in any case and are written back as declared.
  NumberCase const cases[] = {
      {"uc", "255", "255", nullptr},
      {"uc", "256", nullptr, &range},
      {"uc", "-1", nullptr, &range},
      {"uc", "-0.5", nullptr, &range},
      {"uc", "3.7", "3", nullptr},
      {"uc", "\"1\"", nullptr, &uintExpected},
      {"uc", "true", nullptr, &uintExpected},
      {"uc", "null", nullptr, &uintExpected},
      {"sc", "-128", "-128", nullptr},
      {"sc", "128", nullptr, &range},
      {"c", "-129", nullptr, &range},
      {"c", "127", "127", nullptr},
      {"s", "-32769", nullptr, &range},
      {"us", "65535", "65535", nullptr},
      {"us", "65536", nullptr, &range},
      {"i", "2147483648", nullptr, &range},
      {"i", "-2147483648", "-2147483648", nullptr},
      {"i", "1e30", nullptr, &range},
      {"i", "-2.9", "-2", nullptr},
      {"i", "true", nullptr, &intExpected},
      {"i", "null", nullptr, &intExpected},
      {"i", "[1]", nullptr, &intExpected},
      {"ui", "4294967295", "4294967295", nullptr},
      {"ui", "4294967296", nullptr, &range},
      {"ll", "9223372036854775807", "9223372036854775807", nullptr},
      {"ll", "9223372036854775808", nullptr, &range},
      {"ll", "-9223372036854775808", "-9223372036854775808", nullptr},
      {"ll", "9.3e18", nullptr, &range},
      {"ll", "-9.3e18", nullptr, &range},
      {"ll", "-9.2e18", "-9200000000000000000", nullptr},
      {"ll", "9223372036854775808.0", nullptr, &range},
      {"ll", "-9223372036854775808.0", "-9223372036854775808", nullptr},
      {"i64", "9223372036854775808", nullptr, &range},
      {"i64", "-9223372036854775807", "-9223372036854775807", nullptr},
      {"ull", "18446744073709551615", "18446744073709551615", nullptr},
      {"ull", "18446744073709551616", nullptr, &range},
      {"ull", "1.8e19", "18000000000000000000", nullptr},
      {"ull", "1e20", nullptr, &range},
      {"ull", "-0.5", nullptr, &range},
      {"ull", "-9223372036854775808", nullptr, &range},
      {"u64", "18446744073709551615", "18446744073709551615", nullptr},
      {"u64", "-1", nullptr, &range},
      {"u64", "false", nullptr, &uintExpected},
      {"f", "1.5", "1.5", nullptr},
      {"f", "3", "3.0", nullptr},
      {"f", "true", nullptr, &ParseContext::EXPECTED_FLOAT_VALUE},
      {"d", "-2", "-2.0", nullptr},
      {"d", "\"1.0\"", nullptr, &ParseContext::EXPECTED_DOUBLE_VALUE},
      {"flag", "true", "true", nullptr},
      {"flag", "1", nullptr, &ParseContext::EXPECTED_BOOL_VALUE},
      {"text", "\"a\\u0000b\"", "\"a\\u0000b\"", nullptr},
      {"text", "null", nullptr, &ParseContext::EXPECTED_STRING_VALUE},
      {"text", "1", nullptr, &ParseContext::EXPECTED_STRING_VALUE},
      {"color", "\"blue\"", "\"Blue\"", nullptr},
      {"color", "\"Purple\"", nullptr, &ParseContext::INVALID_ENUM_VALUE},
      {"color", "7", nullptr, &ParseContext::EXPECTED_ENUM_VALUE},
      {"wide", "\"HUGE\"", "\"Huge\"", nullptr},
      {"small", "\"minus\"", "\"Minus\"", nullptr},
  };
  for (auto const& c : cases) {
    std::string const text = std::string("{\"") + c.field + "\": " + c.json + "}";
    // A new object for each case keeps one result from hiding the failure of the next.
    AllKinds object;
    ParseErrors const errors = read(object, text);
    // Serialized before the branch because both outcomes inspect the field: success compares it
    // with the expected text, failure with the default.
    Json::Value const written = reflection::json::serialize(allKindsType(), &object)[c.field];
    if (c.error) {
      EXPECT_EQ(errors, errorAt(std::string("doc.") + c.field, *c.error)) << text;
      AllKinds const untouched;
      // A refused value must leave the field at its default, so nothing clamped or partly
      // converted is stored.
      EXPECT_EQ(written, reflection::json::serialize(allKindsType(), &untouched)[c.field]) << text;
    } else {
      // The streamed message is evaluated only when the expectation fails, so begin() is not
      // dereferenced on an empty set.
      EXPECT_TRUE(errors.empty()) << text << " gave " << errors.begin()->second;
      EXPECT_EQ(compact(written), c.expected) << text;
    }
  }
}

TEST(JsonReader, StructuralErrorsAndTheirLocations) {
  struct Case {
    char const* json;
    ParseErrors errors;
  };
  // Locations add ".name" for a member, "[1]" for an array index and "[Key]" for a map key,
  // spelled as in the input. In the "names" case null is a valid empty optional, so only index 1
  // is reported. The last case shows that reading goes on after an error, both within one element
  // and in the members that follow: two errors come from doc.groups[k][1] and one from doc.leaf.
  Case const cases[] = {
      {"[]", errorAt("doc", ParseContext::EXPECTED_OBJECT)},
      {R"({"leaf": "text"})", errorAt("doc.leaf", ParseContext::EXPECTED_OBJECT)},
      {R"({"numbers": {}})", errorAt("doc.numbers", ParseContext::EXPECTED_ARRAY)},
      {R"({"bits": null})", errorAt("doc.bits", ParseContext::EXPECTED_ARRAY)},
      {R"({"dictionary": []})", errorAt("doc.dictionary", ParseContext::EXPECTED_OBJECT)},
      {R"({"numberSet": 5})", errorAt("doc.numberSet", ParseContext::EXPECTED_ARRAY)},
      {R"({"Nope": 1})", errorAt("doc.Nope", ParseContext::UNKNOWN_KEY)},
      {R"({"": 1})", errorAt("doc.", ParseContext::EXPECTED_STRING_KEY)},
      {R"({"leaf": {"": 1}})", errorAt("doc.leaf.", ParseContext::EXPECTED_STRING_KEY)},
      {R"({"bits": [true, 1, false]})", errorAt("doc.bits[1]", ParseContext::EXPECTED_BOOL_VALUE)},
      {R"({"grid": [[], ["a", 1]]})",
       errorAt("doc.grid[1][1]", ParseContext::EXPECTED_STRING_VALUE)},
      {R"({"names": [null, 3]})", errorAt("doc.names[1]", ParseContext::EXPECTED_STRING_VALUE)},
      {R"({"Dictionary": {"Key": 1}})",
       errorAt("doc.Dictionary[Key]", ParseContext::EXPECTED_STRING_VALUE)},
      {R"({"dictionary": {"": 1}})",
       errorAt("doc.dictionary[]", ParseContext::EXPECTED_STRING_VALUE)},
      {R"({"maybeLeaf": {"Name": 5}})",
       errorAt("doc.maybeLeaf.Name", ParseContext::EXPECTED_STRING_VALUE)},
      {R"({"leafSet": [{"name": "a"}, {"count": "x"}]})",
       errorAt("doc.leafSet[1].count", ParseContext::EXPECTED_INT_VALUE)},
      {R"({"groups": {"k": [{"count": 1}, {"count": "x", "extra": 1}]}, "leaf": {"Count": true}})",
       {{"doc.groups[k][1].count", ParseContext::EXPECTED_INT_VALUE},
        {"doc.groups[k][1].extra", ParseContext::UNKNOWN_KEY},
        {"doc.leaf.Count", ParseContext::EXPECTED_INT_VALUE}}},
  };
  for (auto const& c : cases) {
    AllKinds object;
    EXPECT_EQ(read(object, c.json), c.errors) << c.json;
  }
}

// JSON members are visited in byte order, not in the order of the text, so uppercase names come
// before lowercase ones. The results below depend on that order.
TEST(JsonReader, MemberNamesIgnoreCaseAndCountOnce) {
  Leaf leaf;
  // "Count" sorts before "count": both are read, the last one wins.
  EXPECT_EQ(read(leaf, R"({"Count": 1, "count": 2})"),
            errorAt("doc.count", ParseContext::MULTIPLE_VALUES));
  EXPECT_EQ(leaf.count, 2);

  // An error stored earlier in the same set stops the counting.
  Leaf afterError;
  // "Other" sorts between the two spellings, so its error is already stored when the second value
  // arrives. That value is still assigned; only the MULTIPLE_VALUES error is missing.
  EXPECT_EQ(read(afterError, R"({"Count": 1, "Other": 0, "count": 2})"),
            errorAt("doc.Other", ParseContext::UNKNOWN_KEY));
  EXPECT_EQ(afterError.count, 2);

  // A member of the wrong type is not counted.
  Leaf wrongType;
  // Only "Count" was read successfully, so the type error stands alone and the value 1 remains.
  EXPECT_EQ(read(wrongType, R"({"Count": 1, "count": "x"})"),
            errorAt("doc.count", ParseContext::EXPECTED_INT_VALUE));
  EXPECT_EQ(wrongType.count, 1);

  Aliased aliased;
  // The error carries the declared name y, although the second value came in under the alias "x".
  EXPECT_EQ(read(aliased, R"({"x": 1, "Y": 2})"), errorAt("doc.y", ParseContext::MULTIPLE_VALUES));
  EXPECT_EQ(aliased.y, 1);  // "Y" sorts before "x"
  Aliased byAlias;
  EXPECT_TRUE(read(byAlias, R"({"X": 5})").empty());
  EXPECT_EQ(byAlias.y, 5);

  // Inside an array the members collect into the array's staging set, so
  // errors stored outside it do not stop the counting there.
  AllKinds object;
  // "Bogus" sorts before "groups", so its error is already in the root set when the array is read,
  // and the repeated name must be reported all the same.
  EXPECT_EQ(read(object, R"({"Bogus": 1, "groups": {"g": [{"NAME": "a", "name": "b"}]}})"),
            (ParseErrors{{"doc.Bogus", ParseContext::UNKNOWN_KEY},
                         {"doc.groups[g][0].name", ParseContext::MULTIPLE_VALUES}}));
}

TEST(JsonReader, ExistingValuesAndContainerSizes) {
  // The object is filled first because each kind treats old contents in its own way: vectors are
  // resized and their elements read in place, maps are merged, sets are replaced, and optionals
  // are cleared or updated.
  AllKinds object;
  object.i = 5;
  object.numbers = {1, 2, 3, 4, 5};
  object.bits = {true, true, true};
  object.dictionary = {{"b", "old"}, {"key", "kept"}};
  object.numberSet = {9};
  object.maybe = 4;
  object.maybeLeaf = Leaf{};
  (*object.maybeLeaf)->count = 3;
  ParseErrors const errors = read(object, R"({
    "numbers": [9, "x"], "bits": [false, 1], "dictionary": {"a": "new", "Key": "upper"},
    "numberSet": [2, "x", 1], "maybe": null, "maybeLeaf": {"name": "n"}
  })");
  EXPECT_EQ(errors, (ParseErrors{{"doc.bits[1]", ParseContext::EXPECTED_BOOL_VALUE},
                                 {"doc.numberSet[1]", ParseContext::EXPECTED_INT_VALUE},
                                 {"doc.numbers[1]", ParseContext::EXPECTED_INT_VALUE}}));
  // A field that the JSON does not mention keeps its value.
  EXPECT_EQ(object.i, 5);
  // The vector shrinks from five elements to two. Index 0 becomes 9, and index 1 keeps its old 2
  // because "x" could not be read.
  EXPECT_EQ(object.numbers, (std::vector<int>{9, 2}));
  // Bits behave alike: the failed second element keeps its earlier true.
  EXPECT_EQ(object.bits, (std::vector<bool>{false, true}));
  // Map keys are case sensitive, unlike member names, so "Key" is added beside "key". "b" stays
  // because entries absent from the JSON are not removed.
  EXPECT_EQ(object.dictionary, (std::map<std::string, std::string>{
                                   {"Key", "upper"}, {"a", "new"}, {"b", "old"}, {"key", "kept"}}));
  // The failed element is inserted with the value it holds.
  EXPECT_EQ(object.numberSet, (std::set<int>{0, 1, 2}));
  EXPECT_FALSE(object.maybe->has_value());
  // Must hold before the value is dereferenced. The count of 3 below shows that the Leaf was
  // updated in place rather than built anew.
  ASSERT_TRUE(object.maybeLeaf->has_value());
  EXPECT_EQ(object.maybeLeaf.value->name, "n");
  EXPECT_EQ(object.maybeLeaf.value->count, 3);

  AllKinds fresh;
  EXPECT_TRUE(read(fresh, R"({"maybe": 3, "names": [null, "b"]})").empty());
  EXPECT_EQ(fresh.maybe, std::optional<int>(3));
  // A null element gives an empty optional but still takes its place in the vector.
  EXPECT_EQ(fresh.names, (std::vector<std::optional<std::string>>{std::nullopt, "b"}));
}

TEST(JsonReader, SyntaxErrorsAreStoredAtTheRoot) {
  // Brackets and braces are balanced in both deep texts, so nesting depth alone makes them
  // invalid. They are named locals because the array below keeps pointers into them.
  std::string const deep = std::string(5000, '[') + std::string(5000, ']');
  std::string const deepObjects = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "{\"a\":";
    return text + "1" + std::string(3000, '}');
  }();
  char const* const invalid[] = {
      "",
      R"({"i": 1, "i": 2})",
      R"({"i": 1,})",
      "[1, 2,]",
      "\xEF\xBB\xBF{}",
      "{\"i\": }",
      "{'i': 1}",
      "{\"i\": NaN}",
      deep.c_str(),
      deepObjects.c_str(),
  };
  for (char const* text : invalid) {
    ParseRootContext context([] { return std::string("doc"); });
    Json::Value value = reflection::json::valueFromString(text, context);
    // Exactly one error is expected, however many problems the text has. The ASSERT also guards
    // the begin() calls that follow.
    ASSERT_EQ(context.getErrors().size(), 1u) << text;
    EXPECT_EQ(context.getErrors().begin()->first, "doc");
    EXPECT_FALSE(context.getErrors().begin()->second.empty());
    AllKinds object;
    // Has no expectation of its own: deserializing whatever a failed parse returned must simply
    // come back without crashing.
    reflection::json::deserialize(allKindsType(), &object, value, context);
  }
}

TEST(JsonReader, LenientParts) {
  struct Case {
    char const* text;
    int i;
  };
  // Comments are skipped, and parsing ends after the first complete value. The third text
  // therefore gives 3, and its second object is ignored without an error.
  Case const cases[] = {
      {"// leading comment\n{\"i\": /* inline */ 1}", 1},
      {"{\"i\": 2} trailing text", 2},
      {"{\"i\": 3}{\"i\": 4}", 3},
  };
  for (auto const& c : cases) {
    AllKinds object;
    EXPECT_TRUE(read(object, c.text).empty()) << c.text;
    EXPECT_EQ(object.i, c.i);
  }
  ParseRootContext context([] { return std::string("doc"); });
  // A bare number is accepted as a whole document; the parser does not insist on an object or
  // array.
  EXPECT_EQ(reflection::json::valueFromString("5", context), 5);
  EXPECT_FALSE(context.hasErrors());
}

TEST(JsonReader, RoundTripOfEveryKind) {
  // Many values sit at the limits of their type, where a conversion through a narrower type or a
  // double would change them. The largest unsigned 64-bit number, for instance, has no exact
  // double.
  AllKinds object;
  object.flag = true;
  object.c = -3;
  object.sc = std::numeric_limits<signed char>::min();
  object.uc = 255;
  object.s = std::numeric_limits<short>::min();
  object.us = 65535;
  object.i = std::numeric_limits<int>::min();
  object.ui = std::numeric_limits<unsigned int>::max();
  object.ll = std::numeric_limits<long long>::min();
  object.ull = std::numeric_limits<unsigned long long>::max();
  object.i64 = std::numeric_limits<std::int64_t>::max();
  object.u64 = std::numeric_limits<std::uint64_t>::max();
  // Has no exact binary form, so the text needs enough digits to give back the same float.
  object.f = 0.1f;
  object.d = -1e300;
  // Covers characters that need escaping as well as a two-byte UTF-8 sequence.
  object.text = "line\nbreak \"quoted\" caf\xc3\xa9";
  object.color = Color::Blue;
  object.small = Signed8::Minus;
  object.wide = Wide64::Huge;
  // An optional holding 0 must not come back empty.
  object.maybe = 0;
  object.maybeLeaf = Leaf{};
  object.numbers = {3, -1};
  object.bits = {false, true};
  object.names = {std::nullopt, "n"};
  object.grid = {{}, {"a", "b"}};
  // Keys that differ only in case must remain two entries.
  object.dictionary = {{"K", "v"}, {"k", "w"}};
  object.groups = {{"g", {Leaf{}, Leaf{}}}};
  // The two elements now differ, so a swap or a repeated element would be noticed.
  object.groups->at("g")[1].name = "second";
  object.leaf->count = -7;
  object.numberSet = {-1, 5};
  Leaf one;
  one.name = "one";
  object.leafSet = {one, Leaf{}};

  std::string const text = Json::writeString(Json::StreamWriterBuilder(),
                                             reflection::json::serialize(allKindsType(), &object));
  AllKinds back;
  EXPECT_TRUE(read(back, text).empty()) << text;
  // Compares whole objects, so a field lost in either direction fails here; the text is printed to
  // show which.
  EXPECT_TRUE(back == object) << text;
}

TEST(JsonReader, StringFormPreprocessorsAndSuperclass) {
  {
    StringForm probe;
    auto& table = reflection::StructInfo::getMutable<StringForm>();
    // The handler goes into the shared StructInfo, so it applies to StringForm objects read later,
    // not just to probe.
    table.fromString = [](void* data, std::string const& text) {
      static_cast<StringForm*>(data)->major = std::stoi(text);
    };
  }
  StringForm fromText;
  // The outer quotes belong to the JSON, so the handler receives 42 as text.
  EXPECT_TRUE(read(fromText, R"("42")").empty());
  EXPECT_EQ(fromText.major, 42);
  StringForm fromObject;
  // Installing fromString does not replace reading by fields, so an object still works.
  EXPECT_TRUE(read(fromObject, R"({"major": 3})").empty());
  EXPECT_EQ(fromObject.major, 3);
  // A number is neither text nor an object, and the error names the object form.
  EXPECT_EQ(read(fromObject, "3"), errorAt("doc", ParseContext::EXPECTED_OBJECT));

  {
    Renamed probe;
    // Runs on the JSON before fields are matched. Without the rename, "old" would be reported as
    // an unknown key and name would stay empty.
    reflection::StructInfo::getMutable<Renamed>().preprocessors.push_back([](Json::Value& value) {
      // isMember may only be asked of an object, so other JSON types have to be filtered out
      // first.
      if (value.isObject() && value.isMember("old")) {
        // The value is copied before its old key is removed, since removal would discard it.
        value["name"] = value["old"];
        value.removeMember("old");
      }
    });
  }
  Renamed renamed;
  EXPECT_TRUE(read(renamed, R"({"old": "was"})").empty());
  EXPECT_EQ(renamed.name, "was");

  Derived derived;
  // Must precede the read: inherited is declared in Base, so Derived can resolve that member only
  // through this link.
  reflection::_registerSuperclass(reflection::StructInfo::getMutable<Derived>(),
                                  reflection::StructInfo::getMutable<Base>());
  // Inherited members are matched without regard to case too, just like the struct's own.
  EXPECT_TRUE(read(derived, R"({"INHERITED": 4, "own": "o"})").empty());
  EXPECT_EQ(derived.inherited, 4);
  EXPECT_EQ(derived.own, "o");
}

TEST(JsonReader, UnknownTypesAreLeftAlone) {
  WithUnknown object;
  object.opaque->x = 3;
  object.cased->emplace("a", 1);
  // The values are skipped without an error, even though 5 could never fill a struct. The keys
  // themselves are known, so no UNKNOWN_KEY appears either.
  EXPECT_TRUE(read(object, R"({"opaque": 5, "cased": {"b": 2}})").empty());
  EXPECT_EQ(object.opaque->x, 3);
  // The count stays at 1 because "b" was neither merged in nor used to replace the contents.
  EXPECT_EQ(object.cased->size(), 1u);

  reflection::TypeInfo odd;
  odd.variant = reflection::TypeInfoVariant(static_cast<reflection::TypeKind>(7), &odd);
  int value = 3;
  Json::Value json(5);
  ParseRootContext context([] { return std::string("doc"); });
  // A description with a kind outside the table makes the reader return without touching the value
  // or storing an error.
  reflection::json::deserialize(odd, &value, json, context);
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(context.hasErrors());
}

TEST(JsonReader, FromStringReadsTextIntoAnObject) {
  Leaf leaf;
  ParseRootContext context([] { return std::string("leaf.json"); });
  // Parses and deserializes in one call. The good member is kept although its neighbour fails,
  // since "1" in quotes is not accepted as an integer.
  reflection::json::fromString(leaf, TypeInfo::getMutable<Leaf>(), R"({"name": "n", "count": "1"})",
                               context);
  EXPECT_EQ(leaf.name, "n");
  EXPECT_EQ(context.getErrors(), errorAt("leaf.json.count", ParseContext::EXPECTED_INT_VALUE));

  Leaf broken;
  ParseRootContext brokenContext([] { return std::string("leaf.json"); });
  reflection::json::fromString(broken, TypeInfo::getMutable<Leaf>(), "[1,", brokenContext);
  // One error comes from the broken syntax and one from deserializing the non-object that was
  // left. Both sit at the root location and differ only in their message.
  ASSERT_EQ(brokenContext.getErrors().size(), 2u);
  EXPECT_TRUE(brokenContext.getErrors().count({"leaf.json", ParseContext::EXPECTED_OBJECT}));
}

// The texts travel in crash reports and callers compare against them.
TEST(ReaderMessages, ConstantsHoldTheirExactTexts) {
  using reflection::json::ParseContext;
  // Pointers to the constants are stored, so the comparison reads the constants themselves. A new
  // message needs its own row, as nothing here notices one that is left out.
  const std::pair<const std::string*, const char*> table[] = {
      {&ParseContext::UNKNOWN_KEY, "Unknown key"},
      {&ParseContext::MULTIPLE_VALUES, "Field has multiple values"},
      {&ParseContext::EXPECTED_STRING_KEY, "Invalid component entry key, expected string"},
      {&ParseContext::EXPECTED_UINT_VALUE, "Expected non-negative integer"},
      {&ParseContext::EXPECTED_INT_VALUE, "Expected integer"},
      {&ParseContext::EXPECTED_FLOAT_VALUE, "Expected floating-point number"},
      {&ParseContext::EXPECTED_DOUBLE_VALUE, "Expected double-precision floating-point number"},
      {&ParseContext::EXPECTED_STRING_VALUE, "Expected string value"},
      {&ParseContext::EXPECTED_BOOL_VALUE, "Expected boolean value"},
      {&ParseContext::EXPECTED_ENUM_VALUE, "Expected enum name"},
      {&ParseContext::VALUE_OUT_OF_RANGE, "Value out of range"},
      {&ParseContext::EXPECTED_OBJECT, "Expected object"},
      {&ParseContext::EXPECTED_ARRAY, "Expected array"},
      {&ParseContext::CANT_CREATE_COMPONENT, "Can't create component of this type"},
      {&ParseContext::CANT_UPDATE_COMPONENT, "Can't update component of this type"},
      {&ParseContext::INVALID_ENUM_VALUE, "Invalid enum value"},
  };
  for (const auto& [constant, text] : table) EXPECT_EQ(*constant, text);
}

}  // namespace
