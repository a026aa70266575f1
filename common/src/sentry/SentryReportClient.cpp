/*
 * Holds the process's client pointer with its mutex and lets callers use the client without
 * checking that there is one. The forwarding functions copy the pointer through currentClient and,
 * when it is null, return the text unchanged or do nothing.
 */
#include "sentry/SentryReportClient.h"

namespace sentry {
namespace {

// Storage whose object is built at constant initialisation and never
// destroyed.
template <typename T>
union NeverDestroyed {
  constexpr NeverDestroyed() : value() {}
  // A union does not destroy its members by itself, so this empty body leaves the mutex usable
  // during process exit.
  ~NeverDestroyed() {}
  T value;
};

constinit NeverDestroyed<std::mutex> instanceMutexStorage;

}  // namespace

ReportClient* ReportClient::instance = nullptr;
std::mutex& ReportClient::instanceMutex = instanceMutexStorage.value;

ReportClient::~ReportClient() = default;

ReportClient* currentClient() {
  // The lock ends with this function, before the caller uses the client. A client method that came
  // back here would otherwise lock a non-recursive mutex twice.
  std::lock_guard<std::mutex> lock(ReportClient::instanceMutex);
  return ReportClient::instance;
}

std::string safeFilter(const std::string& text) {
  ReportClient* client = currentClient();
  return client ? client->filter(text) : text;
}

std::string safeBlacklist(const std::string& text) {
  ReportClient* client = currentClient();
  return client ? client->blacklist(text) : text;
}

void safeAddTag(const std::string& key, const std::string& value) {
  if (ReportClient* client = currentClient()) client->addTag(key, value);
}

}  // namespace sentry
