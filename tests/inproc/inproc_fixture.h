#pragma once

// The in-process update flow's tests: a run inside a temporary directory with
// the content service on the test port (the decision tests' fixture), a
// recording progress window and releases published on the service.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "application/utils/LauncherConfiguration.h"
#include "decision/decision_fixture.h"
#include "platform/PlatformOperations.h"
#include "support/FakePlatform.h"
#include "update/update_support.h"
#include "utils/SHA1.h"
#include "utils/Window.h"

namespace inproc_test {

// A Window that records each call as one text ("setProgress 12.5",
// "setIndeterminate true", ...); callable from any thread.
class RecordingWindow : public Window {
 public:
  void setProgress(double percent) override {
    std::ostringstream text;
    text << "setProgress " << percent;
    record(text.str());
  }
  void setStatusText(const std::string& text) override { record("setStatusText " + text); }
  void setDetailText(const std::string& text) override { record("setDetailText " + text); }
  void resetState() override { record("resetState"); }
  void setIndeterminate(bool on) override {
    record(std::string("setIndeterminate ") + (on ? "true" : "false"));
  }
  void closeWindow() override { record("closeWindow"); }
  bool queryCancel() override {
    record("queryCancel");
    return cancelAnswer;
  }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The calls that begin with prefix, in order.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls())
      if (call.starts_with(prefix)) found.push_back(call);
    return found;
  }

  bool cancelAnswer = true;

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The fake platform, but children really run.
struct NativeChildren : fake::FakePlatform {
  zelvik::platform::ChildOutcome runChild(const zelvik::platform::ChildLaunch& launch) override {
    children.push_back(launch);
    return zelvik::platform::nativeOperations().runChild(launch);
  }
};

class InProcessTest : public decision_test::DecisionTest {
 protected:
  // Publishes the release's manifest at `manifestPath` and its objects; the
  // entry that names it, with the manifest's SHA-1.
  UpdateEntry publish(const update_test::ReleaseFiles& files, const std::string& manifestPath,
                      const std::string& version) {
    const std::string text = files.text();
    service->put(manifestPath, text);
    for (const auto& [sha1, bytes] : files.objects()) service->put(files.objectUrl(sha1), bytes);
    UpdateEntry entry;
    entry.version = version;
    entry.url = service->url(manifestPath);
    entry.sha1 = SHA1::from_string(text);
    return entry;
  }

  update_test::ReleaseFiles releaseFiles(const std::string& name) {
    return update_test::ReleaseFiles(service->url("/" + name));
  }

  // The breadcrumbs and events whose text begins with prefix.
  std::vector<std::string> crumbsWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& crumb : breadcrumbs())
      if (crumb.find(prefix) != std::string::npos) found.push_back(crumb);
    return found;
  }

  RecordingWindow window;
};

}  // namespace inproc_test
