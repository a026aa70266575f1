/*
 * Parses JSON text into a tree and writes that tree into existing objects by their type
 * descriptions. fromString passes the parsed tree to deserialize, which starts a visitor; for a
 * field, element or held value the visitor starts another one on the matching part of the tree.
 * Wrong kinds and ranges are stored as errors and reading goes on, so one pass can report many.
 * Targets are updated in place: struct fields and map entries the JSON leaves out keep their
 * values, while vectors take the array's length and sets are cleared.
 */
#include "reflection/JsonReader.h"

#include "reflection/Accessors.h"

#include <json/reader.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace reflection::json {
namespace {

std::string noPart() { return std::string(); }

std::function<std::string()> indexPart(Json::ArrayIndex index) {
  return [index] { return "[" + std::to_string(index) + "]"; };
}

// Calls f(index, element) for indices 0 to size-1; an index that a sparse
// array (made by a pre-processor) lacks is given a null value.
template <typename F>
void forEachElement(Json::Value& array, F&& f) {
  // With elements at 0 and 3 only, the calls are 0, then 1 and 2 with null, then 3. Each null is a
  // temporary, so a change f makes to it does not reach the array.
  Json::ArrayIndex next = 0;
  for (auto it = array.begin(); it != array.end(); ++it) {
    Json::ArrayIndex const index = it.index();
    for (; next < index; ++next) {
      Json::Value missing;
      f(next, missing);
    }
    f(index, *it);
    next = index + 1;
  }
}

// A temporary element of a set, destroyed and released on every path.
class TemporaryElement {
 public:
  explicit TemporaryElement(TypeInfo const& type)
      : type_(type), storage_(::operator new(type.size, std::align_val_t(type.alignment))) {
    // The destructor does not run when a constructor throws, so the storage must be released here.
    try {
      type_.construct(storage_);
    } catch (...) {
      ::operator delete(storage_, std::align_val_t(type_.alignment));
      throw;
    }
  }
  ~TemporaryElement() {
    type_.destroy(storage_);
    ::operator delete(storage_, std::align_val_t(type_.alignment));
  }
  TemporaryElement(TemporaryElement const&) = delete;
  TemporaryElement& operator=(TemporaryElement const&) = delete;
  void* get() const { return storage_; }

 private:
  TypeInfo const& type_;
  void* storage_;
};

// 2^63 and 2^64 as doubles, both exact.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

}  // namespace

// The reading visitor. Range tests use the value's own type (int, uint,
// real), never the library's conversions, which throw or accept booleans.
struct FromJson {
  Json::Value* value;
  ParseContext* context;

  void fallback() const {}

  void read(Json::Value& element, void* data, TypeInfo const& type,
            ParseContext& elementContext) const {
    pattern::visit(FromJson{&element, &elementContext}, data, type);
  }

  void operator()(OptionalAccessor accessor) const {
    if (value->isNull()) {
      accessor = std::nullopt;
      return;
    }
    // Emplaces only when empty, so a held struct keeps the fields the JSON leaves out. If the read
    // then fails, a formerly empty optional still holds a value-initialised value.
    if (!accessor) accessor.emplace();
    read(*value, *accessor, accessor.getHeldTypeInfo(), *context);
  }

  void operator()(EnumAccessor accessor) const {
    if (!value->isString()) {
      context->storeError(ParseContext::EXPECTED_ENUM_VALUE);
      return;
    }
    if (!accessor.fromString(value->asString()))
      context->storeError(ParseContext::INVALID_ENUM_VALUE);
  }

  void operator()(StructAccessor accessor) const {
    StructInfo const& table = accessor.info();
    // Runs before the kind tests, since a pre-processor may replace the value. Its changes stay in
    // the caller's tree.
    for (auto const& preprocess : table.preprocessors) preprocess(*value);
    if (value->isString() && table.fromString) {
      (*table.fromString)(accessor.data(), value->asString());
      return;
    }
    if (!value->isObject()) {
      context->storeError(ParseContext::EXPECTED_OBJECT);
      return;
    }
    auto* object = static_cast<char*>(accessor.data());
    // Keyed by the field's own name. The JSON object holds each member name once, so a count
    // reaches 2 only when different names resolve to the same field.
    std::map<std::string, unsigned int> counts;
    for (auto it = value->begin(); it != value->end(); ++it) {
      std::string const name = it.name();
      if (name.empty()) {
        ParseContext empty([] { return std::string("."); }, *context);
        empty.storeError(ParseContext::EXPECTED_STRING_KEY);
        continue;
      }
      ParseContext member([&name] { return "." + name; }, *context);
      FieldInfo const* field = table.findField(name);
      if (!field) {
        member.storeError(ParseContext::UNKNOWN_KEY);
        continue;
      }
      read(*it, object + field->offset, *field->type, member);
      if (!member.hasErrors()) ++counts[field->name];
    }
    for (auto const& [name, count] : counts) {
      if (count < 2) continue;
      ParseContext multiple([&name = name] { return "." + name; }, *context);
      multiple.storeError(ParseContext::MULTIPLE_VALUES);
    }
  }

  // Needs its own overload because these elements have no address to hand to read(). Each goes
  // through a local bool that starts with the old value, so a failed read leaves the element
  // unchanged.
  void operator()(std::vector<bool>& target) const {
    if (!value->isArray()) {
      context->storeError(ParseContext::EXPECTED_ARRAY);
      return;
    }
    // Gives the elements a set of their own, so hasErrors() on a context below does not see errors
    // from outside this array. noPart adds nothing to the location.
    ParseStagingContext staging(noPart, *context);
    Json::ArrayIndex const size = value->size();
    if (target.size() != size) target.resize(size);
    forEachElement(*value, [&](Json::ArrayIndex i, Json::Value& element) {
      ParseContext elementContext(indexPart(i), staging);
      bool flag = target[i];
      FromJson{&element, &elementContext}(flag);
      target[i] = flag;
    });
    if (staging.hasErrors()) staging.pushToParent();
  }

  void operator()(VectorAccessor accessor) const {
    if (!value->isArray()) {
      context->storeError(ParseContext::EXPECTED_ARRAY);
      return;
    }
    ParseStagingContext staging(noPart, *context);
    Json::ArrayIndex const size = value->size();
    // Must come before the reads: element access is unchecked, and the indices run from 0 to size
    // - 1. Elements that stay are read in place, so a struct keeps the fields its JSON leaves out.
    if (accessor.size() != size) accessor.resize(size);
    forEachElement(*value, [&](Json::ArrayIndex i, Json::Value& element) {
      ParseContext elementContext(indexPart(i), staging);
      read(element, accessor[i], accessor.getElementTypeInfo(), elementContext);
    });
    if (staging.hasErrors()) staging.pushToParent();
  }

  // Merges rather than replaces: a map with a = 1 and b = 2, read from {"b": 5, "c": 7}, ends with
  // a = 1, b = 5 and c = 7.
  void operator()(MapAccessor accessor) const {
    if (!value->isObject()) {
      context->storeError(ParseContext::EXPECTED_OBJECT);
      return;
    }
    ParseStagingContext staging(noPart, *context);
    for (auto it = value->begin(); it != value->end(); ++it) {
      std::string const key = it.name();
      ParseContext elementContext([&key] { return "[" + key + "]"; }, staging);
      accessor.emplace(key);
      read(*it, accessor[key], accessor.getElementTypeInfo(), elementContext);
    }
    if (staging.hasErrors()) staging.pushToParent();
  }

  // Elements in a set are read-only, so each is built in a temporary and copied in; equal ones end
  // up as one. [3, 1, 3] gives a set of 1 and 3, whatever it held before.
  void operator()(SetAccessor accessor) const {
    if (!value->isArray()) {
      context->storeError(ParseContext::EXPECTED_ARRAY);
      return;
    }
    ParseStagingContext staging(noPart, *context);
    accessor.clear();
    TypeInfo const& elementType = accessor.getElementTypeInfo();
    if (elementType.construct && elementType.destroy) {
      forEachElement(*value, [&](Json::ArrayIndex i, Json::Value& element) {
        ParseContext elementContext(indexPart(i), staging);
        TemporaryElement temporary(elementType);
        read(element, temporary.get(), elementType, elementContext);
        accessor.insert(temporary.get());
      });
    }
    if (staging.hasErrors()) staging.pushToParent();
  }

  void operator()(bool& target) const {
    if (value->type() == Json::booleanValue) {
      target = value->asBool();
    } else {
      context->storeError(ParseContext::EXPECTED_BOOL_VALUE);
    }
  }

  // Read as a number: 65 stores 'A' in ASCII, while the string "A" is an error. Where plain char
  // is unsigned, its limits make the range 0 to 255.
  void operator()(char& target) const { readSigned(target); }
  void operator()(signed char& target) const { readSigned(target); }
  void operator()(short& target) const { readSigned(target); }
  void operator()(int& target) const { readSigned(target); }
  void operator()(long& target) const { readSigned(target); }
  void operator()(long long& target) const { readSigned(target); }
  void operator()(unsigned char& target) const { readUnsigned(target); }
  void operator()(unsigned short& target) const { readUnsigned(target); }
  void operator()(unsigned int& target) const { readUnsigned(target); }
  void operator()(unsigned long& target) const { readUnsigned(target); }
  void operator()(unsigned long long& target) const { readUnsigned(target); }

  void operator()(float& target) const {
    if (isNumber()) {
      target = static_cast<float>(value->asDouble());
    } else {
      context->storeError(ParseContext::EXPECTED_FLOAT_VALUE);
    }
  }

  void operator()(double& target) const {
    if (isNumber()) {
      target = value->asDouble();
    } else {
      context->storeError(ParseContext::EXPECTED_DOUBLE_VALUE);
    }
  }

  void operator()(std::string& target) const {
    if (value->type() == Json::stringValue) {
      target = value->asString();
    } else {
      context->storeError(ParseContext::EXPECTED_STRING_VALUE);
    }
  }

 private:
  bool isNumber() const {
    auto const type = value->type();
    return type == Json::intValue || type == Json::uintValue || type == Json::realValue;
  }

  // Brings the number to 64 bits first and then tests it against T's limits, so the final cast
  // cannot wrap. For a 16-bit short, 40000 is out of range and target keeps its value. An empty
  // number means that even 64 bits were too few.
  template <typename T>
  void readSigned(T& target) const {
    std::optional<std::int64_t> number;
    switch (value->type()) {
      case Json::intValue:
        number = value->asInt64();
        break;
      case Json::uintValue:
        if (value->asUInt64() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          number = static_cast<std::int64_t>(value->asUInt64());
        }
        break;
      case Json::realValue: {
        // The cast cuts toward zero: 3.9 gives 3 and -0.5 gives 0. The upper bound is exclusive
        // because 2^63 itself does not fit, while -2^63 does; the test must precede the cast,
        // which is undefined outside the range.
        double const real = value->asDouble();
        // Also false for NaN.
        if (real >= -kTwoPow63 && real < kTwoPow63) number = static_cast<std::int64_t>(real);
        break;
      }
      default:
        context->storeError(ParseContext::EXPECTED_INT_VALUE);
        return;
    }
    if (!number || *number < std::numeric_limits<T>::min() ||
        *number > std::numeric_limits<T>::max()) {
      context->storeError(ParseContext::VALUE_OUT_OF_RANGE);
      return;
    }
    target = static_cast<T>(*number);
  }

  template <typename T>
  void readUnsigned(T& target) const {
    std::optional<std::uint64_t> number;
    switch (value->type()) {
      case Json::intValue:
        // -1 leaves number empty and so ends as out of range, not as a wrong kind; a bare cast
        // would turn it into 2^64 - 1.
        if (value->asInt64() >= 0) number = static_cast<std::uint64_t>(value->asInt64());
        break;
      case Json::uintValue:
        number = value->asUInt64();
        break;
      case Json::realValue: {
        double const real = value->asDouble();
        // Any negative number, integral or not, is out of range; so is NaN.
        if (real >= 0 && real < kTwoPow64) number = static_cast<std::uint64_t>(real);
        break;
      }
      default:
        context->storeError(ParseContext::EXPECTED_UINT_VALUE);
        return;
    }
    if (!number || *number > std::numeric_limits<T>::max()) {
      context->storeError(ParseContext::VALUE_OUT_OF_RANGE);
      return;
    }
    target = static_cast<T>(*number);
  }
};

Json::Value valueFromString(std::string_view text, ParseContext& context) {
  Json::Value root;
  try {
    Json::CharReaderBuilder builder;
    // A Json::Value keeps one value per name, so a repeated key must be caught by the parser; the
    // visitor could not see it.
    builder["rejectDupKeys"] = true;
    // Newer library versions allow these by default; the format does not.
    builder["allowTrailingCommas"] = false;
    builder["skipBom"] = false;
    std::unique_ptr<Json::CharReader> const reader(builder.newCharReader());
    // An empty view may have a null data(); the literal gives the parser a valid range.
    char const* begin = text.empty() ? "" : text.data();
    std::string errors;
    if (!reader->parse(begin, begin + text.size(), &root, &errors)) context.storeError(errors);
  } catch (std::exception const& e) {
    // Nesting beyond the reader's stack limit is thrown, not reported.
    context.storeError(e.what());
  }
  return root;
}

// An exception ends the whole read: what was written before it stays in the object, and the error
// carries the outer context's location, not that of the failing member.
void deserialize(TypeInfo const& type, void* data, Json::Value& value, ParseContext& context) {
  try {
    pattern::visit(FromJson{&value, &context}, data, type);
  } catch (std::exception const& e) {
    // Only a fault of a pre-processor or string form, or memory exhaustion,
    // gets here.
    context.storeError(e.what());
  }
}

// The address of the ReflectedStruct part is taken as the object's start, so type must describe
// the full object and that base must lie at its beginning.
void fromString(ReflectedStruct& object, TypeInfo const& type, std::string_view text,
                ParseContext& context) {
  Json::Value value = valueFromString(text, context);
  deserialize(type, &object, value, context);
}

}  // namespace reflection::json
