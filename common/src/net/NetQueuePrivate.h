#pragma once

// Internals of NetQueue, shared by its two units (the queue and the transfer)
// and by their tests. Not for other callers.

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/CachedVariable.h"
#include "net/NetRequest.h"
#include "net/NetworkPresence.h"

namespace zelvik::net {

class NetQueuePrivate;

enum class NetQueueState : int32_t { New = 0, Running = 1, Stopped = 2 };

// The queue's record of one request, owned by the queue until the request is
// finished.
struct NetRequestInternal {
  // Keeps the request alive while the queue holds it.
  std::shared_ptr<NetRequest> request;
  NetQueuePrivate* owner = nullptr;
  // Read position in the request body for upload and seek.
  int64_t uploadOffset = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* easyHandle = nullptr;
  curl_slist* headerList = nullptr;
};

// Releases the record's easy handle and header list, if any (not its multi
// membership: remove it first).
void releaseTransfer(NetRequestInternal* record);
// releaseTransfer, then drops the request and frees the record.
void releaseRecord(NetRequestInternal* record);
// Fulfils the completion promise of a finished request (once; a second call
// does nothing).
void fulfil(NetRequest& request);
// The answer of the handler's finish for the request. An exception out of
// finish counts as Fail; the text of its Error report is then added to
// `failures`, for the caller to raise once no queue mutex is held.
int callFinish(NetHandler& handler, NetRequest& request, std::vector<std::string>& failures);

class NetQueuePrivate {
 public:
  explicit NetQueuePrivate(std::string userAgent);
  virtual ~NetQueuePrivate();
  NetQueuePrivate(const NetQueuePrivate&) = delete;
  NetQueuePrivate& operator=(const NetQueuePrivate&) = delete;

  // Whether transfers may start now: the presence check, cached 30 seconds.
  virtual bool checkNetwork();

  void queue_add(NetRequestInternal* record);
  void shutdown();
  void thread_fn();

  // A configured easy handle for the record's request; null when libcurl
  // gives none or refuses the request's pinned keys (never sent without).
  CURL* curl_init(NetRequestInternal* record);
  void handle_curl_msg(CURLM* multi, CURLMsg* message);
  const std::string& resolveUserAgent(NetRequestInternal* record) const;
  static void curl_set_queue_entry(CURL* easy, NetRequestInternal* record);

 private:
  // Worker passes.
  bool makeMultiHandle();
  void pickUpRequests(bool network, int running);
  // Drives the transfers and handles the ended ones; answers how many ended.
  int driveTransfers(int& running);
  void waitForActivity(int ended, int running);
  // The end-of-pass check; true when the worker is to leave.
  bool endPass(int running);

  // Ended transfers.
  // The record of a message of an ended transfer of ours; null (after
  // reporting it) for any other message.
  static NetRequestInternal* doneRecord(CURLM* multi, CURLMsg* message);
  // Classifies and reports the outcome and stores it in the request.
  void storeOutcome(NetRequestInternal* record, CURLcode result);
  // Acts on the handler's answer; true when the request went back for a retry.
  bool applyHandlerAnswer(CURLM* multi, NetRequestInternal* record);
  void requeueForRetry(CURLM* multi, NetRequestInternal* record);
  void endTransfer(CURLM* multi, NetRequestInternal* record);

  void refuseRequest(NetRequestInternal* record, std::vector<std::string>& failures);
  bool startRequest(NetRequestInternal* record);
  bool setAsideRequest(NetRequestInternal* record);
  void abortRequest(NetRequestInternal* record);
  void failUnstartedRequest(NetRequestInternal* record, const std::string& error);
  void finalSweep();
  // Raises the events collected while queueMutex was held.
  void raiseDeferredEvents();

  std::mutex queueMutex;
  std::thread workerThread;
  CURLM* multiHandle = nullptr;
  NetQueueState state = NetQueueState::New;
  int32_t stopRequested = 0;
  // Entry end at the back, exit end at the front.
  std::deque<NetRequestInternal*> pendingQueue;
  std::vector<NetRequestInternal*> inFlight;
  std::condition_variable wakeCondition;
  int32_t maxConcurrentTransfers = 6;
  std::string defaultUserAgent;
  util::CachedVariable<bool> networkAvailable = makeNetworkPresenceCache();

  // Set by the worker once it has made (or failed to make) its multi handle.
  bool workerSignalled_ = false;
  // Whether the worker is (about to be) in multi_poll, which then needs a
  // wake-up, and whether requests arrived since it last looked.
  bool polling_ = false;
  bool arrivedSinceLastPoll_ = false;
  // Serialises joins of the worker from concurrent shutdowns.
  std::mutex joinMutex_;

  // Worker-only state of one pass. Requests turned away for lack of network
  // that retry, offered first next pass.
  std::vector<NetRequestInternal*> setAsideList_;
  // Requests that could not be started and retry, queued behind the rest.
  std::vector<NetRequestInternal*> retryList_;
  // Error events waiting for queueMutex to be released: an event posts
  // through a queue, and the crash-report client's queue is this one.
  std::vector<std::string> deferredEvents_;
  // Why the last curl_init gave no handle.
  std::string setupError_;
};

namespace detail {

// What a finished transfer reports, besides its status.
enum class TransferReport {
  None,
  NameResolutionFailed,
  TimedOut,
  HandlerWriteFailed,
  SslConnectFailed,
  Aborted,
  OtherFailure,
};

struct TransferOutcome {
  NetRequestStatus status;
  TransferReport report;
  bool operator==(const TransferOutcome&) const = default;
};

// Classifies an ended transfer by libcurl's result, the HTTP code (0 without
// a response) and libcurl's error text (ignored when the result is CURLE_OK).
TransferOutcome classifyTransfer(CURLcode result, long httpCode, std::string_view errorText);

// The text of the report of an outcome (empty for TransferReport::None).
std::string transferReportText(TransferReport report, CURLcode result, std::string_view description,
                               std::string_view errorText);

// The report of an exception that a handler's `operation` ("write",
// "progress", "finish") threw for the request described; call it only while
// that exception is being handled.
std::string handlerFailureText(std::string_view operation, std::string_view description);

// Key and value of one response header line ("Key: value" and the line end);
// none for a line without ": " (status line, blank line). Whatever line end
// the server used (CR LF, bare LF, none) is not part of the value.
std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line);

// The CURLOPT_PINNEDPUBLICKEY value: "sha256//" + hash for each, joined by ";".
std::string pinnedKeysOption(const std::vector<std::string>& hashes);

// One cookie in the Netscape cookie-file form for CURLOPT_COOKIELIST.
std::string cookieLine(const std::string& host, const std::string& name, const std::string& value);

// The new read position of an upload seek, or none when the origin is not
// SEEK_SET, SEEK_CUR or SEEK_END or the target lies outside [0, size].
struct SeekResult {
  bool validOrigin = true;
  std::optional<int64_t> position;
  int64_t target = 0;
};
SeekResult seekTarget(int64_t offset, int origin, int64_t current, int64_t size);

}  // namespace detail

}  // namespace zelvik::net
