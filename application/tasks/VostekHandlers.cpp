/*
 * Turns the bytes and the final status of a transfer into a checked string or file, and tells the
 * queue whether to finalize, retry or fail. During an attempt write() feeds the hash and the
 * output, then finish() compares the digest. Another attempt must go through resetAttempt() first,
 * or the hash and the output would still carry bytes of the previous one.
 */
#include "application/tasks/VostekHandlers.h"

#include <system_error>
#include <utility>

#include "application/tasks/UpdateReports.h"

using zelvik::net::NetHandler;
using zelvik::net::NetRequest;
using zelvik::net::NetRequestStatus;

CheckSHA1::CheckSHA1(const std::string& expected) : expectedSha1(expected) {}

bool CheckSHA1::finish() { return hasher.final() == expectedSha1; }

CheckedManifestHandler::CheckedManifestHandler(const std::string& expectedSha1, std::string& target,
                                               DownloadProgressCallback onProgress)
    : checkSha1(expectedSha1), target(&target), onProgress(std::move(onProgress)) {}

int CheckedManifestHandler::finish(NetRequest* request) {
  if (request->status == NetRequestStatus::Succeeded) {
    if (checkSha1.finish()) return NetHandler::finish(request);
  } else if (request->handleMigrationURLs(true)) {
    resetAttempt();
    return zelvik::net::Retry;
  }
  // The reset comes before the limit check, so after a Fail the caller's string is empty instead
  // of holding a rejected body.
  resetAttempt();
  // With maxRetries at 3 the count goes from 0 to 3: three retries follow the first attempt, and
  // the fourth counted failure gives Fail.
  if (retryCount >= maxRetries) return zelvik::net::Fail;
  ++retryCount;
  return zelvik::net::Retry;
}

int CheckedManifestHandler::write(NetRequest*, const char* data, size_t size) {
  checkSha1.hasher.update(data, size);
  target->append(data, size);
  return 0;
}

void CheckedManifestHandler::progress(NetRequest*, long long now, long long total) {
  onProgress(0, now, total);
}

void CheckedManifestHandler::resetAttempt() {
  checkSha1.hasher = SHA1();
  target->clear();
}

SaveToFile::SaveToFile(const zelvik::filesystem::path& destination) : destination(destination) {}

SaveToFile::~SaveToFile() { close(); }

bool SaveToFile::openIfNotOpen() {
  if (handle) return true;
  std::error_code error;
  // A link planted there after the caller checked the path is not followed.
  handle = fs.open_file(destination, "wbn", error);
  if (handle && !error) return true;
  handle = {};
  UpdateBreadCrumb(logging::Severity::Error) << "Failed to open file " << destination;
  return false;
}

bool SaveToFile::write(const char* data, size_t size) {
  std::error_code error;
  if (fs.write_file(handle, data, size, error)) return true;
  close();
  return false;
}

bool SaveToFile::close() {
  if (!handle) return true;
  std::error_code error;
  const bool closed = fs.close_file(handle, error);
  // The stream is gone even when closing failed; it must not be closed twice.
  handle = {};
  return closed;
}

// The decoder's sink captures this, so the handler must stay at one address for its whole life.
VostekDownloadHandler::VostekDownloadHandler(const std::string& expectedSha1,
                                             const zelvik::filesystem::path& destination, int index,
                                             DownloadProgressCallback onProgress, bool decompress)
    : checkSha1(expectedSha1),
      output(destination),
      decoder([this](std::string_view chunk) { return write_decoded(chunk); }),
      index(index),
      onProgress(std::move(onProgress)),
      decompress(decompress) {}

int VostekDownloadHandler::finish(NetRequest* request) {
  if (request->status == NetRequestStatus::Succeeded) {
    // The checks stop at the first failure. When no byte was written, openIfNotOpen() is what
    // creates the empty file, and close() comes last so that a failed close leads to a retry too.
    if (checkSha1.finish() && (!decompress || decoder.finish()) && output.openIfNotOpen() &&
        output.close())
      return zelvik::net::Finalize;
  } else if (request->handleMigrationURLs(true)) {
    resetAttempt();
    return zelvik::net::Retry;
  }
  return countedRetry();
}

int VostekDownloadHandler::write(NetRequest*, const char* data, size_t size) {
  // The digest covers the bytes as transferred, before any decoding.
  checkSha1.hasher.update(data, size);
  if (decompress) return decoder.write(data, size) ? 0 : 1;
  if (!output.openIfNotOpen()) return 1;
  return output.write(data, size) ? 0 : 1;
}

bool VostekDownloadHandler::write_decoded(std::string_view chunk) {
  return output.openIfNotOpen() && output.write(chunk.data(), chunk.size());
}

void VostekDownloadHandler::progress(NetRequest*, long long now, long long total) {
  onProgress(index, now, total);
}

int VostekDownloadHandler::countedRetry() {
  resetAttempt();
  if (retryCount >= maxRetries) return zelvik::net::Fail;
  ++retryCount;
  return zelvik::net::Retry;
}

void VostekDownloadHandler::resetAttempt() {
  checkSha1.hasher = SHA1();
  decoder.reset();
  // Closing makes the next attempt open the file again and truncate it; left open, the new bytes
  // would follow the old ones.
  output.close();
}
