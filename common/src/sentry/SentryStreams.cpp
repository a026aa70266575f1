/*
 * Turns one streamed statement into one event or breadcrumb. The constructor writes the prefix,
 * the stream operators add text, and the destructor fetches the process's client and hands the
 * result over. Text collects in text_ until a log statement is attached; from then on it goes to
 * log_, and finishedText copies that line back at the end. Without a client the report is dropped.
 */
#include "sentry/SentryStreams.h"

#include <utility>

#include "utils/PathSanitizer.h"
#include "sentry/SentryReportClient.h"

namespace sentry {
namespace {

std::string fileName(std::string_view file) {
  const auto parsed = zelvik::filesystem::path::fromUnixyPath(std::string(file));
  // The root stands in when there are no components, since back() on an empty vector is undefined.
  return parsed.components.empty() ? parsed.root : parsed.components.back();
}

// Takes the statement over; the text so far (prefix included) is dropped.
void attachStatement(logging::LogStream& log, bool& attached, std::ostringstream& text,
                     logging::LogStream&& statement) {
  log = std::move(statement);
  attached = true;
  text.str(std::string());
  // str() replaces the contents but keeps the error flags. A failure left from the dropped text
  // would otherwise make finishedText return nothing for the log line too.
  text.clear();
}

// The finished text of a statement; empty when there is nothing to send.
std::string finishedText(const logging::LogStream& log, bool attached, std::ostringstream& text) {
  // Attaching emptied the stream, so the log line is all it holds afterwards.
  if (attached) text << log.str();
  if (text.fail()) return std::string();
  return text.str();
}

}  // namespace

std::string reportPrefix(details::Severity severity, std::string_view file, unsigned int line) {
  return "[" + details::severityDisplayName(severity) + ": " + fileName(file) + "(" +
         std::to_string(line) + ")] ";
}

SentryLogger::SentryLogger(details::Severity eventSeverity, std::string_view file,
                           unsigned int line)
    : severity_(eventSeverity), inert_(eventSeverity == details::Severity::Debug) {
  if (!inert_) text_ << reportPrefix(eventSeverity, file, line);
}

SentryLogger& SentryLogger::operator<<(logging::LogStream&& statement) {
  attachStatement(log_, logAttached_, text_, std::move(statement));
  return *this;
}

// A destructor is noexcept by default, so an exception leaving it would end the program; the catch
// drops the report instead.
SentryLogger::~SentryLogger() {
  // Members go after the body: the log line is written once the report
  // has been handed over.
  try {
    if (inert_) return;
    ReportClient* client = currentClient();
    if (!client) return;
    std::string message = finishedText(log_, logAttached_, text_);
    if (!message.empty()) client->captureMessage(severity_, message);
  } catch (...) {
  }
}

SentryBreadCrumb::SentryBreadCrumb(details::Severity severity, std::string_view file,
                                   unsigned int line, details::Category category,
                                   const std::string& type)
    : record_(details::severityToString(severity), details::categoryToString(category), type),
      inert_(severity == details::Severity::Debug) {
  if (!inert_) text_ << reportPrefix(severity, file, line);
}

SentryBreadCrumb& SentryBreadCrumb::operator<<(const zelvik::filesystem::path& path) {
  // An inert stream still needs the path once a log statement is attached, because that line is
  // written whatever becomes of the breadcrumb.
  if (!logAttached_ && inert_) return *this;
  if (path.root.empty() && path.components.empty()) return *this;
  // The client scrubs only the breadcrumb's message in addBreadCrumb, so the path is scrubbed here
  // before it goes into an attached log line.
  const std::string shown = safeFilter(util::PathSanitizer::getInstance().filter(path));
  if (logAttached_) {
    log_ << shown;
  } else {
    text_ << shown;
  }
  return *this;
}

SentryBreadCrumb& SentryBreadCrumb::operator<<(logging::LogStream&& statement) {
  attachStatement(log_, logAttached_, text_, std::move(statement));
  return *this;
}

SentryBreadCrumb::~SentryBreadCrumb() {
  try {
    if (inert_) return;
    ReportClient* client = currentClient();
    if (!client) return;
    std::string message = finishedText(log_, logAttached_, text_);
    if (message.empty()) return;
    // Level, category and time were fixed by the constructor, so the message is the one field
    // still to fill. The record is moved out next and is not used again.
    record_.message = std::move(message);
    client->addBreadCrumb(std::move(record_));
  } catch (...) {
  }
}

// The stream can be neither copied nor moved. The returned object is built directly in the
// caller's statement, so its destructor runs once, at the end of that statement, and sends one
// report.
SentryLogger logMessage(details::Severity severity, std::string_view file, unsigned int line) {
  return SentryLogger(severity, file, line);
}

SentryBreadCrumb logBreadCrumb(details::Severity severity, std::string_view file, unsigned int line,
                               details::Category category, const std::string& type) {
  return SentryBreadCrumb(severity, file, line, category, type);
}

}  // namespace sentry
