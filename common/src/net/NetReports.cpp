/*
 * Sends the network layer's messages to the log, to the crash reports, or to both through one
 * chained stream. The source location travels along as an argument, so a report names the place
 * that called it.
 */
#include "net/NetReports.h"

#include "sentry/SentryAPI.h"

namespace zelvik::net::report {

namespace {

sentry::details::Severity toReport(Level level) {
  // The number is carried over unchanged, so both enums must give each level the same value.
  return static_cast<sentry::details::Severity>(level);
}

}  // namespace

void log(Level level, const std::string& text, std::source_location where) {
  logging::log(level, where.file_name(), where.line()) << text;
}

void breadcrumb(Level level, const std::string& text, std::source_location where) {
  // Passing `where` on matters: the default argument would name this line instead of the caller's.
  breadcrumb(level, level, text, where);
}

void breadcrumb(Level level, Level logLevel, const std::string& text, std::source_location where) {
  sentry::logBreadCrumb(toReport(level), where.file_name(), where.line(),
                        sentry::details::Category::Network, "default")
      << logging::log(logLevel, where.file_name(), where.line()) << text;
}

void event(Level level, const std::string& text, std::source_location where) {
  sentry::logMessage(toReport(level), where.file_name(), where.line())
      << logging::log(level, where.file_name(), where.line()) << text;
}

void eventOnly(Level level, const std::string& text, std::source_location where) {
  sentry::logMessage(toReport(level), where.file_name(), where.line()) << text;
}

}  // namespace zelvik::net::report
