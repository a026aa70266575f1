#pragma once

#include "reflection/Registration.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"

#include <compare>
#include <concepts>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

// Reflected structs:
//   struct LicenseInfo : reflection::ReflectedStruct {
//     REFLECTED_STRUCT(LicenseInfo);
//     REFLECTED_FIELD(name, std::string);
//     REFLECTED_FIELD(files, std::map<std::string, int>);
//     REFLECTED_FIELD(count, int) = 3;                  // a default
//     REFLECTED_FIELD(list, std::vector<int>){{1, 2}};
//     REFLECTED_FIELD_ALIAS(y, "x", int);              // also read as "x"
//     REFLECTED_FIELD_WITH(z, &someModifier, int);     // void(FieldInfo&)
//   };
// The member's own name is its JSON name. Each field registers itself, its
// struct and its type the first time it is constructed. At most one field
// per source line; the struct must not be local to a function, and must not
// contain itself (directly or through a container).
#define REFLECTED_STRUCT(Name) using _reflectedSelf = Name

#define REFLECTED_FIELD(name, ...) \
  REFLECTION_DETAIL_FIELD(name, &::reflection::detail::noModifiers, __LINE__, __VA_ARGS__)

#define REFLECTED_FIELD_WITH(name, modifier, ...) \
  REFLECTION_DETAIL_FIELD(name, modifier, __LINE__, __VA_ARGS__)

#define REFLECTED_FIELD_ALIAS(name, alias, ...)                                               \
  static void REFLECTION_DETAIL_CAT(_modifier_, __LINE__)(::reflection::FieldInfo & field) {  \
    ::reflection::modifiers::addAliasName(alias)(field);                                      \
  }                                                                                           \
  REFLECTION_DETAIL_FIELD(name, &_reflectedSelf::REFLECTION_DETAIL_CAT(_modifier_, __LINE__), \
                          __LINE__, __VA_ARGS__)

#define REFLECTION_DETAIL_CAT2(a, b) a##b
#define REFLECTION_DETAIL_CAT(a, b) REFLECTION_DETAIL_CAT2(a, b)

// offsetof is conditionally supported on structs that are not standard
// layout (any struct holding a std::map); gcc and clang give the right
// offset for classes without virtual bases.
#define REFLECTION_DETAIL_FIELD(name, modifier, line, ...)                                         \
  static unsigned int REFLECTION_DETAIL_CAT(_offset_, line)() {                                    \
    _Pragma("GCC diagnostic push")                                                                 \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<unsigned int>( \
            offsetof(_reflectedSelf, name));                                                       \
    _Pragma("GCC diagnostic pop")                                                                  \
  }                                                                                                \
  static constexpr std::string_view REFLECTION_DETAIL_CAT(_name_, line)() { return #name; }        \
  void REFLECTION_DETAIL_CAT(_checkOwner_, line)() const {                                         \
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(*this)>, _reflectedSelf>,            \
                  "REFLECTED_STRUCT(<this struct>) must come before the fields");                  \
  }                                                                                                \
  ::reflection::StructField<_reflectedSelf, __VA_ARGS__,                                           \
                            &_reflectedSelf::REFLECTION_DETAIL_CAT(_offset_, line),                \
                            &_reflectedSelf::REFLECTION_DETAIL_CAT(_name_, line), modifier>        \
      name

namespace reflection {
namespace detail {

// Registers one field of Owner: the owner's description, the field in the
// owner's table (under the table's lock), then F and what it contains.
template <typename Owner, typename F>
void _registerStructField(unsigned int offset, std::string_view name,
                          void (*modifier)(FieldInfo&)) {
  Instantiator<Owner>();
  StructInfo& table = StructInfo::getMutable<Owner>();
  TypeInfo const& type = TypeInfo::getMutable<F>();
  TypeInfo const* underlying = &type;
  if constexpr (std::is_enum_v<F>) underlying = &TypeInfo::getMutable<std::underlying_type_t<F>>();
  {
    std::lock_guard lock(table.registrationMutex);
    FieldInfo& field = _createFieldInfo(table, name, type, *underlying, offset);
    modifier(field);
    _registerFieldInfo(field, table);
  }
  RecursiveInstantiator<F>();
}

}  // namespace detail

// A member of a reflected struct: holds one F (at the field's own address)
// and registers itself on its first construction. Read and assigned as an F.
template <typename Owner, typename F, unsigned int (*Offset)(), std::string_view (*Name)(),
          void (*Modifier)(FieldInfo&)>
class StructField {
 public:
  using value_type = F;

  StructField() : value() { ensureFieldRegistered(); }
  StructField(F initial) : value(std::move(initial)) { ensureFieldRegistered(); }

  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, StructField> && std::is_constructible_v<F, U&&>)
      StructField(U&& initial)
      : value(std::forward<U>(initial)) {
    ensureFieldRegistered();
  }

  // Copies were registered by the object they copy.
  StructField(StructField const& other) : value(other.value) {}
  StructField(StructField&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : value(std::move(other.value)) {}
  StructField& operator=(StructField const&) = default;
  StructField& operator=(StructField&&) = default;

  StructField& operator=(F other) {
    value = std::move(other);
    return *this;
  }
  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, StructField> &&
           std::is_assignable_v<F&, U&&>) StructField&
  operator=(U&& other) {
    value = std::forward<U>(other);
    return *this;
  }

  operator F&() & { return value; }
  operator F const&() const& { return value; }
  F& operator*() { return value; }
  F const& operator*() const { return value; }
  F* operator->() { return &value; }
  F const* operator->() const { return &value; }

  bool operator==(StructField const& other) const requires std::equality_comparable<F> {
    return value == other.value;
  }
  auto operator<=>(StructField const& other) const requires std::three_way_comparable<F> {
    return value <=> other.value;
  }
  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, StructField> &&
           requires(F const& mine, U const& theirs) { mine == theirs; }) bool
  operator==(U const& other) const {
    return value == other;
  }

  F value;

  static void ensureFieldRegistered() {
    static std::mutex mutex;
    static bool added = false;
    std::lock_guard lock(mutex);
    if (added) return;
    added = true;
    detail::_registerStructField<Owner, F>(Offset(), Name(), Modifier);
  }
};

}  // namespace reflection
