#pragma once

#include "reflection/JsonParseContext.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"

#include <json/value.h>

#include <string_view>

// The typed JSON reader. It never throws on bad input: every problem is
// stored with its location in the context's error set and the rest is read.
namespace reflection::json {

// Parses text with duplicate member names rejected (comments allowed, any
// value at the top, text after the first value ignored; no trailing commas,
// no byte-order mark). A syntax error, or a nesting deeper than the
// reader's limit, is stored at the context's own location; the value read
// so far is returned in every case.
Json::Value valueFromString(std::string_view text, ParseContext& context);

// Reads value into the object at data, described by type, without resetting
// it first. Missing members keep their fields' values; struct member and
// enum names match without regard to case, map keys exactly. Pre-processors
// of structs may rewrite value.
void deserialize(TypeInfo const& type, void* data, Json::Value& value, ParseContext& context);

// valueFromString, then deserialize into object (the complete object of the
// described type), with the same context.
void fromString(ReflectedStruct& object, TypeInfo const& type, std::string_view text,
                ParseContext& context);

}  // namespace reflection::json
