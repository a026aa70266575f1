// One transfer of the request queue: easy-handle set-up, the libcurl
// callbacks, and the handling of an ended transfer.

#include <cstdio>
#include <cstring>
#include <exception>

#include "net/NetQueuePrivate.h"
#include "net/NetReports.h"
#include "net/curlwrap.h"

namespace zelvik::net {

namespace testing {
// Defined with the queue.
std::string trustedCaFile();
}  // namespace testing

namespace detail {

// Sorts an ended transfer into a status for the caller and a report for the logs. The tests run in
// order and the first match wins, so a specific cause has to stand above the general ones.
TransferOutcome classifyTransfer(CURLcode result, long httpCode, std::string_view errorText) {
  using S = NetRequestStatus;
  using R = TransferReport;
  // libcurl counts an HTTP error page as a successful transfer, so the code decides here: 399
  // gives Succeeded, 404 gives Failed. Neither gets a report, since the transfer itself worked.
  if (result == CURLE_OK) return {httpCode > 399 ? S::Failed : S::Succeeded, R::None};
  if (result == CURLE_COULDNT_RESOLVE_HOST)
    return {S::NameResolutionFailed, R::NameResolutionFailed};
  // A connect that the operating system gave up on arrives as CURLE_COULDNT_CONNECT, the same code
  // as a refused connection. Only the error text tells the two apart.
  if (result == CURLE_OPERATION_TIMEDOUT ||
      (result == CURLE_COULDNT_CONNECT &&
       errorText.find("Connection timed out") != std::string_view::npos)) {
    return {S::TimedOut, R::TimedOut};
  }
  // Matches on the text whatever the result code is. Below the code tests, such a failure could be
  // taken for one of them or for OtherFailure.
  if (errorText.find("Could not contact DNS servers") != std::string_view::npos) {
    return {S::NameResolutionFailed, R::NameResolutionFailed};
  }
  if (result == CURLE_WRITE_ERROR) return {S::Failed, R::HandlerWriteFailed};
  if (result == CURLE_SSL_CONNECT_ERROR) return {S::Failed, R::SslConnectFailed};
  if (result == CURLE_ABORTED_BY_CALLBACK) return {S::Aborted, R::Aborted};
  return {S::Failed, R::OtherFailure};
}

// Builds the log line for a report kind. Only SslConnectFailed and OtherFailure carry libcurl's
// own text; with result 56 and the text "reset" the latter reads: result "reset" (56), then the
// description.
std::string transferReportText(TransferReport report, CURLcode result, std::string_view description,
                               std::string_view errorText) {
  const std::string what(description);
  switch (report) {
    case TransferReport::None:
      return {};
    case TransferReport::NameResolutionFailed:
      return "NetQueue: Failed to contact DNS servers: " + what;
    case TransferReport::TimedOut:
      return "NetQueue: Action timed out: " + what;
    case TransferReport::HandlerWriteFailed:
      return "NetQueue: Action failed in handler write: " + what;
    case TransferReport::SslConnectFailed:
      return "NetQueue: Action " + what + " failed to connect to SSL. " +
             "Inner error: " + std::string(errorText);
    case TransferReport::Aborted:
      return "NetQueue: Action aborted: " + what;
    case TransferReport::OtherFailure:
      return "NetQueue: Action failed with result \"" + std::string(errorText) + "\" (" +
             std::to_string(static_cast<int>(result)) + ") : " + what;
  }
  return {};
}

// Splits at the first ": ", so a value may hold further ones. "Content-Length: 12" with CR LF
// gives "Content-Length" and "12"; a status line such as "HTTP/1.1 200 OK" has no separator and
// gives nothing.
std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line) {
  const size_t separator = line.find(": ");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(separator + 2);
  // Servers end header lines with CR LF, a bare LF or (on the last) nothing.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  return std::make_pair(std::string(line.substr(0, separator)), std::string(value));
}

// Joins the hashes in the form CURLOPT_PINNEDPUBLICKEY takes: "A" and "B" become
// "sha256//A;sha256//B", and a match with one of them is enough.
std::string pinnedKeysOption(const std::vector<std::string>& hashes) {
  std::string option;
  for (const auto& hash : hashes) {
    if (!option.empty()) option += ";";
    option += "sha256//" + hash;
  }
  return option;
}

// One line in the Netscape cookie file format, whose fields are split by tabs: domain, whether
// subdomains match, path, HTTPS only, expiry, name, value. Expiry 0 makes it a session cookie.
std::string cookieLine(const std::string& host, const std::string& name, const std::string& value) {
  return host + "\tTRUE\t/\tFALSE\t0\t" + name + "\t" + value;
}

std::string handlerFailureText(std::string_view operation, std::string_view description) {
  std::string what = "an exception of unknown type";
  try {
    // Rethrows the exception now being handled to learn its type. Call this function only from
    // inside a catch block: with no exception active, a bare throw ends the process.
    throw;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  return "NetQueue: Handler " + std::string(operation) + " threw for " + std::string(description) +
         ": " + what;
}

// Works out where a seek in the upload body lands, without moving anything. With size 10 and
// current 4, SEEK_CUR 3 gives 7 and SEEK_END -10 gives 0.
SeekResult seekTarget(int64_t offset, int origin, int64_t current, int64_t size) {
  SeekResult result;
  switch (origin) {
    case SEEK_SET:
      result.target = offset;
      break;
    case SEEK_CUR:
      result.target = current + offset;
      break;
    case SEEK_END:
      result.target = size + offset;
      break;
    default:
      result.validOrigin = false;
      return result;
  }
  // The end itself is a valid position: the next read there just finds no more data. A target of
  // 11 in a body of 10 leaves position unset, while target keeps the number for the error message.
  if (result.target >= 0 && result.target <= size) result.position = result.target;
  return result;
}

}  // namespace detail

namespace {

using report::Level;

// The Error event of the handler exception being handled. Callbacks run
// without the queue's mutex, so the event may be raised at once.
void reportHandlerFailure(std::string_view operation, const NetRequest& request) noexcept {
  // Building the text or raising the event can throw as well. As the function is noexcept, an
  // exception that left it would end the process.
  try {
    report::event(Level::Error, detail::handlerFailureText(operation, request.getDescription()));
  } catch (...) {
  }
}

// Hands a piece of the response body to the handler. libcurl takes a return value other than n as
// a refusal and ends the transfer with CURLE_WRITE_ERROR, which classifyTransfer turns into
// HandlerWriteFailed.
size_t data_in_callback(void* data, size_t size, size_t count, void* userData) {
  const size_t n = size * count;
  auto* record = static_cast<NetRequestInternal*>(userData);
  if (!record) return 0;
  const auto handler = record->request->getHandler();
  // Without a handler the body is dropped, but it must still count as taken or the transfer would
  // fail.
  if (!handler) return n;
  try {
    return handler->write(record->request.get(), static_cast<const char*>(data), n) == 0 ? n : 0;
  } catch (...) {
    // Nothing may unwind through libcurl: a refused write ends the transfer.
    reportHandlerFailure("write", *record->request);
    return 0;
  }
}

size_t header_callback(char* line, size_t size, size_t count, void* userData) {
  const size_t n = size * count;
  auto* record = static_cast<NetRequestInternal*>(userData);
  if (!line || !record) return 0;
  if (auto header = detail::parseHeaderLine(std::string_view(line, n))) {
    // A repeated name replaces the earlier value. libcurl also passes the headers of each redirect
    // response, so the map can hold entries from several responses, the latest value winning.
    record->request->responseHeaders[header->first] = std::move(header->second);
  }
  // Lines that hold no header, such as the status line and the blank last line, are accepted too;
  // a smaller count would end the transfer.
  return n;
}

int progress_callback(void* userData, curl_off_t downloadTotal, curl_off_t downloadNow,
                      curl_off_t uploadTotal, curl_off_t uploadNow) {
  auto* record = static_cast<NetRequestInternal*>(userData);
  if (!record) return 0;
  NetRequest& request = *record->request;
  // This is where a running transfer notices an abort request. The non-zero answer makes libcurl
  // stop with CURLE_ABORTED_BY_CALLBACK, which becomes the status Aborted. Testing before the
  // handler call spares it progress for a request already given up.
  if (request.abortRequested.load() == 1) return 1;
  if (const auto handler = request.getHandler()) {
    try {
      handler->progress(&request, static_cast<long long>(downloadNow + uploadNow),
                        static_cast<long long>(downloadTotal + uploadTotal));
    } catch (...) {
      reportHandlerFailure("progress", request);
      return 1;
    }
  }
  return 0;
}

// Feeds the upload body to libcurl piece by piece, with uploadOffset as the read position. With a
// body of 10, offset 8 and room for 16, it copies 2 bytes and moves to 10; the next call returns
// 0, which means the end of the body.
size_t data_out_callback(void* buffer, size_t size, size_t count, void* userData) {
  auto* record = static_cast<NetRequestInternal*>(userData);
  if (!record) return 0;
  const std::string& body = record->request->body;
  const auto offset = static_cast<size_t>(record->uploadOffset);
  if (offset >= body.size()) return 0;
  const size_t n = std::min(size * count, body.size() - offset);
  std::memcpy(buffer, body.data() + offset, n);
  record->uploadOffset += static_cast<int64_t>(n);
  return n;
}

// libcurl calls this when it has to send body data again, for example after a redirect.
// uploadOffset changes only once the target has proved valid, so a refused seek leaves the read
// position as it was.
int seek_callback(void* userData, curl_off_t offset, int origin) {
  auto* record = static_cast<NetRequestInternal*>(userData);
  if (!record) return CURL_SEEKFUNC_FAIL;
  const auto size = static_cast<int64_t>(record->request->body.size());
  const auto seek = detail::seekTarget(offset, origin, record->uploadOffset, size);
  if (!seek.validOrigin) {
    report::breadcrumb(Level::Error, "NetQueue: CURL seek callback got invalid origin value: " +
                                         std::to_string(origin));
    report::eventOnly(Level::Error, "NetQueue: CURL seek callback got invalid origin value.");
    return CURL_SEEKFUNC_FAIL;
  }
  if (!seek.position) {
    report::breadcrumb(
        Level::Error, "NetQueue: CURL seek callback out of bounds: " + std::to_string(seek.target) +
                          " size: " + std::to_string(size));
    report::eventOnly(Level::Error, "NetQueue: CURL seek callback out of bounds.");
    return CURL_SEEKFUNC_FAIL;
  }
  record->uploadOffset = *seek.position;
  return CURL_SEEKFUNC_OK;
}

// Schannel (Windows) needs revocation checks off and strong ciphers on; the
// other back-ends need nothing.
void checkTlsBackend(CURL* easy) {
  curl_tlssessioninfo* session = nullptr;
  const CURLcode result = CurlWrap::easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session);
  if (result != CURLE_OK) {
    report::breadcrumb(Level::Error, "Unable to get SSL session info. Failed with result: " +
                                         std::to_string(static_cast<int>(result)));
    return;
  }
  if (!session) {
    report::breadcrumb(Level::Warning, "Successfully got SSL session info, but it is empty.");
    return;
  }
  if (session->backend != CURLSSLBACKEND_SCHANNEL) return;
  const curl_version_info_data* version = CurlWrap::version_info(CURLVERSION_NOW);
  // The version number holds one byte each for major, minor and patch: 0x072C00 is 7.44.0, as 0x2C
  // is 44. In the same way 0x074D00 below is 7.77.0.
  if (!version || version->version_num < 0x072C00) {
    report::breadcrumb(Level::Warning,
                       "Curl version is older than 7.44.0. Not setting CURLSSLOPT_NO_REVOKE");
  } else {
    CurlWrap::easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  }
  if (version && version->version_num >= 0x074D00) {
    CurlWrap::easy_setopt(easy, CURLOPT_SSL_CIPHER_LIST, "SCH_USE_STRONG_CRYPTO");
  } else {
    report::breadcrumb(Level::Warning,
                       "Curl version is older than 7.77.0. Not setting SCH_USE_STRONG_CRYPTO");
  }
}

}  // namespace

const std::string& NetQueuePrivate::resolveUserAgent(NetRequestInternal* record) const {
  return record->request->userAgent.empty() ? defaultUserAgent : record->request->userAgent;
}

// Links handle and record both ways: doneRecord finds the record through CURLOPT_PRIVATE, and the
// code that ends or retries a transfer finds the handle through easyHandle. curl_init does not set
// easyHandle itself.
void NetQueuePrivate::curl_set_queue_entry(CURL* easy, NetRequestInternal* record) {
  CurlWrap::easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(record));
  CurlWrap::easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void*>(record));
  CurlWrap::easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(record));
  record->easyHandle = easy;
}

// Creates and configures the handle for one attempt at the request. On failure it returns null
// with the reason in setupError_, and no handle is left behind. libcurl copies string options, so
// temporaries may be passed; the error buffer and the header list are not copied and therefore
// live in the record.
CURL* NetQueuePrivate::curl_init(NetRequestInternal* record) {
  setupError_.clear();
  CURL* easy = CurlWrap::easy_init();
  if (!easy) {
    setupError_ = "Could not create a transfer handle";
    return nullptr;
  }
  NetRequest& request = *record->request;
  void* self = record;
  const bool pinned = !request.pinnedPublicKeys.empty();
  // A pinned request is never sent without its pins: plain HTTP, also by
  // redirect, would carry none.
  const char* protocols = pinned ? "https" : "http,https";

  CurlWrap::easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  CurlWrap::easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<void*>(record->errorBuffer));
  // libcurl does not fill the buffer for every failure. Without this, storeOutcome could read a
  // message left from an earlier attempt.
  record->errorBuffer[0] = 0;
  CurlWrap::easy_setopt(easy, CURLOPT_USERAGENT, resolveUserAgent(record).c_str());
  // Together with the next line, this ends a transfer that stays below 30 bytes per second for 60
  // seconds. It shows up as TimedOut, even for a request whose timeoutMs is 0.
  CurlWrap::easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
  CurlWrap::easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 30L);
  CurlWrap::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  // Ends redirect loops (libcurl 7.88 follows without limit by default).
  CurlWrap::easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
  CurlWrap::easy_setopt(easy, CURLOPT_WRITEFUNCTION, &data_in_callback);
  CurlWrap::easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progress_callback);
  // Progress calls are off by default in libcurl. Without them progress_callback would not run and
  // abortRequested would go unnoticed.
  CurlWrap::easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  CurlWrap::easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_callback);
  CurlWrap::easy_setopt(easy, CURLOPT_HEADERDATA, self);
  CurlWrap::easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  CurlWrap::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  CurlWrap::easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  CurlWrap::easy_setopt(easy, CURLOPT_WRITEDATA, self);
  CurlWrap::easy_setopt(easy, CURLOPT_XFERINFODATA, self);
  CurlWrap::easy_setopt(easy, CURLOPT_PRIVATE, self);
  CurlWrap::easy_setopt(easy, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_WHATEVER));
  CurlWrap::easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  CurlWrap::easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  if (const std::string caFile = testing::trustedCaFile(); !caFile.empty()) {
    CurlWrap::easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  }
  if (pinned) {
    const std::string pins = detail::pinnedKeysOption(request.pinnedPublicKeys);
    const CURLcode result = CurlWrap::easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pins.c_str());
    // A request whose pins were not accepted must not go out unpinned. The handle is freed here
    // because the caller gets only null, and the header list does not exist yet. The event is
    // queued in deferredEvents_ instead of being raised on the spot.
    if (result != CURLE_OK) {
      CurlWrap::easy_cleanup(easy);
      setupError_ = "Could not set the pinned public keys";
      deferredEvents_.push_back("NetQueue: Could not set the pinned public keys (" +
                                std::to_string(static_cast<int>(result)) + "), not sending " +
                                request.getDescription());
      return nullptr;
    }
  }
  for (const auto& [name, value] : request.cookies) {
    CurlWrap::easy_setopt(easy, CURLOPT_COOKIELIST,
                          detail::cookieLine(request.host, name, value).c_str());
  }
  if (request.timeoutMs != 0) {
    CurlWrap::easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  }
  curl_slist* headers = nullptr;
  for (const auto& [key, value] : request.headers) {
    // To libcurl, a name with nothing after the colon means "remove this header", so an empty
    // value would do more than send nothing.
    if (key.empty() || value.empty()) continue;
    // slist_append returns null on failure and leaves the old list intact. Assigning that null to
    // headers would lose the entries gathered so far.
    if (curl_slist* longer = CurlWrap::slist_append(headers, (key + ":" + value).c_str()))
      headers = longer;
  }
  // libcurl reads the list during the transfer without owning it, so the record keeps it for
  // release afterwards.
  record->headerList = headers;
  CurlWrap::easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<void*>(headers));
  if (request.resumeFrom > 0) {
    CurlWrap::easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE,
                          static_cast<long long>(request.resumeFrom));
  }
  switch (request.method) {
    case NetRequestMethod::POST:
    case NetRequestMethod::PUT:
      // Upload mode makes libcurl fetch the body through data_out_callback. On its own it would
      // send PUT; CURLOPT_CUSTOMREQUEST changes just the method word, so POST and PUT share one
      // path.
      CurlWrap::easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      CurlWrap::easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                            request.method == NetRequestMethod::POST ? "POST" : "PUT");
      CurlWrap::easy_setopt(easy, CURLOPT_SEEKDATA, self);
      CurlWrap::easy_setopt(easy, CURLOPT_SEEKFUNCTION, &seek_callback);
      break;
    case NetRequestMethod::DELETE:
      // Only the method word changes; without upload mode the transfer otherwise runs like a GET.
      CurlWrap::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    default:
      break;
  }
  CurlWrap::easy_setopt(easy, CURLOPT_READDATA, self);
  CurlWrap::easy_setopt(easy, CURLOPT_READFUNCTION, &data_out_callback);
  CurlWrap::easy_setopt(easy, CURLOPT_INFILESIZE, static_cast<long>(request.body.size()));
  checkTlsBackend(easy);
  return easy;
}

namespace {

void recordPrimaryIp(CURL* easy, NetRequest& request, CURLcode result) {
  char* ip = nullptr;
  // The text belongs to the handle, so it is copied into the request while the handle still
  // exists. It is empty when no connection was made.
  if (CurlWrap::easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip) {
    report::log(Level::Info,
                "NetQueue: Primary ip: " + std::string(ip) + ", Host: " + request.host);
    request.primaryIp = ip;
  } else {
    report::breadcrumb(Level::Error, "NetQueue: No ip address available. Error code " +
                                         std::to_string(static_cast<int>(result)) +
                                         ", Host: " + request.host);
  }
}

// Picks how loudly an outcome is reported: name failures, aborts and time-outs leave only a
// breadcrumb, refused writes and SSL failures raise a Warning event, and the rest an Error event.
void reportOutcome(const detail::TransferOutcome& outcome, CURLcode result,
                   const NetRequest& request, const std::string& errorText) {
  const std::string text =
      detail::transferReportText(outcome.report, result, request.getDescription(), errorText);
  switch (outcome.report) {
    case detail::TransferReport::None:
      break;
    case detail::TransferReport::NameResolutionFailed:
    case detail::TransferReport::Aborted:
      report::breadcrumb(Level::Info, text);
      break;
    case detail::TransferReport::TimedOut:
      report::breadcrumb(Level::Info, text);
      if (request.debug) {
        report::log(Level::Info,
                    "\tTimeout override in msec: " + std::to_string(request.timeoutMs));
      }
      break;
    case detail::TransferReport::HandlerWriteFailed:
    case detail::TransferReport::SslConnectFailed:
      report::event(Level::Warning, text);
      break;
    case detail::TransferReport::OtherFailure:
      report::event(Level::Error, text);
      break;
  }
}

void logFinished(const NetRequest& request) {
  const std::string& description = request.getDescription();
  report::log(Level::Info, "NetQueue: Action finished: " + description);
  if (request.debug) {
    report::log(Level::Info, "NetQueue: Action finished debug details: " + description +
                                 "\n\tResponse code: " + std::to_string(request.responseCode) +
                                 "\n\tResponse body: " + request.error);
  }
}

}  // namespace

// Takes an ended transfer from libcurl's message to either a new attempt or the fulfilled promise.
// The outcome is stored first, because the handler's finish decides by the request's status.
void NetQueuePrivate::handle_curl_msg(CURLM* multi, CURLMsg* message) {
  NetRequestInternal* record = doneRecord(multi, message);
  if (!record) return;
  // Held to the end: the record lets go of the request when it is released.
  const std::shared_ptr<NetRequest> request = record->request;
  // The result is read before the handle leaves the multi handle, since libcurl's message does not
  // survive that removal.
  storeOutcome(record, message->data.result);
  logFinished(*request);
  {
    // The lock covers only the erase. requeueForRetry takes the same mutex, which is not
    // recursive, so holding it any longer would deadlock. Erasing first also keeps a retried
    // record from being in inFlight and pendingQueue at once.
    std::lock_guard<std::mutex> lock(queueMutex);
    std::erase(inFlight, record);
  }
  if (applyHandlerAnswer(multi, record)) return;
  endTransfer(multi, record);
}

// Returns the record behind a finished transfer, or null when there is nothing for the caller to
// end.
NetRequestInternal* NetQueuePrivate::doneRecord(CURLM* multi, CURLMsg* message) {
  if (!message) return nullptr;
  if (message->msg != CURLMSG_DONE) {
    report::breadcrumb(Level::Error, "NetQueue: Unrecognized CURL message: " +
                                         std::to_string(static_cast<int>(message->msg)));
    report::eventOnly(Level::Error, "Unrecognized CURL message");
    return nullptr;
  }
  if (!message->easy_handle) {
    report::breadcrumb(Level::Error, "NetQueue: CURL message handler called with no handle: " +
                                         std::to_string(static_cast<int>(message->msg)));
    report::eventOnly(Level::Error, "CURL message handler called with no handle");
    return nullptr;
  }
  NetRequestInternal* record = nullptr;
  CurlWrap::easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &record);
  if (!record) {
    // Not one of ours: nothing to finish, but the handle must not stay.
    CurlWrap::multi_remove_handle(multi, message->easy_handle);
    // libcurl wants a handle taken out of its multi handle before it is cleaned up, hence the
    // order.
    CurlWrap::easy_cleanup(message->easy_handle);
  }
  return record;
}

void NetQueuePrivate::storeOutcome(NetRequestInternal* record, CURLcode result) {
  NetRequest& request = *record->request;
  CURL* easy = record->easyHandle;
  recordPrimaryIp(easy, request, result);
  long httpCode = 0;
  CurlWrap::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpCode);
  const std::string errorText =
      result == CURLE_OK ? std::string() : std::string(record->errorBuffer);
  const auto outcome = detail::classifyTransfer(result, httpCode, errorText);
  reportOutcome(outcome, result, request, errorText);

  request.responseCode = static_cast<int32_t>(httpCode);
  request.elapsedMs = request.measureTime
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - request.startTime)
                                .count()
                          : 0;
  // Has to be set before the handler is asked: NetHandler::finish answers Finalize only when it
  // finds Succeeded here.
  request.status = outcome.status;
  request.error = errorText;
}

// Lets the handler decide what becomes of the request. True means that the record is queued again
// and the caller must leave it alone; false means that the caller must end it. For a 404, the
// default handler answers Retry if the URL could be switched to the fallback host, else Fail.
bool NetQueuePrivate::applyHandlerAnswer(CURLM* multi, NetRequestInternal* record) {
  NetRequest& request = *record->request;
  const std::shared_ptr<NetHandler> handler = request.getHandler();
  // With no handler there is no retry, and the status from classifyTransfer stands.
  if (!handler) return false;
  // A reference, not a copy: if finish rewrites the URL in place, the lines logged below show the
  // new one, unless logHostOnly is set.
  const std::string& description = request.getDescription();
  std::vector<std::string> failures;
  const int answer = callFinish(*handler, request, failures);
  for (const auto& text : failures) report::event(Level::Error, text);
  switch (answer) {
    case Finalize:
      report::breadcrumb(Level::Info, "Action finalized: " + description);
      // The handler has the last word: a 404 it finalizes ends as Succeeded, with responseCode
      // still 404.
      request.status = NetRequestStatus::Succeeded;
      return false;
    case Fail:
      report::breadcrumb(Level::Info, Level::Warning,
                         "Action " + description + " failed in response handler. " +
                             "response code: " + std::to_string(request.responseCode) + " - " +
                             "error string: '" + request.error);
      // Replaces a finer status such as TimedOut; responseCode and error still tell what happened.
      request.status = NetRequestStatus::Failed;
      return false;
    case Retry:
      requeueForRetry(multi, record);
      return true;
    default:
      return false;
  }
}

void NetQueuePrivate::requeueForRetry(CURLM* multi, NetRequestInternal* record) {
  std::lock_guard<std::mutex> lock(queueMutex);
  report::breadcrumb(Level::Info, "Action should retry: " + record->request->getDescription());
  record->request->resetResults();
  // The next attempt must send the body from its start. With the old offset, data_out_callback
  // would take a body already sent for finished and return 0.
  record->uploadOffset = 0;
  CurlWrap::multi_remove_handle(multi, record->easyHandle);
  releaseTransfer(record);
  // The same record joins the back of the queue. The promise stays unfulfilled, so whoever waits
  // on it goes on waiting through the retry.
  pendingQueue.push_back(record);
}

void NetQueuePrivate::endTransfer(CURLM* multi, NetRequestInternal* record) {
  // releaseRecord makes the record drop its pointer, so this one keeps the request alive for
  // fulfil. The record must not be touched after that call.
  const std::shared_ptr<NetRequest> request = record->request;
  CurlWrap::multi_remove_handle(multi, record->easyHandle);
  releaseRecord(record);
  // Comes last because a waiting thread may read the results as soon as the promise is fulfilled.
  fulfil(*request);
}

}  // namespace zelvik::net
