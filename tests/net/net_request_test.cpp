#include "net/NetRequest.h"

#include <gtest/gtest.h>

#include <random>
// libstdc++'s regex matcher trips a false -Wmaybe-uninitialized under the
// sanitizers; it is used here only as the reference for the host derivation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include "net/HostMigration.h"

namespace {

using zelvik::net::hostFromUrl;
using zelvik::net::NetRequest;
using zelvik::net::NetRequestMethod;
using zelvik::net::NetRequestStatus;

struct HostCase {
  const char* url;
  const char* host;
};

TEST(HostFromUrl, TableOfUrls) {
  const HostCase cases[] = {
      {"https://example.com/a/b", "example.com"},
      {"http://example.com", "example.com"},
      {"http://example.com:8080/x", "example.com"},
      {"https://user@example.com/x", "example.com"},
      {"https://user:secret@example.com/x", "user"},
      {"https://a@b@example.com/x", "example.com"},
      {"https://user@/x", "user@"},
      {"https://@example.com/", "@example.com"},
      {"https://u@h", "h"},
      {"http://h", "h"},
      {"http:///path", ""},
      {"http://:80/", ""},
      {"http://", ""},
      {"HTTP://example.com/", ""},
      {"Https://example.com/", ""},
      {"ftp://example.com/", ""},
      {"example.com/path", ""},
      {"", ""},
      {"https://example.com/a\nb", ""},
      {"https://example.com/a\rb", ""},
      {"https://exa\nmple.com/a", "exa\nmple.com"},
      {"https://example.com?q=1", "example.com?q=1"},
      {" https://example.com/", ""},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(hostFromUrl(c.url), c.host) << "url: " << c.url;
  }
}

// The derivation must mean exactly what the regular expression means; short
// texts over the characters that matter are compared with std::regex itself.
TEST(HostFromUrl, AgreesWithTheRegularExpression) {
  const std::regex pattern("https?://([^/:]+@)?([^/:]+).*");
  auto viaRegex = [&](const std::string& url) {
    std::smatch match;
    if (std::regex_match(url, match, pattern) && match[2].matched) return match[2].str();
    return std::string();
  };
  const std::string alphabet = "a@/:\n\r.s";
  const std::vector<std::string> prefixes = {"http://", "https://", "http:/", "https:", "htt"};
  std::mt19937 random(12345);
  for (int i = 0; i < 20000; ++i) {
    std::string url = prefixes[random() % prefixes.size()];
    const size_t length = random() % 10;
    for (size_t k = 0; k < length; ++k) url += alphabet[random() % alphabet.size()];
    ASSERT_EQ(hostFromUrl(url), viaRegex(url)) << "url: " << url;
  }
}

TEST(HostFromUrl, VeryLongUrlsDoNotExhaustTheStack) {
  const std::string path(100000, 'a');
  EXPECT_EQ(hostFromUrl("https://example.com/" + path), "example.com");
  EXPECT_EQ(hostFromUrl("https://" + path), path);
  EXPECT_EQ(hostFromUrl("https://" + path + "@h/"), "h");
}

TEST(NetRequest, FreshRequestHasInitialValues) {
  NetRequest request("https://user@example.com:443/file");
  EXPECT_EQ(request.url, "https://user@example.com:443/file");
  EXPECT_EQ(request.host, "example.com");
  EXPECT_EQ(request.getHost(), "example.com");
  EXPECT_EQ(request.responseCode, -100);
  EXPECT_EQ(request.status, NetRequestStatus::Pending);
  EXPECT_EQ(request.method, NetRequestMethod::GET);
  EXPECT_EQ(request.elapsedMs, 0);
  EXPECT_EQ(request.timeoutMs, 0);
  EXPECT_EQ(request.resumeFrom, 0);
  EXPECT_EQ(request.abortRequested.load(), 0);
  EXPECT_EQ(request.getHandler(), nullptr);
  EXPECT_TRUE(request.headers.empty());
  EXPECT_TRUE(request.body.empty());
  EXPECT_TRUE(request.userAgent.empty());
  EXPECT_FALSE(request.logHostOnly || request.measureTime || request.debug);
}

TEST(NetRequest, NonHttpUrlGivesEmptyHost) {
  NetRequest request("file:///etc/hosts");
  EXPECT_EQ(request.host, "");
}

TEST(NetRequest, SetContentTypeReplacesTheEarlierValue) {
  NetRequest request("https://example.com/");
  request.setContentType("text/plain");
  request.setContentType("application/json");
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
}

TEST(NetRequest, DescriptionIsTheHostOnlyWithLogHostOnly) {
  NetRequest request("https://example.com/secret/path");
  EXPECT_EQ(request.getDescription(), "https://example.com/secret/path");
  request.logHostOnly = true;
  EXPECT_EQ(request.getDescription(), "example.com");

  NetRequest noHost("ftp://example.com/x");
  noHost.logHostOnly = true;
  EXPECT_EQ(noHost.getDescription(), "");
}

TEST(NetRequest, DebugTextListsMethodNonEmptyHeadersAndBody) {
  NetRequest request("https://example.com/api");
  request.method = NetRequestMethod::POST;
  request.headers["X-Empty"] = "";
  request.headers["X-Auth"] = "token";
  request.body = "{\"a\":1}";
  EXPECT_EQ(request.debugGetRequestString(),
            "NetQueue: Action debug details (https://example.com/api):\n"
            "\tMethod: POST\n"
            "\tHeaders: \n"
            "\t\tX-Auth:token\n"
            "\tBody: {\"a\":1}");

  request.method = static_cast<NetRequestMethod>(9);
  request.headers.clear();
  request.body.clear();
  request.logHostOnly = true;
  EXPECT_EQ(
      request.debugGetRequestString(),
      "NetQueue: Action debug details (example.com):\n\tMethod: UNKNOWN\n\tHeaders: \n\tBody: ");
}

TEST(NetRequest, MethodNames) {
  EXPECT_STREQ(toString(NetRequestMethod::GET), "GET");
  EXPECT_STREQ(toString(NetRequestMethod::POST), "POST");
  EXPECT_STREQ(toString(NetRequestMethod::PUT), "PUT");
  EXPECT_STREQ(toString(NetRequestMethod::DELETE), "DELETE");
  EXPECT_STREQ(toString(static_cast<NetRequestMethod>(-1)), "UNKNOWN");
}

TEST(NetRequest, ResetResultsRestoresInitialResultFields) {
  NetRequest request("https://example.com/");
  request.primaryIp = "127.0.0.1";
  request.status = NetRequestStatus::Failed;
  request.responseCode = 500;
  request.error = "boom";
  request.responseHeaders["Server"] = "x";
  request.elapsedMs = 12;
  request.resetResults();
  EXPECT_EQ(request.primaryIp, "");
  EXPECT_EQ(request.status, NetRequestStatus::Pending);
  EXPECT_EQ(request.responseCode, -100);
  EXPECT_EQ(request.error, "");
  EXPECT_TRUE(request.responseHeaders.empty());
  EXPECT_EQ(request.elapsedMs, 0);
}

TEST(NetRequest, HandlerReplacementKeepsCopiesAlive) {
  NetRequest request("https://example.com/");
  auto first = std::make_shared<zelvik::net::NetHandler>();
  request.setHandler(first);
  auto held = request.getHandler();
  request.setHandler(std::make_shared<zelvik::net::NetHandler>());
  EXPECT_EQ(held, first);
  EXPECT_NE(request.getHandler(), first);
}

}  // namespace
