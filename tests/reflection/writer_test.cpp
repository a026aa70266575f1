/*
 * Checks the JSON that serialize produces from a type description and an untyped object pointer.
 * Each struct test fills an object, passes it through write, which registers the type first, and
 * compares the resulting Json::Value. The cases centre on what is left out, how numbers keep their
 * exact value, and which field wins when a parent and a child share a name.
 */
#include "reflection/Reflection.h"
#include "reflection/test_types.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using reflection::TypeInfo;
using reflection::json::serialize;
using namespace testtypes;

template <typename T>
Json::Value write(T const& object) {
  // Without this a type not yet registered would still have its blank description, which
  // serializes as null.
  reflection::registerType<T>();
  return serialize(TypeInfo::getMutable<T>(), &object);
}

struct Sparse : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Sparse);
  REFLECTED_FIELD(maybe, std::optional<std::string>);
  REFLECTED_FIELD(map, std::map<std::string, int>);
  REFLECTED_FIELD(list, std::vector<int>);
  REFLECTED_FIELD(nested, Empty);
};

struct MapOfEmptyOptionals : reflection::ReflectedStruct {
  REFLECTED_STRUCT(MapOfEmptyOptionals);
  REFLECTED_FIELD(values, std::map<std::string, std::optional<int>>);
};

// A plain struct with no reflection support, so a field of this type has nothing to be written
// from.
struct Unknown {
  int x = 0;
};

struct WithUnknown : reflection::ReflectedStruct {
  REFLECTED_STRUCT(WithUnknown);
  REFLECTED_FIELD(kept, int);
  REFLECTED_FIELD(opaque, Unknown);
  // The custom comparator makes this a different type from the plain string map, and the writer
  // does not handle it as a map.
  REFLECTED_FIELD(cased, std::map<std::string, int, util::CaseInsensitiveLess>);
};

struct Parent : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Parent);
  REFLECTED_FIELD(inherited, int);
  REFLECTED_FIELD(clash, std::string);
};

// Redeclares clash, so a Child holds two separate strings that compete for one JSON key.
struct Child : Parent {
  REFLECTED_STRUCT(Child);
  REFLECTED_FIELD(clash, std::string);
  REFLECTED_FIELD(own, int);
};

TEST(JsonWriter, NullMembersAreLeftOutEmptyArraysAndObjectsStay) {
  Json::Value const json = write(Sparse{});
  // The empty map is missing here on purpose: like the empty optional it is left out, while the
  // empty vector stays as [] and the fieldless struct as {}.
  Json::Value expected(Json::objectValue);
  expected["list"] = Json::Value(Json::arrayValue);
  expected["nested"] = Json::Value(Json::objectValue);
  EXPECT_EQ(json, expected) << json.toStyledString();

  MapOfEmptyOptionals map;
  // The null entry "a" is dropped first, which leaves the map with nothing to write, so values is
  // dropped too and the result is {}.
  map.values->emplace("a", std::nullopt);
  EXPECT_EQ(write(map), Json::Value(Json::objectValue));
}

TEST(JsonWriter, NullElementsKeepTheirPosition) {
  AllKinds object;
  // Dropping the null here would shift "text" from index 1 to index 0, so arrays keep it where
  // objects do not.
  object.names = {std::nullopt, std::string("text")};
  Json::Value const names = write(object)["names"];
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].isNull());
  EXPECT_EQ(names[1], "text");
}

TEST(JsonWriter, Primitives) {
  AllKinds object;
  object.flag = true;
  object.c = 'A';
  // As bytes, -56 and the 200 below are the same bit pattern (200 - 256 = -56), so mixing up
  // signed and unsigned char would show.
  object.sc = -56;
  object.uc = 200;
  object.s = -30000;
  object.us = 65535;
  object.i = std::numeric_limits<int>::min();
  object.ui = std::numeric_limits<unsigned int>::max();
  object.ll = std::numeric_limits<long long>::min();
  object.ull = std::numeric_limits<unsigned long long>::max();
  // One away from the limit used for ll, so the two fields cannot be confused with each other.
  object.i64 = std::numeric_limits<std::int64_t>::min() + 1;
  object.u64 = std::numeric_limits<std::uint64_t>::max() - 1;
  object.f = 0.1f;
  object.d = 0.1;
  object.text = "caf\xc3\xa9";
  Json::Value const json = write(object);
  EXPECT_EQ(json["flag"], true);
  // A char is written as its numeric code, not as a one-letter string.
  EXPECT_EQ(json["c"], 65);
  EXPECT_EQ(json["sc"], -56);
  EXPECT_EQ(json["uc"], 200);
  EXPECT_EQ(json["s"], -30000);
  EXPECT_EQ(json["us"], 65535);
  EXPECT_EQ(json["i"], std::numeric_limits<int>::min());
  EXPECT_EQ(json["ui"], std::numeric_limits<unsigned int>::max());
  EXPECT_EQ(json["ll"].asInt64(), std::numeric_limits<Json::Int64>::min());
  EXPECT_EQ(json["ull"].asUInt64(), std::numeric_limits<Json::UInt64>::max());
  // 64-bit fields declared with the fixed-width names are numbers, never null.
  ASSERT_TRUE(json["i64"].isInt64());
  EXPECT_EQ(json["i64"].asInt64(), std::numeric_limits<Json::Int64>::min() + 1);
  ASSERT_TRUE(json["u64"].isUInt64());
  EXPECT_EQ(json["u64"].asUInt64(), std::numeric_limits<Json::UInt64>::max() - 1);
  EXPECT_EQ(json["f"].type(), Json::realValue);
  EXPECT_EQ(json["f"].asDouble(), static_cast<double>(0.1f));
  // The float is widened exactly, so it keeps its rounding error and differs from the double
  // nearest 0.1.
  EXPECT_NE(json["f"].asDouble(), 0.1);
  EXPECT_EQ(json["d"].asDouble(), 0.1);
  EXPECT_EQ(json["text"], "caf\xc3\xa9");
}

TEST(JsonWriter, EnumsByNameInvalidOutsideTheTable) {
  AllKinds object;
  object.color = Color::Blue;
  object.small = Signed8::Minus;
  object.wide = Wide64::Huge;
  Json::Value json = write(object);
  EXPECT_EQ(json["color"], "Blue");
  EXPECT_EQ(json["small"], "Minus");
  EXPECT_EQ(json["wide"], "Huge");
  // 3 falls in the gap between Green and Blue, so no name matches.
  object.color = static_cast<Color>(3);
  EXPECT_EQ(write(object)["color"], "INVALID");
}

TEST(JsonWriter, ContainersAndNesting) {
  AllKinds object;
  object.bits = {true, false, true};
  object.grid = {{"a"}, {}, {"b", "c"}};
  // Keys that differ only in case must remain two members.
  object.dictionary = {{"Key", "v"}, {"key", "w"}};
  object.groups = {{"g", {Leaf{}}}};
  object.groups->at("g")[0].name = "leaf";
  // Given out of order; the array follows the set's sorted order, so index 0 holds 1 and index 2
  // holds 3.
  object.numberSet = {3, 1, 2};
  Json::Value const json = write(object);
  Json::Value bits(Json::arrayValue);
  bits.append(true);
  bits.append(false);
  bits.append(true);
  EXPECT_EQ(json["bits"], bits);
  EXPECT_EQ(json["grid"].size(), 3u);
  EXPECT_EQ(json["grid"][1], Json::Value(Json::arrayValue));
  EXPECT_EQ(json["grid"][2][1], "c");
  // Keys exactly as stored.
  EXPECT_EQ(json["dictionary"].getMemberNames(), (std::vector<std::string>{"Key", "key"}));
  EXPECT_EQ(json["groups"]["g"][0]["name"], "leaf");
  EXPECT_EQ(json["groups"]["g"][0]["count"], 0);
  EXPECT_EQ(json["numberSet"][0], 1);
  EXPECT_EQ(json["numberSet"][2], 3);
  EXPECT_EQ(json["leafSet"], Json::Value(Json::arrayValue));
  EXPECT_EQ(json["empty"], Json::Value(Json::objectValue));
  EXPECT_FALSE(json.isMember("maybe"));
  EXPECT_FALSE(json.isMember("maybeLeaf"));
}

TEST(JsonWriter, UnknownTypesAreNull) {
  WithUnknown object;
  object.kept = 4;
  // Filled so that its absence from the output comes from its type and not from being empty.
  object.cased->emplace("a", 1);
  Json::Value expected(Json::objectValue);
  expected["kept"] = 4;
  EXPECT_EQ(write(object), expected);

  struct NeverRegistered {};
  NeverRegistered nothing;
  EXPECT_TRUE(serialize(TypeInfo::getMutable<NeverRegistered>(), &nothing).isNull());
}

TEST(JsonWriter, KindOutsideTheTableIsAPrimitive) {
  TypeInfo odd;
  // Forces a kind number by cast to see that the writer falls back to null instead of treating the
  // description as a struct or container.
  odd.variant = reflection::TypeInfoVariant(static_cast<reflection::TypeKind>(7), &odd);
  ASSERT_EQ(static_cast<int>(odd.kind()), 7);
  int value = 3;
  EXPECT_TRUE(serialize(odd, &value).isNull());
}

TEST(JsonWriter, SuperclassFieldsFollowOwnAndReplaceSameName) {
  Child child;
  // Done after child is constructed, so both tables already have their fields, and before writing,
  // because the writer finds Parent's fields through this link.
  reflection::_registerSuperclass(reflection::StructInfo::getMutable<Child>(),
                                  reflection::StructInfo::getMutable<Parent>());
  // Child's clash hides this one, so it has to be qualified.
  child.Parent::clash = "parent";
  child.clash = "child";
  child.inherited = 1;
  child.own = 2;
  Json::Value const json = write(child);
  // Own fields are written first and the superclass's after them, so "parent" overwrites "child"
  // under the shared key.
  EXPECT_EQ(json["clash"], "parent");
  EXPECT_EQ(json["inherited"], 1);
  EXPECT_EQ(json["own"], 2);
  child.Parent::clash = "";
  // An empty string is a value and not null, so it still replaces "child".
  EXPECT_EQ(write(child)["clash"], "");
}

}  // namespace
