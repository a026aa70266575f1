/*
 * Builds a credit from four texts, taken by value and moved into the reflected fields.
 */
#include "application/LicenseInfo.h"

#include <utility>

LicenseInfo::LicenseInfo(std::string name, std::string version, std::string url,
                         std::string license) {
  this->name = std::move(name);
  this->version = std::move(version);
  this->url = std::move(url);
  this->license = std::move(license);
}
