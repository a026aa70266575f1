#include "filesystem/read_whole_file.h"

#include <cstdint>

namespace zelvik::filesystem {

bool readWholeFile(const base_filesystem& fs, const path& file, std::string& text,
                   std::error_code& error) {
  text.clear();
  const std::int64_t size = fs.file_size(file, error);
  if (error) return false;
  // Something other than a regular file reports -1 without an error; that
  // must never become a read of 2^64 - 1 bytes.
  if (size < 0) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  file_handle handle = fs.open_file(file, "rb", error);
  if (error) return false;
  const bool read = fs.read_file(handle, text, static_cast<unsigned long>(size), error);
  std::error_code ignored;
  fs.close_file(handle, ignored);
  if (!read) {
    if (!error) error = std::make_error_code(std::errc::io_error);
    text.clear();
    return false;
  }
  error = std::error_code(0, std::system_category());
  return true;
}

}  // namespace zelvik::filesystem
