/*
 * Runs one component's update behind the window and records the installed versions afterwards. The
 * window is reset before its callbacks are handed to vostekUpdate(), which blocks until the update
 * has ended; the version files are written last, so a failed or cancelled update leaves the
 * recorded versions as they were.
 */
#include "application/tasks/UpdateVostekComponent.h"

#include <system_error>

#include "application/tasks/UpdateReports.h"
#include "application/tasks/VostekUpdate.h"
#include "application/tasks/WindowCallbacks.h"
#include "filesystem/posix_filesystem.h"

namespace {

using logging::Severity;
using zelvik::filesystem::path;

bool writeVersionFile(const path& file, const std::string& version) {
  UpdateBreadCrumb(Severity::Info)
      << "Vostek update succeeded, writing version file to: " << file << " !";
  const zelvik::filesystem::posix_filesystem fs;
  std::error_code error;
  zelvik::filesystem::file_handle handle = fs.open_file(file, "wb", error);
  if (error) {
    UpdateBreadCrumb(Severity::Error)
        << "Error opening: " << file << ", Error message: " << error.message();
    return false;
  }
  if (!fs.write_file(handle, version.data(), version.size(), error)) {
    UpdateBreadCrumb(Severity::Error)
        << "Error writing component version to: " << file << ", Error message: " << error.message();
    // The failure is already reported, so this close just releases the handle and its own result
    // is dropped.
    std::error_code ignored;
    fs.close_file(handle, ignored);
    return false;
  }
  // A close can report a failed write that the write call itself did not, so the version counts as
  // recorded only after it succeeds.
  if (!fs.close_file(handle, error)) {
    UpdateBreadCrumb(Severity::Error)
        << "Error closing: " << file << ", Error message: " << error.message();
    return false;
  }
  return true;
}

}  // namespace

bool UpdateVostekComponent(zelvik::net::NetQueue& queue, const std::vector<UpdateEntry>& entries,
                           const std::string& name, const path& target, const path& staging,
                           Window& window) {
  window.resetState();
  window.setProgress(0);
  window.setStatusText("Updating " + name + "...");
  window.setDetailText("");

  // Two entries give " (a to version 1) (b to version 2)"; the leading space separates the list
  // from the sentence it is appended to.
  std::string description;
  for (const UpdateEntry& entry : entries)
    description += " (" + entry.url + " to version " + entry.version + ")";
  UpdateBreadCrumb(Severity::Info)
      << "Vostek update in folder " << target << " will now run." << description;

  if (!vostekUpdate(queue, entries, target, staging, windowProgress(window), windowDetail(window),
                    windowCancel(window)))
    return false;

  for (const UpdateEntry& entry : entries) {
    if (!entry.versionFile) continue;
    if (!writeVersionFile(*entry.versionFile, entry.version)) return false;
  }
  return true;
}
