#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A program started for a test with its standard input and output on pipes
// (standard error is inherited). Killed and reaped on destruction if still
// running.
class ChildProcess {
 public:
  // Starts argv[0], looked up on PATH. running() tells whether that worked.
  // With mergeErrors the child's standard error goes to the output pipe too.
  explicit ChildProcess(const std::vector<std::string>& argv, bool mergeErrors = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // Writes text and a line feed to the child's input; false on failure.
  bool writeLine(const std::string& text);
  // The next line of the child's output without its line feed; none on
  // time-out or at the end of the output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Closes the child's input (many programs then end).
  void closeInput();
  // Waits for the child to end, killing it after the time-out; its exit
  // status, or -1 when it was killed or could not be reaped.
  int wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

// Runs a program to its end with its output and errors collected; its exit status, or
// -1 when it could not be started or did not end within the time-out.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace test_support
