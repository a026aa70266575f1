// The sample updater of the end-to-end tests and the demonstration run,
// installed in the bundle where the bootstrap looks for its updater. It
// records how it was started and exits with the status asked for, all
// through its environment:
// - ZELVIK_SAMPLE_UPDATER_RECORD: file to which one JSON line is appended,
//   {"arguments": [argv[1] ...], "workingDirectory": "<cwd>"};
// - ZELVIK_SAMPLE_UPDATER_INSTALL: "<file>=<text>": writes the text (without
//   a line feed) into the file first, as an updater installs a version file;
// - ZELVIK_SAMPLE_UPDATER_COPY: "<from>=<to>": copies a file as an installer
//   does (into a temporary beside the target, then renamed over it), e.g. a
//   new bootstrap over the running one, or the bootstrap's log as it stands
//   while the bootstrap waits (its relaunched instance starts the log afresh);
// - ZELVIK_SAMPLE_UPDATER_STATUS: the exit status (default 0).
// It takes no other input and leaves every other file alone.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      result += escape;
    } else {
      result += static_cast<char>(c);
    }
  }
  return result + "\"";
}

std::string workingDirectory() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

bool record(const char* file, int argc, char** argv) {
  std::string line = "{\"arguments\": [";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ", ";
    line += quoted(argv[i]);
  }
  line += "], \"workingDirectory\": " + quoted(workingDirectory()) + "}\n";
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line;
  return static_cast<bool>(out.flush());
}

// "<file>=<text>": writes the text into the file.
bool install(const std::string& instruction) {
  const std::size_t equals = instruction.find('=');
  if (equals == std::string::npos) return false;
  std::ofstream out(instruction.substr(0, equals), std::ios::trunc | std::ios::binary);
  out << instruction.substr(equals + 1);
  return static_cast<bool>(out.flush());
}

// "<from>=<to>": copies the file, mode included, through a temporary.
bool copy(const std::string& instruction) {
  const std::size_t equals = instruction.find('=');
  if (equals == std::string::npos) return false;
  const std::string from = instruction.substr(0, equals);
  const std::string to = instruction.substr(equals + 1);
  const std::string temporary = to + ".part";
  struct stat info;
  if (::stat(from.c_str(), &info) != 0) return false;
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
    out << in.rdbuf();
    if (!in || !out.flush()) return false;
  }
  return ::chmod(temporary.c_str(), info.st_mode & 07777) == 0 &&
         std::rename(temporary.c_str(), to.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = std::getenv("ZELVIK_SAMPLE_UPDATER_RECORD")) {
    if (!record(file, argc, argv)) {
      std::fprintf(stderr, "sample updater: cannot record into %s\n", file);
      return 120;
    }
  }
  if (const char* instruction = std::getenv("ZELVIK_SAMPLE_UPDATER_INSTALL")) {
    if (!install(instruction)) {
      std::fprintf(stderr, "sample updater: cannot install %s\n", instruction);
      return 121;
    }
  }
  if (const char* instruction = std::getenv("ZELVIK_SAMPLE_UPDATER_COPY")) {
    if (!copy(instruction)) {
      std::fprintf(stderr, "sample updater: cannot copy %s\n", instruction);
      return 122;
    }
  }
  const char* status = std::getenv("ZELVIK_SAMPLE_UPDATER_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
