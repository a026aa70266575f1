#include "net/NetReports.h"

// Until the report streams are built, breadcrumbs and events are only their
// log lines.

namespace zelvik::net::report {

void log(Level level, const std::string& text, std::source_location where) {
    logging::log(level, where.file_name(), where.line()) << text;
}

void breadcrumb(Level level, const std::string& text, std::source_location where) {
    breadcrumb(level, level, text, where);
}

void breadcrumb(Level, Level logLevel, const std::string& text, std::source_location where) {
    log(logLevel, text, where);
}

void event(Level level, const std::string& text, std::source_location where) { log(level, text, where); }

void eventOnly(Level, const std::string&, std::source_location) {}

}  // namespace zelvik::net::report
