#pragma once

// Fixtures of the inspection tests: captured log lines, and a filesystem whose
// listings come in name order (so the walk's, and the posting, order is known)
// and that can hold the hashing of chosen files to keep the pool busy.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/path.h"
#include "support/CapturedLog.h"
#include "support/FaultyFilesystem.h"

namespace inspection_test {

inline zelvik::filesystem::path P(const std::string& text) {
  return zelvik::filesystem::path::fromUnixyPath(text);
}

// Captures every log line of the test.
class LoggedTest : public captured::LogTest {
 protected:
  void SetUp() override {
    captured::LogTest::SetUp();
    captureLines();
  }
  // The captured lines of severity Error, in order.
  std::vector<std::string> errorLines() const {
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.rfind("[Error: ", 0) == 0) found.push_back(line);
    return found;
  }
};

// FaultyFilesystem with listings sorted by name, which records every file
// opened for reading (name and opening thread) and can keep a thread pool busy:
// files whose name starts with a prefix wait in open_file. Once `busy` of them
// wait and the listing of `directory` has ended, one goes on; once `others`
// other files have been opened, all go on. No wait lasts beyond 20 seconds.
class OrderedFilesystem : public test_support::FaultyFilesystem {
 public:
  struct Opened {
    std::string name;
    std::string thread;
  };

  void holdOpening(const std::string& prefix, int busy, const path& directory, int others);
  // How many openings were held at once, at most.
  int mostHeld() const;
  std::vector<Opened> opened() const;

  std::unique_ptr<zelvik::filesystem::base_directory> open_directory(
      const path& p, std::error_code& error) const override;
  zelvik::filesystem::file_handle open_file(const path& p, const char* mode,
                                            std::error_code& error) const override;

  // Called by a listing when it has delivered its last name.
  void listed(const path& directory) const;

 private:
  void grantWhenBusy() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string prefix_;
  int busy_ = 0;
  std::optional<path> directory_;
  int others_ = 0;
  mutable bool listed_ = false;
  mutable bool granted_ = false;
  mutable int permits_ = 0;
  mutable bool releasedAll_ = false;
  mutable int held_ = 0;
  mutable int mostHeld_ = 0;
  mutable int othersOpened_ = 0;
  mutable std::vector<Opened> opened_;
};

}  // namespace inspection_test
