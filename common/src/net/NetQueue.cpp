/*
 * Runs queued requests on one worker thread through a libcurl multi handle. A record goes from
 * queue_add into pendingQueue, then into inFlight once a slot is free; each worker pass picks up,
 * drives, waits and checks for a stop. A request that ends here has its handler's finish called
 * first, then its record released, then its completion fulfilled. queueMutex is not recursive and
 * is held while refused, unstarted and aborted requests call finish, so such a finish must not
 * call back into the same queue. Error events raised by those calls are collected and reported
 * after the mutex is released.
 */
#include "net/NetQueue.h"

#include <exception>
#include <future>
#include <system_error>

#include "net/NetQueuePrivate.h"
#include "net/NetReports.h"
#include "net/curlwrap.h"
#include "utils/ThreadName.h"

namespace zelvik::net {

namespace {

using report::Level;

struct TrustedCa {
  std::mutex mutex;
  std::string file;
};

// Never destroyed: the crash-report client's worker runs until the process ends.
TrustedCa& trustedCa() {
  static TrustedCa* instance = new TrustedCa;
  return *instance;
}

}  // namespace

namespace testing {

void setTrustedCaFile(const std::string& pemFile) {
  std::lock_guard<std::mutex> lock(trustedCa().mutex);
  trustedCa().file = pemFile;
}

std::string trustedCaFile() {
  std::lock_guard<std::mutex> lock(trustedCa().mutex);
  return trustedCa().file;
}

}  // namespace testing

// The pointers are cleared because abortRequest and failUnstartedRequest call this and then
// releaseRecord, which calls it again. The easy handle goes first, since it may still refer to the
// header list.
void releaseTransfer(NetRequestInternal* record) {
  if (record->easyHandle) CurlWrap::easy_cleanup(record->easyHandle);
  record->easyHandle = nullptr;
  if (record->headerList) CurlWrap::slist_free_all(record->headerList);
  record->headerList = nullptr;
}

void releaseRecord(NetRequestInternal* record) {
  releaseTransfer(record);
  record->request.reset();
  delete record;
}

int callFinish(NetHandler& handler, NetRequest& request, std::vector<std::string>& failures) {
  try {
    return handler.finish(&request);
  } catch (...) {
    try {
      failures.push_back(detail::handlerFailureText("finish", request.getDescription()));
    } catch (...) {
      // Out of memory even for the report: the answer still stands.
    }
    return Fail;
  }
}

void fulfil(NetRequest& request) {
  try {
    request.completion.set_value();
  } catch (const std::future_error&) {
    // Already fulfilled: every road finishes a request once.
  }
}

NetQueuePrivate::NetQueuePrivate(std::string userAgent) : defaultUserAgent(std::move(userAgent)) {
  std::unique_lock<std::mutex> lock(queueMutex);
  inFlight.reserve(5);
  report::log(Level::Info, "NetQueue: Setting up.");
  try {
    workerThread = std::thread(&NetQueuePrivate::thread_fn, this);
  } catch (const std::system_error&) {
    report::log(Level::Error, "NetQueue: Failed to start worker thread.");
    state = NetQueueState::Stopped;
    return;
  }
  // Waiting releases queueMutex, which makeMultiHandle needs to create the handle and signal.
  // Until then the state stays New.
  wakeCondition.wait(lock, [this] { return workerSignalled_; });
  // Without a multi handle the worker has ended: every request is refused.
  state = multiHandle ? NetQueueState::Running : NetQueueState::Stopped;
}

NetQueuePrivate::~NetQueuePrivate() {
  shutdown();
  std::lock_guard<std::mutex> join(joinMutex_);
  // shutdown returns early when the worker ended for want of a multi handle, but that thread is
  // still joinable, and destroying a joinable std::thread terminates the process.
  if (workerThread.joinable()) workerThread.join();
}

bool NetQueuePrivate::checkNetwork() { return checkNetworkPresence(networkAvailable); }

void NetQueuePrivate::queue_add(NetRequestInternal* record) {
  std::vector<std::string> failures;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (state != NetQueueState::Running) {
      refuseRequest(record, failures);
    } else {
      record->owner = this;
      record->request->handleMigrationURLs(false);
      pendingQueue.push_back(record);
      arrivedSinceLastPoll_ = true;
      // The worker may sleep in endPass, which the condition variable wakes, or in multi_poll,
      // which needs multi_wakeup.
      wakeCondition.notify_all();
      if (polling_) CurlWrap::multi_wakeup(multiHandle);
    }
  }
  for (const auto& text : failures) report::event(Level::Error, text);
}

void NetQueuePrivate::refuseRequest(NetRequestInternal* record,
                                    std::vector<std::string>& failures) {
  // This copy keeps the request alive after releaseRecord drops the record's own, so fulfil can
  // come last, when the status is final.
  const std::shared_ptr<NetRequest> request = record->request;
  request->status = NetRequestStatus::Aborted;
  if (const auto handler = request->getHandler()) callFinish(*handler, *request, failures);
  releaseRecord(record);
  fulfil(*request);
}

void NetQueuePrivate::shutdown() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    report::log(Level::Info, "NetQueue: Initiating shutdown.");
    if (state != NetQueueState::Running) {
      report::log(Level::Info, "NetQueue: No thread currently running");
      return;
    }
    stopRequested = 1;
    wakeCondition.notify_all();
    if (polling_) CurlWrap::multi_wakeup(multiHandle);
    report::log(Level::Info, "NetQueue: Waiting for worker thread to finish...");
  }
  {
    // Joined without queueMutex, because the worker needs it to leave. A concurrent shutdown waits
    // here and then finds nothing left to join.
    std::lock_guard<std::mutex> join(joinMutex_);
    if (workerThread.joinable()) workerThread.join();
  }
  report::log(Level::Info, "NetQueue: Done.");
}

void NetQueuePrivate::thread_fn() {
  utils::set_thread_name("NetQueue::thread_fn");
  if (!makeMultiHandle()) return;
  report::breadcrumb(Level::Info, "NetQueue: worker thread started.");

  int running = 0;
  bool leave = false;
  while (!leave) {
    // Asked before queueMutex is taken: an expired answer means a new presence check, which would
    // otherwise hold up queue_add.
    const bool network = checkNetwork();
    if (running < maxConcurrentTransfers) pickUpRequests(network, running);
    raiseDeferredEvents();
    const int ended = driveTransfers(running);
    waitForActivity(ended, running);
    leave = endPass(running);
  }
  finalSweep();
  raiseDeferredEvents();
}

bool NetQueuePrivate::makeMultiHandle() {
  std::lock_guard<std::mutex> lock(queueMutex);
  multiHandle = CurlWrap::multi_init();
  if (!multiHandle) {
    report::log(Level::Error,
                "NetQueue: Could not create the transfer machinery; every request is refused.");
  }
  workerSignalled_ = true;
  wakeCondition.notify_all();
  return multiHandle != nullptr;
}

// Set-aside requests go back to the exit end in the order taken; requests
// that could not be started wait behind everything queued so far.
void NetQueuePrivate::pickUpRequests(bool network, int running) {
  std::lock_guard<std::mutex> lock(queueMutex);
  int slots = maxConcurrentTransfers - running;
  while (slots > 0 && !pendingQueue.empty()) {
    NetRequestInternal* record = pendingQueue.front();
    pendingQueue.pop_front();
    // Only a started transfer uses a slot. setAsideRequest answers false, so a pass without
    // network offers every queued request to its handler.
    if (network ? startRequest(record) : setAsideRequest(record)) --slots;
  }
  // Going backwards while pushing to the front keeps the order: for A, B set aside, B goes in
  // first, then A before it.
  for (auto it = setAsideList_.rbegin(); it != setAsideList_.rend(); ++it)
    pendingQueue.push_front(*it);
  setAsideList_.clear();
  for (NetRequestInternal* record : retryList_) pendingQueue.push_back(record);
  retryList_.clear();
}

int NetQueuePrivate::driveTransfers(int& running) {
  CURLMcode code;
  do {
    code = CurlWrap::multi_perform(multiHandle, &running);
  } while (code == CURLM_CALL_MULTI_PERFORM);
  int ended = 0;
  int left = 0;
  while (CURLMsg* message = CurlWrap::multi_info_read(multiHandle, &left)) {
    handle_curl_msg(multiHandle, message);
    ++ended;
  }
  return ended;
}

// Waits for socket activity only when there is nothing to do at once: freed
// slots and new requests are served in the next pass. Unlike multi_wait,
// multi_poll also waits while no transfer runs, so passes without network do
// not spin; queue_add and shutdown wake it.
void NetQueuePrivate::waitForActivity(int ended, int running) {
  bool wait;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    const bool canStartMore = arrivedSinceLastPoll_ && running < maxConcurrentTransfers;
    arrivedSinceLastPoll_ = false;
    wait = ended == 0 && stopRequested == 0 && !canStartMore;
    // Set under the mutex before polling starts. A caller arriving in between sees it and calls
    // multi_wakeup, which libcurl remembers, so the coming multi_poll returns at once instead of
    // waiting up to 1000 ms.
    polling_ = wait;
  }
  if (wait) CurlWrap::multi_poll(multiHandle, nullptr, 0, 1000, nullptr);
}

bool NetQueuePrivate::endPass(int running) {
  std::unique_lock<std::mutex> lock(queueMutex);
  polling_ = false;
  if (stopRequested == 1) {
    stopRequested = 0;
    return true;
  }
  // The worker sleeps here only when no transfer runs and nothing is queued. Set-aside requests
  // keep pendingQueue filled, so without network the passes are paced by multi_poll instead. A
  // 10-second timeout just repeats the check.
  if (running == 0) {
    while (stopRequested == 0 && pendingQueue.empty()) {
      if (wakeCondition.wait_for(lock, std::chrono::seconds(10)) == std::cv_status::no_timeout)
        break;
    }
  }
  return false;
}

bool NetQueuePrivate::startRequest(NetRequestInternal* record) {
  NetRequest& request = *record->request;
  report::log(Level::Info, "NetQueue: Starting net action " + request.getDescription());
  if (request.debug) report::log(Level::Info, request.debugGetRequestString());
  if (request.measureTime) request.startTime = std::chrono::steady_clock::now();
  // A retry starts over: the body is read from its beginning, and handles left from an earlier
  // attempt are freed before curl_init makes new ones.
  record->uploadOffset = 0;
  releaseTransfer(record);
  CURL* easy = curl_init(record);
  if (!easy) {
    failUnstartedRequest(record, setupError_);
    return false;
  }
  curl_set_queue_entry(easy, record);
  if (CurlWrap::multi_add_handle(multiHandle, easy) != CURLM_OK) {
    failUnstartedRequest(record, "Could not start the transfer");
    return false;
  }
  inFlight.push_back(record);
  return true;
}

// A request that could not be started ends Failed, unless its handler retries
// it: then it waits behind everything queued so far.
void NetQueuePrivate::failUnstartedRequest(NetRequestInternal* record, const std::string& error) {
  const std::shared_ptr<NetRequest> request = record->request;
  report::log(Level::Error,
              "NetQueue: Could not start net action " + request->getDescription() + ": " + error);
  releaseTransfer(record);
  request->status = NetRequestStatus::Failed;
  request->error = error;
  const auto handler = request->getHandler();
  if (handler && callFinish(*handler, *request, deferredEvents_) == Retry) {
    request->resetResults();
    // Not pushed straight to pendingQueue: pickUpRequests is still emptying it and would take the
    // same request again in this pass, endlessly if the start keeps failing.
    retryList_.push_back(record);
    return;
  }
  releaseRecord(record);
  fulfil(*request);
}

// Lets the handler decide when there is no network: Retry keeps the request for the next pass,
// while another answer, or no handler, finishes it as NoConnection. The result is false either way
// because no slot is taken.
bool NetQueuePrivate::setAsideRequest(NetRequestInternal* record) {
  const std::shared_ptr<NetRequest> request = record->request;
  report::log(Level::Info, "NetQueue: No connection available for " + request->getDescription());
  request->status = NetRequestStatus::NoConnection;
  request->error = "No network connection available";
  const auto handler = request->getHandler();
  if (handler && callFinish(*handler, *request, deferredEvents_) == Retry) {
    request->resetResults();
    setAsideList_.push_back(record);
    return false;
  }
  releaseRecord(record);
  fulfil(*request);
  return false;
}

// Ends a request for good: the answer of finish is ignored, so Retry cannot keep it in a stopping
// queue. The easy handle must leave the multi handle before releaseTransfer cleans it up.
void NetQueuePrivate::abortRequest(NetRequestInternal* record) {
  const std::shared_ptr<NetRequest> request = record->request;
  if (record->easyHandle) CurlWrap::multi_remove_handle(multiHandle, record->easyHandle);
  releaseTransfer(record);
  // A request that never started has no start time: it keeps 0.
  if (request->measureTime && request->startTime != std::chrono::steady_clock::time_point{}) {
    request->elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - request->startTime)
                             .count();
  }
  request->status = NetRequestStatus::Aborted;
  if (const auto handler = request->getHandler()) callFinish(*handler, *request, deferredEvents_);
  releaseRecord(record);
  fulfil(*request);
}

// Holds queueMutex throughout, so a concurrent queue_add either gets in before the sweep and is
// aborted, or finds Stopped and is refused. Queued requests are aborted newest first. The multi
// handle goes last because abortRequest still detaches transfers from it.
void NetQueuePrivate::finalSweep() {
  std::lock_guard<std::mutex> lock(queueMutex);
  report::log(Level::Info, "NetQueue: Worker thread shutting down.");
  if (!inFlight.empty()) {
    report::log(Level::Info, "NetQueue: Aborting (" + std::to_string(inFlight.size()) +
                                 ") in progress requests");
    for (NetRequestInternal* record : inFlight) abortRequest(record);
    inFlight.clear();
  }
  if (!pendingQueue.empty()) {
    report::log(Level::Info,
                "NetQueue: Aborting (" + std::to_string(pendingQueue.size()) + ") queued requests");
    for (auto it = pendingQueue.rbegin(); it != pendingQueue.rend(); ++it) abortRequest(*it);
    pendingQueue.clear();
  }
  CurlWrap::multi_cleanup(multiHandle);
  multiHandle = nullptr;
  state = NetQueueState::Stopped;
}

// Call it with queueMutex released. The swap empties the list before the first event is raised, so
// each text is reported once.
void NetQueuePrivate::raiseDeferredEvents() {
  std::vector<std::string> events;
  events.swap(deferredEvents_);
  for (const auto& text : events) report::event(Level::Error, text);
}

NetQueue::NetQueue() : NetQueue("TalderconLauncher/1.0") {}

NetQueue::NetQueue(const std::string& userAgent)
    : d_(std::make_unique<NetQueuePrivate>(userAgent)) {}

// Defined here because unique_ptr needs the complete NetQueuePrivate to delete it; that deletion
// stops and joins the worker.
NetQueue::~NetQueue() = default;

void NetQueue::queue_action(std::shared_ptr<NetRequest> request) {
  if (!request) return;
  auto* record = new NetRequestInternal;
  record->request = std::move(request);
  // The queue now owns the raw record: queue_add either stores it or, when not running, releases
  // it before returning.
  d_->queue_add(record);
}

void NetQueue::shutdown() { d_->shutdown(); }

void NetQueue::setInNewHostsTreatmentGroup(bool inGroup) {
  NetRequest::setInNewHostsTreatmentGroup(inGroup);
}

}  // namespace zelvik::net
