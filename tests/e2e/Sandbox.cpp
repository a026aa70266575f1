#include "e2e/Sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The user whom unprivileged runs use.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr auto kRunLimit = std::chrono::minutes(2);

std::vector<Json::Value> readJsonLines(const std::string& file) {
  std::vector<Json::Value> result;
  std::ifstream in(file, std::ios::binary);
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (std::string line; std::getline(in, line);) {
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors))
        << errors << " in " << line;
    result.push_back(value);
  }
  return result;
}

// Children of this process (orphans adopted included) that run the sandbox
// program, by their command name; zombies are listed too.
std::vector<pid_t> programChildren() {
  std::vector<pid_t> result;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return result;
  while (const struct dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ..."; comm may hold blanks, so read from the last ")".
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "Taldercon") {
      result.push_back(pid);
    }
  }
  ::closedir(proc);
  return result;
}

// Waits for the child until the deadline; its exit status, or -1 when it
// was ended by a signal or is still running (then it is killed).
int awaitChild(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "process " << pid << " did not end in time; killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Sandbox::Sandbox() {
  // Orphaned descendants (a relaunched instance) become this process's children.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  temp_.mkdir("home");
  temp_.mkdir("tmp");
  temp_.mkdir("Applications/Taldercon.app/Contents/MacOS");
  std::error_code error;
  stdfs::copy_file(ZELVIK_E2E_BOOTSTRAP, executable(), error);
  EXPECT_FALSE(error) << "copying the program: " << error.message();
  stdfs::create_directories(stdfs::path(updater()).parent_path(), error);
  stdfs::copy_file(ZELVIK_E2E_SAMPLE_UPDATER, updater(), error);
  EXPECT_FALSE(error) << "copying the sample updater: " << error.message();
}

Sandbox::~Sandbox() {
  for (const pid_t pid : programChildren()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

std::string Sandbox::updater() const {
  return bundle() + "/Contents/Taldercon Updater.app/Contents/MacOS/nativeUpdater";
}

void Sandbox::installCore(sample_core::Variant variant) {
  sample_core::installBundle(launcherDirectory(), variant);
}

void Sandbox::write(const std::string& file, const std::string& content) const {
  std::error_code error;
  stdfs::create_directories(stdfs::path(file).parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  EXPECT_TRUE(out.flush()) << "writing " << file;
}

std::string Sandbox::read(const std::string& file) const {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Sandbox::exists(const std::string& file) const {
  std::error_code error;
  return stdfs::exists(stdfs::symlink_status(file, error));
}

void Sandbox::handToUnprivilegedUser() const {
  std::error_code error;
  ::chown(path().c_str(), kNobody, kNoGroup);
  for (const auto& entry : stdfs::recursive_directory_iterator(path(), error)) {
    ::lchown(entry.path().c_str(), kNobody, kNoGroup);
  }
  ::chmod(path().c_str(), 0755);
}

Run Sandbox::run(const RunOptions& options) {
  ++runs_;
  const std::string out = path("run-" + std::to_string(runs_) + ".out");
  const std::string err = path("run-" + std::to_string(runs_) + ".err");

  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "TMP", "TEMP", "TEMPDIR"}) {
    variables.erase(name);
  }
  variables["HOME"] = path("home");
  variables["TMPDIR"] = path("tmp");
  variables["LANG"] = "C";
  variables["SAMPLE_CORE_RECORD"] = path("core-calls.jsonl");
  variables["ZELVIK_SAMPLE_UPDATER_RECORD"] = path("updater-runs.jsonl");
  for (const auto& [name, value] : options.environment) variables[name] = value;
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);

  std::vector<std::string> arguments = {executable()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const bool dropPrivileges = options.unprivileged && ::geteuid() == 0;
  if (dropPrivileges) handToUnprivilegedUser();
  const std::string workingDirectory = path();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int inFd = ::open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || inFd < 0) ::_exit(126);
    ::dup2(inFd, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (dropPrivileges) {
      ::fchown(STDOUT_FILENO, kNobody, kNoGroup);
      ::fchown(STDERR_FILENO, kNobody, kNoGroup);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(125);
      }
    }
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(124);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Run result;
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  result.status = awaitChild(pid, Clock::now() + kRunLimit);
  result.out = read(out);
  result.err = read(err);
  return result;
}

std::optional<int> Sandbox::awaitRelaunchedInstance() {
  const auto deadline = Clock::now() + kRunLimit;
  std::vector<pid_t> instances = programChildren();
  if (instances.empty()) return std::nullopt;
  EXPECT_EQ(instances.size(), 1u) << "more than one relaunched instance";
  return awaitChild(instances.front(), deadline);
}

std::string Sandbox::outputOfLastRun() const {
  return read(path("run-" + std::to_string(runs_) + ".out"));
}

std::vector<Json::Value> Sandbox::coreCalls() const {
  return readJsonLines(path("core-calls.jsonl"));
}

std::vector<std::string> Sandbox::coreCallNames() const {
  return sample_core::callNames(coreCalls());
}

std::vector<Json::Value> Sandbox::updaterRuns() const {
  return readJsonLines(path("updater-runs.jsonl"));
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string messageOf(const std::string& line) {
  const auto end = line.find("] ");
  return end == std::string::npos ? line : line.substr(end + 2);
}

}  // namespace e2e
