/*
 * Pins the texts that severities and categories turn into. The cases cast plain integers to the
 * enums, so the numeric values are held fixed together with the names. Numbers just outside each
 * range are tried too, and must give a fallback text.
 */
#include <gtest/gtest.h>

#include <string>

#include "sentry/SentryTypes.h"

namespace {

using sentry::details::Category;
using sentry::details::Severity;

TEST(SentrySeverity, SentAndDisplayNames) {
  struct Row {
    int value;
    const char* sent;
    const char* shown;
  };
  const Row rows[] = {
      {0, "debug", "Debug"},      {1, "info", "Info"},   {2, "warning", "Warning"},
      {3, "error", "Error"},      {4, "fatal", "Fatal"}, {5, "unknown", "INVALID"},
      {-1, "unknown", "INVALID"},
  };
  for (const Row& row : rows) {
    const auto severity = static_cast<Severity>(row.value);
    EXPECT_EQ(sentry::details::severityToString(severity), row.sent) << row.value;
    EXPECT_EQ(sentry::details::severityDisplayName(severity), row.shown) << row.value;
  }
  // Values 0 to 4 are the mapped ones; a sixth severity fails here, and the row for 5 must then
  // change with it.
  EXPECT_EQ(sentry::details::severityMapping.size(), 5u);
}

TEST(SentryCategory, SentNames) {
  const char* names[] = {
      "startup",        "shutdown", "auth",   "messaging", "game",      "network",
      "analytics",      "product",  "skins",  "thread",    "modeldata", "config",
      "quarlenlive",    "test",     "update", "file",      "parsing",   "talderconservices",
      "quarlenservices"};
  // Fatal, because the loop below reads names[0] to names[18].
  ASSERT_EQ(std::size(names), 19u);
  for (int value = 0; value < 19; ++value) {
    EXPECT_EQ(sentry::details::categoryToString(static_cast<Category>(value)), names[value])
        << value;
  }
  EXPECT_EQ(sentry::details::categoryToString(static_cast<Category>(19)), "unknown");
  EXPECT_EQ(sentry::details::categoryToString(static_cast<Category>(-1)), "unknown");
  // The loop compares numbers with texts; these two tie named enumerators to them, so swapped
  // enumerators are noticed.
  EXPECT_EQ(sentry::details::categoryToString(Category::QuarlenServices), "quarlenservices");
  EXPECT_EQ(sentry::details::categoryToString(Category::Network), "network");
}

TEST(SentryClientName, IsTheWireName) {
  EXPECT_STREQ(sentry::details::SENTRY_CLIENT_NAME_AND_VERSION, "sentry-light-native/0.1");
}

}  // namespace
