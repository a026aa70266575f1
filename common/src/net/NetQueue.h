#pragma once

#include <memory>
#include <string>

namespace zelvik::net {

class NetRequest;
class NetQueuePrivate;

// Carries HTTP and HTTPS requests from any thread to one worker thread that
// runs them through libcurl, at most six at once, in the order queued. The
// network library must be initialised (zelvik::net::initialize) first.
class NetQueue {
 public:
  // A queue whose requests without a user agent send "TalderconLauncher/1.0".
  NetQueue();
  // A queue whose requests without a user agent send `userAgent`.
  explicit NetQueue(const std::string& userAgent);
  // Stops and joins the worker; every running and queued request is
  // finished as aborted (handler's finish called, completion fulfilled).
  ~NetQueue();
  NetQueue(const NetQueue&) = delete;
  NetQueue& operator=(const NetQueue&) = delete;

  // Hands a request (never null) over and returns at once; its completion
  // future becomes ready when it is finished. A stopped queue finishes it at
  // once, on this thread, as aborted.
  void queue_action(std::shared_ptr<NetRequest> request);
  // As the destructor, but the queue object stays (refusing every request).
  void shutdown();

  // True puts the new service hosts first for every request queued later.
  static void setInNewHostsTreatmentGroup(bool inGroup);

 private:
  std::unique_ptr<NetQueuePrivate> d_;
};

namespace testing {

// Test-only: HTTPS peers of every queue are verified against the CA
// certificates of this PEM file instead of the system's (verification stays
// on). Empty restores the system's. Production code never calls it.
void setTrustedCaFile(const std::string& pemFile);

}  // namespace testing

}  // namespace zelvik::net
