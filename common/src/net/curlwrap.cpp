#include "net/curlwrap.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace CurlWrap {
namespace {

// Non-zero while libcurl's global state is set up.
std::atomic<uint64_t> handle{0};
// Forwarder calls currently past the flag test, so that the teardown at exit
// can wait for them: the crash-report client's worker is never stopped.
std::atomic<uint64_t> callsInProgress{0};
std::mutex initialization_mutex;
bool exitHandlerRegistered = false;

CURLcode realGlobalInit(long flags) { return curl_global_init(flags); }
void realGlobalCleanup() { curl_global_cleanup(); }
int realRegisterAtExit(void (*fn)()) { return std::atexit(fn); }

// The last resort for a call that no wake-up ends (polls are woken); a
// multi wait of the request queue lasts at most a second.
testing::GlobalHooks hooks{realGlobalInit, realGlobalCleanup, realRegisterAtExit,
                           std::chrono::seconds(3)};

// Marks one forwarder call. The count is raised before the flag is read, and
// the teardown clears the flag before it reads the count, so either the call
// sees the flag clear or the teardown sees the call.
class Call {
 public:
  Call() {
    callsInProgress.fetch_add(1);
    setUp_ = handle.load() != 0;
  }
  ~Call() { callsInProgress.fetch_sub(1); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  explicit operator bool() const { return setUp_; }

 private:
  bool setUp_ = false;
};

// A multi_poll under way, listed so that the teardown can wake it instead of
// waiting out its timeout. Listed only while libcurl is set up, tested under
// the list's mutex, which the teardown takes after clearing the flag: a poll
// that comes later than the teardown's wake-ups sees the flag clear and does
// not wait.
class Polling {
 public:
  explicit Polling(CURLM* multi) : multi_(multi) {
    std::lock_guard<std::mutex> lock(mutex());
    listed_ = handle.load() != 0;
    if (!listed_) return;
    next_ = first;
    if (next_) next_->previous_ = this;
    first = this;
  }
  ~Polling() {
    if (!listed_) return;
    std::lock_guard<std::mutex> lock(mutex());
    if (previous_)
      previous_->next_ = next_;
    else
      first = next_;
    if (next_) next_->previous_ = previous_;
  }
  Polling(const Polling&) = delete;
  Polling& operator=(const Polling&) = delete;
  explicit operator bool() const { return listed_; }

  // Wakes every listed poll, straight through libcurl since the flag is clear
  // by then. A wake-up may come from any thread, and one that comes before
  // the poll waits ends it at once.
  static void wakeAll() {
    std::lock_guard<std::mutex> lock(mutex());
    for (Polling* poll = first; poll; poll = poll->next_) curl_multi_wakeup(poll->multi_);
  }

 private:
  // Never destroyed: the crash-report client's worker may still poll while
  // the process's static objects go.
  static std::mutex& mutex() {
    static std::mutex* instance = new std::mutex;
    return *instance;
  }
  static inline Polling* first = nullptr;

  CURLM* multi_;
  bool listed_ = false;
  Polling* previous_ = nullptr;
  Polling* next_ = nullptr;
};

}  // namespace

bool initialize() {
  std::lock_guard<std::mutex> lock(initialization_mutex);
  if (handle.load() != 0) return true;
  if (hooks.globalInit(CURL_GLOBAL_ALL) != CURLE_OK) return false;
  handle.store(1);
  if (!exitHandlerRegistered) {
    exitHandlerRegistered = true;
    hooks.registerAtExit(teardown);
  }
  return true;
}

void teardown() {
  if (handle.exchange(0) == 0) return;
  // The crash-report client's worker is never stopped and spends its idle
  // time in a poll: end that at once rather than wait for its timeout.
  Polling::wakeAll();
  const auto deadline = std::chrono::steady_clock::now() + hooks.teardownWait;
  while (callsInProgress.load() != 0) {
    // A call still inside libcurl: cleaning up under it could crash, so
    // leave libcurl's state to the end of the process.
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  hooks.globalCleanup();
}

CURLM* multi_init() {
  Call call;
  return call ? curl_multi_init() : nullptr;
}

CURLMcode multi_cleanup(CURLM* multi) {
  Call call;
  return call ? curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode multi_perform(CURLM* multi, int* running_handles) {
  Call call;
  if (call) return curl_multi_perform(multi, running_handles);
  if (running_handles) *running_handles = 0;
  return CURLM_BAD_HANDLE;
}

CURLMcode multi_wait(CURLM* multi, curl_waitfd* extra_fds, unsigned int extra_nfds, int timeout_ms,
                     int* numfds) {
  Call call;
  if (call) return curl_multi_wait(multi, extra_fds, extra_nfds, timeout_ms, numfds);
  if (numfds) *numfds = -1;
  return CURLM_BAD_HANDLE;
}

CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra_fds, unsigned int extra_nfds, int timeout_ms,
                     int* numfds) {
  Call call;
  if (call) {
    Polling polling(multi);
    if (polling) return curl_multi_poll(multi, extra_fds, extra_nfds, timeout_ms, numfds);
  }
  if (numfds) *numfds = -1;
  return CURLM_BAD_HANDLE;
}

CURLMcode multi_wakeup(CURLM* multi) {
  Call call;
  if (call) return curl_multi_wakeup(multi);
  return CURLM_BAD_HANDLE;
}

CURLMsg* multi_info_read(CURLM* multi, int* msgs_in_queue) {
  Call call;
  if (call) return curl_multi_info_read(multi, msgs_in_queue);
  if (msgs_in_queue) *msgs_in_queue = 0;
  return nullptr;
}

CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
  Call call;
  return call ? curl_multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
  Call call;
  return call ? curl_multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_timeout(CURLM* multi, long* timeout) {
  Call call;
  return call ? curl_multi_timeout(multi, timeout) : CURLM_BAD_HANDLE;
}

CURLMcode multi_fdset(CURLM* multi, fd_set* read_fd_set, fd_set* write_fd_set, fd_set* exc_fd_set,
                      int* max_fd) {
  Call call;
  if (call) return curl_multi_fdset(multi, read_fd_set, write_fd_set, exc_fd_set, max_fd);
  if (max_fd) *max_fd = -1;
  return CURLM_BAD_HANDLE;
}

CURL* easy_init() {
  Call call;
  return call ? curl_easy_init() : nullptr;
}

void easy_reset(CURL* easy) {
  Call call;
  if (call) curl_easy_reset(easy);
}

void easy_cleanup(CURL* easy) {
  Call call;
  if (call) curl_easy_cleanup(easy);
}

CURLcode easy_perform(CURL* easy) {
  Call call;
  return call ? curl_easy_perform(easy) : CURLE_FAILED_INIT;
}

namespace {
// The option is a run-time value here, so libcurl's compile-time type checks
// do not apply; each overload passes exactly the type libcurl reads.
template <typename T>
CURLcode setopt(CURL* easy, CURLoption option, T value) {
  Call call;
  return call ? curl_easy_setopt(easy, option, value) : CURLE_FAILED_INIT;
}
}  // namespace

CURLcode easy_setopt(CURL* easy, CURLoption option, const char* value) {
  return setopt(easy, option, value);
}

CURLcode easy_setopt(CURL* easy, CURLoption option, long value) {
  return setopt(easy, option, value);
}

CURLcode easy_setopt(CURL* easy, CURLoption option, long long value) {
  static_assert(sizeof(curl_off_t) == sizeof(long long), "curl_off_t must hold a long long");
  return setopt(easy, option, static_cast<curl_off_t>(value));
}

CURLcode easy_setopt(CURL* easy, CURLoption option, void* value) {
  return setopt(easy, option, value);
}

CURLcode easy_setopt(CURL* easy, CURLoption option,
                     size_t (*header)(char*, size_t, size_t, void*)) {
  return setopt(easy, option, header);
}

CURLcode easy_setopt(CURL* easy, CURLoption option, size_t (*data)(void*, size_t, size_t, void*)) {
  return setopt(easy, option, data);
}

CURLcode easy_setopt(CURL* easy, CURLoption option,
                     int (*xferinfo)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)) {
  return setopt(easy, option, xferinfo);
}

CURLcode easy_setopt(CURL* easy, CURLoption option, int (*seek)(void*, curl_off_t, int)) {
  return setopt(easy, option, seek);
}

CURLcode easy_getinfo(CURL* easy, CURLINFO info, void* out) {
  Call call;
  return call ? curl_easy_getinfo(easy, info, out) : CURLE_FAILED_INIT;
}

curl_slist* slist_append(curl_slist* list, const char* text) {
  Call call;
  return call ? curl_slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
  Call call;
  if (call) curl_slist_free_all(list);
}

curl_version_info_data* version_info(CURLversion version) {
  Call call;
  return call ? curl_version_info(version) : nullptr;
}

namespace testing {

GlobalHooks setGlobalHooks(GlobalHooks replacement) {
  std::lock_guard<std::mutex> lock(initialization_mutex);
  GlobalHooks previous = hooks;
  hooks = replacement;
  return previous;
}

uint64_t callsInProgress() { return CurlWrap::callsInProgress.load(); }

}  // namespace testing
}  // namespace CurlWrap

namespace zelvik::net {

bool initialize() { return CurlWrap::initialize(); }

}  // namespace zelvik::net
