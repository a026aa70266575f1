/*
 * Stores type descriptions, derives short type names and registers the built-in types during
 * static initialisation. Registration goes through Instantiator, which gathers the operations,
 * size and kind of a type and hands them to _registerTypeInfo to be stored in that type's single
 * description object.
 */
#include "reflection/TypeInfo.h"

#include "reflection/Registration.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace reflection::detail {

void _registerTypeInfo(TypeInfo& info, std::function<void(void*)> construct,
                       std::function<void(void*)> destroy,
                       std::function<void(void*, void const*)> copy,
                       std::function<void(void*, void*)> move, unsigned int size,
                       unsigned int alignment, TypeInfoVariant const& variant) {
  info.construct = std::move(construct);
  info.destroy = std::move(destroy);
  info.copy = std::move(copy);
  info.move = std::move(move);
  info.variant = variant;
  info.size = size;
  info.alignment = alignment;
}

std::string _typenameFromMangled(char const* mangled) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so it must be released with std::free and not
  // delete.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name =
      (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
  static constexpr std::string_view kStructPrefix = "struct ";
  for (auto at = name.find(kStructPrefix); at != std::string::npos; at = name.find(kStructPrefix)) {
    name.erase(at, kStructPrefix.size());
  }
  // Cutting after the last colon turns reflection::LicenseInfo into LicenseInfo; a name without a
  // colon is kept whole.
  if (auto colon = name.rfind(':'); colon != std::string::npos) {
    name.erase(0, colon + 1);
  }
  return name;
}

namespace {

// The built-in types, registered before main so that their descriptions are
// complete even where no field has named them yet.
[[maybe_unused]] bool const builtInsRegistered = [] {
  // Instantiator registers just the named type, not what it contains, so element types such as
  // std::string need lines of their own.
  Instantiator<bool>();
  Instantiator<int>();
  Instantiator<unsigned int>();
  Instantiator<long long>();
  Instantiator<unsigned long long>();
  Instantiator<std::string>();
  Instantiator<std::optional<std::string>>();
  Instantiator<std::vector<std::string>>();
  Instantiator<std::vector<std::vector<std::string>>>();
  Instantiator<std::map<std::string, std::string>>();
  return true;
}();

}  // namespace
}  // namespace reflection::detail
