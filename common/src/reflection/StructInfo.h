#pragma once

#include "reflection/TypeInfo.h"
#include "utils/StringUtils.h"

#include <json/value.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Field tables of reflected structs.
namespace reflection {

// Empty base of every reflected struct. Compares equal, so that structs may
// default their comparisons.
struct ReflectedStruct {
  auto operator<=>(ReflectedStruct const&) const = default;
};

struct FieldInfo {
  std::string name;
  std::string alias;
  bool allowLegacyNames = false;
  TypeInfo const* type = nullptr;
  // The enum's underlying integer type for an enum field, else type.
  TypeInfo const* underlyingType = nullptr;
  std::uint32_t offset = 0;
};

struct StructInfo {
  struct FieldEntry {
    std::uint64_t fieldIndex;
    bool isAlias;
  };

  std::vector<FieldInfo> fields;
  StructInfo const* superclass = nullptr;
  std::optional<std::function<void(void*, std::string const&)>> fromString;
  std::vector<std::function<void(Json::Value&)>> preprocessors;
  // Own-name entries stand in front of alias entries of the same key.
  std::map<std::string, std::vector<FieldEntry>, util::CaseInsensitiveLess> nameIndex;

  // Serialises additions to fields and nameIndex, so that two fields of one
  // struct may register concurrently. Reading needs no lock once every field
  // has registered.
  std::mutex registrationMutex;

  // The field table of T, empty until T's fields are first constructed.
  template <typename T>
  static StructInfo& getMutable() {
    static StructInfo info;
    return info;
  }

  // The field for a JSON member name: this table, then each superclass in
  // turn, names compared without regard to case; null when none has it.
  FieldInfo const* findField(std::string_view name) const;
};

struct StructTypeInfo {
  StructInfo* info;
  std::function<std::string()> typeName;
};

namespace detail {

template <typename T>
StructTypeInfo const* _getStructTypeInfo() {
  static StructTypeInfo const info{&StructInfo::getMutable<T>(), [] {
                                     static std::string const name = _getTypename<T>();
                                     return name;
                                   }};
  return &info;
}

// Appends a field with an empty alias; the caller holds the table's
// registration mutex.
FieldInfo& _createFieldInfo(StructInfo& table, std::string_view name, TypeInfo const& type,
                            TypeInfo const& underlying, unsigned int offset);

// Indexes the field appended last: its name in front of the name's list, its
// alias (when set) at the end of the alias's list.
void _registerFieldInfo(FieldInfo& field, StructInfo& table);

void noModifiers(FieldInfo&);

struct AliasModifier {
  std::string name;
  void operator()(FieldInfo& field) const;
};

}  // namespace detail

namespace modifiers {
void allowLegacyNames(FieldInfo& field);
detail::AliasModifier addAliasName(std::string name);
}  // namespace modifiers

// Makes base the superclass table of derived. The base must lie at the
// start of the derived struct: its fields are read at the same object start.
void _registerSuperclass(StructInfo& derived, StructInfo const& base);

}  // namespace reflection
