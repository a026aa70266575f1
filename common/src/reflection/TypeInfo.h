#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

// The one run-time description of each program type that is read from or
// written to JSON. Generic code works on (void*, TypeInfo const&) pairs.
namespace reflection {

class EnumTypeInfo;
struct OptionalTypeInfo;
struct StructTypeInfo;
struct VectorTypeInfo;
struct MapTypeInfo;
struct SetTypeInfo;

enum class TypeKind : std::int32_t {
  Primitive = 0,
  Enum = 1,
  Optional = 2,
  Struct = 3,
  Vector = 4,
  Map = 5,
  Set = 6,
};

// A kind and its description. Built from a description pointer: a null
// pointer (or none) gives Primitive.
class TypeInfoVariant {
 public:
  TypeInfoVariant() = default;
  TypeInfoVariant(std::nullptr_t) {}
  TypeInfoVariant(EnumTypeInfo const* d) : TypeInfoVariant(TypeKind::Enum, d) {}
  TypeInfoVariant(OptionalTypeInfo const* d) : TypeInfoVariant(TypeKind::Optional, d) {}
  TypeInfoVariant(StructTypeInfo const* d) : TypeInfoVariant(TypeKind::Struct, d) {}
  TypeInfoVariant(VectorTypeInfo const* d) : TypeInfoVariant(TypeKind::Vector, d) {}
  TypeInfoVariant(MapTypeInfo const* d) : TypeInfoVariant(TypeKind::Map, d) {}
  TypeInfoVariant(SetTypeInfo const* d) : TypeInfoVariant(TypeKind::Set, d) {}

  // Any kind, with a description of that kind's type (or null); lets tests
  // build descriptions the registry never makes.
  TypeInfoVariant(TypeKind kind, void const* description)
      : kind_(description ? kind : TypeKind::Primitive), description_(description) {}

  TypeKind kind() const { return kind_; }
  void const* description() const { return description_; }

  // The description as the kind's type; only valid when kind() matches.
  EnumTypeInfo const& asEnum() const { return *static_cast<EnumTypeInfo const*>(description_); }
  OptionalTypeInfo const& asOptional() const {
    return *static_cast<OptionalTypeInfo const*>(description_);
  }
  StructTypeInfo const& asStruct() const {
    return *static_cast<StructTypeInfo const*>(description_);
  }
  VectorTypeInfo const& asVector() const {
    return *static_cast<VectorTypeInfo const*>(description_);
  }
  MapTypeInfo const& asMap() const { return *static_cast<MapTypeInfo const*>(description_); }
  SetTypeInfo const& asSet() const { return *static_cast<SetTypeInfo const*>(description_); }

 private:
  TypeKind kind_ = TypeKind::Primitive;
  void const* description_ = nullptr;
};

struct TypeInfo {
  std::function<void(void*)> construct;
  std::function<void(void*)> destroy;
  std::function<void(void*, void const*)> copy;
  std::function<void(void*, void*)> move;
  TypeInfoVariant variant;
  std::uint32_t size = 0;
  std::uint32_t alignment = 0;

  // The one description object of T, empty until T is registered. Its
  // address is T's identity.
  template <typename T>
  static TypeInfo& getMutable() {
    static TypeInfo info;
    return info;
  }

  TypeKind kind() const { return variant.kind(); }
};

namespace detail {

// Fills a description, replacing whatever it held.
void _registerTypeInfo(TypeInfo& info, std::function<void(void*)> construct,
                       std::function<void(void*)> destroy,
                       std::function<void(void*, void const*)> copy,
                       std::function<void(void*, void*)> move, unsigned int size,
                       unsigned int alignment, TypeInfoVariant const& variant);

// Demangled name without "struct " and without any namespace or class prefix
// (text after the last ':'); the mangled name when demangling fails.
std::string _typenameFromMangled(char const* mangled);

template <typename T>
std::string const& _getTypename() {
  static std::string const name = _typenameFromMangled(typeid(T).name());
  return name;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename H>
struct IsOptional<std::optional<H>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {};

// Only maps keyed by std::string in byte order are described.
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V>
struct IsStringMap<std::map<std::string, V>> : std::true_type {};

template <typename T>
struct IsSet : std::false_type {};
template <typename E>
struct IsSet<std::set<E>> : std::true_type {};

}  // namespace detail
}  // namespace reflection
