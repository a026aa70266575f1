#pragma once

#include <string>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace zelvik::filesystem {

// Reads the whole of a regular file through `fs`, never more bytes than its
// size when asked: size, open ("rb"), one read, close (the outcome of closing
// is not reported). True with `text` holding the bytes and `error` cleared
// (0, system category). False when the file cannot be sized, opened or read,
// with `error` set: invalid_argument for something that is no regular file
// (it has no size), io_error for a read that failed without saying why.
bool readWholeFile(const base_filesystem& fs, const path& file, std::string& text,
                   std::error_code& error);

}  // namespace zelvik::filesystem
