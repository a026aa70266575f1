#pragma once

#include "reflection/TypeInfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Descriptions of the kinds Vector, Map, Optional and Set: the few untyped
// operations the JSON writer and reader need. Built once per type.
namespace reflection {

struct VectorTypeInfo {
  TypeInfo const* elementType;
  std::uint64_t elementSize;
  std::function<std::size_t(void const*)> size;
  // Address of element i (below size(); not checked). Null for
  // std::vector<bool>, whose elements have no address.
  std::function<void*(void*, std::size_t)> element;
  // Appends one value-initialised element and returns its index.
  std::function<std::size_t(void*)> appendDefault;
  std::function<void(void*, std::size_t)> resize;
};

// For std::map<std::string, V>.
struct MapTypeInfo {
  TypeInfo const* elementType;
  std::uint64_t elementSize;
  // Address of the value under the key, which must be present.
  std::function<void*(void*, std::string const&)> get;
  // Inserts a value-initialised value; an existing key keeps its value.
  std::function<void(void*, std::string const&)> emplace;
  std::function<void(void*, std::string const&)> erase;
  std::function<std::vector<std::string>(void const*)> keys;
};

struct OptionalTypeInfo {
  OptionalTypeInfo(TypeInfo const* heldType, std::function<bool(void const*)> has,
                   std::function<void*(void*)> get, std::function<void(void*)> reset,
                   std::function<void(void*)> emplace)
      : has(std::move(has)),
        get(std::move(get)),
        reset(std::move(reset)),
        emplace(std::move(emplace)),
        heldType(heldType) {}

  std::function<bool(void const*)> has;
  // Address of the held value; only while one is held.
  std::function<void*(void*)> get;
  std::function<void(void*)> reset;
  // Replaces any held value by a value-initialised one.
  std::function<void(void*)> emplace;
  TypeInfo const* heldType;
};

// For std::set<E>. No program type is a set; the kind is supported all the
// same.
struct SetTypeInfo {
  TypeInfo const* elementType;
  std::function<std::size_t(void const*)> size;
  // Element addresses in the set's order; the elements are read-only.
  std::function<std::vector<void const*>(void const*)> values;
  std::function<void(void*)> clear;
  // Inserts a copy of the value at the pointer.
  std::function<void(void*, void const*)> insert;
};

namespace detail {

template <typename C>
std::function<void*(void*, std::size_t)> _getElementFunction() {
  using E = typename C::value_type;
  if constexpr (std::is_same_v<E, bool>) {
    return [](void*, std::size_t) -> void* { return nullptr; };
  } else {
    return [](void* data, std::size_t i) -> void* {
      return static_cast<char*>(static_cast<void*>(static_cast<C*>(data)->data())) + i * sizeof(E);
    };
  }
}

// The getters point at the contained type's description object without
// registering that type.
template <typename C>
requires IsVector<C>::value VectorTypeInfo const* _getVectorTypeInfo() {
  using E = typename C::value_type;
  static VectorTypeInfo const info{
      &TypeInfo::getMutable<E>(),
      sizeof(E),
      [](void const* data) { return static_cast<C const*>(data)->size(); },
      _getElementFunction<C>(),
      [](void* data) {
        auto& v = *static_cast<C*>(data);
        v.emplace_back();
        return v.size() - 1;
      },
      [](void* data, std::size_t n) { static_cast<C*>(data)->resize(n); },
  };
  return &info;
}

template <typename C>
requires IsStringMap<C>::value MapTypeInfo const* _getMapTypeInfo() {
  using V = typename C::mapped_type;
  static MapTypeInfo const info{
      &TypeInfo::getMutable<V>(),
      sizeof(V),
      [](void* data, std::string const& key) -> void* {
        return &static_cast<C*>(data)->find(key)->second;
      },
      [](void* data, std::string const& key) { static_cast<C*>(data)->try_emplace(key); },
      [](void* data, std::string const& key) { static_cast<C*>(data)->erase(key); },
      [](void const* data) {
        std::vector<std::string> keys;
        for (auto const& entry : *static_cast<C const*>(data)) keys.push_back(entry.first);
        return keys;
      },
  };
  return &info;
}

template <typename T>
requires IsOptional<T>::value OptionalTypeInfo const* _getOptionalTypeInfo() {
  using H = typename T::value_type;
  static std::unique_ptr<OptionalTypeInfo> const info = std::make_unique<OptionalTypeInfo>(
      &TypeInfo::getMutable<H>(),
      [](void const* data) { return static_cast<T const*>(data)->has_value(); },
      [](void* data) -> void* { return &**static_cast<T*>(data); },
      [](void* data) { static_cast<T*>(data)->reset(); },
      [](void* data) { static_cast<T*>(data)->emplace(); });
  return info.get();
}

template <typename C>
requires IsSet<C>::value SetTypeInfo const* _getSetTypeInfo() {
  using E = typename C::value_type;
  static SetTypeInfo const info{
      &TypeInfo::getMutable<E>(),
      [](void const* data) { return static_cast<C const*>(data)->size(); },
      [](void const* data) {
        std::vector<void const*> values;
        for (auto const& element : *static_cast<C const*>(data)) values.push_back(&element);
        return values;
      },
      [](void* data) { static_cast<C*>(data)->clear(); },
      [](void* data, void const* element) {
        static_cast<C*>(data)->insert(*static_cast<E const*>(element));
      },
  };
  return &info;
}

}  // namespace detail
}  // namespace reflection
