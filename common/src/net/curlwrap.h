#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>

// The only road from our code into libcurl. Every forwarder first checks
// whether libcurl's global state is set up; before the set-up and after the
// teardown it answers as libcurl does for a bad handle or a failed
// initialisation, without touching libcurl.
namespace CurlWrap {

// Sets up libcurl's global state once for the process. True when it is set up
// (now or earlier); false when libcurl's global initialisation fails, in which
// case a later call tries again. The first success registers `teardown` at exit.
bool initialize();

// libcurl's global clean-up, run at process exit. multi_polls under way are
// woken, then calls already inside libcurl are waited for (briefly); if one is
// still running the clean-up is skipped and libcurl's state is left to the
// process's end. Calls made afterwards answer as not set up.
void teardown();

CURLM* multi_init();
CURLMcode multi_cleanup(CURLM* multi);
// Not set up: stores 0 in `running_handles` when given.
CURLMcode multi_perform(CURLM* multi, int* running_handles);
// Not set up: stores -1 in `numfds` when given.
CURLMcode multi_wait(CURLM* multi, curl_waitfd* extra_fds, unsigned int extra_nfds, int timeout_ms,
                     int* numfds);
// As multi_wait, but also waits when no transfer is running, and the teardown
// ends it at once. Not set up: stores -1 in `numfds` when given.
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra_fds, unsigned int extra_nfds, int timeout_ms,
                     int* numfds);
// Makes a multi_poll running in another thread return at once.
CURLMcode multi_wakeup(CURLM* multi);
// Not set up: stores 0 in `msgs_in_queue` when given; null.
CURLMsg* multi_info_read(CURLM* multi, int* msgs_in_queue);
CURLMcode multi_add_handle(CURLM* multi, CURL* easy);
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy);
CURLMcode multi_timeout(CURLM* multi, long* timeout);
// Not set up: stores -1 in `max_fd` when given.
CURLMcode multi_fdset(CURLM* multi, fd_set* read_fd_set, fd_set* write_fd_set, fd_set* exc_fd_set,
                      int* max_fd);

CURL* easy_init();
void easy_reset(CURL* easy);
void easy_cleanup(CURL* easy);
CURLcode easy_perform(CURL* easy);

// One overload per kind of value; each forwards the value unchanged. Integer
// options take `long` (or `long long` for the curl_off_t options): pass
// `1L`, not `1`.
CURLcode easy_setopt(CURL* easy, CURLoption option, const char* value);
CURLcode easy_setopt(CURL* easy, CURLoption option, long value);
CURLcode easy_setopt(CURL* easy, CURLoption option, long long value);
CURLcode easy_setopt(CURL* easy, CURLoption option, void* value);
CURLcode easy_setopt(CURL* easy, CURLoption option, size_t (*header)(char*, size_t, size_t, void*));
CURLcode easy_setopt(CURL* easy, CURLoption option, size_t (*data)(void*, size_t, size_t, void*));
CURLcode easy_setopt(CURL* easy, CURLoption option,
                     int (*xferinfo)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t));
CURLcode easy_setopt(CURL* easy, CURLoption option, int (*seek)(void*, curl_off_t, int));

CURLcode easy_getinfo(CURL* easy, CURLINFO info, void* out);

curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);

curl_version_info_data* version_info(CURLversion version);

namespace testing {

// The process-level calls behind initialize and teardown, replaceable so that
// tests can make the global initialisation fail and count what runs.
struct GlobalHooks {
  CURLcode (*globalInit)(long flags);
  void (*globalCleanup)();
  int (*registerAtExit)(void (*)());
  // How long the teardown waits for calls still inside libcurl.
  std::chrono::milliseconds teardownWait;
};

// Installs `hooks` and answers the previous ones. Not for use while another
// thread calls initialize or teardown.
GlobalHooks setGlobalHooks(GlobalHooks hooks);

// The number of forwarder calls under way (past their set-up test or about to
// make it), so that tests can tell when a call is inside libcurl.
uint64_t callsInProgress();

}  // namespace testing
}  // namespace CurlWrap

namespace zelvik::net {

// Initialises the network library once for the process; false when that fails.
// Must run before any request queue is built.
bool initialize();

}  // namespace zelvik::net
