#pragma once

#include <source_location>

#include "logging/LogStream.h"
#include "sentry/SentryStreams.h"

// One statement that writes a log line and records the same text as a
// breadcrumb of category "update", type "default", at the same severity:
//   UpdateBreadCrumb(logging::Severity::Error) << "Download of " << url << " failed.";
// The log line names the caller's file and line.
class UpdateBreadCrumb {
 public:
  explicit UpdateBreadCrumb(logging::Severity severity,
                            std::source_location where = std::source_location::current())
      : crumb_(static_cast<sentry::details::Severity>(severity), where.file_name(), where.line(),
               sentry::details::Category::Update, "default") {
    crumb_ << logging::log(severity, where.file_name(), where.line());
  }
  UpdateBreadCrumb(const UpdateBreadCrumb&) = delete;
  UpdateBreadCrumb& operator=(const UpdateBreadCrumb&) = delete;

  template <typename T>
  UpdateBreadCrumb& operator<<(const T& value) {
    crumb_ << value;
    return *this;
  }

 private:
  sentry::SentryBreadCrumb crumb_;
};

// A Warning log line, and no breadcrumb, naming the caller's file and line.
inline void warnLine(const char* text,
                     std::source_location where = std::source_location::current()) {
  logging::log(logging::Severity::Warning, where.file_name(), where.line()) << text;
}

// An Error crash-report event and the same text as an Error log line, both
// naming the caller's file and line (the event's culprit is made from them).
inline void errorEvent(const char* text,
                       std::source_location where = std::source_location::current()) {
  sentry::logMessage(sentry::details::Severity::Error, where.file_name(), where.line())
      << logging::log(logging::Severity::Error, where.file_name(), where.line()) << text;
}
