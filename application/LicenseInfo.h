#pragma once

#include <string>

#include "reflection/StructField.h"

// The credit of one open-source library the program contains.
struct LicenseInfo : reflection::ReflectedStruct {
  REFLECTED_STRUCT(LicenseInfo);
  LicenseInfo() = default;
  LicenseInfo(std::string name, std::string version, std::string url, std::string license);

  REFLECTED_FIELD(name, std::string);
  // As the credits text gives it.
  REFLECTED_FIELD(version, std::string);
  // The project's web address.
  REFLECTED_FIELD(url, std::string);
  // The full licence text.
  REFLECTED_FIELD(license, std::string);
};
