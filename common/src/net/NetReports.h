#pragma once

// The network layer's reports: log lines, breadcrumbs of category "network"
// (type "default") carrying a log line of the same text, and events.

#include <source_location>
#include <string>

#include "logging/LogStream.h"

namespace zelvik::net::report {

using Level = logging::Severity;

void log(Level level, const std::string& text,
         std::source_location where = std::source_location::current());

// A breadcrumb and its log line, both of `level`.
void breadcrumb(Level level, const std::string& text,
                std::source_location where = std::source_location::current());
// A breadcrumb of `level` whose log line has `logLevel`.
void breadcrumb(Level level, Level logLevel, const std::string& text,
                std::source_location where = std::source_location::current());

// An event and its log line. Never call with a queue's mutex held: the event
// is posted through a request queue.
void event(Level level, const std::string& text,
           std::source_location where = std::source_location::current());
// An event without a log line; the same rule.
void eventOnly(Level level, const std::string& text,
               std::source_location where = std::source_location::current());

}  // namespace zelvik::net::report
