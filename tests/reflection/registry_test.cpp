/*
 * Tests how reflection descriptions come into being and what they can do. A TypeInfo or StructInfo
 * record is filled in by registerType, by an Instantiator or by constructing a reflected object,
 * so tests trigger one of these before reading a table and capture any blank state beforehand.
 * Struct tests look at field order, offsets and name lookup; enum tests look at names and values.
 * The container tests take a description and drive real objects through its functions by untyped
 * pointer, then inspect the objects directly.
 */
#include "reflection/Reflection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Types used by one test each: registration is process-wide, so a test that
// watches a type being registered needs a type nobody else touches.
namespace outer::inner {
// Its two enclosing namespaces must not show up in the reported type name.
struct Nested : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Nested);
  REFLECTED_FIELD(value, int);
};
}  // namespace outer::inner

struct GlobalStruct : reflection::ReflectedStruct {
  REFLECTED_STRUCT(GlobalStruct);
  REFLECTED_FIELD(value, int);
};

namespace {

using reflection::StructInfo;
using reflection::TypeInfo;
using reflection::TypeKind;

// Must stay unconstructed until the nested-container test has run registerType, since that test
// wants registration to reach it through a map and then a vector.
struct Element : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Element);
  REFLECTED_FIELD(id, int);
  REFLECTED_FIELD(tags, std::vector<std::string>);
};

struct Inner : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Inner);
  REFLECTED_FIELD(x, int);
};

// The nested struct sits between two plain fields, so Inner's registration happens in the middle
// of Outer's and must not disturb the order or offsets.
struct Outer : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Outer);
  REFLECTED_FIELD(first, int);
  REFLECTED_FIELD(inner, Inner);
  REFLECTED_FIELD(last, std::string);
};

struct Aliased : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Aliased);
  // The field is reachable both by its own name, y, and by the alias x.
  REFLECTED_FIELD_ALIAS(y, "x", int);
  REFLECTED_FIELD_WITH(legacy, &reflection::modifiers::allowLegacyNames, int);
};

struct Base : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Base);
  REFLECTED_FIELD(shared, int);
};

// C++ inheritance alone is not relied on for lookup: the superclass test links the two tables with
// an explicit _registerSuperclass call.
struct Derived : Base {
  REFLECTED_STRUCT(Derived);
  REFLECTED_FIELD(own, std::string);
};

// Constructing one anywhere before its test would register it and break the expectation that it
// starts out blank.
struct Late : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Late);
  REFLECTED_FIELD(v, int);
};

// Six fields of different types give concurrent first constructions several registrations to
// interleave.
struct Wide : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Wide);
  REFLECTED_FIELD(a, int);
  REFLECTED_FIELD(b, std::string);
  REFLECTED_FIELD(c, std::vector<int>);
  REFLECTED_FIELD(d, std::optional<double>);
  REFLECTED_FIELD(e, std::map<std::string, bool>);
  REFLECTED_FIELD(f, unsigned int);
};

struct Defaults : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Defaults);
  REFLECTED_FIELD(count, int) = 3;
  REFLECTED_FIELD(name, std::string) = "unnamed";
  // The outer braces initialise the field and the inner ones are the vector's element list, giving
  // two elements, 1 and 2.
  REFLECTED_FIELD(list, std::vector<int>){{1, 2}};
  REFLECTED_FIELD(plain, int);
};

// Returns names in table order, so one comparison checks order, count and absence of duplicates
// together.
std::vector<std::string> fieldNames(StructInfo const& table) {
  std::vector<std::string> names;
  for (auto const& field : table.fields) names.push_back(field.name);
  return names;
}

TEST(TypeRegistry, UnregisteredDescriptionIsAnEmptyPrimitive) {
  struct NeverRegistered {};
  // Asking for an unregistered type yields a blank record, not a failure. The address check below
  // shows that the record stays put, which lets other descriptions point to it before it is
  // filled.
  TypeInfo const& info = TypeInfo::getMutable<NeverRegistered>();
  EXPECT_EQ(info.kind(), TypeKind::Primitive);
  EXPECT_EQ(info.variant.description(), nullptr);
  EXPECT_FALSE(info.construct);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(&info, &TypeInfo::getMutable<NeverRegistered>());
}

TEST(TypeRegistry, InstantiatorRegistersOnce) {
  struct Once : reflection::ReflectedStruct {};
  reflection::detail::Instantiator<Once>();
  TypeInfo& info = TypeInfo::getMutable<Once>();
  ASSERT_EQ(info.kind(), TypeKind::Struct);
  EXPECT_EQ(info.size, sizeof(Once));
  // A second registration would overwrite the marker.
  info.size = 12345;
  reflection::detail::Instantiator<Once>();
  // The altered size survives, so the second call left the existing record alone.
  EXPECT_EQ(info.size, 12345u);
}

TEST(TypeRegistry, InstantiatorFromManyThreadsRegistersOnce) {
  struct Raced {};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Threads spin on the flag until all eight exist, which makes their registrations likely to
    // overlap instead of running one after another.
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      reflection::detail::Instantiator<Raced>();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  TypeInfo& info = TypeInfo::getMutable<Raced>();
  EXPECT_EQ(info.size, sizeof(Raced));
  // Written after the joins, so no thread is still touching the record. The marker then shows
  // whether a later call registers again.
  info.size = 999;
  reflection::detail::Instantiator<Raced>();
  EXPECT_EQ(info.size, 999u);
}

TEST(TypeRegistry, DescriptionFunctionsActOnUntypedStorage) {
  reflection::registerType<std::vector<std::string>>();
  TypeInfo const& info = TypeInfo::getMutable<std::vector<std::string>>();
  ASSERT_EQ(info.kind(), TypeKind::Vector);
  EXPECT_EQ(info.size, sizeof(std::vector<std::string>));
  EXPECT_EQ(info.alignment, alignof(std::vector<std::string>));

  // Raw bytes with the vector's size and alignment: no vector exists here until construct runs, so
  // the references below are formed only after that.
  alignas(std::vector<std::string>) unsigned char a[sizeof(std::vector<std::string>)];
  alignas(std::vector<std::string>) unsigned char b[sizeof(std::vector<std::string>)];
  info.construct(a);
  info.construct(b);
  auto& va = *reinterpret_cast<std::vector<std::string>*>(a);
  auto& vb = *reinterpret_cast<std::vector<std::string>*>(b);
  EXPECT_TRUE(va.empty());
  vb = {"one", "two"};
  info.copy(a, b);
  EXPECT_EQ(va, vb);
  vb = {"three"};
  // The first argument is the destination: a goes from {"one", "two"} to {"three"}. The moved-from
  // vector in b is still a live object and needs its own destroy.
  info.move(a, b);
  EXPECT_EQ(va, std::vector<std::string>{"three"});
  // Leaving the scope ends only the byte arrays, so without these calls the vectors' heap memory
  // would leak.
  info.destroy(a);
  info.destroy(b);
}

TEST(TypeRegistry, RegisterTypeRegistersInnermostFirst) {
  using Vector = std::vector<Element>;
  using Map = std::map<std::string, Vector>;
  // Checked first to prove that the registration below, not an earlier one, produces the
  // descriptions.
  EXPECT_EQ(TypeInfo::getMutable<Map>().kind(), TypeKind::Primitive);
  reflection::registerType<Map>();

  EXPECT_EQ(TypeInfo::getMutable<Element>().kind(), TypeKind::Struct);
  EXPECT_EQ(fieldNames(StructInfo::getMutable<Element>()),
            (std::vector<std::string>{"id", "tags"}));
  EXPECT_EQ(TypeInfo::getMutable<std::vector<std::string>>().kind(), TypeKind::Vector);
  ASSERT_EQ(TypeInfo::getMutable<Vector>().kind(), TypeKind::Vector);
  // The link is the address of the element's own record, not a copy of it.
  EXPECT_EQ(TypeInfo::getMutable<Vector>().variant.asVector().elementType,
            &TypeInfo::getMutable<Element>());
  ASSERT_EQ(TypeInfo::getMutable<Map>().kind(), TypeKind::Map);
  EXPECT_EQ(TypeInfo::getMutable<Map>().variant.asMap().elementType,
            &TypeInfo::getMutable<Vector>());

  // Registering again must not append id and tags a second time, which would make four fields.
  reflection::registerType<Map>();
  EXPECT_EQ(StructInfo::getMutable<Element>().fields.size(), 2u);
}

TEST(TypeRegistry, ContainerDescriptionSeesElementRegisteredLater) {
  // Building the vector description directly leaves its element type unregistered, hence the blank
  // kind on the next line.
  auto const* vector = reflection::detail::_getVectorTypeInfo<std::vector<Late>>();
  EXPECT_EQ(vector->elementType->kind(), TypeKind::Primitive);
  Late first;
  (void)first;
  // Constructing a Late filled the same record in place, so the pointer taken earlier now sees a
  // struct without the vector description being rebuilt.
  EXPECT_EQ(vector->elementType->kind(), TypeKind::Struct);
  EXPECT_EQ(vector->elementType->size, sizeof(Late));
}

TEST(TypeRegistry, TypenameIsTheBareStructName) {
  EXPECT_EQ(reflection::detail::_getTypename<outer::inner::Nested>(), "Nested");
  EXPECT_EQ(reflection::detail::_getTypename<GlobalStruct>(), "GlobalStruct");
  // Text that cannot be decoded comes back unchanged.
  EXPECT_EQ(reflection::detail::_typenameFromMangled("not a mangled name"), "not a mangled name");
  outer::inner::Nested nested;
  EXPECT_EQ(TypeInfo::getMutable<outer::inner::Nested>().variant.asStruct().typeName(), "Nested");
}

TEST(StructDescription, FieldsInDeclarationOrderNestedStructFirst) {
  Outer outer;
  // A second object runs the field initialisers again; the three names below show that nothing was
  // added twice.
  Outer again;
  EXPECT_EQ(fieldNames(StructInfo::getMutable<Outer>()),
            (std::vector<std::string>{"first", "inner", "last"}));
  EXPECT_EQ(fieldNames(StructInfo::getMutable<Inner>()), (std::vector<std::string>{"x"}));
  // Inner registered its field while Outer's "inner" field was being built.
  EXPECT_EQ(TypeInfo::getMutable<Inner>().kind(), TypeKind::Struct);

  auto const& fields = StructInfo::getMutable<Outer>().fields;
  EXPECT_EQ(fields[1].type, &TypeInfo::getMutable<Inner>());
  // The expected offset is measured on a live object as the byte distance from its start to the
  // field.
  EXPECT_EQ(fields[1].offset, static_cast<unsigned>(reinterpret_cast<char*>(&outer.inner) -
                                                    reinterpret_cast<char*>(&outer)));
  EXPECT_EQ(fields[2].type, &TypeInfo::getMutable<std::string>());
  EXPECT_EQ(TypeInfo::getMutable<Outer>().variant.asStruct().info,
            &StructInfo::getMutable<Outer>());
}

TEST(StructDescription, FieldObjectIsItsValue) {
  Outer outer;
  outer.first = 7;
  int& first = outer.first;
  // The field and the value it converts to share one address, so code holding a field's address
  // can treat it as a pointer to the plain value.
  EXPECT_EQ(static_cast<void*>(&first), static_cast<void*>(&outer.first));
  outer.last = "text";
  EXPECT_EQ(outer.last->size(), 4u);
  // Copying builds new field objects too, yet the table keeps its three entries.
  Outer copy = outer;
  EXPECT_EQ(copy.last, "text");
  EXPECT_EQ(StructInfo::getMutable<Outer>().fields.size(), 3u);
}

TEST(StructDescription, DefaultsAreKeptAndRegisterLikeAnyField) {
  Defaults object;
  EXPECT_EQ(object.count, 3);
  EXPECT_EQ(object.name, "unnamed");
  EXPECT_EQ(object.list, (std::vector<int>{1, 2}));
  // With no initialiser the int is still zero rather than indeterminate.
  EXPECT_EQ(object.plain, 0);
  EXPECT_EQ(fieldNames(StructInfo::getMutable<Defaults>()),
            (std::vector<std::string>{"count", "name", "list", "plain"}));
}

TEST(StructDescription, AliasIndexAndLookup) {
  Aliased object;
  StructInfo const& table = StructInfo::getMutable<Aliased>();
  ASSERT_EQ(table.fields.size(), 2u);
  EXPECT_EQ(table.fields[0].alias, "x");
  ASSERT_EQ(table.nameIndex.count("y"), 1u);
  ASSERT_EQ(table.nameIndex.at("y").size(), 1u);
  // The keys "y" and "x" both lead to field 0; isAlias tells the field's own name from its
  // alternative.
  EXPECT_EQ(table.nameIndex.at("y")[0].fieldIndex, 0u);
  EXPECT_FALSE(table.nameIndex.at("y")[0].isAlias);
  ASSERT_EQ(table.nameIndex.at("x").size(), 1u);
  EXPECT_TRUE(table.nameIndex.at("x")[0].isAlias);
  // Lookup ignores case for names and aliases alike.
  for (char const* name : {"y", "Y", "x", "X"})
    EXPECT_EQ(table.findField(name), &table.fields[0]) << name;
  EXPECT_TRUE(table.fields[1].allowLegacyNames);
  EXPECT_EQ(table.findField("LEGACY"), &table.fields[1]);
  EXPECT_EQ(table.findField("z"), nullptr);
}

TEST(StructDescription, OwnNameStandsBeforeAliasOfSameKey) {
  // A table built by hand lets the test control the registration order without touching the table
  // of a real type.
  reflection::StructInfo table;
  auto add = [&](char const* name, char const* alias) {
    auto& field = reflection::detail::_createFieldInfo(table, name, TypeInfo::getMutable<int>(),
                                                       TypeInfo::getMutable<int>(), 0);
    // Set before _registerFieldInfo, which enters the alias in the index along with the name.
    field.alias = alias;
    reflection::detail::_registerFieldInfo(field, table);
  };
  add("a", "b");
  add("b", "");
  ASSERT_EQ(table.nameIndex.at("b").size(), 2u);
  // Field 0 claimed "b" first, as an alias, and field 1 came later with "b" as its own name. The
  // later entry is nevertheless placed in front, so findField picks field 1.
  EXPECT_EQ(table.nameIndex.at("b")[0].fieldIndex, 1u);
  EXPECT_FALSE(table.nameIndex.at("b")[0].isAlias);
  EXPECT_EQ(table.findField("B"), &table.fields[1]);
}

TEST(StructDescription, SuperclassLookupFallsBack) {
  // Constructing a Derived also constructs its Base part, so both tables have their fields before
  // they are linked.
  Derived object;
  reflection::_registerSuperclass(StructInfo::getMutable<Derived>(),
                                  StructInfo::getMutable<Base>());
  StructInfo const& table = StructInfo::getMutable<Derived>();
  EXPECT_EQ(fieldNames(table), std::vector<std::string>{"own"});
  // The result points into Base's table; Derived's own list still holds just "own".
  EXPECT_EQ(table.findField("Shared"), &StructInfo::getMutable<Base>().fields[0]);
  EXPECT_EQ(table.findField("missing"), nullptr);
}

TEST(StructDescription, ConcurrentFirstConstructionKeepsOneEntryPerField) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      Wide object;
      (void)object;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  StructInfo const& table = StructInfo::getMutable<Wide>();
  // Eight racing constructions must leave one entry per field, in declaration order even though
  // different threads may have reached different fields first.
  EXPECT_EQ(fieldNames(table), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(table.nameIndex.size(), 6u);
}

// Values run 0, 5, 5, 6: Deep continues from Twin. The repeated 5 tests which name wins.
REFLECTED_ENUM_CLASS(Shade, int, Light, Dark = 5, Twin = 5, Deep);
// An unscoped enum with a negative value, to check that the sign survives widening.
REFLECTED_ENUM(Tiny, signed char, TinyMinus = -1, TinyZero);
REFLECTED_ENUM_CLASS(Byte, unsigned char, Low, High = 255);

struct WithEnum : reflection::ReflectedStruct {
  REFLECTED_STRUCT(WithEnum);
  REFLECTED_FIELD(shade, Shade);
};

TEST(EnumDescription, NamesAndValues) {
  EXPECT_EQ(ShadeReflectionInfo::values(),
            (std::vector<Shade>{Shade::Light, Shade::Dark, Shade::Twin, Shade::Deep}));
  // The raw text keeps the initialiser, so the name has to be cut out of it before toString can
  // give "Dark".
  EXPECT_STREQ(ShadeReflectionInfo::namesInternal()[1], "Dark = 5");
  EXPECT_EQ(reflection::toString(Shade::Deep), "Deep");
  EXPECT_EQ(static_cast<int>(Shade::Deep), 6);
  // Listed twice: the first name wins.
  EXPECT_EQ(reflection::toString(Shade::Twin), "Dark");
  EXPECT_EQ(reflection::toString(static_cast<Shade>(42)), "INVALID");
  EXPECT_EQ(reflection::toString(TinyMinus), "TinyMinus");
}

TEST(EnumDescription, FromStringIgnoresCaseOnly) {
  struct Case {
    char const* text;
    bool found;
    Shade value;
  };
  Case const cases[] = {
      {"dark", true, Shade::Dark},   {"DEEP", true, Shade::Deep}, {"lIgHt", true, Shade::Light},
      {"Dark ", false, Shade::Deep}, {"", false, Shade::Deep},    {"Dar", false, Shade::Deep},
      {"5", false, Shade::Deep},
  };
  for (auto const& c : cases) {
    // Starting from Deep shows that a failed parse leaves the output alone: "Dar" must end with
    // Deep, while "dark" must change it to Dark. Trailing spaces, prefixes and numerals do not
    // match.
    Shade value = Shade::Deep;
    EXPECT_EQ((reflection::fromString<Shade, util::CaseInsensitiveCompare>(c.text, value)), c.found)
        << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(EnumDescription, TypeDescription) {
  reflection::registerType<Shade>();
  TypeInfo const& info = TypeInfo::getMutable<Shade>();
  ASSERT_EQ(info.kind(), TypeKind::Enum);
  EXPECT_EQ(info.size, sizeof(Shade));
  reflection::EnumTypeInfo const& e = info.variant.asEnum();
  EXPECT_EQ(e.name(), "Shade");
  EXPECT_EQ(&e.underlyingTypeInfo(), &TypeInfo::getMutable<int>());
  using Entries = std::vector<std::pair<std::string_view, long long>>;
  // Both names for 5 are listed here, although converting 5 to text yields just the first.
  EXPECT_EQ(e.entries(), (Entries{{"Light", 0}, {"Dark", 5}, {"Twin", 5}, {"Deep", 6}}));
  // Repeated calls return a reference to the same list.
  EXPECT_EQ(&e.entries(), &e.entries());
  EXPECT_EQ(e.toString(6), "Deep");
  EXPECT_EQ(e.toString(7), "INVALID");
  Shade value = Shade::Light;
  // This untyped route ignores case without being given a comparator.
  EXPECT_TRUE(e.fromString(&value, "deep"));
  EXPECT_EQ(value, Shade::Deep);
  EXPECT_FALSE(e.fromString(&value, "nope"));
  EXPECT_EQ(value, Shade::Deep);

  reflection::registerType<Tiny>();
  // The signed char -1 must widen to -1, not to 255.
  EXPECT_EQ(TypeInfo::getMutable<Tiny>().variant.asEnum().entries(),
            (Entries{{"TinyMinus", -1}, {"TinyZero", 0}}));
}

TEST(EnumDescription, FieldRecordsUnderlyingType) {
  WithEnum object;
  auto const& field = StructInfo::getMutable<WithEnum>().fields.at(0);
  EXPECT_EQ(field.type, &TypeInfo::getMutable<Shade>());
  // An enum field carries two descriptions: the enum's own and that of the integer type beneath
  // it.
  EXPECT_EQ(field.underlyingType, &TypeInfo::getMutable<int>());
  EXPECT_EQ(TypeInfo::getMutable<Shade>().kind(), TypeKind::Enum);
}

TEST(ContainerDescriptions, MapOperations) {
  using Map = std::map<std::string, std::string>;
  auto const* info = reflection::detail::_getMapTypeInfo<Map>();
  Map map;
  EXPECT_TRUE(info->keys(&map).empty());
  map["a"] = "kept";
  // Emplacing an existing key keeps its value, so "a" stays "kept"; the new key "b" gets a
  // default, empty string.
  info->emplace(&map, "a");
  info->emplace(&map, "b");
  EXPECT_EQ(map, (Map{{"a", "kept"}, {"b", ""}}));
  EXPECT_EQ(info->get(&map, "a"), &map["a"]);
  // Erasing a missing key does nothing.
  info->erase(&map, "absent");
  info->erase(&map, "b");
  EXPECT_EQ(info->keys(&map), std::vector<std::string>{"a"});
  EXPECT_EQ(info->elementType, &TypeInfo::getMutable<std::string>());
  EXPECT_EQ(info->elementSize, sizeof(std::string));
}

TEST(ContainerDescriptions, OptionalOperations) {
  using Optional = std::optional<std::string>;
  auto const* info = reflection::detail::_getOptionalTypeInfo<Optional>();
  Optional held = "text";
  EXPECT_TRUE(info->has(&held));
  EXPECT_EQ(info->get(&held), &*held);
  // Emplacing over a held value replaces it with a default one, so "text" becomes an empty string
  // and not an empty optional.
  info->emplace(&held);
  EXPECT_EQ(held, std::string());
  info->reset(&held);
  EXPECT_FALSE(held.has_value());
  EXPECT_EQ(info->heldType, &TypeInfo::getMutable<std::string>());
}

TEST(ContainerDescriptions, VectorOperations) {
  using Vector = std::vector<int>;
  auto const* info = reflection::detail::_getVectorTypeInfo<Vector>();
  Vector v{1, 2, 3};
  // Returns the index of the new element: three elements before the call give 3.
  EXPECT_EQ(info->appendDefault(&v), 3u);
  EXPECT_EQ(v, (Vector{1, 2, 3, 0}));
  EXPECT_EQ(info->element(&v, 2), &v[2]);
  info->resize(&v, 1);
  EXPECT_EQ(info->size(&v), 1u);
}

TEST(ContainerDescriptions, SetOperations) {
  using Set = std::set<int>;
  auto const* info = reflection::detail::_getSetTypeInfo<Set>();
  Set set{3, 1};
  int const two = 2;
  info->insert(&set, &two);
  EXPECT_EQ(info->size(&set), 3u);
  // Yields untyped pointers in the set's sorted order, so 3, 1 and the inserted 2 come out as 1,
  // 2, 3.
  auto values = info->values(&set);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(*static_cast<int const*>(values[0]), 1);
  EXPECT_EQ(*static_cast<int const*>(values[2]), 3);
  info->clear(&set);
  EXPECT_TRUE(set.empty());
}

}  // namespace
