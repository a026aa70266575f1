#pragma once

#include "reflection/TypeInfo.h"

#include <json/value.h>

namespace reflection::json {

// The JSON form of the object at data, of the type described by type.
// Struct and map members whose form is null (an empty optional, an empty
// map) are left out; unregistered types and unknown primitives give null.
// Never fails.
Json::Value serialize(TypeInfo const& type, void const* data);

}  // namespace reflection::json
