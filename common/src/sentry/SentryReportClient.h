#pragma once

#include <mutex>
#include <string>

#include "sentry/SentryEvent.h"
#include "sentry/SentryTypes.h"

namespace sentry {

// What the report streams and the safe* functions need of the process's
// crash-report client. The client (and test doubles) derive from it.
class ReportClient {
 public:
  virtual ~ReportClient();

  // Builds and sends one event of the severity from the text.
  virtual void captureMessage(const details::Severity& severity, const std::string& text) = 0;
  // Keeps one breadcrumb for the following events (its message scrubbed first).
  virtual void addBreadCrumb(details::SentryBreadCrumb&& breadcrumb) = 0;
  // Adds one tag to every future event.
  virtual void addTag(const std::string& key, const std::string& value) = 0;
  // The text with every registered string replaced.
  virtual std::string filter(const std::string& text) = 0;
  // Registers a string that must never leave the machine; returns a copy of it.
  virtual std::string blacklist(const std::string& text) = 0;

  // The process's client: null until one is installed, and then never reset
  // by the program. Read or set only under instanceMutex, which is held for
  // nothing else; copy the pointer and release the mutex before using it.
  static ReportClient* instance;
  // Never destroyed: reports may still be made while the process exits.
  static std::mutex& instanceMutex;
};

// A copy of the client pointer (null when there is none).
ReportClient* currentClient();

// The client's scrubbing of the text, or the text unchanged without a client.
std::string safeFilter(const std::string& text);
// Registers the string with the client (nothing without one); returns a copy of it.
std::string safeBlacklist(const std::string& text);
// Adds the tag through the client; nothing without one.
void safeAddTag(const std::string& key, const std::string& value);

}  // namespace sentry
