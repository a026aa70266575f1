#pragma once

#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "vostek/UpdateSolution.h"

// Checks, against the disk as it is now, that one update operation acts only
// inside `target` and `staging`, whatever the solution says and whatever was
// planted in the folders since they were inspected:
// - its subject (`to`; for Mklink `from`) is a relative path without ".."
//   and no component on the way to it inside `target` is a link;
// - a CopyFile or Decompress reads a plain object right inside `staging`,
//   and writes (Decompress its file, CopyFile its temporary file beside it)
//   not through a link;
// - a link's content is relative and, read from the link's folder, does not
//   climb above `target`.
// Zero when the operation may act; EINVAL for a path that leaves the
// folders, ELOOP for a link in the way, or the error of a status query.
std::error_code checkOperationPaths(const zelvik::filesystem::base_filesystem& fs,
                                    const vostek::update_operation& op,
                                    const zelvik::filesystem::path& target,
                                    const zelvik::filesystem::path& staging);

// Zero when `object` is a name right inside `staging` at which nothing but a
// regular file (or nothing) is, so that writing it follows no link: EINVAL
// for another place, ELOOP for a link, or the error of the status query.
std::error_code checkStagingObject(const zelvik::filesystem::base_filesystem& fs,
                                   const zelvik::filesystem::path& staging,
                                   const zelvik::filesystem::path& object);
