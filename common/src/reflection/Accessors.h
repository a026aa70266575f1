#pragma once

#include "reflection/ContainerTypeInfo.h"
#include "reflection/EnumInfo.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Typed views of an untyped value (pointer + description), and the dispatch
// that hands a visitor the view that matches the value's kind. Accessors own
// nothing and are copied freely.
namespace reflection {

class EnumAccessor {
 public:
  EnumAccessor(void* data, EnumTypeInfo const& info)
      : data_(data), info_(&info), underlying_(&info.underlyingTypeInfo()) {}
  EnumAccessor(EnumAccessor const&) = default;

  // The value as its underlying type, sign- or zero-extended; 0 when the
  // underlying type is not an integer type of the registry.
  unsigned long long read() const;
  // Stores the low bytes of value; nothing for an unknown underlying type.
  void write(unsigned long long value);
  void* data() const { return data_; }
  // The name of the value, or "INVALID".
  std::string toString() const { return std::string(info_->toString(read())); }
  // True when a name matched (and was stored); the object is unchanged otherwise.
  bool fromString(std::string const& text) { return info_->fromString(data_, text); }

 private:
  void* data_;
  EnumTypeInfo const* info_;
  TypeInfo const* underlying_;
};

class StructAccessor {
 public:
  StructAccessor(void* data, StructTypeInfo const& info) : data_(data), info_(&info) {}
  StructAccessor(StructAccessor const&) = default;

  StructInfo const& info() const { return *info_->info; }
  bool hasFromString() const { return info_->info->fromString.has_value(); }
  // Only when hasFromString().
  void fromString(std::string const& text) { (*info_->info->fromString)(data_, text); }
  void* data() const { return data_; }

 private:
  void* data_;
  StructTypeInfo const* info_;
};

class VectorAccessor {
 public:
  VectorAccessor(void* data, VectorTypeInfo const& info) : data_(data), info_(&info) {}
  VectorAccessor(VectorAccessor const&) = default;

  unsigned long size() const { return info_->size(data_); }
  // Address of element i; i must be below size().
  void* operator[](unsigned long i) const { return info_->element(data_, i); }
  void resize(unsigned long n) { info_->resize(data_, n); }
  TypeInfo const& getElementTypeInfo() const { return *info_->elementType; }

 private:
  void* data_;
  VectorTypeInfo const* info_;
};

class MapAccessor {
 public:
  MapAccessor(void* data, MapTypeInfo const& info) : data_(data), info_(&info) {}
  MapAccessor(MapAccessor const&) = default;

  std::vector<std::string> keys() const { return info_->keys(data_); }
  // Address of the value under key, which must be present.
  void* operator[](std::string const& key) const { return info_->get(data_, key); }
  // Adds a value-initialised value under a new key; an existing key is kept.
  void emplace(std::string const& key) { info_->emplace(data_, key); }
  TypeInfo const& getElementTypeInfo() const { return *info_->elementType; }

 private:
  void* data_;
  MapTypeInfo const* info_;
};

class SetAccessor {
 public:
  SetAccessor(void* data, SetTypeInfo const& info) : data_(data), info_(&info) {}
  SetAccessor(SetAccessor const&) = default;

  std::vector<void const*> values() const { return info_->values(data_); }
  std::size_t size() const { return info_->size(data_); }
  void clear() { info_->clear(data_); }
  // Inserts a copy of the element at the pointer.
  void insert(void const* element) { info_->insert(data_, element); }
  TypeInfo const& getElementTypeInfo() const { return *info_->elementType; }

 private:
  void* data_;
  SetTypeInfo const* info_;
};

class OptionalAccessor {
 public:
  OptionalAccessor(void* data, OptionalTypeInfo const& info) : data_(data), info_(&info) {}
  OptionalAccessor(OptionalAccessor const&) = default;

  explicit operator bool() const { return info_->has(data_); }
  // Address of the held value; only while one is held.
  void* operator*() const { return info_->get(data_); }
  OptionalAccessor& operator=(std::nullopt_t) {
    info_->reset(data_);
    return *this;
  }
  // Holds a new value-initialised value, replacing any held one.
  void emplace() { info_->emplace(data_); }
  TypeInfo const& getHeldTypeInfo() const { return *info_->heldType; }

 private:
  void* data_;
  OptionalTypeInfo const* info_;
};

namespace pattern {

// Calls the visitor with the object as a T& for the first T of the list
// whose description is info (by address); else returns visitor.fallback().
template <typename... Ts>
struct EnumeratedTypeVisitor {
  template <typename Visitor>
  static auto visit(Visitor const& visitor, void* data, TypeInfo const& info)
      -> decltype(visitor.fallback()) {
    return visitFrom<Visitor, Ts...>(visitor, data, info);
  }

 private:
  template <typename Visitor, typename T, typename... Rest>
  static auto visitFrom(Visitor const& visitor, void* data, TypeInfo const& info)
      -> decltype(visitor.fallback()) {
    if (&info == &TypeInfo::getMutable<T>()) return visitor(*static_cast<T*>(data));
    if constexpr (sizeof...(Rest) > 0) {
      return visitFrom<Visitor, Rest...>(visitor, data, info);
    } else {
      return visitor.fallback();
    }
  }
};

// The primitives, in the order in which they are recognised everywhere.
// long and unsigned long are here because int64_t and uint64_t are those
// types on some systems.
using PrimitiveVisitor =
    EnumeratedTypeVisitor<bool, char, signed char, unsigned char, short, unsigned short, int,
                          unsigned int, long long, unsigned long long, long, unsigned long, float,
                          double, std::string>;

// The integer types an enum may be based on.
using IntegerVisitor =
    EnumeratedTypeVisitor<signed char, unsigned char, short, unsigned short, int, unsigned int,
                          long long, unsigned long long, long, unsigned long>;

// Calls the visitor with the accessor of the value's kind; a vector of bool
// as std::vector<bool>&; a primitive as a typed reference. Kinds outside
// 1..6 count as primitives; an unknown primitive gives visitor.fallback().
template <typename Visitor>
auto visit(Visitor const& visitor, void* data, TypeInfo const& info)
    -> decltype(visitor.fallback()) {
  TypeInfoVariant const& variant = info.variant;
  switch (variant.kind()) {
    case TypeKind::Enum:
      return visitor(EnumAccessor(data, variant.asEnum()));
    case TypeKind::Optional:
      return visitor(OptionalAccessor(data, variant.asOptional()));
    case TypeKind::Struct:
      return visitor(StructAccessor(data, variant.asStruct()));
    case TypeKind::Vector:
      if (variant.asVector().elementType == &TypeInfo::getMutable<bool>()) {
        return visitor(*static_cast<std::vector<bool>*>(data));
      }
      return visitor(VectorAccessor(data, variant.asVector()));
    case TypeKind::Map:
      return visitor(MapAccessor(data, variant.asMap()));
    case TypeKind::Set:
      return visitor(SetAccessor(data, variant.asSet()));
    default:
      return PrimitiveVisitor::visit(visitor, data, info);
  }
}

}  // namespace pattern

// Reads an integer, widened to unsigned long long (signed types
// sign-extended).
struct EnumReader {
  template <typename T>
  unsigned long long operator()(T const& value) const {
    return static_cast<unsigned long long>(value);
  }
  unsigned long long fallback() const { return 0; }
};

// Assigns the held value, converted, to an integer.
struct EnumWriter {
  unsigned long long value;
  template <typename T>
  void operator()(T& target) const {
    target = static_cast<T>(value);
  }
  void fallback() const {}
};

inline unsigned long long EnumAccessor::read() const {
  return pattern::IntegerVisitor::visit(EnumReader{}, data_, *underlying_);
}

inline void EnumAccessor::write(unsigned long long value) {
  pattern::IntegerVisitor::visit(EnumWriter{value}, data_, *underlying_);
}

}  // namespace reflection
