/*
 * Runs the three fetchers on the shared ProxyInformation instance and expects its text fields to
 * stay empty and its fetched flag to stay false.
 */
#include "net/ProxyInformation.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyInformation, TheRecordStaysEmptyWhenTheFetchersRun) {
  ProxyInformation& record = ProxyInformation::instance;
  ProxyConfig config;
  record._fetchProxyAutoConfigURL(config);
  record._fetchManualProxy(config);
  record._fetchProxyBypassList(config);
  EXPECT_EQ(record.autoConfigUrl, "");
  EXPECT_EQ(record.manualProxy, "");
  EXPECT_EQ(record.bypassList, "");
  EXPECT_EQ(record.proxyHost, "");
  EXPECT_EQ(record.proxyPort, "");
  EXPECT_FALSE(record.fetched);
}

}  // namespace
