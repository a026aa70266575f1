/*
 * Checks that the embedded library serves exactly the expected files. Each table entry is opened
 * by name and compared byte for byte, then the library's own list of names is held against the
 * table. A mismatch is described on stderr and turns the exit status into 1.
 */
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded/samples.h"

namespace {

struct Expected {
  std::string_view name;
  std::string_view bytes;
};

// The files under files/, in byte order of their names.
constexpr Expected kFiles[] = {
    {"greeting.txt", "gr\xc3\xbc\xc3\x9f aus d\xc3\xafr\n"},
    {"notes/quoting.txt", "\"quoted\" \\ back; semi [bracket] and a line longer than 32 bytes\n"},
};

bool check(const embedded::Filesystem& filesystem, const Expected& expected) {
  const std::string name(expected.name);
  const std::optional<embedded::File> file = filesystem.open(expected.name);
  if (!file) {
    std::fprintf(stderr, "%s is not embedded\n", name.c_str());
    return false;
  }
  // The size does not count the terminating zero, so the byte at index size() is checked
  // separately.
  if (file->view() != expected.bytes || file->begin()[file->size()] != '\0') {
    std::fprintf(stderr, "%s holds other bytes (%zu of them)\n", name.c_str(), file->size());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  const embedded::Filesystem& filesystem = embedded::samples::get_filesystem();
  bool good = true;
  // check() stands left of && so that it still runs after an earlier entry has failed.
  for (const Expected& expected : kFiles) good = check(filesystem, expected) && good;

  const std::vector<std::string> names = filesystem.names();
  // Comparing the sizes first keeps the loop from indexing past the shorter list.
  bool sameNames = names.size() == std::size(kFiles);
  for (std::size_t i = 0; sameNames && i < names.size(); ++i)
    sameNames = names[i] == kFiles[i].name;
  if (!sameNames) {
    std::fprintf(stderr, "the library holds %zu names:\n", names.size());
    for (const std::string& name : names) std::fprintf(stderr, "  %s\n", name.c_str());
    good = false;
  }
  return good ? 0 : 1;
}
