#pragma once

#include <cstdint>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace zelvik::filesystem {

enum class SaveFileState : std::int32_t {
  Open = 0,                // the temporary is open for writing
  EmptyPath = 1,           // the target path has no components
  ParentNotDirectory = 2,  // the target's parent is missing or not a directory
  TargetNotRegular = 3,    // the target exists and is not a regular file
  StatusFailed = 4,        // the status of the parent or the target could not be read
  TempCreateFailed = 5,    // no temporary could be created
  WriteFailed = 6,
  CommitFailed = 7,  // closing or renaming the temporary failed
  Cancelled = 8,
  Committed = 9,  // the target holds the new content
};

// Replaces one file atomically: bytes go to a temporary beside the target
// (its name + ".savefile" + the first free number 0..9999, created
// exclusively, so writers of one target never share one), which commit()
// puts on the disk and renames over the target. The target is untouched
// before that rename and, after it, holds the whole of one writer's content.
// The temporary is deleted on a failed write, a failed sync or rename,
// cancelWriting() and destruction without commit; when closing it fails it
// stays behind.
class savefile {
 public:
  // Checks the target and creates the temporary ("wbx" when binary, else
  // "wx"; a name taken meanwhile is skipped); state is Open on success, else
  // says why and nothing is open.
  savefile(const base_filesystem& fs, const path& target, bool binary);
  ~savefile();
  savefile(const savefile&) = delete;
  savefile& operator=(const savefile&) = delete;

  // Appends to the temporary; false without an open temporary. A failure
  // deletes the temporary (WriteFailed).
  bool write(const char* data, unsigned long size);
  // Gives the temporary, and so the target after commit, these permission
  // bits; false without an open temporary. A failure deletes the temporary
  // (WriteFailed).
  bool setPermissionBits(std::uint32_t bits);
  // Syncs the temporary to the disk, closes it and renames it over the target
  // (Committed); false without an open temporary or on failure (CommitFailed).
  bool commit();
  // Closes and deletes an open temporary (Cancelled); otherwise nothing.
  void cancelWriting();
  // Closes and deletes an open temporary, reporting into e; true when
  // nothing was open or both steps succeeded.
  bool fail(std::error_code& e);

 private:
  const base_filesystem* fs;
  path target;
  path temp;
  file_handle handle;

 public:
  // The first failure; 0 while none occurred.
  std::error_code error;
  SaveFileState state = SaveFileState::Open;
};

}  // namespace zelvik::filesystem
