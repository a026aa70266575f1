#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "application/tasks/UpdateCallbacks.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "net/NetRequest.h"
#include "utils/SHA1.h"
#include "vostek/LZMADecoder.h"

// Checks the SHA-1 of bytes fed to `hasher` against an expected text.
class CheckSHA1 {
 public:
  explicit CheckSHA1(const std::string& expected);
  virtual ~CheckSHA1() = default;

  // True when the digest of the bytes fed since the last fresh start equals
  // `expectedSha1` byte for byte (the digest is lowercase, so capitals,
  // blanks or another length never match). Leaves `hasher` fresh.
  bool finish();

  std::string expectedSha1;
  SHA1 hasher;
};

// Collects one manifest body into a string the caller owns and checks it
// against its expected SHA-1. Three counted retries; a switch to the fallback
// host is not counted; a body with the wrong SHA-1 is a counted retry and
// never switches hosts. The hash and the body are reset before every retry.
class CheckedManifestHandler : public zelvik::net::NetHandler {
 public:
  // `target` must outlive the request's completion; `onProgress` must not be
  // empty.
  CheckedManifestHandler(const std::string& expectedSha1, std::string& target,
                         DownloadProgressCallback onProgress);

  // Finalize once a succeeded attempt's body has the expected SHA-1; Retry
  // while retries remain; Fail afterwards.
  int finish(zelvik::net::NetRequest* request) override;
  // Hashes and appends the bytes; never aborts the transfer.
  int write(zelvik::net::NetRequest* request, const char* data, size_t size) override;
  // onProgress(0, now, total).
  void progress(zelvik::net::NetRequest* request, long long now, long long total) override;

  CheckSHA1 checkSha1;
  std::string* target;
  DownloadProgressCallback onProgress;
  std::int32_t retryCount = 0;
  std::int32_t maxRetries = 3;

 private:
  void resetAttempt();
};

// The output file of one download, written in place and opened lazily.
class SaveToFile {
 public:
  explicit SaveToFile(const zelvik::filesystem::path& destination);
  // Closes a file still open (the result is ignored).
  ~SaveToFile();
  SaveToFile(const SaveToFile&) = delete;
  SaveToFile& operator=(const SaveToFile&) = delete;

  // True when the file is open afterwards; opens `destination` with "wb"
  // (created or truncated) when it is not. A failure records the Error
  // breadcrumb "Failed to open file " + destination. The folder is not made.
  bool openIfNotOpen();
  // Writes every byte; on failure closes the file and answers false.
  bool write(const char* data, size_t size);
  // Closes the file when open; false when closing failed.
  bool close();

  zelvik::filesystem::path destination;
  zelvik::filesystem::file_handle handle;
  zelvik::filesystem::posix_filesystem fs;
};

// Writes one content object straight into a file as it arrives, optionally
// decoding it as LZMA-alone on the way, and checks the SHA-1 of the bytes as
// transferred. Retries as CheckedManifestHandler does; every attempt writes
// the file from its first byte. Driven on the network queue's worker thread
// only; built before the request is queued and not touched by its creator
// afterwards.
class VostekDownloadHandler : public zelvik::net::NetHandler {
 public:
  // `onProgress` must not be empty; the destination's folder must exist.
  VostekDownloadHandler(const std::string& expectedSha1,
                        const zelvik::filesystem::path& destination, int index,
                        DownloadProgressCallback onProgress, bool decompress);
  VostekDownloadHandler(const VostekDownloadHandler&) = delete;
  VostekDownloadHandler& operator=(const VostekDownloadHandler&) = delete;

  // Finalize when a succeeded attempt had the expected SHA-1, a decoded
  // stream ended properly and the file (even of zero bytes) is closed; Retry
  // while retries remain; Fail afterwards, leaving the last attempt's file.
  int finish(zelvik::net::NetRequest* request) override;
  // 0 to go on, 1 to abort the transfer (a file or decoding failure).
  int write(zelvik::net::NetRequest* request, const char* data, size_t size) override;
  // The decoder's sink; false stops the decoding.
  bool write_decoded(std::string_view chunk);
  // onProgress(index, now, total).
  void progress(zelvik::net::NetRequest* request, long long now, long long total) override;

  CheckSHA1 checkSha1;
  SaveToFile output;
  LZMADecoder decoder;
  int index;
  DownloadProgressCallback onProgress;
  std::int32_t retryCount = 0;
  std::int32_t maxRetries = 3;
  bool decompress;

 private:
  int countedRetry();
  void resetAttempt();
};
