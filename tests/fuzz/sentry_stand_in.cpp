// The report statements of the crash-report client for the libFuzzer build of
// the release target: the line is logged, no event is recorded. The client
// itself belongs to the network library, which the fuzzing compiler does not
// build; until a client is set up the real statements do no more than this.

#include "sentry/SentryStreams.h"

namespace sentry {

SentryLogger::SentryLogger(details::Severity eventSeverity, std::string_view, unsigned int)
    : severity(eventSeverity), inert(eventSeverity == details::Severity::Debug) {}

SentryLogger& SentryLogger::operator<<(logging::LogStream&& statement) {
  log = std::move(statement);
  logAttached = true;
  return *this;
}

SentryLogger::~SentryLogger() {
  // The event would carry it; nothing is recorded here.
  (void)severity;
}

SentryLogger logMessage(details::Severity severity, std::string_view file, unsigned int line) {
  return SentryLogger(severity, file, line);
}

}  // namespace sentry
