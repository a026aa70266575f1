/*
 * Checks how an object reaches the right visitor operation through its runtime description, and
 * what the accessors handed to that visitor can do. The dispatch helper registers a type and
 * visits an object with Recorder, whose overloads return a name for whatever arrived. The later
 * tests build accessors by hand from an object's address and its description, change the object
 * through them and then compare the object itself. Descriptions obtained from getMutable are
 * shared, so a test that edits one must restore it.
 */
#include "reflection/Reflection.h"
#include "reflection/test_types.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using reflection::TypeInfo;
using namespace testtypes;

REFLECTED_ENUM_CLASS(Byte, unsigned char, Low, High = 255);
REFLECTED_ENUM_CLASS(BoolBased, bool, No, Yes);

// Names what the dispatch handed over.
struct Recorder {
  std::string fallback() const { return "fallback"; }
  std::string operator()(reflection::EnumAccessor) const { return "enum"; }
  std::string operator()(reflection::OptionalAccessor) const { return "optional"; }
  std::string operator()(reflection::StructAccessor) const { return "struct"; }
  std::string operator()(reflection::VectorAccessor) const { return "vector"; }
  std::string operator()(reflection::MapAccessor) const { return "map"; }
  std::string operator()(reflection::SetAccessor) const { return "set"; }
  // Receives the vector itself, because its packed bits offer no bool elements to point to. As a
  // non-template it wins over the T& overload below.
  std::string operator()(std::vector<bool>&) const { return "vector<bool>"; }
  // Primitives arrive as plain references, and the typeid name separates types of equal width.
  template <typename T>
  std::string operator()(T&) const {
    return typeid(T).name();
  }
};

template <typename T>
std::string dispatch(T& object) {
  // Registration precedes the visit, which chooses the overload from the TypeInfo passed along
  // with the object's address.
  reflection::registerType<T>();
  return reflection::pattern::visit(Recorder{}, &object, TypeInfo::getMutable<T>());
}

TEST(Dispatch, EachKindReachesItsOperation) {
  AllKinds all;
  EXPECT_EQ(dispatch(all), "struct");
  EXPECT_EQ(dispatch(*all.color), "enum");
  EXPECT_EQ(dispatch(*all.maybe), "optional");
  EXPECT_EQ(dispatch(*all.numbers), "vector");
  EXPECT_EQ(dispatch(*all.bits), "vector<bool>");
  EXPECT_EQ(dispatch(*all.dictionary), "map");
  EXPECT_EQ(dispatch(*all.numberSet), "set");
  // Same size and signedness, told apart by identity.
  EXPECT_EQ(dispatch(*all.c), typeid(char).name());
  EXPECT_EQ(dispatch(*all.sc), typeid(signed char).name());
  EXPECT_EQ(dispatch(*all.i64), typeid(std::int64_t).name());
  EXPECT_EQ(dispatch(*all.ll), typeid(long long).name());
  EXPECT_EQ(dispatch(*all.text), typeid(std::string).name());

  // Has no reflection macros, so its description matches neither a kind nor a primitive.
  struct Opaque {};
  Opaque opaque;
  EXPECT_EQ(dispatch(opaque), "fallback");
}

TEST(Dispatch, KindsOutsideTheTableArePrimitives) {
  TypeInfo pretendsToBeInt = TypeInfo::getMutable<int>();
  pretendsToBeInt.variant =
      reflection::TypeInfoVariant(static_cast<reflection::TypeKind>(7), &pretendsToBeInt);
  int value = 0;
  // A copy is a different description, so no primitive matches.
  EXPECT_EQ(reflection::pattern::visit(Recorder{}, &value, pretendsToBeInt), "fallback");
  TypeInfo& intInfo = TypeInfo::getMutable<int>();
  reflection::detail::Instantiator<int>();
  // intInfo refers to the shared int description, so the saved variant must go back before the
  // test ends. The check in between is an EXPECT, which lets the restore run even when it fails.
  reflection::TypeInfoVariant const saved = intInfo.variant;
  intInfo.variant = reflection::TypeInfoVariant(static_cast<reflection::TypeKind>(-1), &intInfo);
  // Here the description is the registered one and not a copy, so int is still recognised by
  // identity although its kind is outside the table.
  EXPECT_EQ(reflection::pattern::visit(Recorder{}, &value, intInfo), typeid(int).name());
  intInfo.variant = saved;
}

TEST(EnumAccessor, ReadsAndWritesThroughTheUnderlyingType) {
  reflection::registerType<Signed8>();
  reflection::registerType<Byte>();
  reflection::registerType<BoolBased>();
  // Takes the enum type from the argument, so one lambda serves enums of different widths. The
  // enum must already be registered.
  auto accessor = [](auto& value) {
    using E = std::remove_reference_t<decltype(value)>;
    return reflection::EnumAccessor(&value, TypeInfo::getMutable<E>().variant.asEnum());
  };

  Signed8 minus = Signed8::Minus;
  // The signed 8-bit value is sign extended, which sets all 64 bits of the result.
  EXPECT_EQ(accessor(minus).read(), ~0ull);
  EXPECT_EQ(accessor(minus).toString(), "Minus");
  Byte high = Byte::High;
  EXPECT_EQ(accessor(high).read(), 255u);
  // Writing keeps the low byte only: 0x1FF becomes 0xFF, which is High, and 0x100 becomes 0, which
  // is Low.
  accessor(high).write(0x1FF);
  EXPECT_EQ(high, Byte::High);
  accessor(high).write(0x100);
  EXPECT_EQ(high, Byte::Low);
  Wide64 huge = Wide64::Huge;
  EXPECT_EQ(accessor(huge).read(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(accessor(huge).toString(), "Huge");

  auto byteAccessor = accessor(high);
  EXPECT_TRUE(byteAccessor.fromString("HIGH"));
  EXPECT_EQ(high, Byte::High);
  // A name that matches no enumerator returns false and leaves the value as it was.
  EXPECT_FALSE(byteAccessor.fromString("middle"));
  EXPECT_EQ(high, Byte::High);
  EXPECT_EQ(byteAccessor.data(), &high);
  // The write does not check for a matching enumerator; only toString reveals that 5 has no name.
  accessor(minus).write(5);
  EXPECT_EQ(accessor(minus).toString(), "INVALID");

  // bool is no integer type of the registry: reads 0, writes nothing.
  BoolBased yes = BoolBased::Yes;
  EXPECT_EQ(accessor(yes).read(), 0u);
  accessor(yes).write(0);
  EXPECT_EQ(yes, BoolBased::Yes);
}

TEST(ContainerAccessors, ForwardToTheirDescriptions) {
  AllKinds all;
  reflection::registerType<AllKinds>();
  auto const& kinds = reflection::StructInfo::getMutable<AllKinds>();
  // The result of findField is dereferenced unchecked, so the name must be a field of AllKinds.
  auto descriptionOf = [&](std::string const& name) -> TypeInfo const& {
    return *kinds.findField(name)->type;
  };

  reflection::VectorAccessor numbers(&all.numbers.value,
                                     descriptionOf("numbers").variant.asVector());
  numbers.resize(3);
  *static_cast<int*>(numbers[2]) = 7;
  EXPECT_EQ(all.numbers, (std::vector<int>{0, 0, 7}));
  EXPECT_EQ(numbers.size(), 3u);
  EXPECT_EQ(&numbers.getElementTypeInfo(), &TypeInfo::getMutable<int>());

  reflection::MapAccessor map(&all.dictionary.value, descriptionOf("dictionary").variant.asMap());
  all.dictionary->emplace("b", "kept");
  map.emplace("a");
  // The key exists already, so its value survives, while "a" above gets an empty string.
  map.emplace("b");
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*static_cast<std::string*>(map["b"]), "kept");

  reflection::OptionalAccessor optional(&all.maybe.value,
                                        descriptionOf("maybe").variant.asOptional());
  EXPECT_FALSE(optional);
  optional.emplace();
  // Stops the test here if emplace failed, since the next line dereferences the optional.
  ASSERT_TRUE(optional);
  EXPECT_EQ(*static_cast<int*>(*optional), 0);
  optional = std::nullopt;
  EXPECT_FALSE(all.maybe->has_value());

  reflection::SetAccessor set(&all.numberSet.value, descriptionOf("numberSet").variant.asSet());
  int const five = 5;
  set.insert(&five);
  set.insert(&five);
  EXPECT_EQ(set.size(), 1u);
  ASSERT_EQ(set.values().size(), 1u);
  EXPECT_EQ(*static_cast<int const*>(set.values()[0]), 5);
  set.clear();
  EXPECT_TRUE(all.numberSet->empty());

  reflection::StructAccessor leaf(&all.leaf.value, descriptionOf("leaf").variant.asStruct());
  EXPECT_EQ(&leaf.info(), &reflection::StructInfo::getMutable<Leaf>());
  EXPECT_FALSE(leaf.hasFromString());
}

}  // namespace
