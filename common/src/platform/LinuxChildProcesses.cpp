// The process side of the Linux stand-in: the arguments of main, child
// processes over posix_spawn and new instances of a bundle.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/LinuxPlatformOperations.h"

extern char** environ;

namespace zelvik::platform {
namespace {

// Copied before main runs, so that what main or a library later does to
// argv in place does not change them. Never destroyed.
constinit const std::vector<std::string>* capturedArguments = nullptr;

// glibc hands every .init_array function the arguments of main.
void captureArguments(int argc, char** argv, char**) {
  auto* arguments = new std::vector<std::string>();
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments->emplace_back(argv[i]);
  capturedArguments = arguments;
}

using InitFunction = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".init_array")]] constinit const InitFunction argumentCapture =
    &captureArguments;

bool isDirectory(const std::string& text) {
  struct stat info;
  return ::stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& text) {
  struct stat info;
  return ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The spawn set-up shared by both kinds of child: only descriptors 0 to 2
// are passed on, so the child holds none of the log file or the sockets.
class SpawnActions {
 public:
  SpawnActions() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The executable followed by the arguments, NUL-terminated, as execve takes them.
std::vector<char*> argumentVector(const std::string& executable,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> result;
  result.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments)
    result.push_back(const_cast<char*>(argument.c_str()));
  result.push_back(nullptr);
  return result;
}

ChildOutcome refused(std::string reason) {
  ChildOutcome outcome;
  outcome.errorName = "NSInvalidArgumentException";
  outcome.errorReason = std::move(reason);
  return outcome;
}

}  // namespace

std::vector<std::string> LinuxPlatformOperations::processArguments() {
  return capturedArguments != nullptr ? *capturedArguments : std::vector<std::string>{};
}

ChildOutcome LinuxPlatformOperations::runChild(const ChildLaunch& launch) {
  // Checked first so that the two usual refusals are named as the system
  // names them; posix_spawn reports the rest.
  if (!launch.workingDirectory.empty() && !isDirectory(launch.workingDirectory)) {
    return refused("working directory doesn't exist.");
  }
  if (!isRegularFile(launch.executable) || ::access(launch.executable.c_str(), X_OK) != 0) {
    return refused("launch path not accessible");
  }
  SpawnActions actions;
  if (!launch.workingDirectory.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), launch.workingDirectory.c_str());
  }
  std::vector<char*> argv = argumentVector(launch.executable, launch.arguments);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, launch.executable.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return refused(std::string("launch failed: ") + std::strerror(rc));

  ChildOutcome outcome;
  outcome.started = true;
  if (!launch.wait) {
    // Reaped in the background, so that no finished child lingers.
    std::thread([pid] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return outcome;
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) {
    outcome.terminationStatus = -1;
  } else if (WIFEXITED(status)) {
    outcome.terminationStatus = WEXITSTATUS(status);
  } else {
    outcome.terminationStatus = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  return outcome;
}

bool LinuxPlatformOperations::openNewInstance(const std::string& bundlePath,
                                              const std::vector<std::string>& arguments) {
  const auto running = executablePath(4096);
  if (!running || bundlePath.empty()) return false;
  const std::string name = zelvik::filesystem::path::fromUnixyPath(*running).components.back();
  const std::string macOS = bundlePath + "/Contents/MacOS";
  const std::string executable = (isDirectory(macOS) ? macOS : bundlePath) + "/" + name;

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv = argumentVector(executable, arguments);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, executable.c_str(), actions.get(), &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  // The new instance is not waited for: it outlives this process.
  return rc == 0;
}

}  // namespace zelvik::platform
