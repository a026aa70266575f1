#include "net/NetRequest.h"

#include <algorithm>
#include <utility>

namespace zelvik::net {

const char* toString(NetRequestMethod method) {
  switch (method) {
    case NetRequestMethod::GET:
      return "GET";
    case NetRequestMethod::POST:
      return "POST";
    case NetRequestMethod::PUT:
      return "PUT";
    case NetRequestMethod::DELETE:
      return "DELETE";
  }
  return "UNKNOWN";
}

// Has the meaning of a whole-text match of "https?://([^/:]+@)?([^/:]+).*"
// (ECMAScript), written out because std::regex recurses per character and
// overflows the stack on long URLs.
std::string hostFromUrl(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return {};
  }
  // The run that the two groups share: nothing there may be "/" or ":".
  const size_t runEnd = std::min(rest.find_first_of("/:"), rest.size());
  // ".*" must take all the rest, and "." takes no line terminator.
  if (rest.find_first_of("\r\n", runEnd) != std::string_view::npos) return {};
  if (runEnd == 0) return {};
  // The greedy user information ends at the last "@" that has at least one
  // character before it and leaves at least one for the host.
  size_t hostStart = 0;
  if (runEnd >= 3) {
    const size_t at = rest.rfind('@', runEnd - 2);
    if (at != std::string_view::npos && at >= 1) hostStart = at + 1;
  }
  return std::string(rest.substr(hostStart, runEnd - hostStart));
}

NetRequest::NetRequest(const std::string& requestUrl)
    : url(requestUrl), host(hostFromUrl(requestUrl)) {}

void NetRequest::setHandler(std::shared_ptr<NetHandler> newHandler) {
  handler = std::move(newHandler);
}

std::shared_ptr<NetHandler> NetRequest::getHandler() const { return handler; }

void NetRequest::setContentType(const std::string& value) { headers["Content-Type"] = value; }

const std::string& NetRequest::getDescription() const { return logHostOnly ? host : url; }

const std::string& NetRequest::getHost() const { return host; }

std::string NetRequest::debugGetRequestString() const {
  std::string text = "NetQueue: Action debug details (" + getDescription() + "):";
  text += "\n\tMethod: ";
  text += toString(method);
  text += "\n\tHeaders: ";
  for (const auto& [key, value] : headers) {
    if (key.empty() || value.empty()) continue;
    text += "\n\t\t" + key + ":" + value;
  }
  text += "\n\tBody: " + body;
  return text;
}

void NetRequest::resetResults() {
  primaryIp.clear();
  status = NetRequestStatus::Pending;
  responseCode = -100;
  error.clear();
  responseHeaders.clear();
  elapsedMs = 0;
}

NetHandler::~NetHandler() = default;

int NetHandler::finish(NetRequest* request) {
  if (!request) return Fail;
  if (request->status == NetRequestStatus::Succeeded) return Finalize;
  return request->handleMigrationURLs(true) ? Retry : Fail;
}

int NetHandler::write(NetRequest*, const char*, size_t) { return 0; }

void NetHandler::progress(NetRequest*, long long, long long) {}

RetryHandler::RetryHandler(int32_t count, int32_t limit) : retryCount(count), maxRetries(limit) {}

int RetryHandler::finish(NetRequest* request) {
  if (!request || request->status == NetRequestStatus::Succeeded)
    return NetHandler::finish(request);
  bool grant = false;
  if (retryCount == 0) {
    grant = request->handleMigrationURLs(true) || 0 < maxRetries;
  } else {
    grant = retryCount < maxRetries;
  }
  if (!grant) return NetHandler::finish(request);
  reset();
  ++retryCount;
  return Retry;
}

void RetryHandler::reset() {}

SaveToString::SaveToString(int32_t count, int32_t limit, std::string* targetString)
    : RetryHandler(count, limit), target_(targetString) {}

int SaveToString::write(NetRequest*, const char* data, size_t size) {
  if (target_ && size > 0) target_->append(data, size);
  return 0;
}

void SaveToString::reset() {
  if (target_) target_->clear();
}

}  // namespace zelvik::net
