/*
 * Fills and searches the field tables of reflected structs. A field is appended first, then passed
 * to its modifier, and indexed last, because indexing reads the alias that the modifier may have
 * set. Lookup climbs from the derived table through its superclasses, so the nearest match wins.
 */
#include "reflection/StructInfo.h"

namespace reflection {

FieldInfo const* StructInfo::findField(std::string_view name) const {
  for (StructInfo const* table = this; table; table = table->superclass) {
    auto found = table->nameIndex.find(name);
    if (found != table->nameIndex.end() && !found->second.empty()) {
      // The front entry is a field's own name if there is one, so an alias never hides it.
      return &table->fields[found->second.front().fieldIndex];
    }
  }
  return nullptr;
}

void _registerSuperclass(StructInfo& derived, StructInfo const& base) {
  derived.superclass = &base;
}

namespace detail {

FieldInfo& _createFieldInfo(StructInfo& table, std::string_view name, TypeInfo const& type,
                            TypeInfo const& underlying, unsigned int offset) {
  return table.fields.emplace_back(
      FieldInfo{std::string(name), std::string(), false, &type, &underlying, offset});
}

void _registerFieldInfo(FieldInfo& field, StructInfo& table) {
  // A position is stored because growing the vector moves its fields and would leave pointers
  // dangling.
  std::uint64_t const index = table.fields.size() - 1;
  auto& own = table.nameIndex[field.name];
  own.insert(own.begin(), StructInfo::FieldEntry{index, false});
  if (!field.alias.empty()) {
    table.nameIndex[field.alias].push_back(StructInfo::FieldEntry{index, true});
  }
}

void noModifiers(FieldInfo&) {}

void AliasModifier::operator()(FieldInfo& field) const { field.alias = name; }

}  // namespace detail

namespace modifiers {

void allowLegacyNames(FieldInfo& field) { field.allowLegacyNames = true; }

detail::AliasModifier addAliasName(std::string name) {
  return detail::AliasModifier{std::move(name)};
}

}  // namespace modifiers
}  // namespace reflection
