#pragma once

// A sandbox for runs of the real program: a temporary folder holding a home
// and a temporary directory of its own, an application bundle
// Applications/Taldercon.app with the program as Contents/MacOS/Taldercon and
// the sample updater at the place where the program looks for it, and the
// files in which the sample core and the sample updater record their calls.
// The test process becomes the reaper of orphaned descendants, so that a
// relaunched instance, detached from the run that started it, can be waited
// for; instances still running are killed when the sandbox goes.

#include <json/value.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "samples/launcher_core/SampleCore.h"
#include "support/TempDir.h"

namespace e2e {

struct RunOptions {
  // The arguments after the program path.
  std::vector<std::string> arguments = {};
  // Environment variables set (or replaced) for the run.
  std::vector<std::pair<std::string, std::string>> environment = {};
  // Run as an ordinary user (nobody) when the tests run as root.
  bool unprivileged = false;
};

struct Run {
  // The exit status; -1 when the program was killed or did not end in time.
  int status = -1;
  std::string out;
  std::string err;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Unix texts of places in the sandbox.
  std::string path(const std::string& relative = "") const { return temp_.text(relative); }
  std::string bundle() const { return path("Applications/Taldercon.app"); }
  std::string executable() const { return bundle() + "/Contents/MacOS/Taldercon"; }
  std::string updater() const;
  std::string appData() const { return path("home/Library/Application Support/taldercon"); }
  std::string launcherDirectory() const { return appData() + "/launcher"; }
  std::string logFile() const { return appData() + "/launcher_log.txt"; }

  // Installs the sample core variant as the launcher core bundle.
  void installCore(sample_core::Variant variant);
  // Writes a file (parents created), e.g. a version file.
  void write(const std::string& file, const std::string& content) const;
  std::string read(const std::string& file) const;
  bool exists(const std::string& file) const;

  // Runs the program to its end (at most two minutes) in the sandbox, with
  // the sandbox's HOME and TMPDIR, the locale unset, and the recording
  // environment of the sample core and the sample updater.
  Run run(const RunOptions& options);
  // Waits for an instance that a run relaunched: its exit status, or nothing
  // when none was started or it did not end in time.
  std::optional<int> awaitRelaunchedInstance();
  // What the standard output and errors of the runs so far hold, relaunched
  // instances included (they write to the same files).
  std::string outputOfLastRun() const;

  // The sample core's calls and the sample updater's runs, in order.
  std::vector<Json::Value> coreCalls() const;
  std::vector<std::string> coreCallNames() const;
  std::vector<Json::Value> updaterRuns() const;

 private:
  void handToUnprivilegedUser() const;

  test_support::TempDir temp_;
  int runs_ = 0;
};

// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);
// The text of a log line after its "[...] " prefix.
std::string messageOf(const std::string& line);

}  // namespace e2e
