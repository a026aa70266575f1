#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik::net {

enum class NetRequestMethod : int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3 };

// "GET", "POST", "PUT", "DELETE"; "UNKNOWN" for any other value.
const char* toString(NetRequestMethod method);

enum class NetRequestStatus : int32_t {
  Pending = 0,
  Succeeded = 1,
  Failed = 2,
  TimedOut = 3,
  NoConnection = 4,
  NameResolutionFailed = 5,
  Aborted = 6,
};

// Answers of NetHandler::finish.
enum FinishResult : int { Finalize = 0, Fail = 1, Retry = 2 };

// The host of an "http://" or "https://" URL: the text after the user
// information (up to its last "@") and before the next "/" or ":". Empty when
// the URL is of another scheme or the part after the host holds a line break.
std::string hostFromUrl(std::string_view url);

class NetHandler;

// One HTTP request and everything the request queue reports back about it.
// Always held by std::shared_ptr; never copied or moved (it owns a promise).
class NetRequest {
 public:
  explicit NetRequest(const std::string& url);
  NetRequest(const NetRequest&) = delete;
  NetRequest& operator=(const NetRequest&) = delete;

  // The request URL; host migration rewrites it in place.
  std::string url;
  // Host part of the URL at construction; never updated.
  std::string host;
  std::string primaryIp;
  // Empty: the queue's default user agent.
  std::string userAgent;
  // Upload body of a POST or PUT; its length is the upload size for every method.
  std::string body;
  std::map<std::string, std::string> headers;
  NetRequestMethod method = NetRequestMethod::GET;
  // Any thread may store 1; the running transfer is then aborted.
  std::atomic<int32_t> abortRequested{0};
  std::map<std::string, std::string> cookies;
  // SHA-256 public-key hashes (Base64); non-empty switches pinning on.
  std::vector<std::string> pinnedPublicKeys;
  std::shared_ptr<NetHandler> handler;
  // Time-out of the whole transfer; 0 means none.
  int64_t timeoutMs = 0;
  // Offset to resume a download from; used only when greater than 0.
  int64_t resumeFrom = 0;
  bool logHostOnly = false;
  bool measureTime = false;
  std::chrono::steady_clock::time_point startTime{};
  bool debug = false;

  // Results, written by the queue's worker; read after `completion` is ready.
  NetRequestStatus status = NetRequestStatus::Pending;
  // -100: no response code received.
  int32_t responseCode = -100;
  std::string error;
  std::map<std::string, std::string> responseHeaders;
  int64_t elapsedMs = 0;
  // Fulfilled exactly once, when the request is finished; never for a retry.
  std::promise<void> completion;

  void setHandler(std::shared_ptr<NetHandler> newHandler);
  // A copy of the handler pointer (possibly empty).
  std::shared_ptr<NetHandler> getHandler() const;
  // Sets the "Content-Type" header, replacing an earlier one.
  void setContentType(const std::string& value);
  // What names the request in log lines: `host` with logHostOnly, else `url`.
  const std::string& getDescription() const;
  const std::string& getHost() const;
  // Method, non-empty headers and body, one per line, for debug logging.
  std::string debugGetRequestString() const;
  // Puts the result fields back to their initial values (before a retry).
  void resetResults();

  // Moves a migration host in `url` to the other host of its pair: with
  // `fallback` false to the primary host, with true to the fallback host.
  // True when the URL changed. Defined with the migration tables.
  bool handleMigrationURLs(bool fallback);
  // True makes the new hosts primary, false the legacy hosts.
  static void setInNewHostsTreatmentGroup(bool inGroup);
};

// Per-request callbacks. `finish` may run with the queue's mutex held: it must
// never call into the queue. An exception out of a callback is caught by the
// queue and reported as an Error event: from `write` it refuses the bytes,
// from `progress` it aborts the transfer, from `finish` it answers Fail.
class NetHandler {
 public:
  virtual ~NetHandler();
  // Called once after every transfer, refusal or abort; answers a FinishResult.
  // Default: Finalize on success, else Retry when the URL could be switched
  // to the fallback host, else Fail.
  virtual int finish(NetRequest* request);
  // Each piece of the body in order; 0 accepts it, anything else fails the transfer.
  virtual int write(NetRequest* request, const char* data, size_t size);
  // Bytes so far and bytes expected (0 while unknown), download and upload added.
  virtual void progress(NetRequest* request, long long now, long long total);
};

// Bounded retries on top of the default host fallback.
class RetryHandler : public NetHandler {
 public:
  RetryHandler(int32_t retryCount, int32_t maxRetries);

  int finish(NetRequest* request) override;
  // Called before each retry granted, so that what was collected can be dropped.
  virtual void reset();

  int32_t retryCount;
  int32_t maxRetries;
};

// Collects the body into a string the caller owns, which must outlive the request.
class SaveToString : public RetryHandler {
 public:
  SaveToString(int32_t retryCount, int32_t maxRetries, std::string* target);

  int write(NetRequest* request, const char* data, size_t size) override;
  void reset() override;

 private:
  std::string* target_;
};

}  // namespace zelvik::net
