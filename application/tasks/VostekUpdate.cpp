/*
 * Brings a target folder to the state that one or more release manifests describe. vostekUpdate()
 * drives it: getAllManifests() fetches and merges the manifests, the target is inspected, and
 * computeUpdateSolution() turns the difference into downloads for the staging folder and an
 * ordered list of operations. The operations start only after every download has succeeded, so an
 * abort or a failed transfer comes before the first of them. Each operation is logged, has its
 * paths checked and is then performed.
 */
#include "application/tasks/VostekUpdate.h"

#include <cerrno>
#include <cstdint>
#include <future>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "application/tasks/DownloadProgress.h"
#include "application/tasks/OperationPaths.h"
#include "application/tasks/UpdateReports.h"
#include "application/tasks/VostekHandlers.h"
#include "filesystem/posix_filesystem.h"
#include "logging/LogStream.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "sentry/SentryStreams.h"
#include "vostek/LZMADecoder.h"

using vostek::operation_type;
using vostek::update_operation;
using zelvik::filesystem::base_filesystem;
using zelvik::filesystem::path;
using zelvik::net::NetRequest;
using zelvik::net::NetRequestStatus;

namespace {

// Reports of requests that outlive the task never reach its caller.
class DetachOnExit {
 public:
  explicit DetachOnExit(DownloadProgress& downloads) : downloads_(downloads) {}
  ~DetachOnExit() { downloads_.detach(); }
  DetachOnExit(const DetachOnExit&) = delete;
  DetachOnExit& operator=(const DetachOnExit&) = delete;

 private:
  // A plain reference is enough: vostekUpdate() declares its shared pointer before this guard, so
  // the object is destroyed after the guard has run.
  DownloadProgress& downloads_;
};

// Joins the paths exactly as perform() does, so the log shows what is acted on; the two switches
// must be changed together.
void logOperation(const update_operation& op, const path& target) {
  const bool executable = op.permissions == vostek::permissions::executable;
  logging::LogStream line = logging::log(logging::Severity::Info);
  switch (op.type) {
    case operation_type::CopyFile:
      line << "CopyFile(" << op.from << ", " << target / op.to << (executable ? ", executable" : "")
           << ")";
      break;
    case operation_type::DeleteFile:
      line << "DeleteFile(" << target / op.to << ")";
      break;
    case operation_type::Mklink:
      line << "Mklink(" << target / op.from << ", " << op.to << ")";
      break;
    case operation_type::Mkdir:
      line << "Mkdir(" << target / op.to << ")";
      break;
    case operation_type::Rmdir:
      line << "Rmdir(" << target / op.to << ")";
      break;
    case operation_type::SetPermissions:
      line << "SetPermissions(" << target / op.to << ", "
           << (executable ? "executable" : "not executable") << ")";
      break;
    case operation_type::Decompress:
      line << "Decompress(" << op.from << ", " << target / op.to
           << (executable ? ", executable" : "") << ")";
      break;
  }
}

// A type that no case handles would come back as an empty code, which means success, so
// applyOperation() has to reject such values before calling this.
std::error_code perform(base_filesystem& fs, const update_operation& op, const path& target) {
  const bool executable = op.permissions == vostek::permissions::executable;
  std::error_code error;
  switch (op.type) {
    case operation_type::CopyFile:
      fs.copy_file(op.from, target / op.to, executable, error);
      break;
    case operation_type::DeleteFile:
      fs.remove(target / op.to, error);
      break;
    // The roles are swapped here: op.from is the path joined to the target, while op.to is passed
    // on as it stands.
    case operation_type::Mklink:
      fs.symlink(target / op.from, op.to, error);
      break;
    case operation_type::Mkdir:
      fs.mkdir(target / op.to, error);
      break;
    case operation_type::Rmdir:
      fs.rmdir(target / op.to, error);
      break;
    case operation_type::SetPermissions:
      fs.set_executable(target / op.to, executable, error);
      break;
    case operation_type::Decompress:
      error = decompressFile(fs, op.from, target / op.to);
      // decompressFile() deals with content alone, so the executable bit is set or cleared in a
      // second step, once the content is complete.
      if (!error) fs.set_executable(target / op.to, executable, error);
      break;
  }
  return error;
}

// Logs, checks and performs one operation; false (reported) when it failed.
bool applyOperation(base_filesystem& fs, const update_operation& op, const path& target,
                    const path& staging) {
  // The range test takes CopyFile as the lowest and Decompress as the highest value; a new type
  // outside these bounds would be refused until they are moved.
  const auto type = static_cast<std::int32_t>(op.type);
  if (type < static_cast<std::int32_t>(operation_type::CopyFile) ||
      type > static_cast<std::int32_t>(operation_type::Decompress)) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "Unhandled update operation: " << type << ". This is a bug!";
    return false;
  }
  logOperation(op, target);
  // Checked right before the operation and not once for the whole list, so the check sees the
  // folder as earlier operations left it, for example with a link that a Mklink has just made.
  std::error_code error = checkOperationPaths(fs, op, target, staging);
  if (!error) error = perform(fs, op, target);
  if (!error) return true;
  UpdateBreadCrumb(logging::Severity::Error)
      << "Update failed for: " << op.to << ", Error: " << error.message();
  return false;
}

}  // namespace

// Fetches the manifests one after another, blocking on each, and merges them in list order. The
// callbacks are called without a test, so they must not be empty; vostekUpdate() replaces empty
// ones first.
vostek::release getAllManifests(zelvik::net::NetQueue& queue,
                                const std::vector<UpdateEntry>& entries, ProgressCallback progress,
                                StatusCallback status, AbortCallback abort) {
  vostek::release result;
  bool everyManifestMerged = true;
  for (const UpdateEntry& entry : entries) {
    if (abort()) {
      warnLine("User request to abort during manifest retrieval");
      result.valid = false;
      return result;
    }
    UpdateBreadCrumb(logging::Severity::Info) << "Downloading " << entry.url;
    const auto request = std::make_shared<NetRequest>(entry.url);
    // The handler appends to this local string, so nothing may leave the iteration before the wait
    // below has ended. An abort is therefore looked at between manifests and not during one.
    std::string body;
    request->setHandler(std::make_shared<CheckedManifestHandler>(
        entry.sha1, body, [progress](int, long long now, long long total) {
          // Each manifest covers the range 0 to 5 anew: 50 of 200 bytes give 5.0 * 50 / 200 =
          // 1.25. A total that is not yet known reports 0.0, which also avoids a division by zero.
          progress(total > 0 && now > 0
                       ? 5.0 * static_cast<double>(now) / static_cast<double>(total)
                       : 0.0);
        }));
    status("Downloading manifest...");
    std::future<void> done = request->completion.get_future();
    queue.queue_action(request);
    done.wait();

    if (request->status == NetRequestStatus::Succeeded) {
      const vostek::release release = vostek::release::fromVostekManifestContents(body);
      if (release.valid) {
        mergeManifests(result, release);
        continue;
      }
      UpdateBreadCrumb(logging::Severity::Error) << "Failed to parse manifest from vostek backend.";
    } else {
      UpdateBreadCrumb(logging::Severity::Error) << "Could not get manifest from vostek backend.";
    }
    // The others are still fetched, so that every failure is reported.
    everyManifestMerged = false;
  }
  // Without every release the update would remove the missing ones' files.
  if (!everyManifestMerged) result.valid = false;
  return result;
}

// Adds the entries of `from` without replacing what `into` already has: on a clash the manifest
// merged first wins and the later value is dropped with a warning, even if both are equal. A merge
// sets into.valid to true, so getAllManifests() has to remember a failed manifest separately and
// clear the flag after its loop.
void mergeManifests(vostek::release& into, const vostek::release& from) {
  if (!from.valid) {
    UpdateBreadCrumb(logging::Severity::Warning) << "Ignoring invalid manifest";
    return;
  }
  for (const auto& [sha1, sources] : from.sources) {
    // The sets of sources are not united: for a SHA-1 that two manifests list, the first one's
    // sources are kept.
    if (!into.sources.emplace(sha1, sources).second)
      UpdateBreadCrumb(logging::Severity::Warning)
          << "Manifest merge contains duplicate entry for source: " << sha1;
  }
  const path folder = path::fromAbstractPath(".");
  for (const path& directory : from.directories) {
    const bool inserted = into.directories.insert(directory).second;
    // The root folder "." can be listed by several manifests, so its repetition is not worth a
    // warning.
    if (!inserted && directory.compare(folder) != 0)
      UpdateBreadCrumb(logging::Severity::Warning)
          << "Manifest merge contains duplicate entry for folder: " << directory;
  }
  for (const auto& [file, entry] : from.files) {
    if (!into.files.emplace(file, entry).second)
      UpdateBreadCrumb(logging::Severity::Warning)
          << "Manifest merge contains duplicate entry for file: " << file;
  }
  for (const auto& [link, linkTarget] : from.links) {
    if (!into.links.emplace(link, linkTarget).second)
      UpdateBreadCrumb(logging::Severity::Warning)
          << "Manifest merge contains duplicate entry for link: " << link;
  }
  into.valid = true;
}

// The handler hashes the bytes as transferred, and that decides which digest it gets: the SHA-1 of
// the compressed object for Lzma, that of the content itself for Raw. Without `decompress` an Lzma
// object is stored still compressed; Raw ignores the flag. Another compression gives null, which
// the caller must test for.
std::shared_ptr<NetRequest> make_download_operation(const vostek::download_operation& op, int index,
                                                    DownloadProgressCallback progress,
                                                    bool decompress) {
  std::shared_ptr<VostekDownloadHandler> handler;
  switch (op.compression) {
    case vostek::CompressionType::Lzma:
      handler = std::make_shared<VostekDownloadHandler>(op.download_sha1, op.destination, index,
                                                        std::move(progress), decompress);
      break;
    case vostek::CompressionType::Raw:
      handler = std::make_shared<VostekDownloadHandler>(op.sha1, op.destination, index,
                                                        std::move(progress), false);
      break;
    default:
      return nullptr;
  }
  auto request = std::make_shared<NetRequest>(op.url);
  request->setHandler(std::move(handler));
  return request;
}

// Streams `from` through the decoder in reads of 4096 bytes, so the whole file is never held in
// memory here. `to` is created or truncated first and keeps whatever was written when a later step
// fails, so the caller must not use it after an error.
std::error_code decompressFile(base_filesystem& fs, const path& from, const path& to) {
  std::error_code result;
  zelvik::filesystem::file_handle output = fs.open_file(to, "wb", result);
  if (result) return result;
  // The sink leaves a write error in `result` and stops the decoding by returning false; the loop
  // below then breaks before another read can overwrite that error.
  LZMADecoder decoder([&](std::string_view chunk) {
    fs.write_file(output, chunk.data(), chunk.size(), result);
    return !result;
  });

  std::error_code openError;
  zelvik::filesystem::file_handle input = fs.open_file(from, "rb", openError);
  if (openError) {
    std::error_code ignored;
    fs.close_file(output, ignored);
    return openError;
  }

  std::string buffer;
  while (fs.read_file(input, buffer, 4096, result) && !buffer.empty()) {
    if (!decoder.write(buffer.data(), buffer.size())) {
      if (!result) result = std::make_error_code(std::errc::no_message_available);
      break;
    }
  }
  // Reaching the end of the input is not enough: a stream that was cut short may pass every write,
  // and finish() tells whether it really ended.
  if (!decoder.finish()) result = std::make_error_code(std::errc::no_message_available);

  std::error_code inputClose;
  std::error_code outputClose;
  fs.close_file(input, inputClose);
  fs.close_file(output, outputClose);
  // A close error counts when nothing failed earlier, the input's before the output's.
  if (!result) result = inputClose ? inputClose : outputClose;
  return result;
}

// Runs the update on the calling thread and leaves just the transfers to the queue. False stands
// for an abort as well as for a failure; the log tells them apart. Aborts are polled between steps
// up to the end of the downloads, but no longer once the operations begin, so a cancel cannot stop
// the target halfway through its changes.
bool vostekUpdate(zelvik::net::NetQueue& queue, const std::vector<UpdateEntry>& entries,
                  const path& target, const path& staging, ProgressCallback progress,
                  StatusCallback status, AbortCallback abort) {
  if (!progress) progress = [](double) {};
  if (!status) status = [](const std::string&) {};
  if (!abort) abort = [] { return false; };
  zelvik::filesystem::posix_filesystem fs;

  if (abort()) {
    warnLine("User requested to abort vostek update before it started");
    return false;
  }

  const vostek::release merged = getAllManifests(queue, entries, progress, status, abort);
  // An abort during retrieval and a bad manifest both give an invalid release, so abort() is asked
  // again to pick the right message.
  if (!merged.valid) {
    if (abort())
      warnLine("User requested to abort vostek update after manifest retrieval");
    else
      UpdateBreadCrumb(logging::Severity::Error)
          << "Specified file is not a valid manifest or there was an error while reading the file.";
    return false;
  }

  status("Inspecting current version and preparing for update...");
  progress(-1);
  UpdateBreadCrumb(logging::Severity::Info) << "Target path: " << target;
  std::error_code error;
  // Made before the inspection, so that a first install has a folder to inspect.
  if (!fs.recursive_mkdir(target, error)) {
    UpdateBreadCrumb(logging::Severity::Error)
        << target << " could not be created as a directory. Error: " << error.message();
    return false;
  }
  const vostek::release current = vostek::release::fromInspectedFolder(fs, target, error);
  if (!current.valid) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "Inspection of " << target << " failed. Error: " << error.message();
    return false;
  }
  UpdateBreadCrumb(logging::Severity::Info) << "Staging path: " << staging;
  if (!fs.recursive_mkdir(staging, error)) {
    UpdateBreadCrumb(logging::Severity::Error)
        << staging << " could not be created as a directory. Error: " << error.message();
    return false;
  }
  if (abort()) {
    warnLine("User requested to abort vostek update after preparing for update");
    return false;
  }

  const vostek::update_solution solution = vostek::computeUpdateSolution(staging, current, merged);
  if (abort()) {
    warnLine("User requested to abort vostek update after computing update");
    return false;
  }

  // Shared with the handlers, because an early return can leave requests in the queue that still
  // report to it.
  const auto downloads = std::make_shared<DownloadProgress>(progress);
  const DetachOnExit detach(*downloads);
  const DownloadProgressCallback onDownloadProgress = [downloads](int index, long long now,
                                                                  long long total) {
    downloads->report(index, now, total);
  };
  std::vector<std::shared_ptr<NetRequest>> requests;
  requests.reserve(solution.downloads.size());
  // Every request is built and its destination checked before the first is queued, so a refusal
  // here returns with no transfer started. The index given to the handler matches the order of the
  // add() calls, so report(k, ...) refers to the k-th size added.
  for (std::size_t k = 0; k < solution.downloads.size(); ++k) {
    const vostek::download_operation& download = solution.downloads[k];
    auto request =
        make_download_operation(download, static_cast<int>(k), onDownloadProgress, false);
    if (!request) {
      UpdateBreadCrumb(logging::Severity::Error)
          << "Could not construct download object for " << download.url;
      return false;
    }
    // The handler writes its object with "wb", which would follow a link.
    if (const std::error_code unsafe = checkStagingObject(fs, staging, download.destination)) {
      UpdateBreadCrumb(logging::Severity::Error)
          << "Download of " << download.url << " refused for " << download.destination
          << ", Error: " << unsafe.message();
      return false;
    }
    downloads->add(download.size);
    requests.push_back(std::move(request));
  }

  status("Downloading update files...");
  std::vector<std::future<void>> completions;
  completions.reserve(requests.size());
  for (const auto& request : requests) {
    completions.push_back(request->completion.get_future());
    queue.queue_action(request);
  }
  // Returning here or in the loop below does not wait for the queued requests. They keep their
  // handlers alive themselves, and the guard above silences their reports.
  if (abort()) {
    warnLine("User requested to abort vostek update after start downloads");
    return false;
  }
  bool downloadFailed = false;
  for (std::size_t k = 0; k < requests.size(); ++k) {
    // Tested before each wait and not during it, so a cancel takes effect once the download being
    // waited for has completed.
    if (abort()) {
      warnLine("User requested to abort vostek update during downloads");
      return false;
    }
    completions[k].wait();
    if (requests[k]->status != NetRequestStatus::Succeeded) {
      UpdateBreadCrumb(logging::Severity::Error)
          << "Download of " << requests[k]->url << " failed.";
      // The loop goes on after a failure, so each failed URL among the rest gets its own
      // breadcrumb.
      downloadFailed = true;
    }
  }
  if (downloadFailed) {
    if (abort()) {
      warnLine("User requested to abort vostek update after downloads");
    } else {
      errorEvent("Some downloads failed, update will not proceed.");
    }
    return false;
  }

  status("Updating...");
  const std::size_t count = solution.operations.size();
  // The order of the list must be kept, since a folder has to exist before a file can be copied
  // into it. The first failure ends the update, and the operations before it stay applied.
  for (std::size_t k = 0; k < count; ++k) {
    if (!applyOperation(fs, solution.operations[k], target, staging)) return false;
    // Four operations report 88.75, 92.5, 96.25 and 100. With none the loop body does not run, so
    // `count` is never a zero divisor.
    progress(85.0 + 15.0 * static_cast<double>(k + 1) / static_cast<double>(count));
  }
  std::cout << "OK" << std::endl;

  status("Cleaning up...");
  progress(-1);
  // The target is already updated at this point, so a staging folder that cannot be removed does
  // not change the result.
  if (!fs.recursive_remove(staging, error))
    UpdateBreadCrumb(logging::Severity::Info)
        << "Failed to clean up the staging folder... we will proceed anyway, because this is not "
           "critical.";
  return true;
}
