#include <fstream>
#include <memory>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "logging/Internal.h"
#include "logging/LogSystem.h"

namespace logging {
namespace {

// Appends each line and a line break, flushed. Copies share the one stream,
// closed when the last copy goes.
struct FileSink {
  std::shared_ptr<std::ofstream> stream;
  void operator()(std::string_view line) const { *stream << line << std::endl; }
};

}  // namespace

void open(const zelvik::filesystem::base_filesystem& fs, const zelvik::filesystem::path& file,
          bool append) {
  std::error_code ignored;
  // A folder that cannot be made is left to the open below to report.
  fs.recursive_mkdir(file.parent_path(), ignored);
  const auto mode = std::ios_base::out | (append ? std::ios_base::app : std::ios_base::trunc);
  auto stream = std::make_shared<std::ofstream>(file.toUnixyPath(), mode);
  if (!stream->is_open()) return;
  defaultLogHandler = FileSink{std::move(stream)};
  logSystem->setHandler(defaultLogHandler);
  isDefault = false;
}

}  // namespace logging
