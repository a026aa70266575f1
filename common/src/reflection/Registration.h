#pragma once

#include "reflection/ContainerTypeInfo.h"
#include "reflection/EnumInfo.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"

#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

// Registration of types, once per process, from whichever thread needs them
// first.
namespace reflection {
namespace detail {

template <typename T>
TypeInfoVariant _getKindDescription() {
  if constexpr (IsOptional<T>::value) {
    return _getOptionalTypeInfo<T>();
  } else if constexpr (IsVector<T>::value) {
    return _getVectorTypeInfo<T>();
  } else if constexpr (IsStringMap<T>::value) {
    return _getMapTypeInfo<T>();
  } else if constexpr (IsSet<T>::value) {
    return _getSetTypeInfo<T>();
  } else if constexpr (GetEnumInfo<T>::IsEnum) {
    return _getEnumTypeInfo<T>();
  } else if constexpr (std::is_base_of_v<ReflectedStruct, T>) {
    return _getStructTypeInfo<T>();
  } else {
    return nullptr;
  }
}

// Fills TypeInfo::getMutable<T>(); registers no other type.
template <typename T>
void _registerTypeInfo() {
  _registerTypeInfo(
      TypeInfo::getMutable<T>(), [](void* data) { new (data) T(); },
      [](void* data) { static_cast<T*>(data)->~T(); },
      [](void* to, void const* from) { *static_cast<T*>(to) = *static_cast<T const*>(from); },
      [](void* to, void* from) { *static_cast<T*>(to) = std::move(*static_cast<T*>(from)); },
      sizeof(T), alignof(T), _getKindDescription<T>());
}

// Constructing one registers T once per process. A registration that throws
// leaves T unregistered and is not tried again.
template <typename T>
struct Instantiator {
  Instantiator() {
    static std::mutex mutex;
    static bool firstTime = true;
    std::lock_guard lock(mutex);
    if (!firstTime) return;
    firstTime = false;
    _registerTypeInfo<T>();
  }
};

// Registers T and everything it contains, innermost first. A struct
// registers its fields by constructing one temporary object; a type that
// contains itself cannot be registered.
template <typename T>
struct RecursiveInstantiator {
  RecursiveInstantiator() {
    if constexpr (IsOptional<T>::value || IsVector<T>::value || IsSet<T>::value) {
      RecursiveInstantiator<typename T::value_type>();
      Instantiator<T>();
    } else if constexpr (IsStringMap<T>::value) {
      RecursiveInstantiator<typename T::mapped_type>();
      Instantiator<T>();
    } else if constexpr (std::is_base_of_v<ReflectedStruct, T>) {
      Instantiator<T>();
      [[maybe_unused]] T const object{};
    } else {
      Instantiator<T>();
    }
  }
};

}  // namespace detail

// Registers T and, recursively, every type it contains; later calls register
// nothing new.
template <typename T>
void registerType() {
  detail::RecursiveInstantiator<T>();
}

}  // namespace reflection
