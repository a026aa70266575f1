#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "filesystem/path.h"
#include "logging/LogStream.h"
#include "sentry/SentryEvent.h"
#include "sentry/SentryTypes.h"

namespace sentry {

// One crash-report event in the making, for one statement on one thread. The
// text starts with "[" severity ": " file "(" line ")] "; once a log
// statement is streamed in, everything goes into that log line and the whole
// line becomes the event's text. At the end of the statement the text is
// handed to the client (if there is one), then the log line is written.
class SentryLogger {
 public:
  // Debug gives an inert stream: it never records anything.
  SentryLogger(details::Severity severity, std::string_view file, unsigned int line);
  SentryLogger(const SentryLogger&) = delete;
  SentryLogger& operator=(const SentryLogger&) = delete;
  ~SentryLogger();

  template <typename T>
  SentryLogger& operator<<(const T& value) {
    if (logAttached_) {
      log_ << value;
    } else if (!inert_) {
      text_ << value;
    }
    return *this;
  }

  // Attaches a log statement: the text so far (prefix included) is dropped.
  SentryLogger& operator<<(logging::LogStream&& statement);

 private:
  bool logAttached_ = false;
  logging::LogStream log_;
  std::ostringstream text_;
  details::Severity severity_;
  bool inert_;
};

// One breadcrumb in the making; as SentryLogger, but the text becomes a
// breadcrumb kept for the following events.
class SentryBreadCrumb {
 public:
  // Debug gives an inert stream. The breadcrumb's time is taken now.
  SentryBreadCrumb(details::Severity severity, std::string_view file, unsigned int line,
                   details::Category category, const std::string& type);
  SentryBreadCrumb(const SentryBreadCrumb&) = delete;
  SentryBreadCrumb& operator=(const SentryBreadCrumb&) = delete;
  ~SentryBreadCrumb();

  template <typename T>
  SentryBreadCrumb& operator<<(const T& value) {
    if (logAttached_) {
      log_ << value;
    } else if (!inert_) {
      text_ << value;
    }
    return *this;
  }

  // Paths in their sanitized form, scrubbed; nothing for the empty path.
  SentryBreadCrumb& operator<<(const zelvik::filesystem::path& path);

  // Attaches a log statement: the text so far (prefix included) is dropped.
  SentryBreadCrumb& operator<<(logging::LogStream&& statement);

 private:
  bool logAttached_ = false;
  logging::LogStream log_;
  details::SentryBreadCrumb record_;
  std::ostringstream text_;
  bool inert_;
};

// "[" display name ": " last component of `file` "(" line ")] ".
std::string reportPrefix(details::Severity severity, std::string_view file, unsigned int line);

// A statement-scoped event stream.
SentryLogger logMessage(details::Severity severity, std::string_view file, unsigned int line);

// A statement-scoped breadcrumb stream; the system always passes type "default".
SentryBreadCrumb logBreadCrumb(details::Severity severity, std::string_view file, unsigned int line,
                               details::Category category, const std::string& type);

}  // namespace sentry
