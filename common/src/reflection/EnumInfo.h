#pragma once

#include "reflection/TypeInfo.h"
#include "utils/StringUtils.h"

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Enumerations with a table of names and values, and their descriptions.
//
// Declare at namespace scope, one enumerator per argument, initialisers
// allowed (no trailing comma):
//   REFLECTED_ENUM_CLASS(SourceType, int, File, Directory, Link)
// This also declares SourceTypeReflectionInfo with values() and
// namesInternal(), both in declaration order.
#define REFLECTED_ENUM_CLASS(Name, Underlying, ...) \
  enum class Name : Underlying { __VA_ARGS__ };     \
  REFLECTION_DETAIL_ENUM_TABLES(Name, __VA_ARGS__)

// The same for an unscoped enumeration.
#define REFLECTED_ENUM(Name, Underlying, ...) \
  enum Name : Underlying { __VA_ARGS__ };     \
  REFLECTION_DETAIL_ENUM_TABLES(Name, __VA_ARGS__)

#define REFLECTION_DETAIL_ENUM_TABLES(Name, ...)                                          \
  struct Name##ReflectionInfo {                                                           \
    using Enum = Name;                                                                    \
    static std::vector<Name> const& values() {                                            \
      /* Never destroyed: reports and log lines may still be made at exit. */             \
      static std::vector<Name> const& table = *[] {                                       \
        ::reflection::detail::IgnoreAssign<Name> const raw[] = {                          \
            REFLECTION_DETAIL_FOR_EACH(REFLECTION_DETAIL_ENUM_VALUE, Name, __VA_ARGS__)}; \
        return new std::vector<Name>(std::begin(raw), std::end(raw));                     \
      }();                                                                                \
      return table;                                                                       \
    }                                                                                     \
    static std::vector<char const*> const& namesInternal() {                              \
      static std::vector<char const*> const& table = *new std::vector<char const*>{       \
          REFLECTION_DETAIL_FOR_EACH(REFLECTION_DETAIL_ENUM_NAME, Name, __VA_ARGS__)};    \
      return table;                                                                       \
    }                                                                                     \
  };                                                                                      \
  [[maybe_unused]] inline Name##ReflectionInfo _reflectionEnumInfo(Name) { return {}; }   \
  static_assert(true)

#define REFLECTION_DETAIL_ENUM_VALUE(Name, entry) \
  (::reflection::detail::IgnoreAssign<Name>)Name::entry
#define REFLECTION_DETAIL_ENUM_NAME(Name, entry) #entry

// REFLECTION_DETAIL_FOR_EACH(F, N, a, b, c) gives F(N, a), F(N, b), F(N, c).
#define REFLECTION_DETAIL_PARENS ()
#define REFLECTION_DETAIL_EXPAND(...)                  \
  REFLECTION_DETAIL_EXPAND3(REFLECTION_DETAIL_EXPAND3( \
      REFLECTION_DETAIL_EXPAND3(REFLECTION_DETAIL_EXPAND3(__VA_ARGS__))))
#define REFLECTION_DETAIL_EXPAND3(...)                 \
  REFLECTION_DETAIL_EXPAND2(REFLECTION_DETAIL_EXPAND2( \
      REFLECTION_DETAIL_EXPAND2(REFLECTION_DETAIL_EXPAND2(__VA_ARGS__))))
#define REFLECTION_DETAIL_EXPAND2(...)                 \
  REFLECTION_DETAIL_EXPAND1(REFLECTION_DETAIL_EXPAND1( \
      REFLECTION_DETAIL_EXPAND1(REFLECTION_DETAIL_EXPAND1(__VA_ARGS__))))
#define REFLECTION_DETAIL_EXPAND1(...) __VA_ARGS__
#define REFLECTION_DETAIL_FOR_EACH(F, N, ...) \
  __VA_OPT__(REFLECTION_DETAIL_EXPAND(REFLECTION_DETAIL_FOR_EACH_HELPER(F, N, __VA_ARGS__)))
#define REFLECTION_DETAIL_FOR_EACH_HELPER(F, N, first, ...) \
  F(N, first)                                               \
  __VA_OPT__(, REFLECTION_DETAIL_FOR_EACH_AGAIN REFLECTION_DETAIL_PARENS(F, N, __VA_ARGS__))
#define REFLECTION_DETAIL_FOR_EACH_AGAIN() REFLECTION_DETAIL_FOR_EACH_HELPER

namespace reflection {

namespace detail {

// Lets "(IgnoreAssign<E>)E::X = 5" stand for E::X in the values table.
template <typename E>
struct IgnoreAssign {
  IgnoreAssign(E v) : value(v) {}
  template <typename U>
  IgnoreAssign const& operator=(U const&) const {
    return *this;
  }
  operator E() const { return value; }
  E value;
};

// A table entry's name: its text up to the first blank, '=' or end.
inline std::string_view _enumEntryName(char const* entry) {
  std::string_view text(entry);
  return text.substr(0, text.find_first_of(" ="));
}

}  // namespace detail

template <typename E, typename = void>
struct GetEnumInfo {
  static constexpr bool IsEnum = false;
};

template <typename E>
struct GetEnumInfo<E, std::void_t<decltype(_reflectionEnumInfo(std::declval<E>()))>> {
  static constexpr bool IsEnum = true;
  using Info = decltype(_reflectionEnumInfo(std::declval<E>()));
};

// The first name whose value equals value, or "INVALID".
template <typename E>
requires GetEnumInfo<E>::IsEnum std::string_view toString(E value) {
  using Info = typename GetEnumInfo<E>::Info;
  auto const& values = Info::values();
  auto const& names = Info::namesInternal();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return detail::_enumEntryName(names[i]);
  }
  return "INVALID";
}

// Stores the value of the first name that Compare finds equal to text and
// returns true; returns false and leaves out unchanged when none is.
template <typename E, typename Compare>
requires GetEnumInfo<E>::IsEnum bool fromString(std::string_view text, E& out) {
  using Info = typename GetEnumInfo<E>::Info;
  auto const& values = Info::values();
  auto const& names = Info::namesInternal();
  Compare compare;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (compare(detail::_enumEntryName(names[i]), text)) {
      out = values[i];
      return true;
    }
  }
  return false;
}

// Description of an enum type (kind Enum).
class EnumTypeInfo {
 public:
  virtual ~EnumTypeInfo() = default;
  // The enum's name without namespace.
  virtual std::string const& name() const = 0;
  virtual TypeInfo const& underlyingTypeInfo() const = 0;
  // (name, value) in declaration order, values sign-converted to long long.
  virtual std::vector<std::pair<std::string_view, long long>> const& entries() const = 0;
  // The value converted to the enum; its first name, or "INVALID".
  virtual std::string_view toString(unsigned long long value) const = 0;
  // Case-insensitive name lookup into the enum object at data; false (and
  // the object unchanged) when no name matches.
  virtual bool fromString(void* data, std::string_view text) const = 0;
};

namespace detail {

template <typename E>
class EnumTypeInfoImpl final : public EnumTypeInfo {
 public:
  using Underlying = std::underlying_type_t<E>;

  std::string const& name() const override { return _getTypename<E>(); }

  TypeInfo const& underlyingTypeInfo() const override { return TypeInfo::getMutable<Underlying>(); }

  std::vector<std::pair<std::string_view, long long>> const& entries() const override {
    static std::vector<std::pair<std::string_view, long long>> const& table =
        *new std::vector<std::pair<std::string_view, long long>>(initializeEntries());
    return table;
  }

  std::string_view toString(unsigned long long value) const override {
    return reflection::toString(static_cast<E>(static_cast<Underlying>(value)));
  }

  bool fromString(void* data, std::string_view text) const override {
    return reflection::fromString<E, util::CaseInsensitiveCompare>(text, *static_cast<E*>(data));
  }

 private:
  static std::vector<std::pair<std::string_view, long long>> initializeEntries() {
    using Info = typename GetEnumInfo<E>::Info;
    auto const& values = Info::values();
    auto const& names = Info::namesInternal();
    std::vector<std::pair<std::string_view, long long>> table;
    for (std::size_t i = 0; i < values.size(); ++i) {
      table.emplace_back(_enumEntryName(names[i]),
                         static_cast<long long>(static_cast<Underlying>(values[i])));
    }
    return table;
  }
};

template <typename E>
requires GetEnumInfo<E>::IsEnum EnumTypeInfo const* _getEnumTypeInfo() {
  static std::unique_ptr<EnumTypeInfo> const info = std::make_unique<EnumTypeInfoImpl<E>>();
  return info.get();
}

}  // namespace detail
}  // namespace reflection
