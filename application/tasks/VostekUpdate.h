#pragma once

#include <memory>
#include <system_error>
#include <vector>

#include "application/tasks/UpdateCallbacks.h"
#include "application/utils/LauncherConfiguration.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "vostek/Release.h"
#include "vostek/UpdateSolution.h"

namespace zelvik::net {
class NetQueue;
class NetRequest;
}  // namespace zelvik::net

// Fetches the file manifest of each entry in turn (checked against the entry's
// SHA-1) and merges them. Valid only when every manifest was fetched and
// usable and no abort was asked for: a release missing from the merge would
// otherwise have all its files removed. `abort` is polled before each entry;
// `progress` runs from 0 to 5 per manifest on the network queue's worker
// thread. The callbacks must not be empty. An empty list gives the empty,
// invalid release without a request or a callback call.
vostek::release getAllManifests(zelvik::net::NetQueue& queue,
                                const std::vector<UpdateEntry>& entries, ProgressCallback progress,
                                StatusCallback status, AbortCallback abort);

// Adds what `from` holds and `into` lacks to `into` (the first release to
// bring an entry wins; each duplicate is a Warning breadcrumb) and makes
// `into` valid. An invalid `from` leaves `into` unchanged.
void mergeManifests(vostek::release& into, const vostek::release& from);

// Turns the content of `target` into the merged releases of `entries`:
// manifests, inspection, downloads into `staging`, then the operations in
// order, each of whose paths is checked again just before it acts (nothing is
// written, linked or removed outside `target` and `staging`, nor through a
// link in the way). Prints "OK" on standard output once every operation is
// applied, then removes `staging`. True when every operation was applied.
// Runs on the calling thread; `status` and `abort` are called there only,
// `progress` also on the network queue's worker thread. Empty callbacks are
// replaced (nothing to report, never abort). After an abort while downloads
// run, the queued requests go on to their end, but the caller's `progress`
// sees none of their reports once the task has returned.
bool vostekUpdate(zelvik::net::NetQueue& queue, const std::vector<UpdateEntry>& entries,
                  const zelvik::filesystem::path& target, const zelvik::filesystem::path& staging,
                  ProgressCallback progress, StatusCallback status, AbortCallback abort);

// Fetches the one file `file` (relative, as the manifest names it) of the
// entry's release into `destination`, whose folder must exist: the file
// manifest (checked against the entry's SHA-1), then the file's smallest
// source, decoded when it is LZMA. The content goes to a temporary beside
// the destination and then through an atomic save, so the destination holds
// either the whole new file or what it held before; the temporary is always
// removed. Permissions are not applied. True once the destination holds the
// file. Runs on the calling thread; `abort` is asked at four checkpoints,
// never during a transfer; `progress` (0, 10 after the manifest, then up to
// 100) is also called on the network queue's worker thread. Empty callbacks
// are replaced (nothing to report, never abort). Every failure is reported
// and gives false.
bool vostekGetSingleFile(zelvik::net::NetQueue& queue, const UpdateEntry& entry,
                         const zelvik::filesystem::path& file,
                         const zelvik::filesystem::path& destination, ProgressCallback progress,
                         StatusCallback status, AbortCallback abort);

// The request that fetches one planned object into op.destination (not yet
// queued): an Lzma object checked against download_sha1 and decoded on the
// way when `decompress` holds; a Raw object checked against sha1 and never
// decoded. Empty for any other compression. `progress` must not be empty.
std::shared_ptr<zelvik::net::NetRequest> make_download_operation(
    const vostek::download_operation& op, int index, DownloadProgressCallback progress,
    bool decompress);

// Decodes the LZMA-alone file `from` into `to` (created or emptied, written in
// place and left as it is after a failure). A stream that fails to decode or
// does not end properly gives ENODATA; otherwise the first open, read, write
// or close failure. Zero on success.
std::error_code decompressFile(zelvik::filesystem::base_filesystem& fs,
                               const zelvik::filesystem::path& from,
                               const zelvik::filesystem::path& to);
