// The single-file fetch of the update unit (declared in VostekUpdate.h).
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <system_error>

#include "application/tasks/UpdateReports.h"
#include "application/tasks/VostekHandlers.h"
#include "application/tasks/VostekUpdate.h"
#include "filesystem/posix_filesystem.h"
#include "filesystem/savefile.h"
#include "logging/LogStream.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "sentry/SentryStreams.h"
#include "vostek/Release.h"

using zelvik::filesystem::path;
using zelvik::net::NetRequest;
using zelvik::net::NetRequestStatus;

namespace {

constexpr int kMaxPartialNumber = 9999;

void waitFor(zelvik::net::NetQueue& queue, const std::shared_ptr<NetRequest>& request) {
  std::future<void> done = request->completion.get_future();
  queue.queue_action(request);
  done.wait();
}

// A file of our own beside `destination` for the transfer to write into
// (created exclusively, so nothing else's file is ever reused); empty with
// the error when none can be made.
path createPartial(const zelvik::filesystem::posix_filesystem& fs, const path& destination,
                   std::error_code& error) {
  if (destination.components.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  const path folder = destination.parent_path();
  const std::string stem = destination.components.back() + ".part";
  path partial;
  zelvik::filesystem::file_handle handle = zelvik::filesystem::createFirstFree(
      fs, kMaxPartialNumber, [&](int n) { return folder / (stem + std::to_string(n)); }, "wbx",
      partial, error);
  if (!handle) return {};
  fs.close_file(handle, error);
  if (error) {
    std::error_code ignored;
    fs.remove(partial, ignored);
    return {};
  }
  return partial;
}

// Why a save that did not commit failed: its error, or one that says so when
// it set none.
std::error_code saveFailure(const zelvik::filesystem::savefile& output) {
  if (output.error) return output.error;
  return std::make_error_code(output.state == zelvik::filesystem::SaveFileState::TempCreateFailed
                                  ? std::errc::file_exists
                                  : std::errc::io_error);
}

// The file a save to `destination` replaces: a link's own target, as a plain
// write through the link would have written it.
path savedFile(const zelvik::filesystem::posix_filesystem& fs, const path& destination,
               std::error_code& error) {
  const zelvik::filesystem::file_status status = fs.symlink_status(destination, error);
  if (error || status.type != zelvik::filesystem::file_type::symlink) return destination;
  return fs.absolute_path(destination, error);
}

// Copies `from` into `to` through an atomic save; zero only once the save
// has committed. A `to` that exists keeps its read, write and execute bits.
std::error_code saveCopy(const zelvik::filesystem::posix_filesystem& fs, const path& from,
                         const path& to) {
  std::error_code error;
  const path saved = savedFile(fs, to, error);
  if (error) return error;
  // The file replaced keeps its permission bits, as a write in place did;
  // set-id bits, which such a write clears, are not carried over.
  const std::uint32_t bits = fs.permission_bits(saved, error) & 0777;
  if (error && error != std::errc::no_such_file_or_directory) return error;
  const bool keepBits = !error;
  zelvik::filesystem::file_handle input = fs.open_file(from, "rb", error);
  if (error) return error;
  zelvik::filesystem::savefile output(fs, saved, true);
  if (keepBits) output.setPermissionBits(bits);
  std::string buffer;
  while (output.state == zelvik::filesystem::SaveFileState::Open &&
         fs.read_file(input, buffer, 32768, error) && !buffer.empty())
    output.write(buffer.data(), buffer.size());
  std::error_code closeError;
  fs.close_file(input, closeError);
  if (error || closeError) {
    output.cancelWriting();
    return error ? error : closeError;
  }
  if (output.state == zelvik::filesystem::SaveFileState::Open) output.commit();
  if (output.state != zelvik::filesystem::SaveFileState::Committed) return saveFailure(output);
  return {};
}

// Removes the transfer's file whatever happens to the fetch.
class RemoveOnExit {
 public:
  RemoveOnExit(const zelvik::filesystem::posix_filesystem& fs, path file)
      : fs_(fs), file_(std::move(file)) {}
  ~RemoveOnExit() {
    std::error_code ignored;
    fs_.remove(file_, ignored);
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  const zelvik::filesystem::posix_filesystem& fs_;
  path file_;
};

}  // namespace

bool vostekGetSingleFile(zelvik::net::NetQueue& queue, const UpdateEntry& entry, const path& file,
                         const path& destination, ProgressCallback progress, StatusCallback status,
                         AbortCallback abort) {
  if (!progress) progress = [](double) {};
  if (!status) status = [](const std::string&) {};
  if (!abort) abort = [] { return false; };

  if (abort()) {
    warnLine("User requested to abort vostek single file update before it started");
    return false;
  }
  progress(0.0);
  status("Downloading manifest");

  std::string body;
  const auto manifestRequest = std::make_shared<NetRequest>(entry.url);
  manifestRequest->setHandler(std::make_shared<CheckedManifestHandler>(
      entry.sha1, body, [progress](int, long long now, long long total) {
        progress(total > 0 && now > 0 ? 10.0 * static_cast<double>(now) / static_cast<double>(total)
                                      : 0.0);
      }));
  waitFor(queue, manifestRequest);

  if (abort()) {
    warnLine("User requested to abort vostek single file update after downloading manifest");
    return false;
  }
  if (manifestRequest->status != NetRequestStatus::Succeeded) {
    errorEvent("Could not get manifest from vostek backend.\n");
    return false;
  }
  const vostek::release release = vostek::release::fromVostekManifestContents(body);
  if (!release.valid) {
    errorEvent(
        "Specified file is not a valid manifest or there was an error while reading the file.\n");
    return false;
  }

  const auto found = release.files.find(file);
  if (found == release.files.end()) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "The manifest does not contain the requested file (" << file << ").\n";
    return false;
  }
  const vostek::file_entry& fileEntry = found->second;
  const auto sources = release.sources.find(fileEntry.sha1);
  if (sources == release.sources.end() || sources->second.empty()) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "The manifest does not contain any usable source of requested file (" << file << ").\n";
    return false;
  }
  const vostek::source_entry& source = *sources->second.begin();
  if (source.kind != vostek::source_kind::download) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "The source for the requested file (" << file << ") is not a download.\n";
    return false;
  }

  vostek::download_operation operation(fileEntry, source, destination);
  progress(10.0);
  if (abort()) {
    warnLine("User requested to abort vostek single file update before downloading target file");
    return false;
  }
  status("Downloading " + file.toUnixyPath());

  const zelvik::filesystem::posix_filesystem fs;
  std::error_code error;
  // The handler rewrites its file on every attempt and leaves the last one
  // behind: it writes a file of ours, and the destination is replaced only
  // by a complete, checked content.
  const path partial = createPartial(fs, destination, error);
  if (partial.components.empty()) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "The requested file (" << file << ") has failed to download to " << destination << "\n";
    logging::log(logging::Severity::Error) << "No file for the transfer: " << error.message();
    return false;
  }
  const RemoveOnExit removePartial(fs, partial);
  operation.destination = partial;

  const auto fileRequest = make_download_operation(
      operation, 0,
      [progress](int, long long now, long long total) {
        progress(total > 0 && now > 0
                     ? 10.0 + 90.0 * static_cast<double>(now) / static_cast<double>(total)
                     : 10.0);
      },
      true);
  if (!fileRequest) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "Could not construct download object for " << source.url;
    return false;
  }
  waitFor(queue, fileRequest);

  if (fileRequest->status == NetRequestStatus::Succeeded) {
    error = saveCopy(fs, partial, destination);
    if (!error) return true;
    UpdateBreadCrumb(logging::Severity::Error)
        << "The requested file (" << file << ") could not be saved to " << destination
        << ", Error: " << error.message();
    return false;
  }
  if (abort()) {
    warnLine("User requested to abort vostek single file update during download of target file");
    return false;
  }
  UpdateBreadCrumb(logging::Severity::Error)
      << "The requested file (" << file << ") has failed to download to " << destination << "\n";
  return false;
}
