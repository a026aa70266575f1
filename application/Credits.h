#pragma once

#include <string>
#include <vector>

#include "application/LicenseInfo.h"
#include "reflection/StructField.h"

// The open-source credits handed to the launcher core.
struct Credits : reflection::ReflectedStruct {
  REFLECTED_STRUCT(Credits);
  REFLECTED_FIELD(libraries, std::vector<LicenseInfo>);
};

// The two embedded credits texts, NUL-terminated one-line JSON documents
// {"libraries": [{"name", "version", "url", "license"}, ...]}: the program's
// own libraries and those of its network library.
extern const char* const COMMON_LICENSES;
extern const char* const CURL_LICENSES;

// Registers Credits and what it contains with the reflection registry; a
// second call registers nothing new.
void registerLicenseTypes();

// The process-wide list, built from the two embedded texts on the first call
// of any of the three. No two of its entries share both name and version.
Credits& getCredits();
// Merges json (NUL-terminated, not null) into the list: an entry whose
// (name, version) is already there is skipped, every other one appended in
// document order. Problems of the text are dropped silently. Must not run
// at the same time as another credits operation.
void mergeCredits(const char* json);
// The list as JSON text, written by the JSON library's default stream writer.
std::string getSerializedCredits();

// The merge rule of mergeCredits, into target; exposed for the tests.
void internalMergeCredits(Credits& target, const char* json);
