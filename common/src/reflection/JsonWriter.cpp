/*
 * Builds the JSON form of a described object by recursion. serialize passes the pointer and its
 * description to pattern::visit with a ToJson visitor, and the struct, optional and container
 * overloads visit what they hold with that same visitor until plain values are reached. Null marks
 * a value without a form: structs and maps drop such members, while vectors and sets keep them so
 * that positions stay right.
 */
#include "reflection/JsonWriter.h"

#include "reflection/Accessors.h"

#include <string>
#include <vector>

namespace reflection::json {

// The writing visitor: one JSON form per kind.
struct ToJson {
  // A null form makes an enclosing struct or map leave the member out.
  Json::Value fallback() const { return Json::Value(); }

  Json::Value operator()(StructAccessor accessor) const {
    // Starting as an object rather than null means a struct whose fields are all left out still
    // appears as {} in its parent.
    Json::Value result(Json::objectValue);
    auto* object = static_cast<char*>(accessor.data());
    for (StructInfo const* table = &accessor.info(); table; table = table->superclass) {
      for (FieldInfo const& field : table->fields) {
        // The same object start serves every table in the chain, which holds only because a
        // registered base lies at the start of its derived struct.
        Json::Value form = pattern::visit(*this, object + field.offset, *field.type);
        if (!form.isNull()) result[field.name] = std::move(form);
      }
    }
    return result;
  }

  // The held value is written without a wrapper, so an optional int holding 5 becomes plain 5.
  Json::Value operator()(OptionalAccessor accessor) const {
    if (!accessor) return Json::Value();
    return pattern::visit(*this, *accessor, accessor.getHeldTypeInfo());
  }

  Json::Value operator()(EnumAccessor accessor) const { return Json::Value(accessor.toString()); }

  Json::Value operator()(VectorAccessor accessor) const {
    Json::Value result;
    auto const size = static_cast<Json::ArrayIndex>(accessor.size());
    // Resizing turns the null value into an array even for size 0, so an empty vector is written
    // as [] and not left out.
    result.resize(size);
    for (Json::ArrayIndex i = 0; i < size; ++i) {
      result[i] = pattern::visit(*this, accessor[i], accessor.getElementTypeInfo());
    }
    return result;
  }

  // std::vector<bool> packs its elements into bits that have no address of their own, so they
  // cannot be visited through a pointer and are converted here one by one.
  Json::Value operator()(std::vector<bool>& values) const {
    Json::Value result;
    auto const size = static_cast<Json::ArrayIndex>(values.size());
    result.resize(size);
    for (Json::ArrayIndex i = 0; i < size; ++i) result[i] = Json::Value(bool(values[i]));
    return result;
  }

  Json::Value operator()(MapAccessor accessor) const {
    // This stays null until a key is stored, so a map that is empty or holds only null forms is
    // itself null.
    Json::Value result;
    for (std::string const& key : accessor.keys()) {
      Json::Value form = pattern::visit(*this, accessor[key], accessor.getElementTypeInfo());
      if (!form.isNull()) result[key] = std::move(form);
    }
    return result;
  }

  Json::Value operator()(SetAccessor accessor) const {
    Json::Value result;
    result.resize(static_cast<Json::ArrayIndex>(accessor.size()));
    Json::ArrayIndex index = 0;
    for (void const* element : accessor.values()) {
      // The visitor only reads.
      Json::Value form =
          pattern::visit(*this, const_cast<void*>(element), accessor.getElementTypeInfo());
      if (!form.isNull()) result[index] = std::move(form);
      // The index advances past null forms too: a set of optional ints holding an empty one and 4
      // gives [null, 4].
      ++index;
    }
    return result;
  }

  Json::Value operator()(bool value) const { return Json::Value(value); }
  // Character types are written as numbers, so 'A' becomes 65.
  Json::Value operator()(char value) const { return Json::Value(int(value)); }
  Json::Value operator()(signed char value) const { return Json::Value(int(value)); }
  Json::Value operator()(unsigned char value) const { return Json::Value(int(value)); }
  Json::Value operator()(short value) const { return Json::Value(int(value)); }
  Json::Value operator()(unsigned short value) const { return Json::Value(int(value)); }
  Json::Value operator()(int value) const { return Json::Value(value); }
  Json::Value operator()(unsigned int value) const { return Json::Value(value); }
  Json::Value operator()(long long value) const { return Json::Value(Json::Int64(value)); }
  Json::Value operator()(unsigned long long value) const {
    return Json::Value(Json::UInt64(value));
  }
  Json::Value operator()(long value) const { return Json::Value(Json::Int64(value)); }
  Json::Value operator()(unsigned long value) const { return Json::Value(Json::UInt64(value)); }
  // Widening keeps the float's exact value, so 0.1f may print as 0.10000000149011612.
  Json::Value operator()(float value) const { return Json::Value(double(value)); }
  Json::Value operator()(double value) const { return Json::Value(value); }
  Json::Value operator()(std::string const& value) const { return Json::Value(value); }
};

Json::Value serialize(TypeInfo const& type, void const* data) {
  // The writer only reads through the pointer.
  return pattern::visit(ToJson{}, const_cast<void*>(data), type);
}

}  // namespace reflection::json
