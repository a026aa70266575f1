/*
 * Supplies reflected enums and structs that together cover the value shapes a serializer has to
 * handle, from single characters to maps of vectors of structs. AllKinds nests Leaf, Empty and the
 * three enums, and allKindsType registers it before handing out its description. Defaulted
 * comparisons let tests compare whole objects.
 */
#pragma once

#include "reflection/Reflection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Reflected types shared by the reader and writer tests.
namespace testtypes {

// The gap between Green, 1, and Blue, 7, leaves values such as 3 that have no name.
REFLECTED_ENUM_CLASS(Color, int, Red, Green, Blue = 7);
REFLECTED_ENUM_CLASS(Signed8, signed char, Minus = -1, Zero);
// Huge does not fit in a signed long long, the type in which enum entries list their values, so it
// tests that conversion.
REFLECTED_ENUM_CLASS(Wide64, std::uint64_t, Small = 1, Huge = 0xFFFFFFFFFFFFFFFF);

struct Leaf : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Leaf);
  REFLECTED_FIELD(name, std::string);
  REFLECTED_FIELD(count, int);
  bool operator==(Leaf const&) const = default;
  // std::set<Leaf> needs this ordering; name is compared before count.
  auto operator<=>(Leaf const&) const = default;
};

struct Empty : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Empty);
  bool operator==(Empty const&) const = default;
};

// One field of every kind and every primitive.
struct AllKinds : reflection::ReflectedStruct {
  REFLECTED_STRUCT(AllKinds);
  REFLECTED_FIELD(flag, bool);
  REFLECTED_FIELD(c, char);
  REFLECTED_FIELD(sc, signed char);
  REFLECTED_FIELD(uc, unsigned char);
  REFLECTED_FIELD(s, short);
  REFLECTED_FIELD(us, unsigned short);
  REFLECTED_FIELD(i, int);
  REFLECTED_FIELD(ui, unsigned int);
  REFLECTED_FIELD(ll, long long);
  REFLECTED_FIELD(ull, unsigned long long);
  // On platforms where std::int64_t is long, this is a different type from long long even at equal
  // width, so it needs its own coverage.
  REFLECTED_FIELD(i64, std::int64_t);
  REFLECTED_FIELD(u64, std::uint64_t);
  REFLECTED_FIELD(f, float);
  REFLECTED_FIELD(d, double);
  REFLECTED_FIELD(text, std::string);
  REFLECTED_FIELD(color, Color);
  REFLECTED_FIELD(small, Signed8);
  REFLECTED_FIELD(wide, Wide64);
  REFLECTED_FIELD(maybe, std::optional<int>);
  REFLECTED_FIELD(maybeLeaf, std::optional<Leaf>);
  REFLECTED_FIELD(numbers, std::vector<int>);
  // std::vector<bool> may pack its bits, so its elements cannot be reached through a bool pointer
  // as other vectors' elements can.
  REFLECTED_FIELD(bits, std::vector<bool>);
  REFLECTED_FIELD(names, std::vector<std::optional<std::string>>);
  REFLECTED_FIELD(grid, std::vector<std::vector<std::string>>);
  REFLECTED_FIELD(dictionary, std::map<std::string, std::string>);
  REFLECTED_FIELD(groups, std::map<std::string, std::vector<Leaf>>);
  REFLECTED_FIELD(leaf, Leaf);
  REFLECTED_FIELD(empty, Empty);
  REFLECTED_FIELD(numberSet, std::set<int>);
  REFLECTED_FIELD(leafSet, std::set<Leaf>);
  // Defaulted equality needs a comparison for each field type, which is why Leaf and Empty declare
  // theirs.
  bool operator==(AllKinds const&) const = default;
};

inline reflection::TypeInfo const& allKindsType() {
  reflection::registerType<AllKinds>();
  return reflection::TypeInfo::getMutable<AllKinds>();
}

}  // namespace testtypes
