/*
 * Checks how a window tracks cancellation, using a subclass whose answer the test sets. Each
 * onCancel() asks queryCancel() once and the flag takes that answer, so a later false clears it.
 */
#include "utils/Window.h"

#include <gtest/gtest.h>

namespace {

class ScriptedWindow : public Window {
 public:
  bool answer = false;
  int queries = 0;
  void setProgress(double) override {}
  void setStatusText(std::string const&) override {}
  void setDetailText(std::string const&) override {}
  void resetState() override {}
  void setIndeterminate(bool) override {}
  void closeWindow() override {}
  bool queryCancel() override {
    ++queries;
    return answer;
  }
};

TEST(Window, CancelFlagFollowsTheLastAnswer) {
  ScriptedWindow w;
  EXPECT_FALSE(w.isCancelled());
  w.answer = true;
  w.onCancel();
  EXPECT_TRUE(w.isCancelled());
  w.answer = false;
  w.onCancel();
  EXPECT_FALSE(w.isCancelled());
  EXPECT_EQ(w.queries, 2);
}

TEST(Window, StoresButNeverCallsTheCancelCallback) {
  ScriptedWindow w;
  int calls = 0;
  w.setOnCancel([&] { ++calls; });
  w.answer = true;
  w.onCancel();
  EXPECT_EQ(calls, 0);
  // ASSERT rather than EXPECT, so the test stops before the next line invokes an empty callback.
  ASSERT_TRUE(w.cancelCallback());
  w.cancelCallback()();
  EXPECT_EQ(calls, 1);
}

}  // namespace
