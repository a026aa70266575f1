#pragma once

// Everything a user of the registry and the JSON converter needs.
#include "reflection/Accessors.h"
#include "reflection/EnumInfo.h"
#include "reflection/JsonParseContext.h"
#include "reflection/JsonReader.h"
#include "reflection/JsonWriter.h"
#include "reflection/Registration.h"
#include "reflection/StructField.h"
#include "reflection/TypeInfo.h"
