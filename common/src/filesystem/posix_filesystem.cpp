/*
 * Implements the file-system operations on POSIX calls and C streams. Path operations turn the
 * path into its Unix text, make the system call and translate errno into the error argument, which
 * is cleared on success. Operations on an open file work on the FILE pointer inside a file_handle,
 * which open_file fills and close_file takes back and empties. Writes go through the stream's
 * buffer, so an error may show only in syncFile or close_file. Helpers shared by several methods,
 * such as statusOf, writeAll and seekTo, come first.
 */
#include "filesystem/posix_filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace zelvik::filesystem {
namespace {

// Call this directly after the failed call, before anything else can overwrite errno. The generic
// category lets callers compare the result with std::errc values.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

std::error_code fixedError(std::errc e) { return std::make_error_code(e); }

file_type typeOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return file_type::regular;
    case S_IFDIR:
      return file_type::directory;
    case S_IFLNK:
      return file_type::symlink;
    case S_IFBLK:
      return file_type::block;
    case S_IFCHR:
      return file_type::character;
    case S_IFIFO:
      return file_type::fifo;
    case S_IFSOCK:
      return file_type::socket;
    default:
      return file_type::unknown;
  }
}

// statCall is stat or lstat, which decides whether a final link is followed. A missing name is an
// answer, not an error: ENOENT, or ENOTDIR as for "/f/x" where f is a regular file, gives
// not_found with error clear. Other failures give unknown with error set. The second field is just
// 1 or 0 for the owner's execute bit; permission_bits returns the whole mode.
file_status statusOf(int (*statCall)(const char*, struct stat*), const path& p,
                     std::error_code& error) {
  const std::string text = p.toUnixyPath();
  struct stat st {};
  if (statCall(text.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      error.clear();
      return {file_type::not_found, no_permissions};
    }
    error = lastError();
    return {file_type::unknown, no_permissions};
  }
  error.clear();
  return {typeOf(st.st_mode), (st.st_mode & S_IXUSR) ? 1u : 0u};
}

// fwrite until every byte is out, resuming after short writes, also those
// interrupted by a signal or refused as would-block.
bool writeAll(std::FILE* file, const char* data, std::size_t size, std::error_code& error) {
  std::size_t done = 0;
  while (done < size) {
    // Cleared so that a value left by an earlier call is not taken for the reason of a short
    // write.
    errno = 0;
    const std::size_t n = std::fwrite(data + done, 1, size - done, file);
    done += n;
    if (done == size) break;
    const int e = errno;
    if (e == EINTR || e == EAGAIN) {
      std::clearerr(file);
      continue;
    }
    // A short write without a reason is resumed only if it made progress; otherwise the loop might
    // never end.
    if (e == 0 && n > 0) continue;
    error = std::error_code(e != 0 ? e : EIO, std::generic_category());
    return false;
  }
  error.clear();
  return true;
}

bool seekTo(std::FILE* file, unsigned long offset, std::error_code& error) {
  // A larger offset could turn negative in the cast to off_t.
  if (offset > static_cast<unsigned long>(std::numeric_limits<off_t>::max())) {
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// fopen has no way to refuse a link, open(2) has.
file_handle openNoFollow(const std::string& text, std::string_view mode, std::error_code& error) {
  // The open flags below are fixed to write, create and truncate, so just the two modes that mean
  // this are accepted.
  if (mode != "wn" && mode != "wbn") {
    error = fixedError(std::errc::invalid_argument);
    return file_handle();
  }
  int fd;
  do {
    // O_NOFOLLOW refuses a link as the last component only; links in the directories before it are
    // still followed. O_CLOEXEC keeps the descriptor from passing to programs started by exec.
    fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0) {
    error = lastError();
    return file_handle();
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    // fdopen owns the descriptor only when it succeeds, so it is closed here, after errno has been
    // saved because close may change it.
    error = lastError();
    ::close(fd);
    return file_handle();
  }
  error.clear();
  return file_handle{file};
}

// Owns the DIR stream and closes it on destruction; copying is deleted because two owners would
// close it twice. A null stream, which open_directory passes on failure, makes an object that is
// finished from the start.
class posix_directory : public base_directory {
 public:
  explicit posix_directory(DIR* stream) : stream_(stream), finished_(stream == nullptr) {}
  ~posix_directory() override {
    if (stream_ != nullptr) closedir(stream_);
  }
  posix_directory(const posix_directory&) = delete;
  posix_directory& operator=(const posix_directory&) = delete;

  // Puts the next entry's name into name. False means the end or a failure, with name empty in
  // both cases; error is written only on failure.
  bool advance(std::error_code& error, std::string& name) override {
    if (stream_ == nullptr) {
      name.clear();
      error = fixedError(std::errc::invalid_argument);
      return false;
    }
    while (true) {
      // readdir returns null both at the end and on failure, and only a changed errno tells them
      // apart.
      errno = 0;
      const dirent* entry = readdir(stream_);
      if (entry == nullptr) {
        if (errno != 0) error = lastError();
        name.clear();
        finished_ = true;
        return false;
      }
      const std::string_view entryName(entry->d_name);
      if (entryName == "." || entryName == "..") continue;
      // The name is copied because the next readdir may overwrite the entry.
      name.assign(entryName);
      return true;
    }
  }

  bool finished() const override { return finished_; }

 private:
  DIR* stream_;
  bool finished_;
};

}  // namespace

// Follows links, so a link to a missing target does not exist here. False with error set means
// that the question could not be answered, for instance because a directory on the way may not be
// searched.
bool posix_filesystem::exists(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  struct stat st {};
  if (::stat(text.c_str(), &st) == 0) {
    error.clear();
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    error.clear();
  } else {
    error = lastError();
  }
  return false;
}

file_status posix_filesystem::status(const path& p, std::error_code& error) const {
  return statusOf(::stat, p, error);
}

// Describes a link itself, where status describes its target: a dangling link is symlink here and
// not_found there. canonical needs this to notice links, and mkdir and rmdir to avoid taking a
// link for a directory.
file_status posix_filesystem::symlink_status(const path& p, std::error_code& error) const {
  return statusOf(::lstat, p, error);
}

std::int64_t posix_filesystem::file_size(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0) {
    error = lastError();
    return -1;
  }
  error.clear();
  // Anything but a regular file gives -1 with error clear, so a caller must look at the value as
  // well as at error.
  return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
}

path posix_filesystem::read_symlink(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  struct stat st {};
  if (::lstat(text.c_str(), &st) != 0) {
    error = lastError();
    return path();
  }
  try {
    // The size from lstat is only a first guess. It can be 0 on special file systems, and the link
    // may change before it is read.
    std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 1024);
    while (true) {
      const ssize_t length = ::readlink(text.c_str(), buffer.data(), buffer.size());
      if (length < 0) {
        error = lastError();
        return path();
      }
      // readlink adds no terminator and cuts long targets silently, so a completely filled buffer
      // may hold a cut text. With a guess of 5 the buffer has 6 bytes; a target of 9 fills it, the
      // buffer doubles to 12 and the next read fits.
      if (static_cast<std::size_t>(length) < buffer.size()) {
        error.clear();
        return path::fromUnixyPath(std::string(buffer.data(), static_cast<std::size_t>(length)));
      }
      buffer.resize(buffer.size() * 2);
    }
  } catch (const std::bad_alloc&) {
    error = fixedError(std::errc::not_enough_memory);
    return path();
  }
}

bool posix_filesystem::is_writable(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  // access checks with the real user id, not the effective one. A missing path is reported as an
  // error, which is why recursive_is_writable asks exists first.
  if (::access(text.c_str(), R_OK | W_OK) == 0) {
    error.clear();
    return true;
  }
  if (errno == EROFS || errno == EACCES) {
    error.clear();
  } else {
    error = lastError();
  }
  return false;
}

// Returns an object even when opening fails, so callers must check error; advance on that object
// answers invalid_argument.
std::unique_ptr<base_directory> posix_filesystem::open_directory(const path& p,
                                                                 std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  DIR* stream = ::opendir(text.c_str());
  if (stream == nullptr) {
    error = lastError();
  } else {
    error.clear();
  }
  return std::make_unique<posix_directory>(stream);
}

space_info posix_filesystem::space(const path& p, std::error_code& error) const {
  // statfs needs something that exists, so a path yet to be created is measured at its nearest
  // existing ancestor.
  path nearest = p;
  while (!nearest.components.empty()) {
    const file_status s = status(nearest, error);
    if (error) return {};
    if (s.type != file_type::none && s.type != file_type::not_found) break;
    nearest = nearest.parent_path();
  }
  struct statfs info {};
  if (::statfs(nearest.toUnixyPath().c_str(), &info) != 0) {
    error = lastError();
    return {};
  }
  error.clear();
  // Widened before multiplying, since block counts times block size can exceed 32 bits. f_bfree
  // includes blocks reserved for privileged users, f_bavail does not.
  const auto block = static_cast<std::uint64_t>(info.f_bsize);
  return {true, static_cast<std::uint64_t>(info.f_blocks) * block,
          static_cast<std::uint64_t>(info.f_bfree) * block,
          static_cast<std::uint64_t>(info.f_bavail) * block};
}

// Earlier content does not survive, because the file is emptied on opening. One zero byte at size
// - 1 then sets the length: for size 10 it is written at offset 9, and the skipped range reads as
// zeros.
bool posix_filesystem::resize(const path& p, unsigned long size, std::error_code& error) const {
  file_handle handle = open_file(p, "w", error);
  if (!handle) return false;
  // Size 0: "w" has already emptied the file.
  if (size > 0) {
    const char zero = 0;
    if (!seekTo(handle.file, size - 1, error) || !writeAll(handle.file, &zero, 1, error)) {
      // The close gets its own error so that it cannot replace the one that made the seek or write
      // fail.
      std::error_code ignored;
      close_file(handle, ignored);
      return false;
    }
  }
  // The zero byte may still sit in the stream's buffer: a failed close means
  // the file does not have its size.
  return close_file(handle, error);
}

path user_temp_directory(const path& base, std::error_code& error) {
  const path folder = base / ("zelvik-" + std::to_string(::geteuid()));
  const std::string text = folder.toUnixyPath();
  // An existing name is accepted for now, whatever it is; the checks after lstat decide whether it
  // may be used.
  if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST) {
    error = lastError();
    return path();
  }
  // Anyone may take a name in a shared folder first: use it only when it is
  // this user's alone.
  struct stat st {};
  // lstat rather than stat, so that a link to a directory shows up as a link and is refused.
  if (::lstat(text.c_str(), &st) != 0) {
    error = lastError();
    return path();
  }
  // The mask 077 covers group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = fixedError(std::errc::permission_denied);
    return path();
  }
  error.clear();
  return folder;
}

path posix_filesystem::temp_directory_path(std::error_code& error) const {
  error.clear();
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    // The value is taken as it stands; unlike the folder under "/tmp", it is not checked to exist
    // or to be a directory.
    if (const char* value = std::getenv(name)) return path::fromUnixyPath(std::string(value));
  }
  // Be as private as the per-user folder that macOS names in TMPDIR.
  return user_temp_directory(path::fromUnixyPath(std::string("/tmp")), error);
}

path posix_filesystem::getcwd(std::error_code& error) const {
  const long limit = ::pathconf(".", _PC_PATH_MAX);
  // This is only the starting size: the system's limit, at most 10240, or 1024 when no limit is
  // given. The loop doubles it whenever getcwd reports ERANGE.
  std::size_t size = limit > 0 ? static_cast<std::size_t>(std::min(limit, 10240L)) : 1024;
  try {
    std::vector<char> buffer(size);
    // The leading :: is needed, as the plain name would find this member function instead; the
    // same holds for the other system calls that share a member's name.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) {
        error = lastError();
        return path();
      }
      buffer.resize(buffer.size() * 2);
    }
    error.clear();
    return path::fromUnixyPath(std::string(buffer.data()));
  } catch (const std::bad_alloc&) {
    error = fixedError(std::errc::not_enough_memory);
    return path();
  }
}

// Changes the directory of the whole process, so relative paths used by other threads change their
// meaning too.
bool posix_filesystem::chdir(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  if (::chdir(text.c_str()) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// realpath resolves links, "." and ".." and needs the path to exist, so a missing one is an error
// here. The empty path becomes "." and gives the current directory.
path posix_filesystem::absolute_path(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (resolved == nullptr) {
    error = lastError();
    return path();
  }
  const std::string resolvedText(resolved);
  // realpath allocated this text with malloc because it was given no buffer.
  std::free(resolved);
  error.clear();
  return path::fromUnixyPath(resolvedText);
}

// Makes one level only; the parent must exist. An existing directory counts as success, but a link
// to one does not: symlink_status reports the link, and the system call then fails with EEXIST.
bool posix_filesystem::mkdir(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  const file_status s = symlink_status(p, error);
  if (error && error != std::errc::no_such_file_or_directory) return false;
  if (s.type == file_type::directory) {
    error.clear();
    return true;
  }
  if (::mkdir(text.c_str(), 0775) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// A path that is already gone counts as success. Otherwise the system call decides, and it refuses
// a directory that is not empty as well as anything that is not a directory.
bool posix_filesystem::rmdir(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  const file_status s = symlink_status(p, error);
  if (s.type == file_type::not_found || error == std::errc::no_such_file_or_directory) {
    error.clear();
    return true;
  }
  if (::rmdir(text.c_str()) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// An existing file at the destination is replaced. Source and destination must lie on the same
// file system, otherwise the call fails with EXDEV.
bool posix_filesystem::rename(const path& from, const path& to, std::error_code& error) const {
  if (::rename(from.toUnixyPath().c_str(), to.toUnixyPath().c_str()) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

bool posix_filesystem::symlink(const path& link, const path& target, std::error_code& error) const {
  const std::string linkText = link.toUnixyPath();
  const std::string targetText = target.toUnixyPath();
  const std::string line = "Symlink " + targetText + " : " + linkText + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // The system call takes the target first, the reverse of this method. The target need not exist,
  // and a relative one is later read from the link's directory, not from the current one.
  if (::symlink(targetText.c_str(), linkText.c_str()) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

bool posix_filesystem::set_executable(const path& p, bool executable,
                                      std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  struct stat st {};
  if (::lstat(text.c_str(), &st) != 0) {
    error = lastError();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  // Keeps the permission and special bits and drops the file type. All three execute bits change
  // together: 0640 becomes 0751 when set, and 0755 becomes 0644 when cleared.
  mode_t mode = st.st_mode & 07777;
  mode = executable ? (mode | 0111) : (mode & ~static_cast<mode_t>(0111));
  if (::chmod(text.c_str(), mode) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// Follows links, so the bits are those of the target.
std::uint32_t posix_filesystem::permission_bits(const path& p, std::error_code& error) const {
  struct stat st {};
  if (::stat(p.toUnixyPath().c_str(), &st) != 0) {
    error = lastError();
    return no_permissions;
  }
  error.clear();
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

bool posix_filesystem::set_permission_bits(file_handle& handle, std::uint32_t bits,
                                           std::error_code& error) const {
  if (!handle) {
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  // Works on the open file, so a rename in the meantime does not matter, and the umask does not
  // apply as it does on creation.
  if (::fchmod(fileno(handle.file), static_cast<mode_t>(bits & 07777)) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

file_time posix_filesystem::last_write_time(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  struct stat st {};
  // For a link this gives the time of the link itself, not of its target.
  if (::lstat(text.c_str(), &st) != 0) {
    error = lastError();
    return file_time();
  }
#if defined(__APPLE__)
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  error.clear();
  // Seconds are widened before the multiplication so that a narrow time_t cannot overflow.
  // Nanoseconds are cut, not rounded: 1 s and 1999 ns give 1000001.
  return file_time(
      std::chrono::microseconds(static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000));
}

file_handle posix_filesystem::open_file(const path& p, const char* mode,
                                        std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  // An 'n' anywhere in the mode leads to openNoFollow, so a mode such as "rn" fails with
  // invalid_argument and never reaches fopen.
  if (std::strchr(mode, 'n') != nullptr) return openNoFollow(text, mode, error);
  while (true) {
    std::FILE* file = std::fopen(text.c_str(), mode);
    if (file != nullptr) {
      error.clear();
      return file_handle{file};
    }
    if (errno != EINTR && errno != EAGAIN) {
      error = lastError();
      return file_handle();
    }
  }
}

// Measures by seeking to the end and then back, so on success the caller's position is as before;
// after a failure it may have moved. Seeking also writes out buffered data, which is therefore
// counted.
std::int64_t posix_filesystem::file_size(file_handle& handle, std::error_code& error) const {
  if (!handle) {
    error = fixedError(std::errc::invalid_argument);
    return -1;
  }
  const off_t position = ftello(handle.file);
  if (position < 0 || fseeko(handle.file, 0, SEEK_END) != 0) {
    error = lastError();
    return -1;
  }
  const off_t size = ftello(handle.file);
  if (size < 0) {
    error = lastError();
    return -1;
  }
  if (fseeko(handle.file, position, SEEK_SET) != 0) {
    error = lastError();
    return -1;
  }
  error.clear();
  return static_cast<std::int64_t>(size);
}

bool posix_filesystem::syncFile(file_handle& handle, std::error_code& error) const {
  if (!handle) {
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  // fsync sees only what the kernel has been given, so the stream's own buffer must go out first.
  if (std::fflush(handle.file) != 0) {
    error = lastError();
    return false;
  }
  const int fd = fileno(handle.file);
  int result;
#if defined(__APPLE__)
  result = ::fcntl(fd, F_FULLFSYNC);
  // Not every file system offers it; fsync is the best there is then.
  if (result != 0) result = ::fsync(fd);
#else
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
#endif
  if (result != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// A null handle counts as closed, so calling this again does no harm. fclose writes out what is
// still buffered, so this result can be the first sign of a failed write.
bool posix_filesystem::close_file(file_handle& handle, std::error_code& error) const {
  if (!handle) {
    error.clear();
    return true;
  }
  // fclose releases the stream even when it fails: never a second call.
  std::FILE* file = handle.file;
  handle.file = nullptr;
  if (std::fclose(file) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

bool posix_filesystem::read_file(file_handle& handle, std::string& out, unsigned long count,
                                 std::error_code& error) const {
  try {
    // An excessive count throws length_error or bad_alloc; both derive from std::exception and end
    // as not_enough_memory.
    out.resize(count);
  } catch (const std::exception&) {
    out.clear();
    error = fixedError(std::errc::not_enough_memory);
    return false;
  }
  if (!handle) {
    out.clear();
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  std::size_t got = 0;
  while (got < count) {
    const std::size_t n = std::fread(out.data() + got, 1, count - got, handle.file);
    got += n;
    if (got == count) break;
    if (std::ferror(handle.file)) {
      // On a stream error, out keeps the bytes that arrived before it.
      out.resize(got);
      error = fixedError(std::errc::io_error);
      return false;
    }
    if (std::feof(handle.file) || n == 0) break;
  }
  // Reaching the end early is a success with a shorter out: a count of 10 with 4 bytes left gives
  // 4 bytes and true, so callers must check the size.
  out.resize(got);
  error.clear();
  return true;
}

bool posix_filesystem::write_file(file_handle& handle, const char* data, unsigned long size,
                                  std::error_code& error) const {
  // Writing nothing succeeds even with a null handle, as this test comes before the handle check.
  if (size == 0) {
    error.clear();
    return true;
  }
  if (!handle) {
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  // True means that the stream took all bytes; they may still be in its buffer until syncFile or
  // close_file.
  return writeAll(handle.file, data, size, error);
}

bool posix_filesystem::set_file_pointer(file_handle& handle, unsigned long offset,
                                        std::error_code& error) const {
  if (!handle) {
    error = fixedError(std::errc::invalid_argument);
    return false;
  }
  // The offset counts from the start of the file. Going past the end is allowed and does not
  // lengthen the file until something is written there.
  return seekTo(handle.file, offset, error);
}

bool posix_filesystem::remove_impl(const path& p, std::error_code& error) const {
  const std::string text = p.toUnixyPath();
  // Removes a file or an empty directory, and for a link the link itself. Unlike in rmdir, a
  // missing path is an error.
  if (std::remove(text.c_str()) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

}  // namespace zelvik::filesystem
