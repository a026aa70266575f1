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
