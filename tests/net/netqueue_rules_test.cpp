// The pure rules of one transfer: outcome classification, header lines,
// pins, cookie lines and upload seeks.

#include <gtest/gtest.h>

#include <cstdio>

#include "net/NetQueuePrivate.h"

namespace {

using zelvik::net::NetRequestStatus;
using zelvik::net::detail::classifyTransfer;
using zelvik::net::detail::TransferOutcome;
using zelvik::net::detail::TransferReport;

// Calls the helper functions directly with fixed inputs, so no queue, server or network takes part
// and the tests share no state. Classification, header lines and seeks are tables of rows walked
// by one loop; the other tests compare a few literal results. The report kinds that the
// classification table expects are the ones the report test then turns into text. The checks are
// EXPECTs, so one wrong row does not hide those after it.
struct ClassifyCase {
  const char* name;
  CURLcode result;
  long httpCode;
  const char* error;
  NetRequestStatus status;
  TransferReport report;
};

// The order of the rules is pinned by rows that match two of them. A timeout result that also
// carries the DNS text is TimedOut, so the result code wins there; a write error with the same
// text is NameResolutionFailed, so the text is looked at before the write rule.
TEST(NetQueueRules, ClassifiesByTheFirstRuleThatApplies) {
  using S = NetRequestStatus;
  using R = TransferReport;
  // With CURLE_OK only the HTTP code decides, and the line runs between 399 and 400. An HTTP error
  // is Failed yet has report None, unlike a failure of the transfer itself.
  const ClassifyCase cases[] = {
      {"ok 200", CURLE_OK, 200, "", S::Succeeded, R::None},
      {"ok 399 is still success", CURLE_OK, 399, "", S::Succeeded, R::None},
      {"ok 400 fails", CURLE_OK, 400, "", S::Failed, R::None},
      {"ok 404 fails", CURLE_OK, 404, "", S::Failed, R::None},
      {"ok without response", CURLE_OK, 0, "", S::Succeeded, R::None},
      {"ok ignores the error text", CURLE_OK, 200, "Could not contact DNS servers", S::Succeeded,
       R::None},
      {"resolve", CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: x",
       S::NameResolutionFailed, R::NameResolutionFailed},
      {"timed out", CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out after 300 milliseconds",
       S::TimedOut, R::TimedOut},
      {"timeout before the DNS text", CURLE_OPERATION_TIMEDOUT, 0, "Could not contact DNS servers",
       S::TimedOut, R::TimedOut},
      {"connect timed out", CURLE_COULDNT_CONNECT, 0, "Failed to connect: Connection timed out",
       S::TimedOut, R::TimedOut},
      {"connect with DNS text", CURLE_COULDNT_CONNECT, 0, "Could not contact DNS servers",
       S::NameResolutionFailed, R::NameResolutionFailed},
      {"connect refused", CURLE_COULDNT_CONNECT, 0, "Failed to connect: Connection refused",
       S::Failed, R::OtherFailure},
      {"timed-out text is case-sensitive", CURLE_COULDNT_CONNECT, 0, "connection timed out",
       S::Failed, R::OtherFailure},
      {"DNS text with any result", CURLE_RECV_ERROR, 0, "x Could not contact DNS servers y",
       S::NameResolutionFailed, R::NameResolutionFailed},
      {"DNS text before the write rule", CURLE_WRITE_ERROR, 0, "Could not contact DNS servers",
       S::NameResolutionFailed, R::NameResolutionFailed},
      {"handler write", CURLE_WRITE_ERROR, 200, "Failure writing output", S::Failed,
       R::HandlerWriteFailed},
      {"ssl connect", CURLE_SSL_CONNECT_ERROR, 0, "handshake failed", S::Failed,
       R::SslConnectFailed},
      {"aborted", CURLE_ABORTED_BY_CALLBACK, 200, "Callback aborted", S::Aborted, R::Aborted},
      {"nothing received", CURLE_GOT_NOTHING, 0, "Empty reply from server", S::Failed,
       R::OtherFailure},
      {"bad certificate", CURLE_PEER_FAILED_VERIFICATION, 0, "SSL certificate problem", S::Failed,
       R::OtherFailure},
      {"too many redirects", CURLE_TOO_MANY_REDIRECTS, 302, "Maximum (30) redirects followed",
       S::Failed, R::OtherFailure},
  };
  for (const auto& c : cases) {
    // The parentheses around the braced value keep the preprocessor from splitting it at its comma
    // into a further macro argument.
    EXPECT_EQ(classifyTransfer(c.result, c.httpCode, c.error),
              (TransferOutcome{c.status, c.report}))
        << c.name;
  }
}

TEST(NetQueueRules, ReportTexts) {
  using zelvik::net::detail::transferReportText;
  const std::string url = "https://h/x";
  // None must give an empty text, whatever the URL.
  EXPECT_EQ(transferReportText(TransferReport::None, CURLE_OK, url, ""), "");
  // The error text "e" is passed here and for the timeout, write and abort kinds, but must not
  // appear in their reports. Only the SSL and the general failure texts carry it.
  EXPECT_EQ(transferReportText(TransferReport::NameResolutionFailed, CURLE_COULDNT_RESOLVE_HOST,
                               url, "e"),
            "NetQueue: Failed to contact DNS servers: https://h/x");
  EXPECT_EQ(transferReportText(TransferReport::TimedOut, CURLE_OPERATION_TIMEDOUT, url, "e"),
            "NetQueue: Action timed out: https://h/x");
  EXPECT_EQ(transferReportText(TransferReport::HandlerWriteFailed, CURLE_WRITE_ERROR, url, "e"),
            "NetQueue: Action failed in handler write: https://h/x");
  EXPECT_EQ(transferReportText(TransferReport::SslConnectFailed, CURLE_SSL_CONNECT_ERROR, url,
                               "bad hello"),
            "NetQueue: Action https://h/x failed to connect to SSL. Inner error: bad hello");
  EXPECT_EQ(transferReportText(TransferReport::Aborted, CURLE_ABORTED_BY_CALLBACK, url, "e"),
            "NetQueue: Action aborted: https://h/x");
  // The number in parentheses is the CURLcode itself: CURLE_GOT_NOTHING is 52.
  EXPECT_EQ(transferReportText(TransferReport::OtherFailure, CURLE_GOT_NOTHING, url,
                               "Empty reply from server"),
            "NetQueue: Action failed with result \"Empty reply from server\" (52) : https://h/x");
}

// A header needs a colon followed by a space. The first such pair splits the line, so "X-Odd: a:
// b" keeps "a: b" as its value. An empty value is still a header, while a status line or a blank
// line yields nullopt.
TEST(NetQueueRules, HeaderLines) {
  using zelvik::net::detail::parseHeaderLine;
  using Header = std::pair<std::string, std::string>;
  struct Case {
    std::string_view line;
    std::optional<Header> expected;
  };
  // The line end may be CRLF, a lone LF or missing, and only what is there may be cut. "X-Two:
  // 4\n" catches a fixed cut of two characters, which would lose the 4. A CR inside the value
  // stays.
  const Case cases[] = {
      {"X-Two: 42\r\n", Header{"X-Two", "42"}},
      {"X-Two: 42\n", Header{"X-Two", "42"}},
      {"X-Two: 42", Header{"X-Two", "42"}},
      {"X-Two: 4\n", Header{"X-Two", "4"}},
      {"X-Empty: \r\n", Header{"X-Empty", ""}},
      {"X-Empty: \n", Header{"X-Empty", ""}},
      {"X-Odd: a: b\r\n", Header{"X-Odd", "a: b"}},
      {"X-Inner: a\rb\r\n", Header{"X-Inner", "a\rb"}},
      {"X-Tight:42\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\n", std::nullopt},
      {"\r\n", std::nullopt},
      {"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHeaderLine(c.line), c.expected) << c.line;
}

// Each key gets its own prefix and semicolons stand only between keys, with none at the end. An
// empty list gives an empty text, not a bare prefix.
TEST(NetQueueRules, PinnedKeysAreJoinedWithSemicolons) {
  using zelvik::net::detail::pinnedKeysOption;
  EXPECT_EQ(pinnedKeysOption({"a=", "b=", "c="}), "sha256//a=;sha256//b=;sha256//c=");
  EXPECT_EQ(pinnedKeysOption({"only"}), "sha256//only");
  EXPECT_EQ(pinnedKeysOption({}), "");
}

TEST(NetQueueRules, CookieLineIsNetscapeFormForTheRequestHost) {
  // The fields are separated by tabs, not spaces. TRUE lets the cookie match subdomains, FALSE
  // means it is not limited to HTTPS, and expiry 0 makes it a session cookie.
  EXPECT_EQ(zelvik::net::detail::cookieLine("example.test", "name", "value"),
            "example.test\tTRUE\t/\tFALSE\t0\tname\tvalue");
}

TEST(NetQueueRules, UploadSeeks) {
  using zelvik::net::detail::seekTarget;
  struct Case {
    int64_t offset;
    int origin;
    int64_t current;
    std::optional<int64_t> position;
  };
  // Valid positions run from 0 to the size inclusive, since standing at the end is allowed. From
  // 7, an offset of 2 gives 9 and -7 gives 0, but -8 gives -1 and so no position; 1 past the end
  // gives 11, also none.
  const int64_t size = 10;
  const Case cases[] = {
      {0, SEEK_SET, 7, 0},
      {10, SEEK_SET, 0, 10},
      {11, SEEK_SET, 0, std::nullopt},
      {-1, SEEK_SET, 0, std::nullopt},
      {2, SEEK_CUR, 7, 9},
      {-7, SEEK_CUR, 7, 0},
      {-8, SEEK_CUR, 7, std::nullopt},
      {0, SEEK_END, 0, 10},
      {-10, SEEK_END, 0, 0},
      {1, SEEK_END, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto seek = seekTarget(c.offset, c.origin, c.current, size);
    // Holds for the out-of-range rows too: a bad offset shows only as a missing position, so it
    // can be told from a bad origin.
    EXPECT_TRUE(seek.validOrigin);
    EXPECT_EQ(seek.position, c.position) << c.offset << " from " << c.origin;
  }
  // The computed target is kept even when it lies outside the data, here 11 for a size of 10.
  EXPECT_EQ(seekTarget(11, SEEK_SET, 0, size).target, 11);
  EXPECT_FALSE(seekTarget(0, 7, 0, size).validOrigin);
  // Offset 0 would be in range from any real origin, so the missing position comes from the origin
  // alone.
  EXPECT_FALSE(seekTarget(0, 7, 0, size).position);
}

}  // namespace
