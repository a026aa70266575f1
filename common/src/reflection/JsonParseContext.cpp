/*
 * Tracks where a parse stands in a document and gathers its errors as (location, message) pairs.
 * Contexts link each nested value to the one around it; storing an error walks that chain to build
 * the location text, which is then kept. Errors go to the set chosen at construction, and a
 * staging context holds its own until they are pushed up.
 */
#include "reflection/JsonParseContext.h"

namespace reflection::json {

std::string const ParseContext::UNKNOWN_KEY = "Unknown key";
std::string const ParseContext::MULTIPLE_VALUES = "Field has multiple values";
std::string const ParseContext::EXPECTED_STRING_KEY =
    "Invalid component entry key, expected string";
std::string const ParseContext::EXPECTED_UINT_VALUE = "Expected non-negative integer";
std::string const ParseContext::EXPECTED_INT_VALUE = "Expected integer";
std::string const ParseContext::EXPECTED_FLOAT_VALUE = "Expected floating-point number";
std::string const ParseContext::EXPECTED_DOUBLE_VALUE =
    "Expected double-precision floating-point number";
std::string const ParseContext::EXPECTED_STRING_VALUE = "Expected string value";
std::string const ParseContext::EXPECTED_BOOL_VALUE = "Expected boolean value";
std::string const ParseContext::EXPECTED_ENUM_VALUE = "Expected enum name";
std::string const ParseContext::VALUE_OUT_OF_RANGE = "Value out of range";
std::string const ParseContext::EXPECTED_OBJECT = "Expected object";
std::string const ParseContext::EXPECTED_ARRAY = "Expected array";
std::string const ParseContext::CANT_CREATE_COMPONENT = "Can't create component of this type";
std::string const ParseContext::CANT_UPDATE_COMPONENT = "Can't update component of this type";
std::string const ParseContext::INVALID_ENUM_VALUE = "Invalid enum value";

ParseContext::ParseContext(std::function<std::string()> const& location, ParseErrors& errors)
    : resolved_(true), location_(location()), parent_(nullptr), errors_(&errors) {}

// Only the function is copied: anything it captures by reference must live until the location is
// resolved.
ParseContext::ParseContext(std::function<std::string()> const& part, ParseContext& parent)
    : resolved_(false), part_(part), parent_(&parent), errors_(parent.errors_) {}

ParseContext::ParseContext(std::function<std::string()> const& part, ParseContext& parent,
                           ParseErrors& errors)
    : resolved_(false), part_(part), parent_(&parent), errors_(&errors) {}

std::string const& ParseContext::getFullLocation() {
  if (!resolved_) {
    // Resolves and caches each ancestor first, so a later error under the same parent reuses its
    // text. Parts ".items", "[2]" and ".name" under an empty root location give ".items[2].name".
    std::string location = parent_ ? parent_->getFullLocation() : std::string();
    if (part_) location += part_();
    location_ = std::move(location);
    resolved_ = true;
  }
  return location_;
}

void ParseContext::storeError(std::string const& message) {
  errors_->emplace(getFullLocation(), message);
}

void ParseContext::insertAllToParent(ParseErrors const& errors) {
  // One level only: under nested staging contexts the pairs reach the next staging set, not the
  // root's.
  ParseErrors& target = parent_ ? *parent_->errors_ : *errors_;
  target.insert(errors.begin(), errors.end());
}

// ownErrors_ is constructed after the base, so the base constructor may only keep its address.
ParseRootContext::ParseRootContext(std::function<std::string()> const& location)
    : ParseContext(location, ownErrors_) {}

ParseStagingContext::ParseStagingContext(std::function<std::string()> const& part,
                                         ParseContext& parent)
    : ParseContext(part, parent, ownErrors_) {}

void ParseStagingContext::pushToParent() { insertAllToParent(getErrors()); }

}  // namespace reflection::json
