#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "reflection/EnumInfo.h"

namespace sentry::details {

// Severity of crash-report events and breadcrumbs; the numbering of
// logging::Severity. Shown by its table names in report prefixes.
REFLECTED_ENUM_CLASS(Severity, int32_t, Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4);

// Breadcrumb categories; only their sent names are ever used.
enum class Category : int32_t {
  Startup = 0,
  Shutdown = 1,
  Auth = 2,
  Messaging = 3,
  Game = 4,
  Network = 5,
  Analytics = 6,
  Product = 7,
  Skins = 8,
  Thread = 9,
  ModelData = 10,
  Config = 11,
  QuarlenLive = 12,
  Test = 13,
  Update = 14,
  File = 15,
  Parsing = 16,
  TalderconServices = 17,
  QuarlenServices = 18,
};

// The names under which severities and categories are sent ("level",
// "category"). Built once and never destroyed, so that a report made while the
// process exits (the crash-report queue is never stopped) still finds them.
inline const std::map<Severity, std::string>& severityMapping =
    *new const std::map<Severity, std::string>{
        {Severity::Debug, "debug"}, {Severity::Info, "info"},   {Severity::Warning, "warning"},
        {Severity::Error, "error"}, {Severity::Fatal, "fatal"},
    };

inline const std::map<Category, std::string>& categoryMapping =
    *new const std::map<Category, std::string>{
        {Category::Startup, "startup"},
        {Category::Shutdown, "shutdown"},
        {Category::Auth, "auth"},
        {Category::Messaging, "messaging"},
        {Category::Game, "game"},
        {Category::Network, "network"},
        {Category::Analytics, "analytics"},
        {Category::Product, "product"},
        {Category::Skins, "skins"},
        {Category::Thread, "thread"},
        {Category::ModelData, "modeldata"},
        {Category::Config, "config"},
        {Category::QuarlenLive, "quarlenlive"},
        {Category::Test, "test"},
        {Category::Update, "update"},
        {Category::File, "file"},
        {Category::Parsing, "parsing"},
        {Category::TalderconServices, "talderconservices"},
        {Category::QuarlenServices, "quarlenservices"},
    };

// The client's name on the wire: authentication header and user agent.
inline constexpr const char SENTRY_CLIENT_NAME_AND_VERSION[] = "sentry-light-native/0.1";

// The sent name ("debug" ... "fatal"); "unknown" for any other value.
std::string severityToString(const Severity& severity);
// The sent name ("startup" ... "quarlenservices"); "unknown" for any other value.
std::string categoryToString(const Category& category);
// The name shown in report prefixes ("Debug" ... "Fatal"); "INVALID" for any
// other value.
std::string severityDisplayName(const Severity& severity);

}  // namespace sentry::details
