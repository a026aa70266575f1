/*
 * Checks how sentry::reportParseErrors turns the errors stored in a JSON parse context into
 * breadcrumbs, log lines and a closing event. The fixture stores errors under a root context, a
 * test passes that root with a label and an error budget, and the recording client and the
 * captured log lines show where each error went. Unknown keys are warnings and leave the result
 * true, while the other errors tested make it false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reflection/JsonParseContext.h"
#include "sentry/RecordingClient.h"
#include "support/CapturedLog.h"
#include "sentry/SentryClient.h"

namespace {

using reflection::json::ParseContext;
using reflection::json::ParseRootContext;
using sentry::details::Severity;

class ClientParseErrorsTest : public captured::LogTest {
 protected:
  void SetUp() override {
    captured::LogTest::SetUp();
    captureLines();
  }

  // Stores message at root location + part.
  void addError(const std::string& part, const std::string& message) {
    // The child's location is the root's plus part, so ".a" is reported as ProductManifest.json.a.
    // The error outlives the child because it is read back through root.
    ParseContext child([part] { return part; }, root);
    child.storeError(message);
  }

  std::vector<std::string> linesContaining(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  ParseRootContext root{[] { return std::string("ProductManifest.json"); }};
  sentry::testing::RecordingClient client_;
  // Declared after client_, so it is destroyed first and its pointer never outlives the client.
  sentry::testing::ScopedClient installed_{&client_};
};

TEST_F(ClientParseErrorsTest, ADocumentWithoutErrorsReportsNothing) {
  EXPECT_TRUE(sentry::reportParseErrors(root, "manifest", 3));
  EXPECT_TRUE(client_.capturedEvents().empty());
  EXPECT_TRUE(client_.capturedBreadCrumbs().empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(ClientParseErrorsTest, UnknownKeysAreWarningBreadcrumbsOnly) {
  addError(".a", ParseContext::UNKNOWN_KEY);
  addError(".b", ParseContext::UNKNOWN_KEY);
  // A budget of 0 shows that unknown keys do not draw on it: both still become breadcrumbs.
  EXPECT_TRUE(sentry::reportParseErrors(root, "manifest", 0));

  EXPECT_TRUE(client_.capturedEvents().empty());
  const auto crumbs = client_.capturedBreadCrumbs();
  ASSERT_EQ(crumbs.size(), 2u);
  for (const auto& crumb : crumbs) {
    EXPECT_EQ(*crumb.level, "warning");
    EXPECT_EQ(*crumb.category, "parsing");
    EXPECT_EQ(*crumb.type, "default");
  }
  EXPECT_NE(crumbs[0].message->find("] manifest: ProductManifest.json.a: Unknown key"),
            std::string::npos)
      << *crumbs[0].message;
  EXPECT_EQ(linesContaining("[Warning: ").size(), 2u);
}

TEST_F(ClientParseErrorsTest, OtherErrorsAreBreadcrumbsWhileTheBudgetLastsThenLogLines) {
  addError(".a", ParseContext::EXPECTED_STRING_VALUE);
  addError(".b", ParseContext::VALUE_OUT_OF_RANGE);
  addError(".c", ParseContext::EXPECTED_OBJECT);
  addError(".d", ParseContext::UNKNOWN_KEY);
  // The budget of 1 is spent on .a, so .b and .c are only logged, while the unknown key .d still
  // gets its breadcrumb.
  EXPECT_FALSE(sentry::reportParseErrors(root, "manifest", 1));

  // In the set's order: by location.
  const auto crumbs = client_.capturedBreadCrumbs();
  ASSERT_EQ(crumbs.size(), 2u);
  EXPECT_EQ(*crumbs[0].level, "error");
  EXPECT_NE(crumbs[0].message->find("manifest: ProductManifest.json.a: " +
                                    ParseContext::EXPECTED_STRING_VALUE),
            std::string::npos);
  EXPECT_EQ(*crumbs[1].level, "warning");

  const auto errors = linesContaining("[Error: ");
  // A breadcrumbed error is logged as well, so .a comes first and .b and .c follow at indexes 1
  // and 2.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[1].find("manifest: ProductManifest.json.b: " + ParseContext::VALUE_OUT_OF_RANGE),
            std::string::npos);
  EXPECT_NE(errors[2].find("manifest: ProductManifest.json.c: " + ParseContext::EXPECTED_OBJECT),
            std::string::npos);

  const auto events = client_.capturedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].severity, Severity::Error);
  EXPECT_TRUE(events[0].text.ends_with(")] Failed json parsing")) << events[0].text;
}

}  // namespace
