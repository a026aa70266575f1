#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "filesystem/base_filesystem.h"
#include "filesystem/recursive_directory_iterator.h"
#include "logging/LogStream.h"
#include "threadpool/ThreadPool.h"
#include "vostek/Release.h"
#include "vostek/Sha1Cacher.h"

namespace vostek {
namespace {

using zelvik::filesystem::base_filesystem;
using zelvik::filesystem::file_status;
using zelvik::filesystem::file_type;
using zelvik::filesystem::path;

// A hashed file: its relative path and its entry.
using HashResult = std::pair<path, file_entry>;
using HashWorker = threadpool::Worker<HashResult>;

constexpr int kHashThreads = 8;

// The error an exception stands for: out of memory, a system error's own, else EIO.
std::error_code errorOf(const std::exception& e) {
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&e))
    return systemError->code();
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return std::make_error_code(std::errc::not_enough_memory);
  return std::make_error_code(std::errc::io_error);
}

// The first failure of a hashing task that could not run to its end. Tasks
// catch their own exceptions: one handed across threads through a future
// would be released by the worker while the inspecting thread still reads it.
class HashingFailure {
 public:
  void set(const std::error_code& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = error;
  }
  std::error_code get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  std::error_code first_;
};

struct Inspection {
  base_filesystem& fs;
  Sha1Cacher& cacher;
  HashWorker& worker;
  release& result;
  std::error_code& error;
  HashingFailure& hashingFailure;

  // Records one entry, or posts its hashing; false when it cannot be
  // described. The folder itself is followed when it is a link: recording it
  // as a link would make an update delete the user's link, not update what it
  // points to.
  bool inspectEntry(const path& relative, const path& full, bool followLink) {
    file_status status = fs.symlink_status(full, error);
    const char* query = "symlink_status";
    if (!error && followLink && status.type == file_type::symlink) {
      logging::log(logging::Severity::Info)
          << full << " is a symbolic link; inspecting the folder it points to";
      query = "status";
      status = fs.status(full, error);
    }
    if (!error && status.type == file_type::not_found)
      error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) {
      logging::log(logging::Severity::Error)
          << query << " failed with path " << full << " error: " << error.message();
      return false;
    }
    switch (status.type) {
      case file_type::regular:
        return postHashing(relative, full, status.permissions);
      case file_type::directory:
        result.directories.insert(relative);
        return true;
      case file_type::symlink: {
        path target = fs.read_symlink(full, error);
        if (error) {
          logging::log(logging::Severity::Error)
              << "read_symlink failed with path " << full << " error: " << error.message();
          return false;
        }
        result.links[relative] = std::move(target);
        return true;
      }
      default:
        logging::log(logging::Severity::Error) << full << " is something we can't handle yet\n";
        return false;
    }
  }

  bool postHashing(const path& relative, const path& full, std::uint32_t permissionWord) {
    const std::int64_t size = fs.file_size(full, error);
    // No size without an error: the file stopped being a regular file since its status was read.
    if (!error && size < 0) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) {
      logging::log(logging::Severity::Error)
          << "file_size failed with path " << full << " error: " << error.message();
      return false;
    }
    Sha1Cacher& hashes = cacher;
    HashingFailure& failure = hashingFailure;
    worker.addWork(
        [&hashes, &failure, size, permissionWord, full, relative]() -> HashResult {
          file_entry entry;
          // Only the owner-execute bit counts.
          entry.permissions =
              permissionWord == 1 ? permissions::executable : permissions::not_executable;
          entry.size = static_cast<std::uint64_t>(size);
          try {
            if (std::optional<std::string> sha1 = hashes.getHash(full, relative))
              entry.sha1 = std::move(*sha1);
            else
              logging::log(logging::Severity::Error) << "couldn't get file hash for " << full;
          } catch (const std::exception& e) {
            logging::log(logging::Severity::Error) << "Hashing " << full << " failed: " << e.what();
            failure.set(errorOf(e));
          }
          return {relative, std::move(entry)};
        },
        size);
    return true;
  }

  void walk(const path& folder) {
    const std::size_t depth = folder.components.size();
    const path self = path::fromAbstractPath(".");
    if (!inspectEntry(self, folder / self, true)) {
      result.valid = false;
    } else {
      for (zelvik::filesystem::recursive_directory_iterator entry(fs, folder, error), end;
           entry != end; ++entry) {
        // A directory that cannot be opened leaves the walk on its entry with the error set.
        if (error) {
          logging::log(logging::Severity::Error) << "Error while iterating:" << error.message();
          result.valid = false;
          break;
        }
        path relative = entry->entry_path;
        relative.erase_first_n(depth);
        if (!inspectEntry(relative, folder / relative, false)) {
          result.valid = false;
          break;
        }
      }
    }
    if (error) {
      logging::log(logging::Severity::Error)
          << "Failed to iterate over the " << folder << " directory: " << error.message();
      result.valid = false;
    }
    // In posting order, which is the walk's, whatever order the pool hashed in.
    for (HashResult& hashed : worker.tracker.consumeResults())
      result.files[hashed.first] = std::move(hashed.second);
  }
};

release fromInspectedFolderInternal(base_filesystem& fs, const path& folder, Sha1Cacher& cacher,
                                    std::error_code& error) {
  release result;
  result.valid = true;
  // Outlives the pool, whose tasks report into it.
  HashingFailure hashingFailure;
  // Joins its threads when it goes, after every posted task has run or been dropped.
  HashWorker worker("sha1_worker", kHashThreads);
  error = std::error_code(0, std::system_category());
  // Without a single thread no hash would ever come back.
  if (worker.executer.size() == 0) {
    error = worker.executer.startError();
    if (!error) error = std::make_error_code(std::errc::resource_unavailable_try_again);
    logging::log(logging::Severity::Error)
        << "Inspection of " << folder << " failed: no hashing thread: " << error.message();
    result.valid = false;
    return result;
  }
  try {
    Inspection{fs, cacher, worker, result, error, hashingFailure}.walk(folder);
  } catch (const std::exception& e) {
    // Out of memory or threads: no exception leaves the inspection, the release is only invalid.
    logging::log(logging::Severity::Error) << "Inspection of " << folder << " failed: " << e.what();
    result.valid = false;
    error = errorOf(e);
  }
  if (const std::error_code failure = hashingFailure.get()) {
    result.valid = false;
    error = failure;
  }
  return result;
}

}  // namespace

release release::fromInspectedFolder(base_filesystem& fs, const path& folder,
                                     std::error_code& error) {
  Sha1Cacher cacher(fs);
  return fromInspectedFolderInternal(fs, folder, cacher, error);
}

release release::fromInspectedFolderWithPersistentCache(base_filesystem& fs, const path& folder,
                                                        const path& cacheFile,
                                                        std::error_code& error) {
  Sha1Cacher cacher(fs, cacheFile);
  return fromInspectedFolderInternal(fs, folder, cacher, error);
}

}  // namespace vostek
